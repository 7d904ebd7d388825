#pragma once
// Search logs on disk: the name a log is saved under, writing the result list's lines to a
// log, and reading a log's lines back (rules in LogParser.h).
//
// A log is plain 8-bit text, one list line per text line, each followed by CR LF, the last
// one included; no header and no end mark.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace Morvenic {

// The name a log is written under: the chosen name with its extension replaced by ".LOG".
// The extension is what follows the last "." after the last ":" or "\"; a name without one
// keeps all of it (C:\LOGS.D\MAY gives C:\LOGS.D\MAY.LOG).
std::string LogFileName(const std::string& chosen);

// Gives line i (0 ≤ i < count) of the list being saved; the bytes stay valid until the
// next call (so never a view of a temporary).
using LogLineSource = std::function<std::string_view(size_t index)>;
// Receives each line read from a log.
using LogLineSink = std::function<void(const std::string& line)>;

// Writes `count` lines to the log `dosName`, replacing an existing file only once every line
// is written and the new file is closed: a failed save leaves the earlier file as it was.
// Raises platform::EPlatformError "Cannot create file " + the full DOS name when the file
// cannot be created, "Stream write error" when writing fails part-way.
void SaveLogFile(const std::string& dosName, size_t count, const LogLineSource& line);
// The same on a host path; `shownName` is the name the create error names.
void SaveLogFileHost(const std::string& hostPath, const std::string& shownName, size_t count,
                     const LogLineSource& line);

// Reads the log `dosName` (as named: no extension is forced), handing each line to `sink`.
// Raises "Cannot open file " + dosName when it cannot be opened (or is not an ordinary file),
// "Line too long" after the lines before a run of 4096 bytes without a LF, and the
// platform's I/O text when reading fails.
void ReadLogFile(const std::string& dosName, const LogLineSink& sink);
void ReadLogFileHost(const std::string& hostPath, const std::string& shownName,
                     const LogLineSink& sink);

}  // namespace Morvenic
