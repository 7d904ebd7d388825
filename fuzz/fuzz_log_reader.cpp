// libFuzzer target for the log reader: the input is a log file's bytes. The reader is fed the
// bytes whole and again in pieces of varying size, and both results are checked against a
// byte-by-byte reading written straight from the rules; every line is checked for its limits.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "finder/core/LogParser.h"

using Morvenic::TLogParser;

namespace {

struct Result {
    std::vector<std::string> lines;
    TLogParser::Status status = TLogParser::Status::More;
};

Result Reference(const uint8_t* data, size_t size) {
    Result r;
    std::string cur;
    size_t curBytes = 0, run = 0;
    bool prevCr = false;
    auto push = [&] {
        r.lines.push_back(cur);
        cur.clear();
        curBytes = 0;
    };
    for (size_t i = 0; i < size; ++i) {
        const uint8_t b = data[i];
        if (b == 0x1A) {
            if (curBytes > 0) push();
            r.status = TLogParser::Status::Ended;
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
            push();
            continue;
        }
        if (++run >= TLogParser::LongLineLimit) {
            r.status = TLogParser::Status::TooLong;
            return r;
        }
        if (b == '\r') {
            push();
            prevCr = true;
            continue;
        }
        if (cur.size() < TLogParser::MaxLine) cur += static_cast<char>(b);
        ++curBytes;
    }
    if (curBytes > 0) push();
    r.status = TLogParser::Status::Ended;
    return r;
}

Result Parse(const uint8_t* data, size_t size, uint32_t seed) {
    Result r;
    TLogParser parser;
    auto sink = [&](const std::string& line) { r.lines.push_back(line); };
    // Piece sizes from 0 to 4103 bytes (around the long-line limit), or the whole input.
    size_t at = 0;
    while (at < size) {
        size_t piece = size - at;
        if (seed != 0) {
            seed = seed * 1103515245u + 12345u;
            piece = std::min<size_t>(piece, (seed >> 8) % 4104);
        }
        r.status = parser.Feed(reinterpret_cast<const char*>(data) + at, piece, sink);
        at += piece;
        if (r.status != TLogParser::Status::More) return r;
    }
    parser.Finish(sink);
    r.status = parser.State();
    return r;
}

void Check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Result want = Reference(data, size);
    uint32_t seed = 0x9E3779B9u;
    for (size_t i = 0; i < size && i < 8; ++i) seed = seed * 31 + data[i];
    for (uint32_t s : {0u, seed | 1u}) {
        const Result got = Parse(data, size, s);
        Check(got.status == want.status);
        Check(got.lines == want.lines);
    }
    for (const std::string& line : want.lines) {
        Check(line.size() <= TLogParser::MaxLine);
        Check(line.find_first_of(std::string("\r\n\x1A", 3)) == std::string::npos);
    }
    return 0;
}
