// libFuzzer target for the log reader's line rules (TTextLines, the engine of TTextReader, in
// the log's mode: any line end, 255 characters, 4096 bytes without a LF). The input is a log
// file's bytes; the first byte also picks the other mode (CR ends a line, LF is text) for
// some inputs. The engine is fed the bytes whole and again in pieces of varying size, and
// both results are checked against a byte-by-byte reading written straight from the rules;
// every line is checked for its limits and its mark of a cut.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/core/TextLines.h"

using platform::TLineEnds;
using platform::TTextLines;

namespace {

constexpr size_t MaxLine = 255;
constexpr size_t LongLineLimit = 4096;

struct Result {
    std::vector<std::string> lines;
    std::vector<bool> cut;
    bool tooLong = false;
};

Result Reference(const uint8_t* data, size_t size, TLineEnds ends) {
    Result r;
    std::string cur;
    size_t curBytes = 0, run = 0;
    bool prevCr = false;
    auto push = [&] {
        r.lines.push_back(cur);
        r.cut.push_back(curBytes > MaxLine);
        cur.clear();
        curBytes = 0;
    };
    for (size_t i = 0; i < size; ++i) {
        const uint8_t b = data[i];
        if (b == 0x1A) {
            if (curBytes > 0) push();
            return r;
        }
        if (prevCr && b == '\n') {
            prevCr = false;
            run = 0;
            continue;
        }
        prevCr = false;
        if (b == '\n') {
            run = 0;
            if (ends == TLineEnds::Any) {
                push();
                continue;
            }
        } else if (++run >= LongLineLimit) {
            r.tooLong = true;
            return r;
        }
        if (b == '\r') {
            push();
            prevCr = true;
            continue;
        }
        if (cur.size() < MaxLine) cur += static_cast<char>(b);
        ++curBytes;
    }
    if (curBytes > 0) push();
    return r;
}

Result Parse(const uint8_t* data, size_t size, TLineEnds ends, uint32_t seed) {
    Result r;
    TTextLines lines(ends, MaxLine, LongLineLimit);
    auto take = [&] {
        r.lines.push_back(lines.Line());
        r.cut.push_back(lines.Cut());
    };
    // Piece sizes from 0 to 4103 bytes (around the long-line limit), or the whole input.
    size_t at = 0;
    while (at < size) {
        size_t piece = size - at;
        if (seed != 0) {
            seed = seed * 1103515245u + 12345u;
            piece = std::min<size_t>(piece, (seed >> 8) % 4104);
        }
        const char* p = reinterpret_cast<const char*>(data) + at;
        const char* end = p + piece;
        for (;;) {
            const TTextLines::Step s = lines.Next(p, end);
            if (s == TTextLines::Step::Line) {
                take();
                continue;
            }
            if (s == TTextLines::Step::TooLong) r.tooLong = true;
            if (s != TTextLines::Step::More) return r;
            break;
        }
        if (p != end) std::abort();  // More means every byte was taken
        at += piece;
    }
    if (lines.Finish()) take();
    return r;
}

void Check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const TLineEnds ends = size > 0 && data[0] % 4 == 0 ? TLineEnds::CrSkipLf : TLineEnds::Any;
    const Result want = Reference(data, size, ends);
    uint32_t seed = 0x9E3779B9u;
    for (size_t i = 0; i < size && i < 8; ++i) seed = seed * 31 + data[i];
    for (uint32_t s : {0u, seed | 1u}) {
        const Result got = Parse(data, size, ends, s);
        Check(got.tooLong == want.tooLong);
        Check(got.lines == want.lines);
        Check(got.cut == want.cut);
    }
    for (size_t i = 0; i < want.lines.size(); ++i) {
        const std::string& line = want.lines[i];
        Check(line.size() <= MaxLine);
        Check(!want.cut[i] || line.size() == MaxLine);
        Check(line.find_first_of(std::string("\r\x1A", 2)) == std::string::npos);
        if (ends == TLineEnds::Any) Check(line.find('\n') == std::string::npos);
    }
    return 0;
}
