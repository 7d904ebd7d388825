// The list as CSV.
#include "finder/core/CsvExport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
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
    struct tm local;
    localtime_r(&t, &local);
    char stamp[32];
    strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &local);
    const long off = local.tm_gmtoff;
    const long a = off < 0 ? -off : off;
    char zone[8];
    snprintf(zone, sizeof zone, "%c%02ld:%02ld", off < 0 ? '-' : '+', a / 3600, (a / 60) % 60);
    return std::string(stamp) + zone;
}

std::string CsvRecord(const std::string& line) {
    std::string host, bytes, modified, width, height, type;
    if (const std::optional<std::string> h = platform::DosToHostExactName(line)) {
        host = *h;
        struct stat st;
        if (::lstat(host.c_str(), &st) == 0) {
            bytes = std::to_string(static_cast<uint64_t>(st.st_size));
            modified = Iso8601Local(static_cast<int64_t>(st.st_mtime));
            // Only a regular file's header is read (never a FIFO's or a device's).
            const int fd = S_ISREG(st.st_mode) ? ::open(host.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC) : -1;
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

void WriteCsv(size_t count, const std::function<std::string_view(size_t)>& line,
              const std::function<void(std::string_view)>& write) {
    write(std::string(CsvHeader) + "\r\n");
    // The records are made in blocks on every core (each opens a file) and written in order.
    constexpr size_t kBlock = 4096;
    const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 16u);
    for (size_t from = 0; from < count; from += kBlock * threads) {
        const size_t to = std::min(count, from + kBlock * threads);
        std::vector<std::string> records(to - from);
        std::atomic<size_t> next{from};
        auto work = [&] {
            for (size_t i; (i = next.fetch_add(64)) < to;)
                for (size_t j = i; j < std::min(to, i + 64); ++j) {
                    const std::string l(line(j));
                    if (KindOfLine(l, false) == TLineKind::File) records[j - from] = CsvRecord(l) + "\r\n";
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
