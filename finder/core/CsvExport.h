#pragma once
// The list as CSV (RFC 4180: UTF-8, CRLF after every record, a field quoted when it holds a
// comma, a double quote, CR or LF, a quote inside written twice), one record a file under the
// header "Path,DOS path,Bytes,Modified,Width,Height,Type": the host path, the list line, the
// size, the modification time in ISO 8601 with its offset (2026-05-01T10:00:00+02:00), the
// size in pixels and the format read from the file's own header (empty where it cannot be
// read). The summary line names no file and is no record.
//
// Threads: any thread. The records are made by jobs of the background-job component
// (platform/core/BackgroundJobs.h), each thread of which reads the files with a descriptor
// table of its own where the system allows it: every open and close in one shared table
// takes that table's lock, and past a few threads the export mostly waited for it.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace platform { class TDriveTable; }

namespace Morvenic {

extern const char CsvHeader[];  // "Path,DOS path,Bytes,Modified,Width,Height,Type"

// A field as a record holds it.
std::string CsvField(std::string_view text);
// Seconds since the epoch as local time in ISO 8601 with the offset.
std::string Iso8601Local(int64_t seconds);
// The record of a list line (without its CRLF), read from the file now on the calling thread.
std::string CsvRecord(const std::string& line);

class TResultList;

// One export: the header and the records of the lines of `lines`, made on background threads
// and taken in the order of the lines, translated on the drive table of the moment it is
// made. Its jobs share `lines`, which no one may change from then on (a window hands over a
// copy of what it shows).
class TCsvExport {
public:
    struct Options {
        int Threads = 0;  // 0: one a core
        // Each thread with a descriptor table of its own where the system allows it; false:
        // the process's table.
        bool OwnTables = true;
        // Called on a job's thread when text waits to be taken and none waited before; empty:
        // the owner looks itself.
        std::function<void()> Wake;
    };
    TCsvExport(std::shared_ptr<const TResultList> lines, Options options);
    // Ends the jobs not yet done (what they made is dropped).
    ~TCsvExport();
    TCsvExport(const TCsvExport&) = delete;
    TCsvExport& operator=(const TCsvExport&) = delete;

    // Appends to `out` the text made since the last call, in order (the header with the
    // first); true once all of it has been taken. Rethrows what a job raised.
    bool Take(std::string& out);

private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};

// Hands `write` the header and the record of every line that names a file, CRLF each, in the
// order of the lines, as they are made; waits for the jobs.
void WriteCsv(std::shared_ptr<const TResultList> lines, const std::function<void(std::string_view)>& write,
              TCsvExport::Options options = {});

}  // namespace Morvenic
