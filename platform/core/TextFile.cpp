// Text files with the run-time library's line rules.
#include "platform/core/TextFile.h"

#include <cstring>
#include <optional>

#include "platform/core/AtomicFile.h"
#include "platform/core/DosPath.h"
#include "platform/core/Error.h"

namespace platform {

// The reader's state: pos to lim bounds the bytes of buf given to the line splitter. Both start
// null, so the first ReadLine begins with an empty range.
struct TTextReader::Impl {
    TFile file;
    TTextLines lines;
    std::unique_ptr<char[]> buf{new char[BufferSize]};
    const char* pos = nullptr;
    const char* lim = nullptr;
    // Copied from the splitter whenever a line is handed out, so LastLineCut speaks of the line
    // the caller holds.
    bool cut = false;

    Impl(TFile f, TLineEnds ends, size_t maxLine) : file(std::move(f)), lines(ends, maxLine) {}
};

namespace {
// The file at dosPath, opened without blocking whatever the entry is, if it is a regular file
// of a size that is taken as text.
TFile OpenTextFile(const std::string& dosPath) {
    // Type and size are asked of the opened file, not of the name, so they hold for the very file
    // that is read.
    TFile file = TFile::OpenRead(dosPath);
    if (!file.IsRegular()) throw EPlatformError(IoErrorText(5), 5);
    if (file.Size() > TTextReader::kMaxBytes) throw EPlatformError(IoErrorText(8), 8);
    return file;
}
}  // namespace

TTextReader::TTextReader(const std::string& dosPath, TLineEnds ends, size_t maxLine)
    : TTextReader(OpenTextFile(dosPath), ends, maxLine) {}

// A file handed over already open skips the checks of OpenTextFile.
TTextReader::TTextReader(TFile file, TLineEnds ends, size_t maxLine)
    : d_(std::make_unique<Impl>(std::move(file), ends, maxLine)) {}

TTextReader::~TTextReader() = default;

void TTextReader::SetLongLineLimit(size_t bytesWithoutLf) { d_->lines.SetLongLineLimit(bytesWithoutLf); }

// Asks the splitter for a line and refills the buffer only when it wants more bytes, so one line
// may span several reads. At the end of the file, Finish tells whether a last line is still to be
// returned.
bool TTextReader::ReadLine(std::string& line) {
    Impl& d = *d_;
    for (;;) {
        switch (d.lines.Next(d.pos, d.lim)) {
        case TTextLines::Step::Line:
            line.swap(d.lines.Line());  // the reader's next line is built in the caller's old one
            d.cut = d.lines.Cut();
            return true;
        case TTextLines::Step::TooLong: throw EPlatformError("Line too long");
        case TTextLines::Step::End: return false;
        case TTextLines::Step::More: break;
        }
        // A closed file counts as one at its end.
        const size_t got = d.file.IsOpen() ? d.file.Read(d.buf.get(), BufferSize) : 0;
        if (got == 0) {
            if (!d.lines.Finish()) return false;
            line.swap(d.lines.Line());
            d.cut = d.lines.Cut();
            return true;
        }
        d.pos = d.buf.get();
        d.lim = d.pos + got;
    }
}

bool TTextReader::LastLineCut() const { return d_->cut; }

void TTextReader::Close() {
    d_->lines.Finish();
    // Otherwise a later ReadLine would go on with bytes left in the buffer.
    d_->pos = d_->lim = nullptr;
    d_->file.Close();
}

// The writer's state. Text gathers in buf; the bytes waiting there always number BufSize - room_,
// and at_ is where the next one goes.
struct TTextWriter::Impl {
    static constexpr size_t BufSize = size_t(1) << 20;
    std::optional<TAtomicFile> file;
    Errors errors = Errors::RunTime;
    std::string shownName;  // the full DOS name the create error names
    std::unique_ptr<char[]> buf{new char[BufSize]};
    bool closed = false;

    [[noreturn]] void CreateFailed(int code) const {
        if (errors == Errors::Stream) throw EPlatformError("Cannot create file " + shownName, code);
        throw EPlatformError(IoErrorText(code), code);
    }
    [[noreturn]] void WriteFailed(const EPlatformError& e) const {
        if (errors == Errors::Stream) throw EPlatformError("Stream write error", e.Code);
        // Rethrows the exception being handled, so this may be called only from inside a catch
        // block.
        throw;
    }
    void Put(const char* p, size_t n) {
        try {
            file->Write(p, n);
        } catch (const EPlatformError& e) {
            WriteFailed(e);
        }
    }
};

namespace {
// Looks only after the last separator: "C:\a\*.txt" has a wildcard, "C:\a*\b.txt" does not count
// as one.
bool HasWildcard(const std::string& dosPath) {
    const size_t sep = dosPath.find_last_of("\\/:");
    return dosPath.find_first_of("*?", sep == std::string::npos ? 0 : sep + 1) != std::string::npos;
}
}  // namespace

TTextWriter::TTextWriter(const std::string& dosPath, Errors errors) : d_(std::make_unique<Impl>()) {
    // Set before anything can fail, as CreateFailed chooses its message by errors and may show the
    // name.
    d_->errors = errors;
    d_->shownName = FullDosPath(dosPath);
    // DOS names hold no wildcard: such a name is a pattern, never a file to create.
    if (HasWildcard(dosPath)) d_->CreateFailed(123);
    const std::optional<std::string> host = DosToHostForWriting(dosPath);
    if (!host) d_->CreateFailed(3);
    try {
        d_->file.emplace(*host, TAtomicFile::Fallback::InPlace);
    } catch (const EPlatformError& e) {
        d_->CreateFailed(e.Code);
    }
    at_ = d_->buf.get();
    room_ = Impl::BufSize;
}

// Does not call Close, so text still in the buffer is not written; callers must Close to finish
// and commit the file.
TTextWriter::~TTextWriter() = default;

void TTextWriter::Write(std::string_view text) {
    if (d_->closed) throw EPlatformError(IoErrorText(103), 103);
    // A text that just fills the room is still copied. With 100 bytes of room, a text of 300
    // empties the buffer and is then copied into it, while one of 2 MiB goes directly to the file
    // and leaves the buffer empty.
    if (text.size() > room_) {
        // The buffer's bytes first, then a text larger than the buffer straight to the file.
        d_->Put(d_->buf.get(), Impl::BufSize - room_);
        at_ = d_->buf.get();
        room_ = Impl::BufSize;
        if (text.size() > room_) return d_->Put(text.data(), text.size());
    }
    std::memcpy(at_, text.data(), text.size());
    at_ += text.size();
    room_ -= text.size();
}

void TTextWriter::WriteLineSlow(std::string_view text) {
    Write(text);
    Write("\r\n");
}

void TTextWriter::Close() {
    if (d_->closed) return;
    // Set before the work, so a Close that throws is not tried again by a second call, and a later
    // Write is refused.
    d_->closed = true;
    // Must be worked out before room_ is zeroed, or the whole buffer would seem used.
    const size_t used = Impl::BufSize - room_;
    at_ = nullptr;
    room_ = 0;
    if (used > 0) d_->Put(d_->buf.get(), used);
    try {
        // Commit is reached only when the last bytes and Finish went through. A failure here is
        // reported as a write error, one in Commit as a create error.
        d_->file->Finish();
    } catch (const EPlatformError& e) {
        d_->WriteFailed(e);
    }
    try {
        d_->file->Commit();
    } catch (const EPlatformError& e) {
        d_->CreateFailed(e.Code);
    }
}

}  // namespace platform
