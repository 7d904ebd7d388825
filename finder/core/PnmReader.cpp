// The Netpbm reader: the header's numbers, then plain or raw samples row by row.
#include "finder/core/PnmReader.h"

#include <algorithm>
#include <string>
#include <vector>

namespace Morvenic {

namespace {

// Decodes Netpbm pictures of kinds P1 to P6 into opaque rows for a sink. The header is parsed
// number by number and checked before the sink is told the size, and the row buffers are allocated
// after the sink agrees. Each row is then read as text digits or as one raw block, its samples are
// brought to 0..255, and it is handed on top down. Running out of bytes is reported through
// BytesEnded, broken content as Damaged; rows already handed on are not taken back.
bool Space(int c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// The next number of the header or of a plain picture: white space and comments before it.
// -1 at the end of the file, -2 for anything that is no number, the number held below 2^31.
int64_t Number(TPictureBytes& in, bool comments = true) {
    int c = in.Byte();
    for (;;) {
        while (c >= 0 && Space(c)) c = in.Byte();
        if (comments && c == '#') {
            while (c >= 0 && c != '\n' && c != '\r') c = in.Byte();
            continue;
        }
        break;
    }
    if (c < 0) return -1;
    if (c < '0' || c > '9') return -2;
    int64_t v = 0;
    while (c >= '0' && c <= '9') {
        // The value sticks at INT32_MAX however many digits follow, so nothing overflows and the
        // later casts to int are in range.
        v = std::min<int64_t>(v * 10 + (c - '0'), INT32_MAX);
        c = in.Byte();
    }
    // One delimiter is consumed with the number. Something like "12a" is refused rather than read
    // as 12.
    if (c >= 0 && !Space(c) && c != '#') return -2;
    // The '#' is put back so that the next call sees the start of the comment.
    if (c == '#') in.Seek(in.Tell() - 1);
    return v;
}

}  // namespace

TRowsResult ReadPnmRows(TPictureBytes& in, TRowSink& sink) {
    in.Seek(0);
    unsigned char magic[2];
    if (!in.Get(magic, 2)) return BytesEnded(in);
    const int kind = magic[1] - '0';
    if (magic[0] != 'P' || kind < 1 || kind > 6) return {TRowsEnd::Damaged, "no Netpbm mark"};
    const bool plain = kind <= 3, bitmap = kind == 1 || kind == 4, colour = kind == 3 || kind == 6;
    const int64_t width = Number(in), height = Number(in);
    // Bitmaps store no maximum, so reading one here would swallow pixel data.
    const int64_t maxval = bitmap ? 1 : Number(in);
    // -1 is tested before the other negatives, so that a file that ends, fails or is cancelled is
    // not called damaged.
    if (width == -1 || height == -1 || maxval == -1) return BytesEnded(in);
    if (width < 0 || height < 0 || maxval < 0) return {TRowsEnd::Damaged, "a header that is not three numbers"};
    if (width == 0 || height == 0) return {TRowsEnd::Damaged, "a size of zero"};
    if (maxval == 0 || maxval > 65535) return {TRowsEnd::Damaged, "a maximum value of " + std::to_string(maxval)};
    // Number() ate the one white-space byte that ends a raw picture's header.
    if (!sink.Begin(static_cast<int>(width), static_cast<int>(height), false)) return {TRowsEnd::Refused, ""};
    const int channels = colour ? 3 : 1, sampleBytes = maxval > 255 ? 2 : 1;
    const size_t w = static_cast<size_t>(width);
    std::vector<uint32_t> row(w);
    // Raw bitmap rows are padded to whole bytes: a width of 10 takes 2 bytes.
    std::vector<unsigned char> raw(bitmap ? (w + 7) / 8 : w * size_t(channels) * size_t(sampleBytes));
    const TRowsResult beyond{TRowsEnd::Damaged, "a sample above the maximum value"};
    // Rounds to nearest: with maxval 15, a sample of 7 gives (1785 + 7) / 15 = 119. A sample of 16
    // would give 272 and spill into the neighbouring channel, hence the check against maxval
    // before each call.
    auto scale = [maxval](int64_t v) { return static_cast<uint32_t>((v * 255 + maxval / 2) / maxval); };
    for (int64_t y = 0; y < height; ++y) {
        if (plain) {
            for (size_t x = 0; x < w; ++x) {
                uint32_t c[3];
                for (int k = 0; k < channels; ++k) {
                    int64_t v;
                    if (bitmap) {  // plain bitmaps may run their digits together
                        int ch = in.Byte();
                        while (ch >= 0 && (Space(ch) || ch == '#')) {
                            if (ch == '#')
                                while (ch >= 0 && ch != '\n') ch = in.Byte();
                            ch = in.Byte();
                        }
                        if (ch < 0) return BytesEnded(in);
                        if (ch != '0' && ch != '1') return {TRowsEnd::Damaged, "a bitmap digit that is neither 0 nor 1"};
                        // Already 0 or 255, so scale is not applied.
                        v = ch == '1' ? 0 : 255;  // 1 is black
                    } else {
                        v = Number(in, false);
                        if (v == -1) return BytesEnded(in);
                        if (v < 0) return {TRowsEnd::Damaged, "a sample that is no number"};
                        if (v > maxval) return beyond;
                        v = scale(v);
                    }
                    c[k] = static_cast<uint32_t>(v);
                }
                // Multiplying by 0x010101 copies a grey into all three channels: 0x77 becomes
                // 0x777777.
                row[x] = colour ? 0xff000000u | c[0] << 16 | c[1] << 8 | c[2] : 0xff000000u | c[0] * 0x010101u;
            }
        } else {
            if (!in.Get(raw.data(), raw.size())) return BytesEnded(in);
            if (bitmap) {
                // The leftmost pixel is the highest bit: x = 10 tests bit 5 of raw[1]. A set bit
                // is black.
                for (size_t x = 0; x < w; ++x) row[x] = (raw[x / 8] >> (7 - x % 8)) & 1 ? 0xff000000u : 0xffffffffu;
            } else {
                for (size_t x = 0; x < w; ++x) {
                    uint32_t c[3];
                    for (int k = 0; k < channels; ++k) {
                        const size_t at = (x * size_t(channels) + size_t(k)) * size_t(sampleBytes);
                        // Two-byte samples have the high byte first: 0x02 0x00 is 512, which with
                        // maxval 1023 scales to 128.
                        const int64_t v = sampleBytes == 2 ? int64_t(raw[at]) << 8 | raw[at + 1] : raw[at];
                        if (v > maxval) return beyond;
                        c[k] = scale(v);
                    }
                    row[x] = colour ? 0xff000000u | c[0] << 16 | c[1] << 8 | c[2] : 0xff000000u | c[0] * 0x010101u;
                }
            }
        }
        sink.Row(static_cast<int>(y), row.data());
        // Reads served from the buffer do not look at the cancel flag, so it is checked after each
        // row.
        if (in.Cancelled()) return {TRowsEnd::Cancelled, ""};
    }
    return {TRowsEnd::Whole, ""};
}

}  // namespace Morvenic
