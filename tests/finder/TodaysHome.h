#pragma once
// A home folder of today's picture names (a camera's, a phone's, screenshots, raw files, a
// folder with an accent) beside files that no setting lists, and which of them each of the
// four settings of the Search Options lists.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "finder/core/ResultList.h"
#include "finder/core/Search.h"

namespace todayshome {

struct TEntry {
    const char* Rel;  // below the drive's root, "/" between folders
    // Listed by: neither option, any case only, today's types only, both.
    bool Default, AnyCase, Todays, Both;
};

inline const std::vector<TEntry>& Entries() {
    static const std::vector<TEntry> entries = {
        {"Pictures/IMG_1001.JPG", true, true, true, true},
        {"Pictures/OLD.PCX", true, true, true, true},
        {"Pictures/PXL_20240601_123456789.jpg", false, true, false, true},
        {"Pictures/\xc3\x89t\xc3\xa9 2024/plage.jpg", false, true, false, true},
        {"Pictures/Zo\xc3\xab.Jpg", false, true, false, true},
        {"Pictures/IMG_2002.HEIC", false, false, true, true},
        {"Pictures/Raw/DSC_0001.CR2", false, false, true, true},
        {"Pictures/Raw/DSC_0002.NEF", false, false, true, true},
        {"Pictures/Raw/DSC_0003.ARW", false, false, true, true},
        // Its first dot gives DOT; its last one GIF.
        {"Pictures/TWO.DOT.GIF", false, false, true, true},
        {"Pictures/Screenshot from 2024-05-01 10-22-33.png", false, false, false, true},
        {"Pictures/holiday.jpeg", false, false, false, true},
        {"Pictures/holiday.2023.jpg", false, false, false, true},
        {"Pictures/sticker.webp", false, false, false, true},
        {"Pictures/cover.avif", false, false, false, true},
        {"notes.txt", false, false, false, false},
        {"archive.tar.gz", false, false, false, false},
        {"Music/song.MP3", false, false, false, false},
        {"Videos/clip.mp4", false, false, false, false},
    };
    return entries;
}

// A link and a FIFO under picture names: listed by their names as files are, but not counted
// among the pictures the options would add (those are regular files).
constexpr const char* kLink = "Pictures/link.png";
constexpr const char* kFifo = "Pictures/pipe.webp";

inline void Make(const std::string& root) {
    for (const TEntry& e : Entries()) testsupport::WriteFile(root + "/" + e.Rel, "x");
    (void)symlink("IMG_1001.JPG", (root + "/" + kLink).c_str());
    (void)mkfifo((root + "/" + kFifo).c_str(), 0644);
}

inline bool Listed(const TEntry& e, const Morvenic::TSearchOptions& o) {
    return o.AnyCase ? (o.TodaysTypes ? e.Both : e.AnyCase) : (o.TodaysTypes ? e.Todays : e.Default);
}

// The DOS paths listed on drive `letter` under `o`, in list order.
inline std::vector<std::string> Expected(const Morvenic::TSearchOptions& o, char letter = 'C') {
    std::vector<std::string> out;
    auto dos = [letter](std::string rel) {
        std::replace(rel.begin(), rel.end(), '/', '\\');
        return std::string(1, letter) + ":\\" + rel;
    };
    for (const TEntry& e : Entries())
        if (Listed(e, o)) out.push_back(dos(e.Rel));
    if (o.AnyCase && o.TodaysTypes) {
        out.push_back(dos(kLink));
        out.push_back(dos(kFifo));
    }
    std::sort(out.begin(), out.end(),
              [](const std::string& a, const std::string& b) { return Morvenic::CompareResultLines(a, b) < 0; });
    return out;
}

// The regular files that both options on list and `o` does not.
inline uint64_t More(const Morvenic::TSearchOptions& o) {
    uint64_t n = 0;
    for (const TEntry& e : Entries()) n += e.Both && !Listed(e, o);
    return n;
}

inline const Morvenic::TSearchOptions kSettings[] = {{false, false}, {true, false}, {false, true}, {true, true}};

}  // namespace todayshome
