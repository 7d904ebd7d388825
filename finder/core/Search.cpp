// The drive search: the extension test and the walk.
#include "finder/core/Search.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <cstring>

#include "finder/core/Globals.h"
#include "finder/core/ResultList.h"
#include "platform/core/Error.h"
#include "platform/core/FindFile.h"

namespace Morvenic {

const char ImageExtensions[] = "JPGMPGWPGIMGPCXGIFTIFPICTGACUTBMPLBMRLE";
const char LineBreakingBytes[] = "\r\n\x1a";

const char* const TodaysImageTypes[] = {"JPEG", "JPE", "JFIF", "PNG", "APNG", "WEBP", "HEIC", "HEIF", "AVIF",
                                        "JXL",  "SVG", "SVGZ", "ICO", "PSD", "XCF",  "TIFF", "DNG",  "CR2",
                                        "CR3",  "NEF", "NRW",  "ARW", "ORF", "RW2", "RAF",  "PEF",  "SRW"};
const size_t TodaysImageTypeCount = sizeof TodaysImageTypes / sizeof TodaysImageTypes[0];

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
inline char Fold(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Three characters that are one of the packed string's 37 windows.
template <bool AnyCase>
inline bool PackedPasses(char a, char b, char c) {
    if constexpr (AnyCase) {
        a = Fold(a);
        b = Fold(b);
        c = Fold(c);
    }
    if (!IsUpper(a) || !IsUpper(b) || !IsUpper(c)) return false;
    return kExtensions.passes.test(ExtensionTable::Index(a, b, c));
}

// Today's types as keys of three or four bytes, sorted for a binary search.
inline uint32_t TypeKey(const char* t, size_t n) {
    uint32_t k = 0;
    for (size_t i = 0; i < 4; ++i) k = (k << 8) | (i < n ? static_cast<unsigned char>(t[i]) : 0u);
    return k;
}
struct TodaysTable {
    std::array<uint32_t, sizeof TodaysImageTypes / sizeof TodaysImageTypes[0]> keys{};
    TodaysTable() {
        for (size_t i = 0; i < keys.size(); ++i) keys[i] = TypeKey(TodaysImageTypes[i], std::strlen(TodaysImageTypes[i]));
        std::sort(keys.begin(), keys.end());
    }
};
const TodaysTable kTodays;

template <bool AnyCase, bool Todays>
bool Passes(const char* name, size_t size) {
    const char* dot = static_cast<const char*>(std::memchr(name, '.', size));
    if (!dot) return false;
    // Only the three characters after the first dot count; a longer extension is cut to
    // three (PHOTO.JPEG tests JPE), a shorter one fails. A plain substring search of the
    // packed string: the 24 extensions that straddle two neighbours pass too.
    const size_t rest = size - static_cast<size_t>(dot - name) - 1;
    if (rest >= 3 && PackedPasses<AnyCase>(dot[1], dot[2], dot[3])) return true;
    if constexpr (!Todays) {
        return false;
    } else {
        // The whole text after the last dot: holiday.2023.jpg is a JPG, photo.JPEG a JPEG.
        const char* last = static_cast<const char*>(memrchr(name, '.', size));
        const size_t n = size - static_cast<size_t>(last - name) - 1;
        if (n == 3 && PackedPasses<AnyCase>(last[1], last[2], last[3])) return true;
        if (n < 3 || n > 4) return false;
        char ext[4] = {last[1], last[2], last[3], n == 4 ? last[4] : '\0'};
        if constexpr (AnyCase)
            for (char& c : ext) c = Fold(c);
        return std::binary_search(kTodays.keys.begin(), kTodays.keys.end(), TypeKey(ext, n));
    }
}

platform::DriveWalk::Options WalkOptions(const TSearchOptions& options, int threads) {
    platform::DriveWalk::Options o;
    o.Threads = threads;
    o.Accept = SearchNameTest(options);
    o.LeaveOut = LineBreakingBytes;
    // What every option on would list beyond this, for the word after the search.
    const TSearchOptions all{true, true};
    if (!(options == all)) o.Tally = SearchNameTest(all);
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

TSearch::TSearch(const std::string& Path, const TSearchOptions& options, int threads)
    : walk_(Path, WalkOptions(options, threads)) {}

void TSearch::Start(std::function<void()> onEnd) { walk_.Start(std::move(onEnd)); }
void TSearch::Stop() { walk_.Stop(); }
void TSearch::Wait() { walk_.Wait(); }

uint32_t TSearch::Drain(TResultList& list) {
    uint32_t added = 0;
    for (const platform::WalkBatch& batch : walk_.TakeBatches())
        for (size_t i = 0; i < batch.Count(); ++i) {
            list.Add(batch.Line(i));
            ++added;
            ++count_;
        }
    return added;
}

uint32_t SearchDirectory(const std::string& Path, TResultList& list, const TSearchOptions& options, int threads) {
    TSearch search(Path, options, threads);
    search.Start();
    search.Wait();
    list.BeginUpdate();
    try {
        search.Drain(list);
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

std::string SummaryLine(uint32_t count, const std::string& rootPath, const std::string& label) {
    return std::to_string(count) + " Possible Image Files Found on " + rootPath + " [" +
           UpCaseAZ(label) + "] Drive.";
}

std::string StoppedSummaryLine(uint32_t count, const std::string& rootPath, const std::string& label) {
    return SummaryLine(count, rootPath, label) + " Search stopped.";
}

}  // namespace Morvenic
