// The GIF reader: blocks up to the first image, its colour table and its LZW codes.
#include "finder/core/GifReader.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace Morvenic {

namespace {

// The frame row the k-th row of an interlaced frame's data stands for: every eighth row from
// 0, every eighth from 4, every fourth from 2, then every second from 1.
int InterlacedRow(int k, int h) {
    // These are the row counts of the first three passes; k is brought down by each until it falls
    // within one. With h = 10 they are 2, 1 and 2, so k = 0 to 9 gives rows 0, 8, 4, 2, 6, 1, 3,
    // 5, 7, 9.
    const int first = (h + 7) / 8, second = (h + 3) / 8, third = (h + 1) / 4;
    if (k < first) return k * 8;
    k -= first;
    if (k < second) return 4 + k * 8;
    k -= second;
    if (k < third) return 2 + k * 4;
    return 1 + (k - third) * 2;
}

// The image data's sub-blocks as one stream of bytes.
class SubBlocks {
public:
    explicit SubBlocks(TPictureBytes& in) : in_(in) {}
    // The next byte, -1 at the stream's end (an empty block) or the file's.
    int Next() {
        // left_ counts the bytes still due in the current sub-block; at 0 the next byte read is a
        // length, not data.
        if (left_ == 0) {
            if (ended_) return -1;
            const int n = in_.Byte();
            // Both ends are remembered, so no later call reads past the empty block; fileEnded_
            // lets the caller tell a closed stream from a file that broke off.
            if (n <= 0) {
                ended_ = true;
                fileEnded_ = n < 0;
                return -1;
            }
            left_ = n;
        }
        --left_;
        const int b = in_.Byte();
        if (b < 0) ended_ = fileEnded_ = true;
        return b;
    }
    bool FileEnded() const { return fileEnded_; }

private:
    TPictureBytes& in_;
    int left_ = 0;
    bool ended_ = false, fileEnded_ = false;
};

}  // namespace

// Reads strictly forward from byte 0. Rows reach the sink during decoding, so after CutShort,
// Damaged or a cancel it may already hold part of the picture.
TRowsResult ReadGifRows(TPictureBytes& in, TRowSink& sink) {
    unsigned char h[13];
    in.Seek(0);
    if (!in.Get(h, sizeof h)) return BytesEnded(in);
    if (std::memcmp(h, "GIF87a", 6) != 0 && std::memcmp(h, "GIF89a", 6) != 0) return {TRowsEnd::Damaged, "no GIF mark"};
    int canvasW = static_cast<int>(Le16(h + 6)), canvasH = static_cast<int>(Le16(h + 8));
    std::array<uint32_t, 256> global{}, local{};
    if (h[10] & 0x80) {
        // The low three bits give 2 to 256 colours, at most the 768 bytes of t. Entries past n
        // stay 0, so any 8-bit index can be looked up.
        const int n = 2 << (h[10] & 7);
        unsigned char t[768];
        if (!in.Get(t, size_t(n) * 3)) return BytesEnded(in);
        for (int i = 0; i < n; ++i) global[size_t(i)] = 0xff000000u | uint32_t(t[3 * i]) << 16 | uint32_t(t[3 * i + 1]) << 8 | t[3 * i + 2];
    }
    int transparent = -1;
    for (int blocks = 0;; ++blocks) {
        const int b = in.Byte();
        if (b < 0) return BytesEnded(in);
        if (b == 0x3B || blocks > 100000) return {TRowsEnd::Damaged, "no image in it"};
        if (b == 0x21) {
            const int label = in.Byte();
            if (label < 0) return BytesEnded(in);
            // A graphic control extension tells the first frame's transparent index.
            for (bool first = true;; first = false) {
                const int n = in.Byte();
                if (n < 0) return BytesEnded(in);
                if (n == 0) break;
                unsigned char d[255];
                if (!in.Get(d, size_t(n))) return BytesEnded(in);
                // Only the first sub-block of the extension counts. A later extension with the
                // flag set replaces the index; one without it leaves the earlier index standing.
                if (first && label == 0xF9 && n >= 4 && (d[0] & 1)) transparent = d[3];
            }
            continue;
        }
        if (b != 0x2C) return {TRowsEnd::Damaged, "a block of no kind GIF has"};
        break;
    }
    unsigned char d[9];
    if (!in.Get(d, sizeof d)) return BytesEnded(in);
    const int left = static_cast<int>(Le16(d)), top = static_cast<int>(Le16(d + 2));
    const int w = static_cast<int>(Le16(d + 4)), fh = static_cast<int>(Le16(d + 6));
    // A width of 0 must not get further: emit ends a row when ++x equals w, which would then never
    // happen.
    if (w == 0 || fh == 0) return {TRowsEnd::Damaged, "a frame of size zero"};
    const bool interlaced = d[8] & 0x40;
    const std::array<uint32_t, 256>* colours = &global;
    if (d[8] & 0x80) {
        const int n = 2 << (d[8] & 7);
        unsigned char t[768];
        if (!in.Get(t, size_t(n) * 3)) return BytesEnded(in);
        for (int i = 0; i < n; ++i) local[size_t(i)] = 0xff000000u | uint32_t(t[3 * i]) << 16 | uint32_t(t[3 * i + 1]) << 8 | t[3 * i + 2];
        colours = &local;
    }
    // The canvas grows to hold a frame that reaches beyond it, as the header reader says.
    canvasW = std::max(canvasW, left + w);
    canvasH = std::max(canvasH, top + fh);
    // Alpha is needed for a transparent index and also where the frame leaves canvas uncovered, as
    // a 100 x 90 frame on a 100 x 100 canvas does.
    const bool alpha = transparent >= 0 || left > 0 || top > 0 || w < canvasW || fh < canvasH;
    const int minCode = in.Byte();
    if (minCode < 0) return BytesEnded(in);
    // Codes start one bit wider than this, so 11 is the most that keeps them within 12 bits and
    // the 4096 entries.
    if (minCode < 1 || minCode > 11) return {TRowsEnd::Damaged, "an LZW code size of " + std::to_string(minCode)};
    if (!(interlaced ? sink.BeginPasses(canvasW, canvasH, alpha) : sink.Begin(canvasW, canvasH, alpha)))
        return {TRowsEnd::Refused, ""};

    // As wide as the grown canvas, so left + x stays inside it; the columns beside the frame keep
    // their 0, which is transparent.
    std::vector<uint32_t> row(static_cast<size_t>(canvasW), 0);
    // An interlaced frame's rows come in four passes, each once: the sink sums them where
    // they belong.
    auto put = [&](int y) {
        if (interlaced)
            sink.Pixels(y, 0, 1, canvasW, row.data());
        else
            sink.Row(y, row.data());
    };
    // y counts the rows handed over. In an interlaced frame it is no position, but it still ends
    // at top + fh, where the blank rows below begin.
    int y = 0;
    for (; y < top; ++y) put(y);
    // LZW: a table of (prefix, last byte) up to 4096 codes, each code's string made backwards.
    const int clear = 1 << minCode, end = clear + 1;
    std::vector<uint16_t> prefix(4096);
    std::vector<uint8_t> suffix(4096), stack(4097);
    int codeSize = minCode + 1, next = clear + 2, old = -1;
    uint8_t firstOfOld = 0;
    uint32_t bits = 0;
    int bitCount = 0;
    SubBlocks data(in);
    int x = 0, frameRow = 0;
    auto emit = [&](uint8_t index) {
        // The last string may hold more pixels than the frame has left; the surplus is dropped.
        if (frameRow >= fh) return;
        row[size_t(left + x)] = index == transparent ? 0 : (*colours)[index];
        if (++x == w) {
            put(interlaced ? top + InterlacedRow(frameRow, fh) : y);
            ++y;
            std::fill(row.begin(), row.end(), 0);
            x = 0;
            ++frameRow;
        }
    };
    while (frameRow < fh) {
        while (bitCount < codeSize) {
            const int byte = data.Next();
            if (byte < 0) {
                if (in.Cancelled() || in.ReadError() || data.FileEnded()) return BytesEnded(in);
                return {TRowsEnd::CutShort, ""};  // the data ends before the frame does
            }
            // Codes are packed from the lowest bit up. With 3-bit codes the byte 0x44 gives 4,
            // then 0, and leaves two bits to which the next byte is added above.
            bits |= uint32_t(byte) << bitCount;
            bitCount += 8;
        }
        const int code = static_cast<int>(bits & ((1u << codeSize) - 1));
        bits >>= codeSize;
        bitCount -= codeSize;
        if (code == clear) {
            // With old at -1 the next code must be a plain colour index and adds no table entry.
            codeSize = minCode + 1, next = clear + 2, old = -1;
            continue;
        }
        if (code == end) return {TRowsEnd::CutShort, ""};
        int sp = 0, c = code;
        if (old < 0) {
            if (code >= clear) return {TRowsEnd::Damaged, "an LZW code before any string"};
            firstOfOld = uint8_t(code);
            emit(firstOfOld);
            old = code;
            continue;
        }
        if (code > next || (code == next && next >= 4096)) return {TRowsEnd::Damaged, "an LZW code not yet in its table"};
        // The code names the entry about to be made: the previous string followed by its own first
        // byte. With minCode 2, the codes 4, 1, 6 clear the table, give 1, then give 1 1.
        if (code == next) {
            stack[size_t(sp++)] = firstOfOld;
            c = old;
        }
        // Each prefix is an older, smaller code, so the walk ends at a plain index and fits the
        // stack.
        while (c >= clear) {
            stack[size_t(sp++)] = suffix[size_t(c)];
            c = prefix[size_t(c)];
        }
        stack[size_t(sp++)] = uint8_t(c);
        firstOfOld = uint8_t(c);
        if (next < 4096) {
            prefix[size_t(next)] = uint16_t(old);
            suffix[size_t(next)] = firstOfOld;
            // The width grows as soon as the next free code needs another bit: at minCode 2, when
            // next reaches 8, codes go from 3 to 4 bits. A full table stays as it is, at 12 bits,
            // until a clear code.
            if (++next == (1 << codeSize) && codeSize < 12) ++codeSize;
        }
        while (sp > 0) emit(stack[size_t(--sp)]);
        old = code;
        if (in.Cancelled()) return {TRowsEnd::Cancelled, ""};
    }
    std::fill(row.begin(), row.end(), 0);
    for (; y < canvasH; ++y) put(y);
    return {TRowsEnd::Whole, ""};
}

}  // namespace Morvenic
