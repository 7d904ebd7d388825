#pragma once
// A home of today's kinds for the folder search, SkipHidden, the filter and the export: a
// camera folder, pictures whose names hold commas, quotes, spaces and accents, a hidden
// folder, a .cache, a web project's node_modules, a folder tagged as a cache and folders that
// only look like one. Each file has a size and an age of its own.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <ctime>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "finder/core/ResultList.h"

namespace pictureshome {

struct TEntry {
    const char* Rel;  // below the drive's root, "/" between folders
    long long Bytes;
    int DaysOld;
    bool Hidden;  // below a folder SkipHidden passes over
};

inline const char kCacheTag[] = "Signature: 8a477f597d28d172789f06886806bc55\n# a cache\n";

inline const std::vector<TEntry>& Entries() {
    static const std::vector<TEntry> entries = {
        {"DCIM/100CANON/IMG_0001.JPG", 3 << 20, 400, false},
        {"DCIM/100CANON/IMG_0002.JPG", 2 << 20, 3, false},
        {"Pictures/Tom, \"Jo\" & Ann.JPG", 150 << 10, 20, false},
        {"Pictures/\xc3\x89t\xc3\xa9 2024/PLAGE.GIF", 40 << 10, 100, false},
        {"Pictures/Screen Shot 1.BMP", 12 << 20, 0, false},
        {"Pictures/.thumbs/T1.GIF", 1000, 1, true},
        {".cache/thumbnails/C1.JPG", 2000, 1, true},
        {"web/LOGO.GIF", 5000, 60, false},
        {"web/node_modules/pkg/ICON.GIF", 800, 60, true},
        {"build/OUT.GIF", 900, 2, true},
        {"notacache/KEEP.GIF", 700, 2, false},
        {"pipe/KEEP.GIF", 600, 2, false},
        {".GIF", 100, 5, false},  // a hidden file, not a folder: listed (its first dot starts GIF)
    };
    return entries;
}

// Folders SkipHidden passes over: Pictures/.thumbs, .cache, node_modules, build.
constexpr int kSkippedFolders = 4;

inline void SetAge(const std::string& path, int daysOld) {
    const time_t t = time(nullptr) - static_cast<time_t>(daysOld) * 86400 - 60;
    struct timeval tv[2] = {{t, 0}, {t, 0}};
    utimes(path.c_str(), tv);
}

inline void Make(const std::string& root) {
    for (const TEntry& e : Entries()) {
        const std::string path = testsupport::WriteFile(root + "/" + e.Rel, "x");
        if (truncate(path.c_str(), e.Bytes) != 0) ADD_FAILURE() << path;
        SetAge(path, e.DaysOld);
    }
    testsupport::WriteFile(root + "/build/CACHEDIR.TAG", kCacheTag);
    // Only the signature makes a cache: a tag of other words, a FIFO and a link are none.
    testsupport::WriteFile(root + "/notacache/CACHEDIR.TAG", "Signature: not a cache at all, just words here\n");
    if (mkfifo((root + "/pipe/CACHEDIR.TAG").c_str(), 0644) != 0) ADD_FAILURE() << "mkfifo";
    testsupport::MakeDirs(root + "/linked");
    if (symlink((root + "/build/CACHEDIR.TAG").c_str(), (root + "/linked/CACHEDIR.TAG").c_str()) != 0)
        ADD_FAILURE() << "symlink";
    testsupport::WriteFile(root + "/linked/LINKED.GIF", "x");
}

// The DOS paths listed on drive C: below `folderRel` ("" the root), in list order.
inline std::vector<std::string> Expected(bool skipHidden, const std::string& folderRel = "") {
    std::vector<std::string> out;
    std::vector<std::string> rels;
    for (const TEntry& e : Entries())
        if (!(skipHidden && e.Hidden)) rels.push_back(e.Rel);
    rels.push_back("linked/LINKED.GIF");
    for (std::string rel : rels) {
        if (!folderRel.empty() && rel.rfind(folderRel + "/", 0) != 0) continue;
        std::replace(rel.begin(), rel.end(), '/', '\\');
        out.push_back("C:\\" + rel);
    }
    std::sort(out.begin(), out.end(),
              [](const std::string& a, const std::string& b) { return Morvenic::CompareResultLines(a, b) < 0; });
    return out;
}

// A 24-bit BMP of w x h pixels, written byte by byte (its header tells the size).
inline std::string Bmp(int w, int h) {
    const int row = (w * 3 + 3) / 4 * 4, size = 54 + row * h;
    std::string b(static_cast<size_t>(size), '\0');
    auto put = [&b](size_t at, uint32_t v, int n) {
        for (int i = 0; i < n; ++i) b[at + static_cast<size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xff);
    };
    b[0] = 'B';
    b[1] = 'M';
    put(2, static_cast<uint32_t>(size), 4);
    put(10, 54, 4);
    put(14, 40, 4);
    put(18, static_cast<uint32_t>(w), 4);
    put(22, static_cast<uint32_t>(h), 4);
    put(26, 1, 2);
    put(28, 24, 2);
    put(34, static_cast<uint32_t>(row * h), 4);
    return b;
}

// The home made and mapped as C: (labelled HOME), the settings in a folder of the test's own;
// for the tests without windows.
class TOnDriveC : public ::testing::Test {
protected:
    testsupport::TTempDir home, config;
    testsupport::TScopedEnv env{"XDG_CONFIG_HOME", config.Path().c_str()};
    std::unique_ptr<testsupport::TDriveMapping> map;
    void SetUp() override {
        Make(home.Path());
        map = std::make_unique<testsupport::TDriveMapping>(
            std::vector<platform::TDriveInfo>{testsupport::Drive('C', home.Path(), "home")});
    }
};

}  // namespace pictureshome
