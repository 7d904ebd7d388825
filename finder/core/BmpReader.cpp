// The BMP reader: its headers, colour table, bit fields and run-length schemes.
#include "finder/core/BmpReader.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace Morvenic {

namespace {

// A channel by its mask, scaled to 8 bits (0 when the mask is empty).
struct Field {
    uint32_t mask = 0;
    int shift = 0, bits = 0;
    // shift counts the zero bits below the mask and bits the ones that follow: 0x03E0 gives 5 and
    // 5. An empty mask returns early, since the first loop would never end on zero.
    explicit Field(uint32_t m = 0) : mask(m) {
        if (!m) return;
        while (!(m & 1)) m >>= 1, ++shift;
        while (m & 1) m >>= 1, ++bits;
    }
    uint32_t Of(uint32_t v) const {
        if (!mask) return 0;
        const uint32_t c = (v & mask) >> shift;
        // Fewer bits are widened by repeating their top bits (5 bits: c << 3 | c >> 2).
        if (bits >= 8) return c >> (bits - 8);
        if (bits >= 4) return (c << (8 - bits)) | (c >> (2 * bits - 8));
        // Below 4 bits one repeat would not fill the byte, so the value is scaled and rounded: 3
        // bits holding 5 give (5 * 255 + 3) / 7 = 182.
        return (c * 255 + ((1u << bits) - 1) / 2) / ((1u << bits) - 1);
    }
};

}  // namespace

// Header, masks and colour table are checked before sink.Begin, so a file refused for one of these
// starts no picture. Rows then go out in the order they are stored; when the bytes end early or
// the run is cancelled, the sink has already had the rows before that point.
TRowsResult ReadBmpRows(TPictureBytes& in, TRowSink& sink) {
    unsigned char h[14 + 124] = {};
    in.Seek(0);
    if (!in.Get(h, 18)) return BytesEnded(in);
    const uint32_t info = Le32(h + 14);
    if (h[0] != 'B' || h[1] != 'M') return {TRowsEnd::Damaged, "no BMP mark"};
    if (info != 12 && info != 16 && info != 40 && info != 52 && info != 56 && info != 64 && info != 108 && info != 124)
        return {TRowsEnd::Damaged, "a header of " + std::to_string(info) + " bytes"};
    if (!in.Get(h + 18, info - 4)) return BytesEnded(in);
    const uint32_t dataAt = Le32(h + 10);
    int64_t width, height;
    int bits;
    uint32_t compression = 0, colours = 0;
    if (info == 12) {
        width = Le16(h + 18), height = Le16(h + 20), bits = static_cast<int>(Le16(h + 24));
    } else {
        // The height is signed, negative for rows stored top down. In 64 bits even -2147483648 can
        // be negated; the result is then above INT32_MAX and refused below.
        width = static_cast<int32_t>(Le32(h + 18)), height = static_cast<int32_t>(Le32(h + 22));
        bits = static_cast<int>(Le16(h + 28));
        if (info >= 40) compression = Le32(h + 30), colours = Le32(h + 46);
    }
    const bool topDown = height < 0;
    height = height < 0 ? -height : height;
    if (width <= 0 || height <= 0 || width > 65535 * 4 || height > INT32_MAX) return {TRowsEnd::Damaged, "a size of zero"};
    // Has to be settled here: neither value fails the compression test below, so the embedded data
    // could be unpacked as plain pixels.
    if (compression == 4 || compression == 5) return {TRowsEnd::NotShown, "BMP holding a JPEG or PNG"};
    const bool rle = compression == 1 || compression == 2;
    const bool fields = compression == 3 || compression == 6;
    if (compression > 6 || (rle && (bits != (compression == 1 ? 8 : 4) || topDown)) ||
        (fields && bits != 16 && bits != 32))
        return {TRowsEnd::Damaged, "compression " + std::to_string(compression) + " with " + std::to_string(bits) + " bits"};
    if (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return {TRowsEnd::Damaged, "pixels of " + std::to_string(bits) + " bits"};

    // The masks: in the header from 52 bytes on, after a 40-byte one when bit fields are asked
    // for, 5-5-5 or 8-8-8 otherwise.
    uint32_t masks[4] = {0, 0, 0, 0};
    int64_t tableAt = 14 + info;
    if (fields) {
        if (info >= 52) {
            for (int i = 0; i < 3; ++i) masks[i] = Le32(h + 54 + 4 * i);
            if (info >= 56) masks[3] = Le32(h + 66);
        } else {
            unsigned char m[16];
            const size_t n = compression == 6 ? 16 : 12;
            if (!in.ReadAt(tableAt, m, n)) return BytesEnded(in);
            for (size_t i = 0; i < n / 4; ++i) masks[i] = Le32(m + 4 * i);
            tableAt += int64_t(n);
        }
    } else if (bits == 16) {
        masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F;
    } else if (bits == 32) {
        masks[0] = 0xFF0000, masks[1] = 0xFF00, masks[2] = 0xFF;
        if (info >= 56) masks[3] = Le32(h + 66);  // a V3+ header's alpha mask counts
    }
    const Field red(masks[0]), green(masks[1]), blue(masks[2]), alphaField(masks[3]);
    const bool alpha = masks[3] != 0;

    std::array<uint32_t, 256> table{};
    if (bits <= 8) {
        const int entry = info == 12 ? 3 : 4;
        // A colour count of zero stands for the full table, 16 entries at 4 bits. The cap keeps a
        // larger count within the 256 entries of table.
        const uint32_t count = std::min<uint32_t>(colours ? colours : 1u << bits, 256);
        std::vector<unsigned char> t(size_t(count) * size_t(entry));
        if (!in.ReadAt(tableAt, t.data(), t.size())) return BytesEnded(in);
        for (uint32_t i = 0; i < count; ++i)
            table[i] = 0xff000000u | uint32_t(t[i * entry + 2]) << 16 | uint32_t(t[i * entry + 1]) << 8 | t[i * entry];
    }
    if (!sink.Begin(static_cast<int>(width), static_cast<int>(height), alpha)) return {TRowsEnd::Refused, ""};
    const size_t w = static_cast<size_t>(width);
    std::vector<uint32_t> row(w);
    auto hand = [&](int64_t r) { sink.Row(static_cast<int>(topDown ? r : height - 1 - r), row.data()); };
    in.Seek(dataAt);
    if (!rle) {
        // Rows are padded to whole 4-byte units: 5 pixels of 24 bits are 120 bits, and (120 + 31)
        // / 32 * 4 = 16 bytes.
        const size_t stride = (w * size_t(bits) + 31) / 32 * 4;
        std::vector<unsigned char> raw(stride);
        for (int64_t r = 0; r < height; ++r) {
            if (!in.Get(raw.data(), stride)) return BytesEnded(in);
            for (size_t x = 0; x < w; ++x) {
                if (bits <= 8) {
                    const size_t bit = x * size_t(bits);
                    // The leftmost pixel lies in the top bits: at 4 bits, x = 3 starts at bit 12,
                    // so byte 1 is shifted by 8 - 4 - 4 = 0 and its low half taken.
                    row[x] = table[(raw[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1)];
                } else if (bits == 24) {
                    const unsigned char* p = &raw[x * 3];
                    row[x] = 0xff000000u | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
                } else {
                    const uint32_t v = bits == 16 ? Le16(&raw[x * 2]) : Le32(&raw[x * 4]);
                    const uint32_t a = alpha ? alphaField.Of(v) : 255;
                    row[x] = a << 24 | red.Of(v) << 16 | green.Of(v) << 8 | blue.Of(v);
                }
            }
            hand(r);
            if (in.Cancelled()) return {TRowsEnd::Cancelled, ""};
        }
        return {TRowsEnd::Whole, ""};
    }
    // Run-length rows, bottom up; pixels a delta or an early end skip stay black.
    int64_t r = 0;
    size_t x = 0;
    std::fill(row.begin(), row.end(), 0xff000000u);
    // x counts on past the row's end while nothing is stored there, so the excess of an overlong
    // run is dropped.
    auto put = [&](unsigned index) {
        if (x < w) row[x] = table[index & 0xff];
        ++x;
    };
    auto nextRow = [&]() {
        hand(r++);
        x = 0;
        std::fill(row.begin(), row.end(), 0xff000000u);
    };
    // Each step reads a count and a colour, or a zero and a code: 0 ends the row, 1 the picture, 2
    // moves on, and 3 or more announces that many literal pixels. The loop is left as whole only
    // once all rows are handed on, so code 1 hands on the remaining ones too.
    while (r < height) {
        const int n = in.Byte(), v = in.Byte();
        if (n < 0 || v < 0) return BytesEnded(in);
        if (n > 0) {
            for (int i = 0; i < n; ++i) put(bits == 8 ? unsigned(v) : unsigned(i % 2 ? v & 15 : v >> 4));
        } else if (v == 0) {
            nextRow();
        } else if (v == 1) {
            while (r < height) nextRow();
        } else if (v == 2) {
            const int dx = in.Byte(), dy = in.Byte();
            if (dx < 0 || dy < 0) return BytesEnded(in);
            // nextRow sets x to 0, but a move keeps the column: from x = 3, a move of 2 right and
            // 1 down goes on at x = 5. The bound on r stops a move below the last row.
            for (int i = 0; i < dy && r < height; ++i) {
                const size_t keep = x;
                nextRow();
                x = keep;
            }
            x += size_t(dx);
        } else {
            const int bytes = bits == 8 ? v : (v + 1) / 2;
            unsigned char abs[256];
            // Literal data is padded to an even length: 5 pixels at 4 bits take 3 bytes, and 4 are
            // read. The longest, 255 pixels at 8 bits, reads 256 and just fills abs.
            if (!in.Get(abs, size_t(bytes + (bytes & 1)))) return BytesEnded(in);
            for (int i = 0; i < v; ++i) put(bits == 8 ? abs[i] : unsigned(i % 2 ? abs[i / 2] & 15 : abs[i / 2] >> 4));
        }
        if (in.Cancelled()) return {TRowsEnd::Cancelled, ""};
    }
    return {TRowsEnd::Whole, ""};
}

}  // namespace Morvenic
