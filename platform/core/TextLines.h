#pragma once
// The line rules of the run-time library's text files, over bytes handed over in pieces of
// any size: the engine of TTextReader, kept free of any file so that it can be fuzzed alone.
//
// Ctrl-Z (0x1A) ends the text; a line keeps its first `maxLine` characters and the rest of it
// is skipped (the line is then marked as cut); the last line needs no line end; NUL and every
// other byte are text. With a long-line limit, a run of that many bytes without a LF stops the
// reading (the lines finished before it have been delivered).
//
// Threads: any thread; one engine is used by one thread at a time.
#include <cstddef>
#include <string>

namespace platform {

enum class TLineEnds {
    // A line ends at CR LF, a lone CR or a lone LF (logs, most text).
    Any,
    // A line ends at CR, and one LF directly after the CR is skipped with it; a lone LF is
    // text (INSTALL.INF, Viewer.CFG).
    CrSkipLf,
};

class TTextLines {
public:
    enum class Step {
        Line,     // a line is complete: Line() and Cut() tell it
        More,     // every byte given was taken: give the next ones, or call Finish at the end
        End,      // a Ctrl-Z ended the text (or Finish was called); nothing more comes
        TooLong,  // the long-line limit was reached; nothing more comes
    };

    explicit TTextLines(TLineEnds ends = TLineEnds::Any, size_t maxLine = 255, size_t longLimit = 0)
        : ends_(ends), maxLine_(maxLine), longLimit_(longLimit) {}

    void SetLongLineLimit(size_t bytesWithoutLf) { longLimit_ = bytesWithoutLf; }

    // Takes bytes from [p, end) up to the end of the next line; p is left after what was taken.
    Step Next(const char*& p, const char* end);
    // The end of the bytes: true when a last line without a line end is complete now.
    bool Finish();

    // The line last completed (valid until the next call of Next or Finish).
    const std::string& Line() const { return line_; }
    std::string& Line() { return line_; }
    // The line was longer than maxLine and holds its first maxLine characters only.
    bool Cut() const { return cut_; }
    Step State() const { return state_; }

private:
    void Append(const char* p, size_t n) {
        lineBytes_ += n;
        const size_t room = maxLine_ - line_.size();
        if (n > room) {
            cut_ = true;
            n = room;
        }
        line_.append(p, n);
    }
    void StartLine() {
        line_.clear();
        lineBytes_ = 0;
        cut_ = false;
        done_ = false;
    }

    TLineEnds ends_;
    size_t maxLine_;
    size_t longLimit_;
    std::string line_;
    size_t lineBytes_ = 0;  // bytes of the line being read, the skipped ones included
    size_t run_ = 0;        // bytes since the last LF
    bool afterCr_ = false;  // the byte before ended a line with CR: a LF now belongs to it
    bool cut_ = false;
    bool done_ = false;     // line_ holds a completed line
    Step state_ = Step::More;
};

inline TTextLines::Step TTextLines::Next(const char*& p, const char* end) {
    if (state_ != Step::More) return state_;
    if (done_) StartLine();
    while (p < end) {
        if (afterCr_) {
            afterCr_ = false;
            if (*p == '\n') {
                run_ = 0;
                ++p;
                continue;
            }
        }
        // The text up to the next byte that matters. A LF always matters: it ends the run
        // of the long-line limit even where it is text.
        const char* q = p;
        while (q < end && *q != '\r' && *q != '\n' && *q != 0x1A) ++q;
        const size_t seg = static_cast<size_t>(q - p);
        if (longLimit_ > 0 && run_ + seg >= longLimit_) return state_ = Step::TooLong;
        run_ += seg;
        Append(p, seg);
        p = q;
        if (p == end) break;
        const char c = *p++;
        if (c == 0x1A) {
            state_ = Step::End;
            if (lineBytes_ == 0) return Step::End;
            done_ = true;
            return Step::Line;
        }
        if (c == '\n') {
            run_ = 0;
            if (ends_ == TLineEnds::Any) {
                done_ = true;
                return Step::Line;
            }
            Append(&c, 1);
            continue;
        }
        // CR
        if (longLimit_ > 0 && ++run_ >= longLimit_) return state_ = Step::TooLong;
        afterCr_ = true;
        done_ = true;
        return Step::Line;
    }
    return Step::More;
}

inline bool TTextLines::Finish() {
    if (state_ != Step::More) return false;
    state_ = Step::End;
    if (done_) StartLine();
    if (lineBytes_ == 0) return false;
    done_ = true;
    return true;
}

}  // namespace platform
