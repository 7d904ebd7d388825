// The list as CSV.
#include "finder/core/CsvExport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <ctime>
#include <optional>
#include <thread>
#include <vector>

#include "finder/core/ImageHeader.h"
#include "finder/core/ListFilter.h"
#include "finder/core/ListLine.h"
#include "platform/core/AtomicFile.h"
#include "platform/core/DosPath.h"

namespace Morvenic {

const char CsvHeader[] = "Path,DOS path,Bytes,Modified,Width,Height,Type";

std::string CsvField(std::string_view text) {
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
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

std::string Iso8601Local(int64_t seconds) {
    const time_t t = static_cast<time_t>(seconds);
    // The zone's offset, asked once per quarter of an hour (offsets change on such a mark):
    // localtime_r takes the process's time-zone lock, which every thread of an export would
    // wait for; gmtime_r of the shifted time takes none.
    thread_local int64_t quarter = INT64_MIN;
    thread_local long offset = 0;
    const int64_t q = seconds >= 0 ? seconds / 900 : (seconds - 899) / 900;
    if (q != quarter) {
        struct tm local;
        localtime_r(&t, &local);
        offset = local.tm_gmtoff;
        quarter = q;
    }
    const time_t shifted = t + offset;
    struct tm local;
    gmtime_r(&shifted, &local);
    char stamp[32];
    snprintf(stamp, sizeof stamp, "%04d-%02d-%02dT%02d:%02d:%02d", local.tm_year + 1900, local.tm_mon + 1,
             local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    const long off = offset;
    const long a = off < 0 ? -off : off;
    char zone[8];
    snprintf(zone, sizeof zone, "%c%02ld:%02ld", off < 0 ? '-' : '+', a / 3600, (a / 60) % 60);
    return std::string(stamp) + zone;
}

namespace {

// The record of `line`, whose file is at `host` (empty: none), found as `name` in the folder
// open at `dirFd` (AT_FDCWD: `name` is the host path), so that each file costs a short lookup.
std::string Record(const std::string& line, const std::string& host, int dirFd, const char* name) {
    std::string bytes, modified, width, height, type;
    if (!host.empty()) {
        struct stat st;
        if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
            bytes = std::to_string(static_cast<uint64_t>(st.st_size));
            modified = Iso8601Local(static_cast<int64_t>(st.st_mtime));
            // Only a regular file's header is read (never a FIFO's or a device's).
            const int fd = S_ISREG(st.st_mode) ? ::openat(dirFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC) : -1;
            if (fd >= 0) {
                const TImageHeader header = ReadImageHeader(fd, static_cast<int64_t>(st.st_size), LineFileName(line));
                ::close(fd);
                type = header.Kind != TImageKind::None ? ImageKindName(header.Kind) : header.Other;
                if (header.Width > 0 && header.Height > 0 && !header.Damaged) {
                    width = std::to_string(header.Width);
                    height = std::to_string(header.Height);
                }
            }
        }
    }
    return CsvField(host) + ',' + CsvField(line) + ',' + bytes + ',' + modified + ',' + width + ',' + height + ',' +
           CsvField(type);
}

}  // namespace

std::string CsvRecord(const std::string& line) {
    const std::string host = platform::DosToHostExactName(line).value_or("");
    return Record(line, host, AT_FDCWD, host.c_str());
}

void WriteCsv(size_t count, const std::function<std::string_view(size_t)>& line,
              const std::function<void(std::string_view)>& write) {
    write(std::string(CsvHeader) + "\r\n");
    // The records are made in blocks on every core (each opens a file) and written in order.
    // Each thread takes a run of neighbouring lines (mostly one folder): threads in one folder
    // would wait for each other on its entries in the kernel.
    constexpr size_t kBlock = 16384, kChunk = 1024;
    // Four threads at most: each record opens and closes a file, and past four the threads
    // mostly wait for the process's table of descriptors (bench/run-filter.sh measured 1, 2,
    // 3, 4, 8 and 16 on 15 cores: 4 was the fastest).
    const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
    for (size_t from = 0; from < count; from += kBlock * threads) {
        const size_t to = std::min(count, from + kBlock * threads);
        std::vector<std::string> records(to - from);
        std::atomic<size_t> next{from};
        auto work = [&] {
            TLineFiles files;
            for (size_t i; (i = next.fetch_add(kChunk)) < to;)
                for (size_t j = i; j < std::min(to, i + kChunk); ++j) {
                    const std::string l(line(j));
                    if (KindOfLine(l, false) == TLineKind::File) {
                        TLineFiles::TFile f;
                        records[j - from] = (files.Find(l, f) ? Record(l, f.Host, f.DirFd, f.Name.c_str())
                                                              : Record(l, "", AT_FDCWD, "")) +
                                            "\r\n";
                    }
                }
        };
        std::vector<std::thread> pool;
        for (unsigned t = 1; t < threads && to - from > 256; ++t) pool.emplace_back(work);
        work();
        for (std::thread& t : pool) t.join();
        for (const std::string& r : records)
            if (!r.empty()) write(r);
    }
}

void ExportCsvFile(const std::string& hostPath, size_t count, const std::function<std::string_view(size_t)>& line) {
    platform::TAtomicFile file(hostPath);
    std::string buffer;
    WriteCsv(count, line, [&](std::string_view s) {
        buffer.append(s);
        if (buffer.size() >= (1u << 20)) {
            file.Write(buffer.data(), buffer.size());
            buffer.clear();
        }
    });
    file.Write(buffer.data(), buffer.size());
    file.Commit();
}

}  // namespace Morvenic
