#pragma once
// The reading rules of a search log, over bytes fed in pieces of any size:
// a line ends at CR LF, a lone CR or a lone LF, and the last line needs no line end;
// Ctrl-Z (0x1A) ends the text; a line keeps its first 255 characters and the rest of it is
// skipped; every line, an empty one too, is an entry; NUL and every other byte are text.
// A run of 4096 bytes without a LF refuses the log ("Line too long"); the lines finished
// before that point have been delivered by then.
#include <cstddef>
#include <cstdint>
#include <string>

namespace Morvenic {

class TLogParser {
public:
    static constexpr size_t MaxLine = 255;
    static constexpr size_t LongLineLimit = 4096;

    enum class Status {
        More,     // wants more input (or Finish at the end of the file)
        Ended,    // a Ctrl-Z ended the text; further input is ignored
        TooLong,  // a run of LongLineLimit bytes without a LF; further input is ignored
    };

    // Feeds the next bytes; `sink(const std::string&)` receives each finished line.
    template <class Sink>
    Status Feed(const char* p, size_t n, Sink&& sink);
    // The end of the file: delivers a last line that had no line end.
    template <class Sink>
    void Finish(Sink&& sink);

    Status State() const { return status_; }

private:
    static bool Special(unsigned char c) { return c == '\r' || c == '\n' || c == 0x1A; }
    template <class Sink>
    void Deliver(Sink& sink) {
        sink(static_cast<const std::string&>(line_));
        line_.clear();
        lineBytes_ = 0;
    }

    std::string line_;
    size_t lineBytes_ = 0;  // bytes of the current line, the skipped ones included
    size_t run_ = 0;        // bytes since the last LF
    bool afterCr_ = false;  // the previous byte ended a line with CR: a LF now belongs to it
    Status status_ = Status::More;
};

template <class Sink>
TLogParser::Status TLogParser::Feed(const char* p, size_t n, Sink&& sink) {
    if (status_ != Status::More) return status_;
    size_t i = 0;
    while (i < n) {
        if (afterCr_) {
            afterCr_ = false;
            if (p[i] == '\n') {
                run_ = 0;
                ++i;
                continue;
            }
        }
        size_t j = i;
        while (j < n && !Special(static_cast<unsigned char>(p[j]))) ++j;
        size_t seg = j - i;
        if (run_ + seg >= LongLineLimit) return status_ = Status::TooLong;
        run_ += seg;
        const size_t room = MaxLine - line_.size();
        line_.append(p + i, seg < room ? seg : room);
        lineBytes_ += seg;
        i = j;
        if (i == n) break;
        const char c = p[i++];
        if (c == 0x1A) {
            if (lineBytes_ > 0) Deliver(sink);
            return status_ = Status::Ended;
        }
        if (c == '\n') {
            run_ = 0;
        } else {  // CR
            if (++run_ >= LongLineLimit) return status_ = Status::TooLong;
            afterCr_ = true;
        }
        Deliver(sink);
    }
    return status_;
}

template <class Sink>
void TLogParser::Finish(Sink&& sink) {
    if (status_ == Status::More && lineBytes_ > 0) Deliver(sink);
    status_ = Status::Ended;
}

}  // namespace Morvenic
