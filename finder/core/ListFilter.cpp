// The result list's filter: name words, modification times, sizes.
#include "finder/core/ListFilter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "platform/core/DosPath.h"

namespace Morvenic {

namespace {

// A to Z as a to z, and the two-byte UTF-8 forms of À..Þ (C3 80..C3 9E, × excepted) as
// à..þ: the same length, so a folded name is folded byte for byte.
void FoldInto(std::string_view in, std::string& out) {
    // The assignment replaces whatever the buffer held, so a caller can pass the same string again
    // and again without clearing it.
    out.assign(in.data(), in.size());
    for (size_t i = 0; i < out.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(out[i]);
        if (c >= 'A' && c <= 'Z') {
            out[i] = static_cast<char>(c + 32);
        } else if (c == 0xC3 && i + 1 < out.size()) {
            const unsigned char d = static_cast<unsigned char>(out[i + 1]);
            // In this range the small letter's second byte is 32 above the capital's: É is C3 89
            // and becomes C3 A9. The byte 97 (×) is no letter and stays.
            if (d >= 0x80 && d <= 0x9E && d != 0x97) out[i + 1] = static_cast<char>(d + 0x20);
            ++i;
        }
    }
}

// "*" any run of bytes, "?" one character (a UTF-8 sequence counts once).
bool Glob(const char* p, const char* pe, const char* s, const char* se) {
    // Only the latest star is remembered. On a mismatch the text after it is tried again one byte
    // further on, so no recursion is needed and an earlier star is never reopened.
    const char *star = nullptr, *resume = nullptr;
    while (s < se) {
        if (p < pe && *p == '?') {
            ++p;
            ++s;
            while (s < se && (static_cast<unsigned char>(*s) & 0xC0) == 0x80) ++s;
        } else if (p < pe && *p == '*') {
            star = ++p;
            resume = s;
        } else if (p < pe && *p == *s) {
            ++p;
            ++s;
        } else if (star) {
            p = star;
            s = ++resume;
        } else {
            return false;
        }
    }
    while (p < pe && *p == '*') ++p;
    // The name is used up here, so the pattern matches only if nothing but stars was left of it:
    // "a*" takes "a", "a?" does not.
    return p == pe;
}

// The local midnight beginning `now`'s day, or with `yearStart` its year.
int64_t LocalMidnight(time_t now, bool yearStart) {
    struct tm t;
    localtime_r(&now, &t);
    t.tm_hour = t.tm_min = t.tm_sec = 0;
    if (yearStart) t.tm_mon = 0, t.tm_mday = 1;
    // Midnight may lie on the other side of a clock change from `now`, so mktime is left to work
    // out whether summer time applies then.
    t.tm_isdst = -1;
    return static_cast<int64_t>(mktime(&t));
}

TFileFacts FactsOf(const struct stat& st) {
    return TFileFacts{true, static_cast<uint64_t>(st.st_size), static_cast<int64_t>(st.st_mtime)};
}

}  // namespace

// Looks at the path itself, so a symbolic link gives its own size and time, as it does in
// TLineFiles::Facts. A failed lstat gives empty facts.
TFileFacts FactsOfHost(const std::string& host) {
    struct stat st;
    if (::lstat(host.c_str(), &st) != 0) return {};
    return FactsOf(st);
}

TLineFiles::~TLineFiles() { CloseFolder(); }

// Forgetting the folder's name along with its descriptor makes the next Find resolve afresh: a
// prefix with a backslash in it never equals an empty string.
void TLineFiles::CloseFolder() {
    if (dirFd_ >= 0) ::close(dirFd_);
    dirFd_ = -1;
    dosFolder_.clear();
}

// Turns a result line into something the *at calls can open. Lines from one folder in a row share
// a single path translation and one open descriptor. The descriptor put in `file` still belongs to
// this object and is good only until a line from another folder, CloseFolder or the destructor
// closes it.
bool TLineFiles::Find(const std::string& line, TFile& file) {
    const size_t cut = line.rfind('\\');
    // A line with no backslash, or with nothing after the last one, has no folder and name to
    // split, so it is translated whole and the kept folder is left alone.
    if (cut == std::string::npos || cut + 1 == line.size()) {
        const std::optional<std::string> host = platform::DosToHostExactName(line);
        if (!host) return false;
        file = TFile{*host, AT_FDCWD, *host};
        return true;
    }
    // The compared prefix includes the backslash, so "C:\doc\" is not taken for the start of
    // "C:\docs\a.txt".
    if (line.compare(0, cut + 1, dosFolder_) != 0) {
        CloseFolder();
        const std::optional<std::string> h = platform::DosToHostExactName(line);
        if (!h) return false;
        dosFolder_ = line.substr(0, cut + 1);
        // Cuts the file name off the host path by its length in the line: for "C:\docs\a.txt" the
        // last 5 bytes go. This relies on the translation keeping the name's byte length.
        hostFolder_ = h->substr(0, h->size() - (line.size() - cut - 1));
        // O_PATH gives a descriptor that serves as a base for fstatat without needing read
        // permission on the folder.
        dirFd_ = ::open(hostFolder_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    }
    file.Name = line.substr(cut + 1);
    file.Host = hostFolder_ + file.Name;
    file.DirFd = dirFd_ >= 0 ? dirFd_ : AT_FDCWD;
    // When the folder could not be opened, the full host path stands in for the name, and AT_FDCWD
    // goes with it.
    if (dirFd_ < 0) file.Name = file.Host;
    return true;
}

// Existence is settled here, not in Find, which does not check a file in the kept folder. Either
// failure gives empty facts.
TFileFacts TLineFiles::Facts(const std::string& line) {
    TFile file;
    struct stat st;
    if (!Find(line, file) || ::fstatat(file.DirFd, file.Name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return {};
    return FactsOf(st);
}

// Splits the text at spaces into folded words. Runs of spaces and those at the ends yield no word,
// so a blank text leaves the list empty and Matches accepts every name.
TNameFilter::TNameFilter(std::string_view text) {
    size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && text[at] == ' ') ++at;
        size_t end = text.find(' ', at);
        if (end == std::string_view::npos) end = text.size();
        if (end > at) {
            Word w;
            FoldInto(text.substr(at, end - at), w.folded);
            w.wildcard = w.folded.find_first_of("*?") != std::string::npos;
            words_.push_back(std::move(w));
        }
        at = end;
    }
}

// Every word must match, in any order. A plain word may stand anywhere in the name, while one with
// a wildcard must cover the whole name: "rep *.txt" takes "My Report.txt", but "*.tx" does not.
bool TNameFilter::Matches(std::string_view fileName) const {
    if (words_.empty()) return true;
    // One folding per name, in a buffer kept by the thread.
    thread_local std::string folded;
    FoldInto(fileName, folded);
    const char* s = folded.data();
    const char* se = s + folded.size();
    for (const Word& w : words_) {
        if (w.wildcard) {
            if (!Glob(w.folded.data(), w.folded.data() + w.folded.size(), s, se)) return false;
        } else if (std::string_view(folded).find(w.folded) == std::string_view::npos) {
            return false;
        }
    }
    return true;
}

// True when every name this filter accepts was also accepted by `before`, judged from the words
// alone. Going from "re" to "rep" narrows, as "rep" contains "re". A wildcard word counts only if
// repeated unchanged. False may just mean that it could not be shown.
bool TNameFilter::Narrows(const TNameFilter& before) const {
    for (const Word& b : before.words_) {
        const bool held = std::any_of(words_.begin(), words_.end(), [&b](const Word& w) {
            return b.wildcard ? w.wildcard && w.folded == b.folded
                              : !w.wildcard && w.folded.find(b.folded) != std::string::npos;
        });
        if (!held) return false;
    }
    return true;
}

bool TFactsFilter::Matches(const TFileFacts& f) const {
    if (Empty()) return true;
    // A file whose facts could not be read passes only the empty filter above.
    if (!f.Known) return false;
    if (ModifiedFrom && f.Modified < *ModifiedFrom) return false;
    // The time range is half open: a file modified exactly at ModifiedBefore is out, one exactly
    // at ModifiedFrom is in. Both size bounds are inclusive.
    if (ModifiedBefore && f.Modified >= *ModifiedBefore) return false;
    if (MinBytes && f.Bytes < *MinBytes) return false;
    if (MaxBytes && f.Bytes > *MaxBytes) return false;
    return true;
}

std::string_view LineFileName(std::string_view line) {
    const size_t cut = line.find_last_of('\\');
    return cut == std::string_view::npos ? line : line.substr(cut + 1);
}

void SetModifiedChoice(TFactsFilter& f, TModifiedChoice choice, time_t now) {
    f.ModifiedBefore.reset();
    switch (choice) {
        case TModifiedChoice::Any: f.ModifiedFrom.reset(); break;
        case TModifiedChoice::Today: f.ModifiedFrom = LocalMidnight(now, false); break;
        // Counts back whole seconds from `now`, not from midnight, unlike Today and ThisYear.
        case TModifiedChoice::Last7Days: f.ModifiedFrom = static_cast<int64_t>(now) - 7 * 86400; break;
        case TModifiedChoice::Last30Days: f.ModifiedFrom = static_cast<int64_t>(now) - 30 * 86400; break;
        case TModifiedChoice::ThisYear: f.ModifiedFrom = LocalMidnight(now, true); break;
    }
}

void SetSizeChoice(TFactsFilter& f, TSizeChoice choice) {
    f.MaxBytes.reset();
    switch (choice) {
        case TSizeChoice::Any: f.MinBytes.reset(); break;
        // MinBytes is inclusive, so the extra byte keeps a file of exactly 100,000 bytes out of
        // "over 100 KB".
        case TSizeChoice::Over100KB: f.MinBytes = 100'001; break;
        case TSizeChoice::Over1MB: f.MinBytes = 1'000'001; break;
        case TSizeChoice::Over10MB: f.MinBytes = 10'000'001; break;
    }
}

std::optional<int64_t> ParseTimePoint(const std::string& text, time_t now) {
    // A date: YYYY-MM-DD, optionally followed by a time.
    int y, mo, d, h = 0, mi = 0, s = 0;
    char sep = 0;
    int used = 0;
    // The count of 10 demands full-width fields. "2024-1-5" stops at 8, falls through to the
    // duration branch and is refused there for its unit.
    if (std::sscanf(text.c_str(), "%4d-%2d-%2d%n", &y, &mo, &d, &used) == 3 && used == 10) {
        const std::string rest = text.substr(10);
        if (!rest.empty()) {
            int more = 0;
            const int got = std::sscanf(rest.c_str(), "%c%2d:%2d%n:%2d%n", &sep, &h, &mi, &more, &s, &more);
            // `more` is set after the minutes and again after the seconds, so it must reach the
            // end of the text: " 12:30" gives 6 of 6, while " 12:30:" gives 6 of 7 and is refused.
            if (got < 3 || (sep != ' ' && sep != 'T') || static_cast<size_t>(more) != rest.size()) return std::nullopt;
            if (got == 3) s = 0;
        }
        if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 60) return std::nullopt;
        struct tm t {};
        t.tm_year = y - 1900;
        t.tm_mon = mo - 1;
        t.tm_mday = d;
        t.tm_hour = h;
        t.tm_min = mi;
        t.tm_sec = s;
        t.tm_isdst = -1;
        const time_t at = mktime(&t);
        // mktime rolls an impossible day into the next month, so 2023-02-30 comes back as 2 March
        // and the changed day gives it away.
        if (at == static_cast<time_t>(-1) || t.tm_mday != d) return std::nullopt;
        return static_cast<int64_t>(at);
    }
    // A duration back from now.
    size_t i = 0;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
    if (i == 0 || i > 12) return std::nullopt;
    const int64_t n = std::stoll(text.substr(0, i));
    std::string unit = text.substr(i);
    for (char& c : unit) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // There is no empty unit, so a bare number is refused, and so is "3 days", whose unit would
    // begin with a space. A year is 365.25 days.
    struct Unit {
        const char* name;
        int64_t seconds;
    } units[] = {{"s", 1},        {"sec", 1},      {"secs", 1},       {"second", 1},    {"seconds", 1},
                 {"min", 60},     {"mins", 60},    {"minute", 60},    {"minutes", 60},  {"h", 3600},
                 {"hour", 3600},  {"hours", 3600}, {"d", 86400},      {"day", 86400},   {"days", 86400},
                 {"w", 604800},   {"week", 604800}, {"weeks", 604800}, {"y", 31557600}, {"year", 31557600},
                 {"years", 31557600}};
    for (const Unit& u : units)
        if (unit == u.name) return static_cast<int64_t>(now) - n * u.seconds;
    return std::nullopt;
}

std::optional<TSizeBound> ParseSizeBound(const std::string& text) {
    if (text.size() < 2 || (text[0] != '+' && text[0] != '-')) return std::nullopt;
    TSizeBound b;
    b.AtLeast = text[0] == '+';
    size_t i = 1;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
    // `i` counts the sign too, so at most 15 digits pass, which stoull can always hold.
    if (i == 1 || i > 16) return std::nullopt;
    const uint64_t n = std::stoull(text.substr(1, i - 1));
    std::string unit = text.substr(i);
    for (char& c : unit) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    struct Unit {
        const char* name;
        uint64_t bytes;
    } units[] = {{"", 1},
                 {"b", 1},
                 {"k", 1000},
                 {"kb", 1000},
                 {"ki", 1024},
                 {"kib", 1024},
                 {"m", 1000'000},
                 {"mb", 1000'000},
                 {"mi", 1u << 20},
                 {"mib", 1u << 20},
                 {"g", 1000'000'000},
                 {"gb", 1000'000'000},
                 {"gi", 1u << 30},
                 {"gib", 1u << 30},
                 {"t", 1000'000'000'000},
                 {"tb", 1000'000'000'000},
                 {"ti", uint64_t(1) << 40},
                 {"tib", uint64_t(1) << 40}};
    for (const Unit& u : units)
        if (unit == u.name) {
            // Dividing first keeps the product from wrapping: with "tib" the largest number taken
            // is 16777215.
            if (n > UINT64_MAX / u.bytes) return std::nullopt;
            b.Bytes = n * u.bytes;
            return b;
        }
    return std::nullopt;
}

}  // namespace Morvenic
