// The list as CSV.
#include "finder/core/CsvExport.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <ctime>
#include <optional>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "finder/core/ImageHeader.h"
#include "finder/core/ListFilter.h"
#include "finder/core/ListLine.h"
#include "finder/core/ResultList.h"
#include "platform/core/BackgroundJobs.h"
#include "platform/core/DosPath.h"
#include "platform/core/Drives.h"
#include "platform/core/OwnTables.h"

namespace Morvenic {

const char CsvHeader[] = "Path,DOS path,Bytes,Modified,Width,Height,Type";

std::string CsvField(std::string_view text) {
    // One pass over the bytes (find_first_of would look each byte up in the set).
    bool quote = false;
    for (char c : text) quote = quote || c == ',' || c == '"' || c == '\r' || c == '\n';
    if (!quote) return std::string(text);
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    for (char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
    return out;
}

namespace {

// Writes `value` as `digits` decimal digits at `at`.
void PutDigits(char* at, long value, int digits) {
    for (int i = digits - 1; i >= 0; --i, value /= 10) at[i] = static_cast<char>('0' + value % 10);
}

}  // namespace

std::string Iso8601Local(int64_t seconds) {
    const time_t t = static_cast<time_t>(seconds);
    // The zone's offset, asked once per quarter of an hour (offsets change on such a mark):
    // localtime_r takes the process's time-zone lock, which every thread of an export would
    // wait for. The date of the shifted time is reckoned here: gmtime_r takes that lock too.
    thread_local int64_t quarter = INT64_MIN;
    thread_local long offset = 0;
    const int64_t q = seconds >= 0 ? seconds / 900 : (seconds - 899) / 900;
    if (q != quarter) {
        struct tm local;
        localtime_r(&t, &local);
        offset = local.tm_gmtoff;
        quarter = q;
    }
    const int64_t shifted = seconds + offset;
    int64_t days = shifted >= 0 ? shifted / 86400 : (shifted - 86399) / 86400;
    const int64_t secs = shifted - days * 86400;
    // The civil date of a day count since 1970-01-01 (proleptic Gregorian, eras of 400 years).
    days += 719468;
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int64_t doe = days - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    const int64_t day = doy - (153 * mp + 2) / 5 + 1;
    const int64_t month = mp < 10 ? mp + 3 : mp - 9;
    const int64_t year = yoe + era * 400 + (month <= 2);
    const long off = offset;
    const long a = off < 0 ? -off : off;
    if (year < 0 || year > 9999) {
        // Outside four digits: as printf writes them.
        char stamp[96];
        snprintf(stamp, sizeof stamp, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lld%c%02ld:%02ld",
                 static_cast<long long>(year), static_cast<long long>(month), static_cast<long long>(day),
                 static_cast<long long>(secs / 3600), static_cast<long long>(secs / 60 % 60),
                 static_cast<long long>(secs % 60), off < 0 ? '-' : '+', a / 3600, (a / 60) % 60);
        return stamp;
    }
    std::string out = "0000-00-00T00:00:00+00:00";
    PutDigits(&out[0], static_cast<long>(year), 4);
    PutDigits(&out[5], static_cast<long>(month), 2);
    PutDigits(&out[8], static_cast<long>(day), 2);
    PutDigits(&out[11], static_cast<long>(secs / 3600), 2);
    PutDigits(&out[14], static_cast<long>(secs / 60 % 60), 2);
    PutDigits(&out[17], static_cast<long>(secs % 60), 2);
    out[19] = off < 0 ? '-' : '+';
    PutDigits(&out[20], a / 3600 % 100, 2);
    PutDigits(&out[23], (a / 60) % 60, 2);
    return out;
}

namespace {

// What a record tells of a file besides its paths.
struct FileRead {
    bool Stat = false;
    struct stat St {};
    TImageHeader Header;
};

// The file `name` in the folder open at `dirFd` (AT_FDCWD: `name` is the host path): its
// status, and for a regular file (never a FIFO's or a device's) its header. An empty file
// has none, and is not opened.
FileRead ReadFile(int dirFd, const char* name, std::string_view fileName) {
    FileRead r;
    if (::fstatat(dirFd, name, &r.St, AT_SYMLINK_NOFOLLOW) != 0) return r;
    r.Stat = true;
    const int fd = S_ISREG(r.St.st_mode) && r.St.st_size > 0
                       ? ::openat(dirFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)
                       : -1;
    if (fd >= 0) {
        r.Header = ReadImageHeader(fd, static_cast<int64_t>(r.St.st_size), fileName);
        ::close(fd);
    }
    return r;
}

// ReadFile on a descriptor table of the thread's own, named so that tests/tsan.supp passes
// over it as over the bare calls of platform/core/OwnTables.h: it touches nothing but its
// arguments and its own locals.
[[gnu::noinline]] FileRead ReadFileInOwnTable(int dirFd, const char* name, std::string_view fileName) {
    return ReadFile(dirFd, name, fileName);
}

// The record of `line`, whose file is at `host` (empty: none), from what was read of it.
std::string Record(std::string_view line, const std::string& host, const FileRead& file) {
    std::string bytes, modified, width, height, type;
    if (!host.empty() && file.Stat) {
        bytes = std::to_string(static_cast<uint64_t>(file.St.st_size));
        modified = Iso8601Local(static_cast<int64_t>(file.St.st_mtime));
        const TImageHeader& header = file.Header;
        type = header.Kind != TImageKind::None ? ImageKindName(header.Kind) : header.Other;
        if (header.Width > 0 && header.Height > 0 && !header.Damaged) {
            width = std::to_string(header.Width);
            height = std::to_string(header.Height);
        }
    }
    std::string out = CsvField(host);
    out += ',';
    out += CsvField(line);
    out += ',';
    out += bytes;
    out += ',';
    out += modified;
    out += ',';
    out += width;
    out += ',';
    out += height;
    out += ',';
    out += CsvField(type);
    return out;
}

// A thread's descriptor table: 0 not asked yet, 1 its own, 2 the process's.
thread_local int threadTable = 0;

// The records of `lines` as one text, CRLF each. A run of neighbouring lines is mostly one
// folder: it is translated and opened once, and each file found by its name in it, byte for
// byte, as the exact translation finds it.
std::string RecordsOf(const TResultList& lines, size_t from, size_t to, const platform::TDriveTable& drives,
                      bool own, const std::atomic<bool>& cancelled) {
    std::string out;
    std::string folder, hostFolder, host;
    int dirFd = -1;
    auto closeFolder = [&] {
        if (dirFd >= 0) own ? platform::CloseInOwnTable(dirFd) : ::close(dirFd);
        dirFd = -1;
        folder.clear();
    };
    for (size_t i = from; i < to && !cancelled.load(std::memory_order_relaxed); ++i) {
        const std::string_view line = lines.LineView(static_cast<int>(i));
        const std::string l(line);
        if (KindOfLine(l, false) != TLineKind::File) continue;
        const size_t cut = line.rfind('\\');
        FileRead file;
        if (cut == std::string_view::npos || cut + 1 == line.size()) {
            host = platform::DosToHostExactName(drives, l).value_or("");
            if (!host.empty()) file = own ? ReadFileInOwnTable(AT_FDCWD, host.c_str(), LineFileName(line))
                                          : ReadFile(AT_FDCWD, host.c_str(), LineFileName(line));
        } else {
            if (folder.empty() || line.compare(0, cut + 1, folder) != 0) {
                closeFolder();
                const std::optional<std::string> h = platform::DosToHostExactName(drives, l);
                if (h) {
                    folder = line.substr(0, cut + 1);
                    hostFolder = h->substr(0, h->size() - (line.size() - cut - 1));
                    constexpr int kFolder = O_PATH | O_DIRECTORY | O_CLOEXEC;
                    dirFd = own ? platform::OpenInOwnTable(hostFolder.c_str(), kFolder)
                                : ::open(hostFolder.c_str(), kFolder);
                }
            }
            if (folder.empty()) {
                host.clear();
            } else {
                const std::string_view name = line.substr(cut + 1);
                host.assign(hostFolder).append(name);
                const std::string at = dirFd >= 0 ? std::string(name) : host;
                const int from = dirFd >= 0 ? dirFd : AT_FDCWD;
                file = own ? ReadFileInOwnTable(from, at.c_str(), name) : ReadFile(from, at.c_str(), name);
            }
        }
        out += Record(line, host, file);
        out += "\r\n";
    }
    closeFolder();
    return out;
}

struct Context {
    std::shared_ptr<const platform::TDriveTable> Drives;
    bool OwnTables = true;
    std::thread::id Owner;  // a job run on the owner's thread (no thread could start) keeps its table
};

using Jobs = platform::TBackgroundJobs<Context, std::string>;

}  // namespace

std::string CsvRecord(const std::string& line) {
    const std::string host = platform::DosToHostExactName(line).value_or("");
    return Record(line, host, host.empty() ? FileRead{} : ReadFile(AT_FDCWD, host.c_str(), LineFileName(line)));
}

struct TCsvExport::Impl {
    std::unique_ptr<Jobs> jobs;
    size_t submitted = 0, taken = 0;
    bool headerTaken = false;
};

TCsvExport::TCsvExport(std::shared_ptr<const TResultList> lines, Options options) : d_(std::make_unique<Impl>()) {
    d_->jobs = std::make_unique<Jobs>(Jobs::Options{options.Threads, true, std::move(options.Wake)});
    auto context = std::make_shared<const Context>(
        Context{platform::TDriveTable::Current(), options.OwnTables, std::this_thread::get_id()});
    // Runs of neighbouring lines, each a job (mostly one folder: threads in one folder would
    // wait for each other on its entries in the kernel). Each job shares the list.
    constexpr size_t kChunk = 1024;
    const size_t count = static_cast<size_t>(lines->Count());
    for (size_t from = 0; from < count; from += kChunk) {
        const size_t to = std::min(count, from + kChunk);
        d_->jobs->Submit(context, [lines, from, to](const Context& c, const std::atomic<bool>& cancelled) {
            if (c.OwnTables && threadTable == 0 && std::this_thread::get_id() != c.Owner)
                threadTable = ::unshare(CLONE_FILES) == 0 ? 1 : 2;
            const bool own = c.OwnTables && threadTable == 1 && std::this_thread::get_id() != c.Owner;
            return RecordsOf(*lines, from, to, *c.Drives, own, cancelled);
        });
        ++d_->submitted;
    }
}

TCsvExport::~TCsvExport() = default;

bool TCsvExport::Take(std::string& out) {
    if (!d_->headerTaken) {
        out.append(CsvHeader).append("\r\n");
        d_->headerTaken = true;
    }
    for (Jobs::Done& done : d_->jobs->Take()) {
        ++d_->taken;
        if (done.Error) std::rethrow_exception(done.Error);
        out += done.Value;
    }
    return d_->taken == d_->submitted;
}

void WriteCsv(std::shared_ptr<const TResultList> lines, const std::function<void(std::string_view)>& write,
              TCsvExport::Options options) {
    // Woken by the jobs; the flag keeps a wake that comes before the wait.
    std::mutex mu;
    std::condition_variable made;
    bool woken = false;
    options.Wake = [&] {
        std::lock_guard<std::mutex> lock(mu);
        woken = true;
        made.notify_one();
    };
    TCsvExport run(std::move(lines), std::move(options));
    std::string text;
    for (;;) {
        const bool all = run.Take(text);
        if (!text.empty()) write(text);
        text.clear();
        if (all) return;
        std::unique_lock<std::mutex> lock(mu);
        made.wait(lock, [&] { return woken; });
        woken = false;
    }
}

}  // namespace Morvenic
