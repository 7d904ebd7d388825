#pragma once
// The list as CSV (RFC 4180: UTF-8, CRLF after every record, a field quoted when it holds a
// comma, a double quote, CR or LF, a quote inside written twice), one record a file under the
// header "Path,DOS path,Bytes,Modified,Width,Height,Type": the host path, the list line, the
// size, the modification time in ISO 8601 with its offset (2026-05-01T10:00:00+02:00), the
// size in pixels and the format read from the file's own header (empty where it cannot be
// read). The summary line names no file and is no record.
//
// Threads: any thread; WriteCsv reads the files' headers on threads of its own.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace Morvenic {

extern const char CsvHeader[];  // "Path,DOS path,Bytes,Modified,Width,Height,Type"

// A field as a record holds it.
std::string CsvField(std::string_view text);
// Seconds since the epoch as local time in ISO 8601 with the offset.
std::string Iso8601Local(int64_t seconds);
// The record of a list line (without its CRLF), read from the file now.
std::string CsvRecord(const std::string& line);

// Hands `write` the header and the record of every line that names a file, CRLF each, in the
// order of the lines. `line(i)` must stay valid (and unchanged) for the whole call.
void WriteCsv(size_t count, const std::function<std::string_view(size_t)>& line,
              const std::function<void(std::string_view)>& write);
// Writes the CSV file at `hostPath` whole or not at all (the one atomic writer); raises
// EPlatformError when it cannot be written.
void ExportCsvFile(const std::string& hostPath, size_t count, const std::function<std::string_view(size_t)>& line);

}  // namespace Morvenic
