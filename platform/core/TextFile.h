#pragma once
// Text files with the line rules of the run-time library.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/core/Files.h"

namespace platform {

enum class LineEnds {
    // A line ends at CR LF, a lone CR or a lone LF (logs, most text).
    Any,
    // A line ends at CR, and one LF directly after the CR is skipped with it; a lone LF is
    // text (INSTALL.INF, Viewer.CFG).
    CrSkipLf,
};

// Reads lines: Ctrl-Z ends the text; a line longer than `maxLine` (255) keeps its first
// characters and the rest is skipped; the last line needs no line end; NUL bytes are text.
class TextReader {
public:
    // The largest file taken as text.
    static constexpr int64_t kMaxBytes = int64_t{1} << 30;
    // Raises EPlatformError when the file cannot be opened: also when it is no regular file
    // ("File access denied": a FIFO, a device such as /dev/zero, or a link to one, which
    // could hold the reader or feed it without end) or when it is larger than kMaxBytes
    // ("Not enough memory").
    explicit TextReader(const std::string& dosPath, LineEnds ends = LineEnds::Any,
                        size_t maxLine = 255);
    ~TextReader();
    // When set above 0: a run of that many bytes without a LF raises EPlatformError
    // "Line too long" (the lines before it have been delivered).
    void SetLongLineLimit(size_t bytesWithoutLf);
    // The next line into `line`; false at the end of the text. Raises on a read error.
    bool ReadLine(std::string& line);
    bool Eof();
    void Close();

private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};

// Writes text. Raises EPlatformError: "Cannot create file %s" when the file cannot be
// created, the run-time text ("Disk full", "File access denied") when a write fails.
class TextWriter {
public:
    explicit TextWriter(const std::string& dosPath);
    ~TextWriter();  // closes without raising
    void Write(const std::string& text);
    void WriteLine(const std::string& text);  // text + CR LF
    void Close();  // flushes; raises when the flush or the close fails

private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};

}  // namespace platform
