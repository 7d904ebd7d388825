// The drive search: the extension test and the walk.
#include "finder/core/Search.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <cstring>
#include <optional>

#include <sys/stat.h>

#include "finder/core/Globals.h"
#include "finder/core/ResultList.h"
#include "platform/core/CaseAZ.h"
#include "platform/core/DosPath.h"
#include "platform/core/Error.h"
#include "platform/core/FindFile.h"
#include "platform/core/RealPath.h"

namespace Morvenic {

const char ImageExtensions[] = "JPGMPGWPGIMGPCXGIFTIFPICTGACUTBMPLBMRLE";
const char LineBreakingBytes[] = "\r\n\x1a";

const char* const TodaysImageTypes[] = {"JPEG", "JPE", "JFIF", "PNG", "APNG", "WEBP", "HEIC", "HEIF", "AVIF",
                                        "JXL",  "SVG", "SVGZ", "ICO", "PSD", "XCF",  "TIFF", "DNG",  "CR2",
                                        "CR3",  "NEF", "NRW",  "ARW", "ORF", "RW2", "RAF",  "PEF",  "SRW"};
const size_t TodaysImageTypeCount = sizeof TodaysImageTypes / sizeof TodaysImageTypes[0];

namespace {

// Every test is a look-up, without a branch on the characters: each byte has a code (A to Z
// 0..25, 0 to 9 26..35, anything else 36; with any case a to z as A to Z), three codes make
// the index of a table of every three-character text, and a text holding a byte of code 36
// lands on a place that is never set.
constexpr size_t kCodes = 37;
using CodeMap = std::array<unsigned char, 256>;
using TripleSet = std::bitset<kCodes * kCodes * kCodes>;

inline size_t Triple(const CodeMap& code, const char* t) {
    return (code[static_cast<unsigned char>(t[0])] * kCodes + code[static_cast<unsigned char>(t[1])]) * kCodes +
           code[static_cast<unsigned char>(t[2])];
}
inline uint32_t Key4(const char* t) {
    uint32_t k;
    std::memcpy(&k, t, 4);
    return k;
}
inline char Fold(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

struct NameTables {
    CodeMap exact{}, anyCase{};
    // The packed string holds upper-case letters only: its 37 windows, for the text after
    // the first dot; and those with today's three-character types, for the text after the
    // last one.
    TripleSet packed, lastDot;
    // Today's four-character types, compared side by side; the spare places repeat the first.
    std::array<uint32_t, 16> four{};
    NameTables() {
        for (int c = 0; c < 256; ++c) {
            unsigned char v = 36;
            if (c >= 'A' && c <= 'Z') v = static_cast<unsigned char>(c - 'A');
            else if (c >= '0' && c <= '9') v = static_cast<unsigned char>(c - '0' + 26);
            exact[c] = v;
            anyCase[c] = c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 'a') : v;
        }
        std::string_view windows(ImageExtensions, sizeof ImageExtensions - 1);
        for (size_t i = 0; i + 3 <= windows.size(); ++i) {
            packed.set(Triple(exact, &windows[i]));
            lastDot.set(Triple(exact, &windows[i]));
        }
        size_t n = 0;
        for (const char* t : TodaysImageTypes) {
            const size_t len = std::strlen(t);
            if (len == 3) lastDot.set(Triple(exact, t));
            else if (len == 4 && n < four.size()) four[n++] = Key4(t);
        }
        for (size_t i = n; i < four.size(); ++i) four[i] = four[0];
    }
    bool Four(uint32_t key) const {
        bool hit = false;
        for (uint32_t k : four) hit |= k == key;  // no early exit: the compiler compares them at once
        return hit;
    }
};
const NameTables kNames;

template <bool AnyCase, bool Todays>
bool Passes(const char* name, size_t size) {
    const CodeMap& code = AnyCase ? kNames.anyCase : kNames.exact;
    const char* dot = static_cast<const char*>(std::memchr(name, '.', size));
    if (!dot) return false;
    // Only the three characters after the first dot count; a longer extension is cut to
    // three (PHOTO.JPEG tests JPE), a shorter one fails. A plain substring search of the
    // packed string: the 24 extensions that straddle two neighbours pass too.
    const size_t rest = size - static_cast<size_t>(dot - name) - 1;
    if (rest >= 3 && kNames.packed.test(Triple(code, dot + 1))) return true;
    if constexpr (!Todays) {
        return false;
    } else {
        // The whole text after the last dot: holiday.2023.jpg is a JPG, photo.JPEG a JPEG.
        // It lies a few bytes from the end, and at the first dot at the latest.
        const char* last = name + size - 1;
        while (*last != '.') --last;
        const size_t n = size - static_cast<size_t>(last - name) - 1;
        if (n == 3) return kNames.lastDot.test(Triple(code, last + 1));
        if (n != 4) return false;
        if constexpr (AnyCase) {
            const char folded[4] = {Fold(last[1]), Fold(last[2]), Fold(last[3]), Fold(last[4])};
            return kNames.Four(Key4(folded));
        } else {
            return kNames.Four(Key4(last + 1));
        }
    }
}

platform::TDriveWalk::Options WalkOptions(const TSearchOptions& options, int threads,
                                        std::shared_ptr<const platform::TDriveTable> drives) {
    platform::TDriveWalk::Options o;
    o.Threads = threads;
    o.Drives = std::move(drives);
    o.Accept = SearchNameTest(options);
    o.LeaveOut = LineBreakingBytes;
    o.SkipHidden = options.SkipHidden;
    // The workers sort their lines the list's way, so that the list merges them.
    o.Less = ResultLineLess;
    // What both name options on would list beyond this, for the word after the search.
    const TSearchOptions all{true, true};
    if (!(options.AnyCase && options.TodaysTypes)) o.Tally = SearchNameTest(all);
    return o;
}

}  // namespace

bool PassesExtensionTest(std::string_view name) { return Passes<false, false>(name.data(), name.size()); }

NameTest SearchNameTest(const TSearchOptions& options) {
    if (options.AnyCase) return options.TodaysTypes ? &Passes<true, true> : &Passes<true, false>;
    return options.TodaysTypes ? &Passes<false, true> : &Passes<false, false>;
}

bool PassesSearchTest(std::string_view name, const TSearchOptions& options) {
    return SearchNameTest(options)(name.data(), name.size());
}

TSearch::TSearch(const std::string& Path, const TSearchOptions& options, int threads,
                 std::shared_ptr<const platform::TDriveTable> drives)
    : walk_(Path, WalkOptions(options, threads, std::move(drives))) {}

void TSearch::Start(std::function<void()> onEnd) { walk_.Start(std::move(onEnd)); }
void TSearch::Stop() { walk_.Stop(); }
void TSearch::Abandon() { walk_.Abandon(); }
void TSearch::Wait() { walk_.Wait(); }

uint32_t TSearch::Drain(TResultList& list, bool askForMore) {
    uint32_t added = 0;
    std::vector<platform::TWalkBatch> batches = walk_.TakeBatches(askForMore);
    size_t lines = 0;
    for (const platform::TWalkBatch& batch : batches) lines += batch.Count();
    list.ReserveWaiting(lines);
    for (platform::TWalkBatch& batch : batches) {
        const int before = list.Count();
        try {
            list.Adopt(std::move(batch));
        } catch (...) {
            count_ += static_cast<uint32_t>(list.Count() - before);
            throw;
        }
        const auto n = static_cast<uint32_t>(list.Count() - before);
        added += n;
        count_ += n;
    }
    return added;
}

uint32_t SearchDirectory(const std::string& Path, TResultList& list, const TSearchOptions& options, int threads) {
    TSearch search(Path, options, threads);
    search.Start();
    search.Wait();
    list.BeginUpdate();
    try {
        search.Drain(list, false);
    } catch (...) {
        list.EndUpdate();
        throw;
    }
    list.EndUpdate();
    if (std::string failure = search.Failure(); !failure.empty()) throw platform::EPlatformError(failure);
    return search.Count();
}

std::string SearchRootPath(char letter) { return UpCaseAZ(std::string(1, letter)) + ":\\"; }

std::string SearchVolumeLabel(const std::string& rootPath) {
    std::string label;
    platform::TSearchRec rec;
    if (platform::FindFirst(rootPath + "*.*", platform::faVolumeID, rec) == 0) label = ShortString(rec.Name);
    platform::FindClose(rec);
    return label;
}

std::string MorePicturesText(uint64_t more) {
    if (more == 0) return "";
    if (more == 1) return "1 more picture has a lower-case name or a newer type: Functions \u2192 Search Options lists it.";
    return std::to_string(more) +
           " more pictures have lower-case names or newer types: Functions \u2192 Search Options lists them.";
}

std::string SummaryLine(uint32_t count, const std::string& rootPath, const std::string& label,
                        const std::string& folder) {
    if (folder.empty() || folder == rootPath)
        return std::to_string(count) + " Possible Image Files Found on " + rootPath + " [" + UpCaseAZ(label) +
               "] Drive.";
    return std::to_string(count) + " Possible Image Files Found in " + folder + " on the " + rootPath.substr(0, 2) +
           " [" + UpCaseAZ(label) + "] Drive.";
}

std::string StoppedSummaryLine(uint32_t count, const std::string& rootPath, const std::string& label,
                               const std::string& folder) {
    return SummaryLine(count, rootPath, label, folder) + " Search stopped.";
}

TSearchFolder ResolveSearchFolder(const platform::TDriveTable& drives, const std::string& given) {
    TSearchFolder f;
    if (given.empty()) return f.Error = "no folder was given", f;
    std::string host;
    if (given.size() >= 2 && platform::IsDriveLetter(given[0]) && given[1] == ':') {
        if (!drives.Find(given[0])) return f.Error = "there is no drive " + std::string(1, platform::UpCaseAZ(given[0])) + ":", f;
        const std::optional<std::string> h = platform::DosToHost(drives, given);
        if (h) host = *h;
    } else {
        host = given;
    }
    struct stat st;
    const std::string real = host.empty() ? std::string() : platform::RealPath(host);
    if (real.empty() || ::stat(real.c_str(), &st) != 0) return f.Error = "the folder " + given + " is not there", f;
    if (!S_ISDIR(st.st_mode)) return f.Error = given + " is not a folder", f;
    std::string dos = platform::HostToDos(drives, real);
    if (dos.empty()) {
        std::string names;
        for (const platform::TDriveInfo& d : drives.Drives()) {
            if (!names.empty()) names += ", ";
            names += std::string(1, d.Letter) + ": (" + d.HostRoot + ")";
        }
        return f.Error = given + " lies on no drive; the drives are " + names + ".", f;
    }
    if (dos.back() != '\\') dos += '\\';
    f.Dos = std::move(dos);
    f.Host = real;
    return f;
}

}  // namespace Morvenic
