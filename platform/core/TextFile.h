#pragma once
// Text files with the line rules of the run-time library: the one reader of logs,
// INSTALL.INF and Viewer.CFG, and the one writer of logs and Viewer.CFG.
//
// Threads: any thread; one TTextReader or TTextWriter is used by one thread at a time. A relative
// DOS path is taken from the process's working folder, which the window's thread sets.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "platform/core/Files.h"
#include "platform/core/TextLines.h"

namespace platform {

// Reads lines by the rules of TTextLines: Ctrl-Z ends the text; a line longer than `maxLine`
// (255) keeps its first characters and the rest is skipped; the last line needs no line end;
// NUL bytes are text.
class TTextReader {
public:
    // The bytes are taken this many at a time.
    static constexpr size_t BufferSize = size_t(1) << 20;
    // The largest file taken as text by the path constructor.
    static constexpr int64_t kMaxBytes = int64_t{1} << 30;

    // Raises EPlatformError when the file cannot be opened: also when it is no regular file
    // ("File access denied": a FIFO, a device such as /dev/zero, or a link to one, which
    // could hold the reader or feed it without end) or when it is larger than kMaxBytes
    // ("Not enough memory").
    explicit TTextReader(const std::string& dosPath, TLineEnds ends = TLineEnds::Any,
                        size_t maxLine = 255);
    // Reads a file its caller has opened (and checked).
    explicit TTextReader(TFile file, TLineEnds ends = TLineEnds::Any, size_t maxLine = 255);
    ~TTextReader();
    // When set above 0: a run of that many bytes without a LF raises EPlatformError
    // "Line too long" (the lines before it have been delivered).
    void SetLongLineLimit(size_t bytesWithoutLf);
    // The next line into `line`; false at the end of the text. Raises on a read error.
    bool ReadLine(std::string& line);
    // The line last read was longer than maxLine: it holds its first maxLine characters only.
    bool LastLineCut() const;
    void Close();

private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};

// Writes a text file whole or not at all (TAtomicFile): the file named takes the new text
// only at Close, once every byte is written; a writer destroyed before, or a failed Close,
// leaves an earlier file of that name as it was. The name is taken exactly as given
// (DosToHostForWriting): a file of another case is never replaced. Where the folder may not
// be written but the file may, it is rewritten in place.
class TTextWriter {
public:
    // How failures are told:
    enum class Errors {
        // the run-time library's texts: "File access denied", "Disk full" (Viewer.CFG)
        RunTime,
        // the stream's texts: "Cannot create file " + the full DOS name, "Stream write error"
        // (logs)
        Stream,
    };

    // Raises when the file cannot be created (a name with a wildcard cannot).
    explicit TTextWriter(const std::string& dosPath, Errors errors = Errors::RunTime);
    ~TTextWriter();  // without Close: nothing is put in place
    void Write(std::string_view text);
    void WriteLine(std::string_view text) {  // text + CR LF
        // A log writes a million of these: the line and its end go into the buffer with one
        // copy, here, without a call.
        const size_t n = text.size();
        if (room_ >= n + 2) {
            std::memcpy(at_, text.data(), n);
            at_[n] = '\r';
            at_[n + 1] = '\n';
            at_ += n + 2;
            room_ -= n + 2;
            return;
        }
        WriteLineSlow(text);
    }
    // Writes what is left and puts the file in place; raises when that fails.
    void Close();

private:
    void WriteLineSlow(std::string_view text);

    struct Impl;
    std::unique_ptr<Impl> d_;
    // The free part of the buffer (none once closed).
    char* at_ = nullptr;
    size_t room_ = 0;
};

}  // namespace platform
