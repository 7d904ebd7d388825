// The drive search: the extension test and the recursive walk.
#include "Search.h"

#include <string_view>
#include <vector>

#include "Globals.h"
#include "ResultList.h"
#include "platform/FindFile.h"

namespace Morvenic {

const char ImageExtensions[] = "JPGMPGWPGIMGPCXGIFTIFPICTGACUTBMPLBMRLE";

bool PassesExtensionTest(const std::string& name) {
    size_t dot = name.find('.');
    if (dot == std::string::npos) return false;
    // Only the three characters after the first dot count; a longer extension is cut to
    // three (PHOTO.JPEG tests JPE), a shorter one fails.
    if (name.size() - dot - 1 < 3) return false;
    std::string_view ext(name.data() + dot + 1, 3);
    // A plain substring search: the 24 extensions that straddle two neighbours pass too.
    return std::string_view(ImageExtensions, sizeof ImageExtensions - 1).find(ext) !=
           std::string_view::npos;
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
