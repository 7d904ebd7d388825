#pragma once
// Which lines of the result list stay shown: the file name's words (any order, any case,
// "*" and "?" as wildcards), when the file was modified and how large it is. A view shows a
// line when the filter takes it; the list itself keeps every line (Save writes them all).
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Morvenic {

// What the filter needs to know of a file besides its name; unknown when it cannot be read.
struct TFileFacts {
    bool Known = false;
    uint64_t Bytes = 0;
    int64_t Modified = 0;  // seconds since the epoch
};
// The facts of the file at an exact host path (a link is taken as the link).
TFileFacts FactsOfHost(const std::string& host);

// The files of list lines met one after another (a sorted list keeps a folder's files
// together): each folder translated (DosToHostExactName) and opened once, each file then
// found by its name in it, byte for byte, as the exact translation finds it. A folder that
// cannot be translated is asked again for the next line. Threads: one object per thread.
class TLineFiles {
public:
    TLineFiles() = default;
    TLineFiles(const TLineFiles&) = delete;
    TLineFiles& operator=(const TLineFiles&) = delete;
    ~TLineFiles();
    struct TFile {
        std::string Host;  // the file's host path
        int DirFd = -100;  // its folder open (O_PATH), or AT_FDCWD (-100): Name is Host
        std::string Name;
    };
    // False when the line names no file that can be reached (its folder is gone).
    bool Find(const std::string& line, TFile& file);
    // The facts of the line's file (lstat: a link is taken as the link).
    TFileFacts Facts(const std::string& line);

private:
    void CloseFolder();
    std::string dosFolder_, hostFolder_;
    int dirFd_ = -1;
};

// The name part: words separated by spaces; each word must occur in the file name (the part
// after the last "\"). A word without wildcards matches anywhere in it; a word with "*" or
// "?" matches the whole name ("*.jpg", "IMG_0*"). Case is ignored for A to Z and for the
// accented Latin letters (À to Þ as à to þ).
class TNameFilter {
public:
    TNameFilter() = default;
    explicit TNameFilter(std::string_view text);
    bool Empty() const { return words_.empty(); }
    bool Matches(std::string_view fileName) const;
    // True when every name this filter takes `before` takes too (each of its words held in a
    // word of this one, a wildcard word as it stands): the names `before` left out need not
    // be asked again.
    bool Narrows(const TNameFilter& before) const;

private:
    struct Word {
        std::string folded;
        bool wildcard = false;
    };
    std::vector<Word> words_;
};

// A range of modification times [From, To) and of sizes [MinBytes, MaxBytes]; unset ends
// are open.
struct TFactsFilter {
    std::optional<int64_t> ModifiedFrom, ModifiedBefore;
    std::optional<uint64_t> MinBytes, MaxBytes;
    bool Empty() const { return !ModifiedFrom && !ModifiedBefore && !MinBytes && !MaxBytes; }
    bool operator==(const TFactsFilter&) const = default;
    // A file whose facts are unknown is not taken by a filter that asks for them.
    bool Matches(const TFileFacts& f) const;
};

// The last path part of a line: "PLAGE.GIF" of "C:\Pictures\PLAGE.GIF".
std::string_view LineFileName(std::string_view line);

// The choices beside the filter field, as ranges from `now` (local time).
enum class TModifiedChoice { Any, Today, Last7Days, Last30Days, ThisYear };
void SetModifiedChoice(TFactsFilter& f, TModifiedChoice choice, time_t now);
enum class TSizeChoice { Any, Over100KB, Over1MB, Over10MB };
void SetSizeChoice(TFactsFilter& f, TSizeChoice choice);

// The command line's forms (fd's): a duration "30d", "2w", "12h", "90min", "1y" back from
// `now`, or a local date "2024-01-01" (with " HH:MM[:SS]" or "THH:MM[:SS]"); a size "+1M"
// (at least), "-100k" (at most) with b, k, M, G, T (powers of 1000) or Ki, Mi, Gi, Ti
// (powers of 1024), case ignored. nullopt when the text is none of these.
std::optional<int64_t> ParseTimePoint(const std::string& text, time_t now);
struct TSizeBound {
    bool AtLeast = true;
    uint64_t Bytes = 0;
};
std::optional<TSizeBound> ParseSizeBound(const std::string& text);

}  // namespace Morvenic
