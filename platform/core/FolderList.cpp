/*
 * Collects the names a pattern search yields and sorts them only after the search is closed.
 */
#include "platform/core/FolderList.h"

#include <algorithm>

#include "platform/core/CaseAZ.h"

namespace platform {

bool DosNameLess(const std::string& a, const std::string& b) {
    const std::string ua = UpCaseAZ(a), ub = UpCaseAZ(b);
    // Names equal but for case fall back to their bytes: "b", "a", "A" sort as "A", "a", "b".
    return ua != ub ? ua < ub : a < b;
}

std::vector<std::string> SortedNames(const std::string& dosPattern, int attrMask,
                                     const std::function<bool(const TSearchRec&)>& keep) {
    std::vector<std::string> names;
    TSearchRec rec;
    // Any result but dosOk ends the loop, keeping the names gathered so far.
    for (int r = FindFirst(dosPattern, attrMask, rec); r == dosOk; r = FindNext(rec)) {
        if (rec.Name == "." || rec.Name == "..") continue;
        if (!keep || keep(rec)) names.push_back(rec.Name);
    }
    FindClose(rec);
    std::sort(names.begin(), names.end(), DosNameLess);
    return names;
}

}  // namespace platform
