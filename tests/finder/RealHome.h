#pragma once
// A realistic home made by /work/shared/realhome/make-home.sh (about 2,700 files with real
// pixels, a filled thumbnail cache, a CACHEDIR.TAG folder, copies of every kind), and the DOS
// lines of all its files as drive C: lists them.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace realhome {

// Makes the home in `home` (which must not exist); false when the script failed.
inline bool Make(const std::string& home) {
    return std::system(("/work/shared/realhome/make-home.sh '" + home + "' >/dev/null 2>&1").c_str()) == 0;
}

// "C:\..." for every regular file below `home`, C: being `home`.
inline std::vector<std::string> Lines(const std::string& home) {
    std::vector<std::string> lines;
    for (const auto& e : std::filesystem::recursive_directory_iterator(home)) {
        if (!e.is_regular_file()) continue;
        std::string rel = e.path().string().substr(home.size() + 1);
        std::replace(rel.begin(), rel.end(), '/', '\\');
        lines.push_back("C:\\" + rel);
    }
    return lines;
}

}  // namespace realhome
