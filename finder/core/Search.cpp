// The drive search: the extension test and the recursive walk.
#include "finder/core/Search.h"

#include <bitset>
#include <cstring>
#include <string_view>
#include <vector>

#include "finder/core/Globals.h"
#include "finder/core/ResultList.h"
#include "platform/core/FindFile.h"

namespace Morvenic {

const char ImageExtensions[] = "JPGMPGWPGIMGPCXGIFTIFPICTGACUTBMPLBMRLE";

namespace {

// The packed string holds upper-case letters only, so an extension passes exactly when its
// three characters are letters A to Z whose triple is one of the string's 37 windows: a
// table of the 26 x 26 x 26 triples answers that in one look-up.
struct ExtensionTable {
    std::bitset<26 * 26 * 26> passes;
    ExtensionTable() {
        std::string_view packed(ImageExtensions, sizeof ImageExtensions - 1);
        for (size_t i = 0; i + 3 <= packed.size(); ++i)
            passes.set(Index(packed[i], packed[i + 1], packed[i + 2]));
    }
    static size_t Index(char a, char b, char c) {
        return static_cast<size_t>((a - 'A') * 676 + (b - 'A') * 26 + (c - 'A'));
    }
};
const ExtensionTable kExtensions;

inline bool IsUpper(char c) { return c >= 'A' && c <= 'Z'; }

}  // namespace

bool PassesExtensionTest(const std::string& name) {
    const char* dot = static_cast<const char*>(std::memchr(name.data(), '.', name.size()));
    if (!dot) return false;
    // Only the three characters after the first dot count; a longer extension is cut to
    // three (PHOTO.JPEG tests JPE), a shorter one fails. Case counts: photo.gif fails.
    size_t rest = name.size() - static_cast<size_t>(dot - name.data()) - 1;
    if (rest < 3) return false;
    char a = dot[1], b = dot[2], c = dot[3];
    if (!IsUpper(a) || !IsUpper(b) || !IsUpper(c)) return false;
    // A plain substring search of the packed string: the 24 extensions that straddle two
    // neighbours pass too.
    return kExtensions.passes.test(ExtensionTable::Index(a, b, c));
}

void SearchDirectory(const std::string& Path, TResultList& list) {
    // The level's subdirectory names, entered only after its own enumeration is closed, so
    // one enumeration is open at a time. The table grows past 500 names: a folder with more
    // subfolders is searched whole.
    std::vector<std::string> subdirs;
    {
        platform::TSearchRec rec;
        std::string line = Path;
        int found = platform::FindFirst(Path + "*.*", platform::faAnyFile, rec);
        while (found == 0) {
            const std::string& name = rec.Name;
            if (rec.Attr & platform::faDirectory) {
                if (name != "." && name != "..") subdirs.push_back(name);
            } else if (PassesExtensionTest(name)) {
                ++ImageCount;
                // The whole path, never cut: a cut line would name another file.
                line.resize(Path.size());
                line += name;
                list.Add(line);
            }
            found = platform::FindNext(rec);
        }
        platform::FindClose(rec);
    }
    std::string sub;
    for (const std::string& name : subdirs) {
        sub.assign(Path).append(name).push_back('\\');
        SearchDirectory(sub, list);
    }
}

std::string SummaryLine(uint32_t count, const std::string& rootPath, const std::string& label) {
    return std::to_string(count) + " Possible Image Files Found on " + rootPath + " [" +
           UpCaseAZ(label) + "] Drive.";
}

}  // namespace Morvenic
