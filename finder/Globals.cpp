// The finder's process-wide values.
#include "Globals.h"

namespace Morvenic {

std::string ProgramDir;
std::string ViewerCommand;
std::string RootPath;
std::string VolumeLabel;
// SearchDirectory only adds to this, never resetting it.
uint32_t ImageCount = 0;

std::string UpCaseAZ(std::string s) {
    // Locale plays no part: bytes outside a-z stay unchanged.
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

}  // namespace Morvenic
