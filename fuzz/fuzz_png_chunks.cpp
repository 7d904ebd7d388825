// libFuzzer target for the PNG chunk readers: PngPixelSpans (the parts of a PNG its decoder
// is given) from a memory file and from memory, PngTextChunks (the thumbnail cache's texts)
// and WithPngText. Properties: both span lists are the same; the spans lie within the bytes,
// in order, apart and not empty, the first being the signature; every span but a last "rest
// of the file" is whole chunks of a kept type (checked against a walk written from the
// chunk layout); a text read back has a key without a NUL; a text added to a PNG whose IHDR
// chunk is whole reads back; bytes without a whole first chunk are left as they are.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "finder/core/ImageHeader.h"
#include "finder/core/ThumbnailCache.h"
#include "fuzz/FuzzSupport.h"

using namespace Morvenic;
using fuzzsupport::Require;

namespace {

uint32_t Be32(const std::string& s, size_t at) {
    return uint32_t(uint8_t(s[at])) << 24 | uint32_t(uint8_t(s[at + 1])) << 16 | uint32_t(uint8_t(s[at + 2])) << 8 |
           uint8_t(s[at + 3]);
}

// Whether [at, at + n) is a run of whole chunks of kept types.
bool WholeKeptChunks(const std::string& s, int64_t at, int64_t n) {
    static const char* kept[] = {"IHDR", "PLTE", "tRNS", "gAMA", "cHRM", "sRGB", "sBIT", "bKGD", "pHYs", "IDAT", "IEND"};
    const int64_t end = at + n;
    while (at < end) {
        if (at + 12 > end) return false;
        const int64_t len = Be32(s, size_t(at));
        bool ok = false;
        for (const char* k : kept) ok = ok || std::memcmp(s.data() + at + 4, k, 4) == 0;
        if (!ok || at + 12 + len > end) return false;
        at += 12 + len;
    }
    return at == end;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    static const int fd = ::memfd_create("png", MFD_CLOEXEC);
    if (fd < 0 || ::ftruncate(fd, 0) != 0) return 0;
    if (size && ::pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) return 0;
    const std::vector<TFileSpan> spans = PngPixelSpans(bytes);
    const std::vector<TFileSpan> fromFile = PngPixelSpans(fd, int64_t(size));
    Require(spans.size() == fromFile.size(), "the file's spans are the memory's");
    for (size_t i = 0; i < spans.size(); ++i)
        Require(spans[i].At == fromFile[i].At && spans[i].Bytes == fromFile[i].Bytes, "the file's spans are the memory's");
    int64_t after = 0;
    for (size_t i = 0; i < spans.size(); ++i) {
        const TFileSpan& s = spans[i];
        Require(s.Bytes > 0 && s.At >= after && s.At + s.Bytes <= int64_t(size), "spans lie apart, in order, within",
                std::to_string(s.At) + "+" + std::to_string(s.Bytes));
        if (i == 0) {
            Require(s.At == 0 && s.Bytes >= std::min<int64_t>(8, int64_t(size)), "the first span is the signature");
        } else {
            const bool rest = i + 1 == spans.size() && s.At + s.Bytes == int64_t(size);
            Require(rest || WholeKeptChunks(bytes, s.At, s.Bytes), "a span is whole chunks of kept types",
                    std::to_string(s.At) + "+" + std::to_string(s.Bytes));
        }
        after = s.At + s.Bytes;
    }
    const auto texts = PngTextChunks(bytes);
    for (const auto& [key, value] : texts)
        Require(!key.empty() && key.find('\0') == std::string::npos, "a text's key is not empty and has no NUL");
    // A key and value the texts cannot hold already.
    const std::string key = "Fuzz::Key", value = "value";
    const std::string with = WithPngText(bytes, {{key, value}});
    const bool headerWhole = size >= 33 && bytes.compare(0, 8, "\x89PNG\r\n\x1a\n", 8) == 0 &&
                             8 + 12 + uint64_t(Be32(bytes, 8)) <= size;
    if (headerWhole && bytes.compare(12, 4, "IHDR") == 0 && !texts.count(key)) {
        const auto back = PngTextChunks(with);
        Require(back.count(key) && back.at(key) == value, "a text added after a whole header chunk reads back");
    } else if (!headerWhole) {
        Require(with == bytes, "bytes without a whole header chunk are left as they are");
    }
    return 0;
}
