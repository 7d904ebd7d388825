// PCX and IFF ILBM/PBM: their headers, palettes, run-length schemes and planes.
#include "finder/core/PcxReader.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace Morvenic {

namespace {

// The result is opaque: 0xff on top, then red, green and blue, one byte each. Nothing is masked,
// so a channel above 255 would spill into the next one; the HAM code below relies on these
// positions.
uint32_t Rgb(uint32_t r, uint32_t g, uint32_t b) { return 0xff000000u | r << 16 | g << 8 | b; }

}  // namespace

// Checks the header and settles the palette before the sink hears of the picture, then unpacks one
// scan line at a time, its planes one after another, and turns it into a row of colours.
TRowsResult ReadPcxRows(TPictureBytes& in, TRowSink& sink) {
    unsigned char h[128];
    in.Seek(0);
    if (!in.Get(h, sizeof h)) return BytesEnded(in);
    const int encoding = h[2], bits = h[3], planes = h[65];
    const int xmin = static_cast<int>(Le16(h + 4)), ymin = static_cast<int>(Le16(h + 6));
    const int xmax = static_cast<int>(Le16(h + 8)), ymax = static_cast<int>(Le16(h + 10));
    const int lineBytes = static_cast<int>(Le16(h + 66));
    if (h[0] != 0x0A || encoding > 1) return {TRowsEnd::Damaged, "no PCX mark"};
    if (xmax < xmin || ymax < ymin) return {TRowsEnd::Damaged, "a size of zero"};
    // The corners are inclusive: xmin 10 and xmax 19 make a width of 10.
    const int width = xmax - xmin + 1, height = ymax - ymin + 1;
    // Three layouts pass: pixels packed in one plane, one-bit planes that together form an index,
    // and a byte plane per colour. A fourth byte plane is read with the line but not drawn.
    const bool indexed = planes == 1 && (bits == 1 || bits == 2 || bits == 4 || bits == 8);
    const bool ega = bits == 1 && (planes == 3 || planes == 4);
    const bool rgb = bits == 8 && (planes == 3 || planes == 4);
    if (!indexed && !ega && !rgb)
        return {TRowsEnd::NotShown, "PCX of " + std::to_string(planes) + " planes of " + std::to_string(bits) + " bits"};
    // Each plane's line must hold the whole width, or the pixel loops would read past it: 100
    // pixels of 4 bits need 50 bytes.
    if (int64_t(lineBytes) * 8 < int64_t(width) * bits || lineBytes == 0)
        return {TRowsEnd::Damaged, "lines shorter than the picture is wide"};

    std::array<uint32_t, 256> palette{};
    for (int i = 0; i < 16; ++i) palette[size_t(i)] = Rgb(h[16 + 3 * i], h[17 + 3 * i], h[18 + 3 * i]);
    // A one-plane picture of one bit is drawn black and white, whatever colours the header gives.
    if (indexed && bits == 1) palette[0] = Rgb(0, 0, 0), palette[1] = Rgb(255, 255, 255);
    if (indexed && bits == 8) {
        // The 256 colours follow a 0x0C byte at the file's end; without them, greys.
        unsigned char tail[769];
        // The size test keeps the palette from overlapping the 128-byte header in a short file.
        if (in.Size() >= 128 + 769 && in.ReadAt(in.Size() - 769, tail, sizeof tail) && tail[0] == 0x0C) {
            for (int i = 0; i < 256; ++i) palette[size_t(i)] = Rgb(tail[1 + 3 * i], tail[2 + 3 * i], tail[3 + 3 * i]);
        } else {
            // The tail may also be missing because the read failed or was cancelled; that must end
            // the reading, not turn the picture grey.
            if (in.Cancelled() || in.ReadError()) return BytesEnded(in);
            for (uint32_t i = 0; i < 256; ++i) palette[i] = Rgb(i, i, i);
        }
    }
    // The sink can refuse the size here, before the row buffers are allocated.
    if (!sink.Begin(width, height, false)) return {TRowsEnd::Refused, ""};
    const size_t scan = size_t(planes) * size_t(lineBytes);
    std::vector<unsigned char> line(scan);
    std::vector<uint32_t> row(static_cast<size_t>(width));
    in.Seek(128);
    // A run may carry on into the next line, as some writers make them.
    int runLeft = 0, runByte = 0;
    for (int y = 0; y < height; ++y) {
        if (encoding == 0) {
            if (!in.Get(line.data(), scan)) return BytesEnded(in);
        } else {
            for (size_t i = 0; i < scan;) {
                if (runLeft == 0) {
                    const int b = in.Byte();
                    if (b < 0) return BytesEnded(in);
                    // Two top bits set mark a run with its length in the low six: 0xC5 0x07 gives
                    // five bytes of 7. A count of zero writes nothing, and the next pass reads a
                    // new code.
                    if ((b & 0xC0) == 0xC0) {
                        runLeft = b & 0x3F;
                        runByte = in.Byte();
                        if (runByte < 0) return BytesEnded(in);
                    } else {
                        runLeft = 1;
                        runByte = b;
                    }
                }
                // With 10 repeats left and room for 4, this line takes 4 and the other 6 stay in
                // runLeft for the next.
                const size_t n = std::min(size_t(runLeft), scan - i);
                std::memset(&line[i], runByte, n);
                i += n;
                runLeft -= static_cast<int>(n);
            }
        }
        for (int x = 0; x < width; ++x) {
            if (rgb) {
                const size_t lb = size_t(lineBytes);
                row[size_t(x)] = Rgb(line[size_t(x)], line[lb + size_t(x)], line[2 * lb + size_t(x)]);
            } else if (ega) {
                unsigned index = 0;
                // Plane p gives bit p of the index; within a byte the leftmost pixel is the
                // highest bit.
                for (int p = 0; p < planes; ++p)
                    index |= ((line[size_t(p) * size_t(lineBytes) + size_t(x) / 8] >> (7 - x % 8)) & 1u) << p;
                row[size_t(x)] = palette[index];
            } else {
                const size_t bit = size_t(x) * size_t(bits);
                // Leftmost pixels sit in the high bits: at 2 bits, pixel 5 starts at bit 10, so
                // byte 1 is shifted right by 4 and masked with 3.
                const unsigned index = (line[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
                row[size_t(x)] = palette[index];
            }
        }
        sink.Row(y, row.data());
        if (in.Cancelled()) return {TRowsEnd::Cancelled, ""};
    }
    return {TRowsEnd::Whole, ""};
}

// Walks the chunks up to BODY, gathering size, palette and mode on the way, and judges them only
// afterwards, so their order before BODY does not matter. What follows BODY is not looked at.
TRowsResult ReadIlbmRows(TPictureBytes& in, TRowSink& sink) {
    unsigned char form[12];
    in.Seek(0);
    if (!in.Get(form, sizeof form)) return BytesEnded(in);
    const bool chunky = std::memcmp(form + 8, "PBM ", 4) == 0;
    if (std::memcmp(form, "FORM", 4) != 0 || (!chunky && std::memcmp(form + 8, "ILBM", 4) != 0))
        return {TRowsEnd::Damaged, "no IFF picture mark"};
    // The FORM length does not count its own first 8 bytes; a length beyond the file is cut to the
    // file's size.
    const int64_t end = std::min<int64_t>(in.Size(), 8 + int64_t(Be32(form + 4)));
    int width = 0, height = 0, planes = 0, masking = 0, compression = 0;
    bool header = false;
    uint32_t camg = 0;
    std::vector<uint32_t> palette;
    int64_t body = -1, bodyBytes = 0;
    for (int64_t at = 12; at + 8 <= end;) {
        unsigned char c[8];
        if (!in.ReadAt(at, c, 8)) return BytesEnded(in);
        const int64_t len = Be32(c + 4);
        const int64_t data = at + 8;
        if (std::memcmp(c, "BMHD", 4) == 0) {
            unsigned char b[20];
            if (len < 20) return {TRowsEnd::Damaged, "a picture header (BMHD) too short"};
            if (!in.ReadAt(data, b, sizeof b)) return BytesEnded(in);
            width = static_cast<int>(Be16(b));
            height = static_cast<int>(Be16(b + 2));
            planes = b[8];
            masking = b[9];
            compression = b[10];
            header = true;
        } else if (std::memcmp(c, "CMAP", 4) == 0) {
            // At most 256 colours are read, and an incomplete last triple is dropped.
            std::vector<unsigned char> m(static_cast<size_t>(std::min<int64_t>(len, 256 * 3)));
            if (!in.ReadAt(data, m.data(), m.size())) return BytesEnded(in);
            palette.clear();
            for (size_t i = 0; i + 2 < m.size(); i += 3) palette.push_back(Rgb(m[i], m[i + 1], m[i + 2]));
        } else if (std::memcmp(c, "CAMG", 4) == 0 && len >= 4) {
            unsigned char v[4];
            if (!in.ReadAt(data, v, 4)) return BytesEnded(in);
            camg = Be32(v);
        } else if (std::memcmp(c, "BODY", 4) == 0) {
            body = data;
            bodyBytes = std::min(len, in.Size() - data);
            break;
        }
        // Chunks are padded to an even length: one of 7 bytes takes 8 after its header.
        at = data + len + (len & 1);
    }
    if (!header) return {TRowsEnd::Damaged, "no picture header (BMHD)"};
    if (width == 0 || height == 0) return {TRowsEnd::Damaged, "a size of zero"};
    if (body < 0) return in.Size() < end ? BytesEnded(in) : TRowsResult{TRowsEnd::Damaged, "no picture data (BODY)"};
    if (compression > 1) return {TRowsEnd::NotShown, "IFF picture of compression " + std::to_string(compression)};
    const bool ham = camg & 0x800, ehb = camg & 0x80;
    const bool deep = planes == 24;
    if (chunky ? planes != 8 : !(deep || (planes >= 1 && planes <= 8)))
        return {TRowsEnd::NotShown, "IFF picture of " + std::to_string(planes) + " planes"};
    if (ham && planes != 6 && planes != 8) return {TRowsEnd::NotShown, "HAM picture of " + std::to_string(planes) + " planes"};
    if (!deep) {
        // Colours the map leaves out are greys; Extra Half Brite doubles 32 colours at half.
        const size_t colours = size_t(1) << planes;
        if (ehb && palette.size() >= 32) {
            palette.resize(64);
            // The mask drops the bit each channel's shift pushes into its neighbour: FF8040
            // becomes 7F4020.
            for (size_t i = 32; i < 64; ++i) palette[i] = 0xff000000u | (palette[i - 32] >> 1 & 0x7f7f7f);
        }
        // Filling to 256 entries keeps every index of up to 8 planes inside the palette. With 4
        // planes, a missing entry 8 becomes grey 136 (8 * 255 / 15).
        for (size_t i = palette.size(); i < std::max<size_t>(colours, 256); ++i) {
            const uint32_t g = static_cast<uint32_t>(i * 255 / std::max<size_t>(1, colours - 1)) & 0xff;
            palette.push_back(Rgb(g, g, g));
        }
    }
    if (!sink.Begin(width, height, false)) return {TRowsEnd::Refused, ""};
    const size_t w = static_cast<size_t>(width);
    // Chunky lines are padded to an even byte count, planes to whole 16-bit words: 17 pixels take
    // 4 bytes per plane.
    const size_t planeBytes = chunky ? w + (w & 1) : (w + 15) / 16 * 2;
    // With masking 1 a mask plane follows the colour planes in each line. It must be unpacked to
    // keep in step, though it is never drawn.
    const int rowPlanes = chunky ? 1 : planes + (masking == 1 ? 1 : 0);
    std::vector<unsigned char> line(planeBytes * size_t(rowPlanes));
    std::vector<uint32_t> row(w);
    in.Seek(body);
    const int64_t bodyEnd = body + bodyBytes;
    // Gives -1 at the end of BODY too, so codes are not taken from the chunk after it.
    auto byte = [&]() -> int { return in.Tell() < bodyEnd ? in.Byte() : -1; };
    for (int y = 0; y < height; ++y) {
        if (compression == 0) {
            if (in.Tell() + int64_t(line.size()) > bodyEnd || !in.Get(line.data(), line.size())) return BytesEnded(in);
        } else {
            // ByteRun1: n below 128 copies n + 1 bytes, above repeats the next 257 - n times.
            for (size_t i = 0; i < line.size();) {
                // A code of 128 matches neither branch and is simply passed over.
                const int n = byte();
                if (n < 0) return BytesEnded(in);
                if (n < 128) {
                    const size_t k = std::min(size_t(n) + 1, line.size() - i);
                    if (in.Tell() + int64_t(k) > bodyEnd || !in.Get(&line[i], k)) return BytesEnded(in);
                    i += k;
                    // Runs do not carry over lines here. If 10 bytes are announced and 4 fit, the
                    // other 6 are skipped so that the next line starts on a code.
                    if (k < size_t(n) + 1) in.Seek(in.Tell() + int64_t(n + 1 - k));
                } else if (n > 128) {
                    const int v = byte();
                    if (v < 0) return BytesEnded(in);
                    const size_t k = std::min(size_t(257 - n), line.size() - i);
                    std::memset(&line[i], v, k);
                    i += k;
                }
            }
        }
        // A 24-plane picture may have no palette at all, hence the black.
        uint32_t held = palette.empty() ? 0xff000000u : palette[0];  // HAM's colour so far along the row
        for (size_t x = 0; x < w; ++x) {
            uint32_t v = 0;
            if (chunky) {
                v = line[x];
            } else {
                for (int p = 0; p < planes; ++p) v |= uint32_t((line[size_t(p) * planeBytes + x / 8] >> (7 - x % 8)) & 1) << p;
            }
            if (deep) {
                // Planes 0 to 7 hold red, 8 to 15 green and 16 to 23 blue, lowest bit first.
                row[x] = Rgb(v & 0xff, (v >> 8) & 0xff, (v >> 16) & 0xff);
            } else if (ham) {
                const int bitsLow = planes - 2;
                // The top two bits choose: 0 takes a palette colour, 1, 2 and 3 replace only the
                // blue, red or green of the pixel before. With 6 planes, 0x2A is control 2, value
                // 10: red becomes 170.
                const uint32_t control = v >> bitsLow, value = v & ((1u << bitsLow) - 1);
                // Widens 4 or 6 bits to the full byte range, so that 15 and 63 both become 255.
                const uint32_t c8 = planes == 6 ? value * 17 : (value << 2) | (value >> 4);
                if (control == 0) held = palette[value];
                else if (control == 1) held = (held & 0xffffff00u) | c8;
                else if (control == 2) held = (held & 0xff00ffffu) | c8 << 16;
                else held = (held & 0xffff00ffu) | c8 << 8;
                row[x] = held;
            } else {
                row[x] = palette[v];
            }
        }
        sink.Row(y, row.data());
        if (in.Cancelled()) return {TRowsEnd::Cancelled, ""};
    }
    return {TRowsEnd::Whole, ""};
}

}  // namespace Morvenic
