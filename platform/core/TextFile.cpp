// Text files with the run-time library's line rules.
#include "platform/core/TextFile.h"

#include "platform/core/DosPath.h"
#include "platform/core/Error.h"

namespace platform {

namespace {
constexpr char kCtrlZ = 0x1A;
constexpr size_t kBuf = 16 * 1024;
}  // namespace

struct TextReader::Impl {
    TFile file;
    LineEnds ends = LineEnds::Any;
    size_t maxLine = 255;
    size_t longLimit = 0;
    size_t sinceLf = 0;  // bytes read since the last LF
    char buf[kBuf];
    size_t pos = 0, len = 0;
    bool end = false;  // end of the bytes, or a Ctrl-Z met

    // The next byte without taking it; -1 at the end of the text.
    int Peek() {
        if (pos >= len) {
            if (end || !file.IsOpen()) return -1;
            len = file.Read(buf, kBuf);
            pos = 0;
            if (len == 0) {
                end = true;
                return -1;
            }
        }
        char c = buf[pos];
        if (c == kCtrlZ) {
            end = true;
            len = pos;  // nothing after it is read
            return -1;
        }
        return static_cast<unsigned char>(c);
    }

    void Take(int c) {
        ++pos;
        if (c == '\n') {
            sinceLf = 0;
        } else if (longLimit > 0 && ++sinceLf >= longLimit) {
            throw EPlatformError("Line too long");
        }
    }
};

TextReader::TextReader(const std::string& dosPath, LineEnds ends, size_t maxLine) : d_(std::make_unique<Impl>()) {
    d_->file = TFile::OpenRead(dosPath);  // never blocks, whatever the entry is
    if (!d_->file.IsRegular()) throw EPlatformError(IoErrorText(5), 5);
    if (d_->file.Size() > kMaxBytes) throw EPlatformError(IoErrorText(8), 8);
    d_->ends = ends;
    d_->maxLine = maxLine;
}

TextReader::~TextReader() = default;

void TextReader::SetLongLineLimit(size_t bytesWithoutLf) { d_->longLimit = bytesWithoutLf; }

bool TextReader::ReadLine(std::string& line) {
    line.clear();
    Impl& d = *d_;
    int c = d.Peek();
    if (c < 0) return false;
    while (c >= 0) {
        d.Take(c);
        if (c == '\r') {
            if (d.Peek() == '\n') d.Take('\n');
            return true;
        }
        if (c == '\n' && d.ends == LineEnds::Any) return true;
        if (line.size() < d.maxLine) line.push_back(static_cast<char>(c));  // the rest is skipped
        c = d.Peek();
    }
    return true;  // the last line needs no line end
}

bool TextReader::Eof() { return d_->Peek() < 0; }

void TextReader::Close() {
    d_->end = true;
    d_->pos = d_->len = 0;
    d_->file.Close();
}

struct TextWriter::Impl {
    TFile file;
    std::string pending;

    void Flush() {
        if (pending.empty()) return;
        std::string data;
        data.swap(pending);
        if (file.Write(data.data(), data.size()) < data.size()) throw EPlatformError(IoErrorText(101), 101);
    }
};

TextWriter::TextWriter(const std::string& dosPath) : d_(std::make_unique<Impl>()) {
    int code = 0;
    d_->file = TFile::TryCreate(dosPath, &code);
    if (!d_->file.IsOpen()) throw EPlatformError("Cannot create file " + FullDosPath(dosPath), code);
}

TextWriter::~TextWriter() {
    try {
        Close();
    } catch (...) {
    }
}

void TextWriter::Write(const std::string& text) {
    if (!d_->file.IsOpen()) throw EPlatformError(IoErrorText(103), 103);
    d_->pending += text;
    if (d_->pending.size() >= kBuf) d_->Flush();
}

void TextWriter::WriteLine(const std::string& text) { Write(text + "\r\n"); }

void TextWriter::Close() {
    if (!d_->file.IsOpen()) return;
    try {
        d_->Flush();
    } catch (...) {
        try {
            d_->file.Close();
        } catch (...) {
        }
        throw;
    }
    d_->file.Close();
}

}  // namespace platform
