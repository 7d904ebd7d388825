// The previews of a TIFF-built raw file, from its directories.
#include "finder/core/RawPreviews.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <set>

namespace Morvenic {

namespace {

// Finds the ready-made pictures inside a TIFF-built file, chooses one for a given box and reads
// out the plain RGB ones. RawPreviews walks the directories from a growing queue: ReadDirectory
// gathers the tags, PreviewsOf turns them into candidates checked against the file's size, and the
// result is sorted by area. PreviewForBox relies on that order. ReadRawPreviewRows relies on the
// strip spans PreviewsOf trimmed to whole rows. Counts read from the file are bounded before
// memory is taken for them.
constexpr size_t MaxDirectories = 64;
constexpr size_t MaxSubIfds = 16;  // of each directory
// Holds a directory's table to 1000 * 12 + 4 = 12004 bytes.
constexpr uint32_t MaxEntries = 1000;
// With values of at most four bytes, holds one entry's data to 256 kB.
constexpr uint64_t MaxStrips = 1 << 16;

enum : uint16_t {
    TagSubfileType = 254, TagWidth = 256, TagHeight = 257, TagBits = 258, TagCompression = 259,
    TagPhotometric = 262, TagStripOffsets = 273, TagSamples = 277, TagRowsPerStrip = 278,
    TagStripBytes = 279, TagPlanar = 284, TagSubIfds = 330, TagJpegAt = 513, TagJpegBytes = 514,
};

// Open() must succeed before U16 or U32 is used on file data, since it finds the byte order they
// follow. The byte source is only referred to and must outlive the reader.
class Reader {
public:
    explicit Reader(TPictureBytes& in) : in_(in) {}
    bool Open() {
        unsigned char h[8];
        if (!in_.ReadAt(0, h, 8)) return false;
        if (h[0] == 'I' && h[1] == 'I') little_ = true;
        else if (h[0] == 'M' && h[1] == 'M') little_ = false;
        else return false;
        // Read in the byte order just found. Classic TIFF has 42 here; BigTIFF has 43 and is
        // refused, as its offsets are wider than those read below.
        if (U16(h + 2) != 42) return false;
        first_ = U32(h + 4);
        return true;
    }
    uint32_t First() const { return first_; }
    uint16_t U16(const unsigned char* p) const { return uint16_t(little_ ? Le16(p) : Be16(p)); }
    uint32_t U32(const unsigned char* p) const { return little_ ? Le32(p) : Be32(p); }
    TPictureBytes& In() { return in_; }

private:
    TPictureBytes& in_;
    bool little_ = true;
    uint32_t first_ = 0;
};

// One directory's tags that say what its picture is.
struct Directory {
    // These stand when a tag is absent or unreadable. Photometric ~0u matches no colour test, so
    // such a directory gives no strip preview; RowsPerStrip ~0u is later clamped to the height,
    // meaning a single strip.
    uint32_t SubfileType = 0, Width = 0, Height = 0, Compression = 1, Photometric = ~0u, Samples = 1, RowsPerStrip = ~0u,
             Planar = 1;
    std::vector<uint64_t> Bits, StripOffsets, StripBytes, SubIfds, JpegAt, JpegBytes;
    uint32_t Next = 0;
};

// The values of one entry (SHORT, LONG or IFD), at most MaxStrips of them; false where they
// cannot be read.
bool Values(Reader& r, const unsigned char* entry, std::vector<uint64_t>& out) {
    // An entry is 12 bytes: tag (2), type (2), count (4), then the value or its offset (4).
    const uint16_t type = r.U16(entry + 2);
    const uint32_t count = r.U32(entry + 4);
    // Bytes per value: 2 for SHORT (3), 4 for LONG (4) and IFD (13), 1 for BYTE (1). Any other
    // type gets 0 and is refused.
    const int size = type == 3 ? 2 : type == 4 || type == 13 ? 4 : type == 1 ? 1 : 0;
    if (size == 0 || count == 0 || count > MaxStrips) return false;
    std::vector<unsigned char> bytes(size_t(count) * size_t(size));
    // Up to four bytes sit in the entry itself. Two SHORTs fit there; the three of an RGB
    // BitsPerSample take six bytes, so the entry holds their offset instead.
    if (bytes.size() <= 4) {
        std::memcpy(bytes.data(), entry + 8, bytes.size());
    } else if (!r.In().ReadAt(r.U32(entry + 8), bytes.data(), bytes.size())) {
        return false;
    }
    out.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
        const unsigned char* p = &bytes[size_t(i) * size_t(size)];
        out[i] = size == 1 ? p[0] : size == 2 ? r.U16(p) : r.U32(p);
    }
    return true;
}

// False only when the table itself cannot be read. An entry that fails leaves its field as it was,
// and the rest still count.
bool ReadDirectory(Reader& r, uint32_t at, Directory& d) {
    unsigned char n[2];
    if (!r.In().ReadAt(at, n, 2)) return false;
    const uint32_t entries = r.U16(n);
    if (entries == 0 || entries > MaxEntries) return false;
    // The four bytes after the last entry are the offset of the next directory, read together with
    // the table.
    std::vector<unsigned char> table(size_t(entries) * 12 + 4);
    if (!r.In().ReadAt(int64_t(at) + 2, table.data(), table.size())) return false;
    for (uint32_t i = 0; i < entries; ++i) {
        const unsigned char* e = &table[size_t(i) * 12];
        std::vector<uint64_t> v;
        const uint16_t tag = r.U16(e);
        auto one = [&](uint32_t& field) {
            // Values refuses a count of zero, so v[0] exists whenever it succeeds.
            if (Values(r, e, v)) field = static_cast<uint32_t>(v[0]);
        };
        switch (tag) {
            case TagSubfileType: one(d.SubfileType); break;
            case TagWidth: one(d.Width); break;
            case TagHeight: one(d.Height); break;
            case TagCompression: one(d.Compression); break;
            case TagPhotometric: one(d.Photometric); break;
            case TagSamples: one(d.Samples); break;
            case TagRowsPerStrip: one(d.RowsPerStrip); break;
            case TagPlanar: one(d.Planar); break;
            case TagBits: Values(r, e, d.Bits); break;
            case TagStripOffsets: Values(r, e, d.StripOffsets); break;
            case TagStripBytes: Values(r, e, d.StripBytes); break;
            case TagSubIfds: Values(r, e, d.SubIfds); break;
            case TagJpegAt: Values(r, e, d.JpegAt); break;
            case TagJpegBytes: Values(r, e, d.JpegBytes); break;
            default: break;
        }
    }
    d.Next = r.U32(&table[size_t(entries) * 12]);
    return true;
}

// The size of the 8-bit baseline, extended or progressive JPEG (grey or three colours) at
// `span`, with its quantisation tables; false for any other stream (a lossless JPEG of raw
// data, a stream without tables).
bool JpegSize(TPictureBytes& in, TFileSpan span, int& w, int& h) {
    unsigned char m[10];
    if (span.Bytes < 4 || !in.ReadAt(span.At, m, 2) || m[0] != 0xff || m[1] != 0xd8) return false;
    int64_t at = span.At + 2;
    const int64_t end = span.At + span.Bytes;
    bool tables = false;
    // Hops from segment to segment without decoding; the limit of 64 bounds the reads on a long or
    // damaged stream.
    for (int segments = 0; segments < 64 && at + 4 <= end; ++segments) {
        if (!in.ReadAt(at, m, 4) || m[0] != 0xff) return false;
        const int marker = m[1];
        const int length = m[2] << 8 | m[3];
        // The length counts its own two bytes. A table segment of length 67 moves the position on
        // by 69, past the marker too.
        if (length < 2) return false;
        if (marker == 0xdb) tables = true;
        if (marker == 0xc0 || marker == 0xc1 || marker == 0xc2) {
            // After the length come precision, height, width and the component count. The tables
            // must already have been met by the time the frame header is reached.
            if (!in.ReadAt(at + 4, m, 6) || m[0] != 8 || !(m[5] == 1 || m[5] == 3) || !tables) return false;
            h = m[1] << 8 | m[2];
            w = m[3] << 8 | m[4];
            return w > 0 && h > 0;
        }
        // The other frame types are refused, among them lossless (0xc3). 0xc4, 0xc8 and 0xcc lie
        // in the range but are not frame headers, so they are stepped over. At 0xda the scan data
        // begins, and no frame header was found before it.
        if ((marker >= 0xc3 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc) || marker == 0xda)
            return false;
        at += 2 + length;
    }
    return false;
}

bool AllEight(const std::vector<uint64_t>& bits, uint32_t samples) {
    if (bits.empty()) return false;
    // A single value is taken to speak for every sample.
    if (bits.size() != 1 && bits.size() != samples) return false;
    return std::all_of(bits.begin(), bits.end(), [](uint64_t b) { return b == 8; });
}

void PreviewsOf(TPictureBytes& in, const Directory& d, std::vector<TRawPreview>& out) {
    // A JPEG at the JPEGInterchangeFormat offset (a NEF's, a CR2's thumbnail).
    if (!d.JpegAt.empty() && !d.JpegBytes.empty()) {
        TRawPreview p;
        p.Form = TRawPreview::TForm::Jpeg;
        p.Jpeg = {int64_t(d.JpegAt[0]), int64_t(d.JpegBytes[0])};
        // Offset and length come from 32-bit fields, so their sum cannot overflow 64 bits. A
        // stream running past the end of the file is dropped before it is looked at.
        if (p.Jpeg.At + p.Jpeg.Bytes <= in.Size() && JpegSize(in, p.Jpeg, p.Width, p.Height)) out.push_back(p);
    }
    // 2 is RGB and 6 is YCbCr; sensor data carries another value and is passed over.
    const bool colour = d.Photometric == 2 || d.Photometric == 6;
    // A JPEG in one strip (a DNG's preview, a CR2's first picture).
    if ((d.Compression == 6 || d.Compression == 7) && colour && d.StripOffsets.size() == 1 && d.StripBytes.size() == 1) {
        TRawPreview p;
        p.Form = TRawPreview::TForm::Jpeg;
        p.Jpeg = {int64_t(d.StripOffsets[0]), int64_t(d.StripBytes[0])};
        if (p.Jpeg.At + p.Jpeg.Bytes <= in.Size() && JpegSize(in, p.Jpeg, p.Width, p.Height)) out.push_back(p);
    }
    // 8-bit RGB stored plainly, in strips.
    if (d.Compression == 1 && d.Photometric == 2 && d.Samples == 3 && d.Planar == 1 && AllEight(d.Bits, 3) && d.Width > 0 &&
        d.Height > 0 && d.Width <= ImageMaxSide && d.Height <= ImageMaxSide) {
        // The height is known to be above zero here, as clamp needs its bounds in order.
        const uint32_t rows = std::clamp<uint32_t>(d.RowsPerStrip, 1, d.Height);
        // Rounds up: 1000 rows in strips of 64 make 1063 / 64 = 16 strips, the last one holding
        // 1000 - 960 = 40 rows.
        const uint64_t strips = (uint64_t(d.Height) + rows - 1) / rows;
        const uint64_t stripBytes = uint64_t(rows) * d.Width * 3;
        if (d.StripOffsets.size() != strips || d.StripBytes.size() != strips) return;
        TRawPreview p;
        p.Width = int(d.Width);
        p.Height = int(d.Height);
        p.RowsPerStrip = int(rows);
        for (uint64_t s = 0; s < strips; ++s) {
            const uint64_t need = s + 1 < strips ? stripBytes : uint64_t(d.Height - s * rows) * d.Width * 3;
            // One short or outlying strip drops the whole preview. A strip may be longer than
            // needed, but only the needed bytes are recorded, so the row reader can derive its row
            // count from them.
            if (d.StripBytes[s] < need || d.StripOffsets[s] + need > uint64_t(in.Size())) return;
            p.Strips.push_back({int64_t(d.StripOffsets[s]), int64_t(need)});
        }
        out.push_back(std::move(p));
    }
}

}  // namespace

std::vector<TRawPreview> RawPreviews(TPictureBytes& in) {
    std::vector<TRawPreview> out;
    Reader r(in);
    if (!r.Open()) return out;
    std::vector<uint32_t> queue{r.First()};
    std::set<uint32_t> seen;
    // The size is read afresh each turn because the body appends to the queue.
    for (size_t i = 0; i < queue.size() && seen.size() < MaxDirectories; ++i) {
        const uint32_t at = queue[i];
        // Zero ends a chain. An offset met before is skipped, so directories that point at each
        // other cannot loop.
        if (at == 0 || !seen.insert(at).second) continue;
        Directory d;
        if (!ReadDirectory(r, at, d)) continue;
        PreviewsOf(in, d, out);
        for (size_t k = 0; k < d.SubIfds.size() && k < MaxSubIfds; ++k) queue.push_back(static_cast<uint32_t>(d.SubIfds[k]));
        queue.push_back(d.Next);
    }
    // PreviewForBox takes the front as the largest and searches from the back. Equal areas keep
    // the order in which they were found.
    std::stable_sort(out.begin(), out.end(), [](const TRawPreview& a, const TRawPreview& b) {
        return int64_t(a.Width) * a.Height > int64_t(b.Width) * b.Height;
    });
    return out;
}

// The pointer leads into the caller's vector and lasts only while that vector is left unchanged.
const TRawPreview* PreviewForBox(const std::vector<TRawPreview>& previews, TPixelSize box) {
    if (previews.empty()) return nullptr;
    const TRawPreview& largest = previews.front();
    const TPixelSize fit = FitInBox({largest.Width, largest.Height}, box);
    // Of the shape of the largest (within 2 %): a camera's smallest thumbnail is often 4:3
    // with black bands over a 3:2 picture.
    const int64_t lw = largest.Width, lh = largest.Height;
    // Smallest first. With 6000 x 4000, 1620 x 1080 and 160 x 120 and a box of 160 x 160, the fit
    // is 160 x 107. The 160 x 120 one covers it, but its shape fails: 80000 * 50 is above 640000.
    // The 1620 x 1080 one has a difference of 0 and is returned.
    for (auto p = previews.rbegin(); p != previews.rend(); ++p)
        if (p->Width >= fit.W && p->Height >= fit.H && std::abs(p->Width * lh - p->Height * lw) * 50 <= p->Width * lh)
            return &*p;
    return &largest;
}

// For the Rgb form only: a Jpeg preview has no strips, so no row would be handed on.
TRowsResult ReadRawPreviewRows(TPictureBytes& in, const TRawPreview& preview, TRowSink& sink) {
    const int w = preview.Width, h = preview.Height;
    if (!sink.Begin(w, h, false)) return {TRowsEnd::Refused, ""};
    // Some 256 kB at a time.
    const int chunkRows = std::max(1, int((256 << 10) / (int64_t(w) * 3)));
    std::vector<unsigned char> bytes(size_t(chunkRows) * size_t(w) * 3);
    std::vector<uint32_t> row(static_cast<size_t>(w));
    // Counts rows over the whole picture and is not reset between strips.
    int y = 0;
    for (const TFileSpan& strip : preview.Strips) {
        const int stripRows = int(strip.Bytes / (int64_t(w) * 3));
        for (int done = 0; done < stripRows; done += chunkRows) {
            const int rows = std::min(chunkRows, stripRows - done);
            if (!in.ReadAt(strip.At + int64_t(done) * w * 3, bytes.data(), size_t(rows) * size_t(w) * 3)) return BytesEnded(in);
            for (int k = 0; k < rows; ++k, ++y) {
                const unsigned char* p = &bytes[size_t(k) * size_t(w) * 3];
                // Packs each pixel as 0xAARRGGBB, fully opaque.
                for (int x = 0; x < w; ++x, p += 3) row[size_t(x)] = 0xff000000u | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
                sink.Row(y, row.data());
            }
            // Asked once per chunk, so a cancel takes effect after at most one more read and its
            // rows.
            if (in.Cancelled()) return {TRowsEnd::Cancelled, ""};
        }
    }
    return {};
}

}  // namespace Morvenic
