#pragma once
// Search logs on disk: the name a log is saved under, writing the result list's lines to a
// log, and reading a log's lines back.
//
// A log is plain 8-bit text, one list line per text line, each followed by CR LF, the last
// one included; no header and no end mark. Read back, a line ends at CR LF, a lone CR or a
// lone LF, and the last one needs no line end; Ctrl-Z ends the text; a line keeps its first
// 255 characters and the rest of it is skipped; every line, an empty one too, is an entry;
// NUL and every other byte are text; a run of 4096 bytes without a LF refuses the log.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace Morvenic {

// The longest line a log gives back, and the run of bytes without a LF that refuses a log.
constexpr size_t LogLineMax = 255;
constexpr size_t LogLongLineLimit = 4096;

// The name a log is written under: the chosen name with its extension replaced by ".LOG".
// The extension is what follows the last "." after the last ":" or "\"; a name without one
// keeps all of it (C:\LOGS.D\MAY gives C:\LOGS.D\MAY.LOG).
std::string LogFileName(const std::string& chosen);

// Why no log is written at host path `hostPath`, or "": "lies in /dev" (or /proc, /sys: the
// system's own files, a link at the name followed too), "is a device".
std::string LogPlaceRefusal(const std::string& hostPath);

// Gives line i (0 ≤ i < count) of the list being saved; the bytes stay valid until the
// next call (so never a view of a temporary).
using LogLineSource = std::function<std::string_view(size_t index)>;
// Receives each line read from a log; `cut`: the line was longer than 255 characters and
// holds its first 255 only, so that it no longer names what was written.
using LogLineSink = std::function<void(const std::string& line, bool cut)>;

// Writes `count` lines to the log `dosName`, a file of exactly that name (one whose name
// differs in case is never replaced), putting it in place of an existing file only once every
// line is written and the new file is closed: a failed save leaves the earlier file as it
// was. Where the folder may not be written but the log may, the log is rewritten in place.
// Raises platform::EPlatformError "Cannot create file " + the full DOS name when the file
// cannot be created or LogPlaceRefusal refuses its place, "Stream write error" when writing fails part-way.
void SaveLogFile(const std::string& dosName, size_t count, const LogLineSource& line);

// Reads the log `dosName` (as named: no extension is forced), handing each line to `sink`.
// Raises "Cannot open file " + dosName when it cannot be opened (or is not an ordinary file),
// "Line too long" after the lines before a run of 4096 bytes without a LF, and the
// platform's I/O text when reading fails.
void ReadLogFile(const std::string& dosName, const LogLineSink& sink);

}  // namespace Morvenic
