// The TGA reader: the header's rules, the colour map, raw and run-length packets.
#include "finder/core/TgaReader.h"

#include <algorithm>
#include <vector>

namespace Morvenic {

namespace {

// A pixel of `bytes` bytes (little-endian) as 0xAARRGGBB.
uint32_t FiveBits(uint32_t v, bool alpha) {
    // Widens five bits to eight by repeating the top three bits at the bottom, so that 0 stays 0,
    // 16 becomes 132 and 31 becomes 255; a plain shift would stop at 248.
    auto expand = [](uint32_t c) { return (c << 3) | (c >> 2); };
    const uint32_t a = alpha ? ((v & 0x8000) ? 0xff : 0) : 0xff;
    return a << 24 | expand((v >> 10) & 31) << 16 | expand((v >> 5) & 31) << 8 | expand(v & 31);
}

// Callers pass bits rounded up to bytes, so 15 and 16 bits both arrive as 2. The last case reads
// four bytes, hence `bytes` has to be 2, 3 or 4.
uint32_t Colour(const unsigned char* p, int bytes, bool alpha) {
    switch (bytes) {
        case 2: return FiveBits(Le16(p), alpha);
        case 3: return 0xff000000u | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
        default: return (alpha ? uint32_t(p[3]) << 24 : 0xff000000u) | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
    }
}

}  // namespace

// Checks the whole header before sink.Begin, so that a picture turned down for its header gives
// the sink nothing. After Begin an early return leaves the sink with the rows handed on so far.
TRowsResult ReadTgaRows(TPictureBytes& in, TRowSink& sink) {
    unsigned char h[18];
    in.Seek(0);
    if (!in.Get(h, sizeof h)) return BytesEnded(in);
    const int idBytes = h[0], mapType = h[1], type = h[2];
    const int mapFirst = static_cast<int>(Le16(h + 3)), mapLength = static_cast<int>(Le16(h + 5)), mapBits = h[7];
    const int width = static_cast<int>(Le16(h + 12)), height = static_cast<int>(Le16(h + 14));
    const int depth = h[16], alphaBits = h[17] & 15;
    const bool rightToLeft = h[17] & 0x10, topDown = h[17] & 0x20;
    // Type 10 is 8 + 2: kind 2 with the run-length bit set.
    const int kind = type & 7;  // 1 colour-mapped, 2 true-colour, 3 grey
    const bool rle = type & 8;
    // Asked first, since 32 & 7 is 0 and the next check would call the file damaged.
    if (type == 32 || type == 33) return {TRowsEnd::NotShown, "Huffman-compressed TGA"};
    // The low three bits alone would let type 18 pass as kind 2; the mask turns down anything
    // above 15.
    if (kind < 1 || kind > 3 || (type & ~15) != 0) return {TRowsEnd::Damaged, "an image type that TGA does not have"};
    if (width == 0 || height == 0) return {TRowsEnd::Damaged, "a size of zero"};
    if (mapType > 1) return {TRowsEnd::Damaged, "a colour map type that TGA does not have"};
    if (kind == 1 && mapType != 1) return {TRowsEnd::Damaged, "a colour-mapped picture without a colour map"};
    int mapEntryBytes = 0;
    if (mapType == 1) {
        if (mapBits != 15 && mapBits != 16 && mapBits != 24 && mapBits != 32)
            return {TRowsEnd::Damaged, "colour map entries of " + std::to_string(mapBits) + " bits"};
        // Rounded up: 15 bits take 2 bytes, as 16 do.
        mapEntryBytes = (mapBits + 7) / 8;
    }
    int pixelBytes = 0;
    if (kind == 1) {
        if (depth != 8 && depth != 16) return {TRowsEnd::Damaged, "colour indexes of " + std::to_string(depth) + " bits"};
    } else if (kind == 2) {
        if (depth != 15 && depth != 16 && depth != 24 && depth != 32)
            return {TRowsEnd::Damaged, "true-colour pixels of " + std::to_string(depth) + " bits"};
    } else if (depth != 8 && depth != 16) {
        return {TRowsEnd::Damaged, "grey pixels of " + std::to_string(depth) + " bits"};
    }
    pixelBytes = (depth + 7) / 8;
    // Transparency where the descriptor gives the pixels alpha bits: 1 of 16, 8 of 32, the
    // second byte of a 16-bit grey; a colour map's own 16 or 32 bits likewise.
    const bool alpha = alphaBits > 0 && (kind == 1 ? mapBits == 32 || mapBits == 16 : depth == 32 || depth == 16);

    std::vector<uint32_t> map;
    in.Seek(18 + idBytes);
    if (mapType == 1) {
        // Read even where the pixels are not colour-mapped, because the pixel data begins only
        // after the map.
        std::vector<unsigned char> raw(static_cast<size_t>(mapLength) * static_cast<size_t>(mapEntryBytes));
        if (!in.Get(raw.data(), raw.size())) return BytesEnded(in);
        if (kind == 1) {
            map.resize(size_t(mapLength));
            for (int i = 0; i < mapLength; ++i) map[size_t(i)] = Colour(&raw[size_t(i) * mapEntryBytes], mapEntryBytes, alpha);
        }
    }
    if (!sink.Begin(width, height, alpha)) return {TRowsEnd::Refused, ""};

    // False only for a colour index outside the map; the other kinds cannot fail.
    auto pixel = [&](const unsigned char* p, uint32_t& out) -> bool {
        if (kind == 2) {
            out = Colour(p, pixelBytes, alpha);
        } else if (kind == 3) {
            const uint32_t g = p[0];
            out = (pixelBytes == 2 && alpha ? uint32_t(p[1]) << 24 : 0xff000000u) | g << 16 | g << 8 | g;
        } else {
            // The map may begin at an index other than 0: with mapFirst 16 and mapLength 8, index
            // 20 is entry 4, while 15 gives -1 and 24 gives 8, both refused. The subtraction is
            // signed so that an index too low shows as negative.
            const int index = static_cast<int>(pixelBytes == 2 ? Le16(p) : p[0]) - mapFirst;
            if (index < 0 || index >= mapLength) return false;
            out = map[size_t(index)];
        }
        return true;
    };
    const TRowsResult beyondMap{TRowsEnd::Damaged, "a colour index beyond its colour map"};
    std::vector<uint32_t> row(static_cast<size_t>(width));
    std::vector<unsigned char> raw(static_cast<size_t>(width) * static_cast<size_t>(pixelBytes));
    // A run-length packet may carry on into the next row, as many writers make them.
    int left = 0;
    // Kept outside the row loop together with `left`, so that a packet cut by a row's end goes on
    // with its kind and colour.
    bool run = false;
    uint32_t runColour = 0;
    for (int r = 0; r < height; ++r) {
        if (!rle) {
            if (!in.Get(raw.data(), raw.size())) return BytesEnded(in);
            for (int x = 0; x < width; ++x)
                if (!pixel(&raw[size_t(x) * pixelBytes], row[size_t(x)])) return beyondMap;
        } else {
            for (int x = 0; x < width;) {
                if (left == 0) {
                    const int packet = in.Byte();
                    if (packet < 0) return BytesEnded(in);
                    // The low seven bits hold the count less one, giving 1 to 128: 0x83 is a run
                    // of 4 pixels, 0x03 is 4 pixels stored one by one.
                    left = (packet & 0x7f) + 1;
                    run = packet & 0x80;
                    if (run) {
                        unsigned char p[4];
                        if (!in.Get(p, size_t(pixelBytes))) return BytesEnded(in);
                        if (!pixel(p, runColour)) return beyondMap;
                    }
                }
                // Stops at the row's end: at x = 8 of width 10 with 5 left, 2 pixels are written
                // and 3 wait for the next row. This also keeps the read below within `raw`, which
                // holds one row.
                const int n = std::min(left, width - x);
                if (run) {
                    std::fill_n(row.begin() + x, n, runColour);
                } else {
                    if (!in.Get(raw.data(), size_t(n) * pixelBytes)) return BytesEnded(in);
                    for (int i = 0; i < n; ++i)
                        if (!pixel(&raw[size_t(i) * pixelBytes], row[size_t(x + i)])) return beyondMap;
                }
                x += n;
                left -= n;
            }
        }
        if (rightToLeft) std::reverse(row.begin(), row.end());
        // Rows stored bottom up are numbered from the end: of 3 rows the first read is row 2. The
        // buffer is filled again for the next row.
        sink.Row(topDown ? r : height - 1 - r, row.data());
        if (in.Cancelled()) return {TRowsEnd::Cancelled, ""};
    }
    return {TRowsEnd::Whole, ""};
}

}  // namespace Morvenic
