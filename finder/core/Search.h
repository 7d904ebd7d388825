#pragma once
// The drive search: the extension test and the walk of a folder and everything below it,
// without any window.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/DriveWalk.h"

namespace Morvenic {

class TResultList;

// Thirteen three-letter extensions packed with no separator.
extern const char ImageExtensions[];  // "JPGMPGWPGIMGPCXGIFTIFPICTGACUTBMPLBMRLE"

// The three characters after the first dot, compared with case as a substring of
// ImageExtensions.
bool PassesExtensionTest(std::string_view name);  // tests and benchmarks only

// Settings a user may turn on; all off is the search as it always was.
struct TSearchOptions {
    // The extension test with the case of A to Z ignored (photo.gif, Zoë.Jpg pass).
    bool AnyCase = false;
    // A name also passes when the whole text after its last dot is one of the 37 packed
    // extensions or one of today's image types (JPEG, PNG, WEBP, HEIC, the cameras' raw
    // types, ...), case counting unless AnyCase.
    bool TodaysTypes = false;
    // The walk does not enter hidden folders (a name beginning with a dot), node_modules, or
    // folders holding a cache's CACHEDIR.TAG, below the folder searched.
    bool SkipHidden = false;
    bool operator==(const TSearchOptions&) const = default;
};

// Today's image types, upper case: what TodaysTypes adds beyond the packed extensions.
extern const char* const TodaysImageTypes[];
extern const size_t TodaysImageTypeCount;

// The search's test of a file name under `options`.
bool PassesSearchTest(std::string_view name, const TSearchOptions& options);
// The same as a plain function, as the walk calls it.
using NameTest = bool (*)(const char* name, size_t size);
NameTest SearchNameTest(const TSearchOptions& options);

// Bytes a list line cannot carry: a saved log breaks its lines at CR and LF and ends at
// Ctrl-Z. Files and folders whose names hold one are left out of the search (and reported),
// as names holding "\" are, so that a log never names another file.
extern const char LineBreakingBytes[];  // "\r\n\x1a"

// One search of a folder and everything below it, run by worker threads (threads 0: the
// platform's default count). The lines found wait until Drain moves them into a list, so
// that the list is only touched by the thread that owns it.
class TSearch {
public:
    // `drives`: the drive table Path is translated in; nullptr: the current one.
    explicit TSearch(const std::string& Path, const TSearchOptions& options = {}, int threads = 0,
                     std::shared_ptr<const platform::TDriveTable> drives = nullptr);

    // `onEnd` runs on a worker thread once the walk is over.
    void Start(std::function<void()> onEnd = {});
    void Stop();
    // Called now and then while the search runs: more workers where it waits on the disk
    // (see platform::TDriveWalk::WidenWhenReadingDisk).
    int WidenWhenReadingDisk() { return walk_.WidenWhenReadingDisk(); }
    // Stops the walk without waiting for a worker held up in a folder read; what was
    // handed over until now is what the search found (see platform::TDriveWalk::Abandon).
    void Abandon();
    void Wait();
    bool Finished() const { return walk_.Finished(); }
    // True when Stop ended the walk before every folder was read.
    bool Stopped() const { return walk_.Stopped(); }
    // A failure that ended the walk (out of memory), empty when none.
    std::string Failure() const { return walk_.Failure(); }

    // Adds the lines handed over since the last call to `list`; returns how many. A line the
    // list refuses raises its error; the lines added before it stay. The workers hand their
    // lines over sorted, in batches that the list takes over and merges (a whole one as they
    // find it, the rest at the end); `askForMore` asks each worker with lines to hand them
    // over after its next folder, for a view that shows lines as they are found.
    uint32_t Drain(TResultList& list, bool askForMore = true);
    // Lines added to lists by Drain so far: the search's count.
    uint32_t Count() const { return count_; }

    platform::TWalkProgress Progress() const { return walk_.Progress(); }
    // After the end: folders that could not be read, names left out, and which.
    uint64_t UnreadFolders() const { return walk_.UnreadFolders(); }
    uint64_t NamesLeftOut() const { return walk_.NamesLeftOut(); }
    std::vector<platform::TWalkSkip> Skipped() const { return walk_.Skipped(); }
    // After the end: regular files that were not listed but would have been with every
    // option on (0 when every option is on).
    uint64_t MoreWithAllOptions() const { return walk_.Tallied(); }
    // After the end: the folders SkipHidden passed over.
    uint64_t SkippedFolders() const { return walk_.SkippedFolders(); }

private:
    platform::TDriveWalk walk_;
    uint32_t count_ = 0;
};

// The search of Path (ending in "\", for instance C:\ or C:\PICTURES\HOLIDAY\) and every
// folder below it, run to its end: adds Path + name of every passing file to `list` and
// returns their number. Within each folder the entries are tested as they are read, and its
// subfolders entered after its own read; the list puts the lines in its order.
uint32_t SearchDirectory(const std::string& Path, TResultList& list, const TSearchOptions& options = {},
                         int threads = 0);

// The root a search of drive `letter` starts at: "C:\" for c or C.
std::string SearchRootPath(char letter);
// The volume label of the drive whose root is `rootPath`, as the platform's volume-label
// lookup returns it; empty when it has none.
std::string SearchVolumeLabel(const std::string& rootPath);

// What the status line says after a search about the pictures the options left out:
// "178 more pictures have lower-case names or newer types: Functions → Search Options lists
// them."; empty for none.
std::string MorePicturesText(uint64_t more);

// The summary line: "12 Possible Image Files Found on C:\ [MYDISK] Drive."; of a search of
// one folder below the root (`folder`, ending in "\"): "12 Possible Image Files Found in
// C:\PICTURES\ on the C: [MYDISK] Drive.". Both start with the count, so the line sorts
// ahead of every path and a log saved with it reads back as any other.
std::string SummaryLine(uint32_t count, const std::string& rootPath, const std::string& label,
                        const std::string& folder = "");
// The summary line of a search the user stopped: the same followed by " Search stopped.",
// so that a log saved from it never passes for a complete one.
std::string StoppedSummaryLine(uint32_t count, const std::string& rootPath, const std::string& label,
                               const std::string& folder = "");

// The folder a search of one folder walks, from what the user gave: a DOS path
// (C:\PICTURES, c:\pictures) or a host folder, absolute or relative to the working folder.
// Dos is its DOS path with every name as the host holds it, ending in "\" (C:\Pictures\),
// or empty with Error saying why not: not there, not a folder, or on no drive (the sentence
// names the drives).
struct TSearchFolder {
    std::string Dos;
    std::string Host;
    std::string Error;
};
TSearchFolder ResolveSearchFolder(const platform::TDriveTable& drives, const std::string& given);

}  // namespace Morvenic
