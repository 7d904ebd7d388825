// The finder's process-wide values.
#include "finder/core/Globals.h"

namespace Morvenic {

std::string ProgramDir;
std::string ViewerCommand;
std::string RootPath;
std::string VolumeLabel;
uint32_t ImageCount = 0;

}  // namespace Morvenic
