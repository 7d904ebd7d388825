// The drive search: the extension test and the walk.
#include "finder/core/Search.h"

#include <bitset>
#include <cstring>

#include "finder/core/Globals.h"
#include "finder/core/ResultList.h"
#include "platform/core/Error.h"

namespace Morvenic {

const char ImageExtensions[] = "JPGMPGWPGIMGPCXGIFTIFPICTGACUTBMPLBMRLE";
const char LineBreakingBytes[] = "\r\n\x1a";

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

bool PassesName(const char* name, size_t size) { return PassesExtensionTest(std::string_view(name, size)); }

platform::DriveWalk::Options SearchOptions(int threads) {
    platform::DriveWalk::Options o;
    o.Threads = threads;
    o.Accept = &PassesName;
    o.LeaveOut = LineBreakingBytes;
    return o;
}

}  // namespace

bool PassesExtensionTest(std::string_view name) {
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

TSearch::TSearch(const std::string& Path, int threads) : walk_(Path, SearchOptions(threads)) {}

void TSearch::Start(std::function<void()> onEnd) { walk_.Start(std::move(onEnd)); }
void TSearch::Stop() { walk_.Stop(); }
void TSearch::Abandon() { walk_.Abandon(); }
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

uint32_t SearchDirectory(const std::string& Path, TResultList& list, int threads) {
    TSearch search(Path, threads);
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

std::string SummaryLine(uint32_t count, const std::string& rootPath, const std::string& label) {
    return std::to_string(count) + " Possible Image Files Found on " + rootPath + " [" +
           UpCaseAZ(label) + "] Drive.";
}

std::string StoppedSummaryLine(uint32_t count, const std::string& rootPath, const std::string& label) {
    return SummaryLine(count, rootPath, label) + " Search stopped.";
}

}  // namespace Morvenic
