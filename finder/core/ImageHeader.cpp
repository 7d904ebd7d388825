// Picture headers read before decoding: the format by its mark, the size, and the memory a
// decode of it takes in each library that decodes it.
#include "finder/core/ImageHeader.h"

#include "finder/core/PictureRows.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/core/CaseAZ.h"

namespace Morvenic {

namespace {

// Positioned reads of the open file; a read short of what was asked is a failure.
class FileBytes {
public:
    FileBytes(int fd, int64_t size) : fd_(fd), size_(size) {}
    int64_t Size() const { return size_; }
    bool Read(int64_t at, void* out, size_t n) const {
        if (at < 0 || at + static_cast<int64_t>(n) > size_) return false;
        auto* p = static_cast<char*>(out);
        size_t done = 0;
        while (done < n) {
            const ssize_t got = ::pread(fd_, p + done, n - done, at + static_cast<int64_t>(done));
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return false;
            done += static_cast<size_t>(got);
        }
        return true;
    }

private:
    int fd_;
    int64_t size_;
};

// The same reads of bytes held in memory.
class MemoryBytes {
public:
    explicit MemoryBytes(std::string_view bytes) : bytes_(bytes) {}
    bool Read(int64_t at, void* out, size_t n) const {
        if (at < 0 || uint64_t(at) + n > bytes_.size()) return false;
        std::memcpy(out, bytes_.data() + at, n);
        return true;
    }

private:
    std::string_view bytes_;
};

uint32_t Be32Of(const FileBytes& f, int64_t at) {
    unsigned char b[4];
    return f.Read(at, b, 4) ? Be32(b) : 0;
}

constexpr int64_t MiB = int64_t(1) << 20;

// Products and sums of a header's figures, which a hostile header makes as large as it likes:
// INT64_MAX where the true figure would not fit (or where a figure is negative).
int64_t Mul(int64_t a, int64_t b) {
    int64_t r;
    if (a < 0 || b < 0 || __builtin_mul_overflow(a, b, &r)) return INT64_MAX;
    return r;
}
int64_t Add(int64_t a, int64_t b) {
    int64_t r;
    if (a < 0 || b < 0 || __builtin_add_overflow(a, b, &r)) return INT64_MAX;
    return r;
}
void OwnRows(TImageHeader& h);

uint64_t MulU(uint64_t a, uint64_t b) {
    uint64_t r;
    return __builtin_mul_overflow(a, b, &r) ? UINT64_MAX : r;
}

bool StartsWith(const unsigned char* head, size_t n, std::string_view mark) {
    return n >= mark.size() && std::memcmp(head, mark.data(), mark.size()) == 0;
}

// The formats that are recognised only to be named in the refusal.
std::string OtherFormat(const unsigned char* h, size_t n) {
    if (StartsWith(h, n, "\x8AMNG\r\n\x1A\n")) return "MNG";
    if (StartsWith(h, n, "\x8BJNG\r\n\x1A\n")) return "JNG";
    if (StartsWith(h, n, std::string_view("\0\0\2\0", 4))) return "CUR";
    if (StartsWith(h, n, "icns")) return "ICNS";
    if (StartsWith(h, n, "8BPS")) return "PSD";
    if (StartsWith(h, n, "/* XPM */")) return "XPM";
    if (StartsWith(h, n, "<?xml")) return "XML";
    if (StartsWith(h, n, "P7\n")) return "PAM";
    return "";
}

void ReadJpeg(const FileBytes& f, TImageHeader& h) {
    struct Component {
        int hs = 1, vs = 1;
    };
    std::vector<Component> comps;
    bool progressive = false;
    // The segments the image reader keeps with the picture (comments, EXIF and XMP, ICC
    // profiles): libjpeg saves each whole, and the reader copies them again, a comment as
    // text several times over (measured: some 5 bytes of memory per byte of comment, 2.6 per
    // byte of the others).
    int64_t keptBytes = 0;  // as the copies they become
    int64_t pos = 2;
    for (int segments = 0; segments < 10000; ++segments) {
        unsigned char m[2];
        if (!f.Read(pos, m, 2) || m[0] != 0xFF) break;
        if (m[1] == 0xFF) {  // a fill byte before the marker
            ++pos;
            continue;
        }
        pos += 2;
        const unsigned char marker = m[1];
        if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;
        if (marker == 0xD9) break;  // the end before any scan
        unsigned char lenBytes[2];
        if (!f.Read(pos, lenBytes, 2)) break;
        const int64_t len = Be16(lenBytes);
        if (len < 2 || pos + len > f.Size()) break;
        if (marker == 0xFE || marker == 0xE1 || marker == 0xE2) {
            h.KeptBytes += len;
            keptBytes += (marker == 0xFE ? 6 : 3) * len;
        }
        const bool sof = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (sof) {
            unsigned char s[6 + 3 * 255];
            if (len < 8 || !f.Read(pos + 2, s, static_cast<size_t>(std::min<int64_t>(len - 2, sizeof s)))) break;
            h.Height = Be16(s + 1);
            h.Width = Be16(s + 3);
            const int n = s[5];
            if (n == 0 || len < 8 + 3 * n) break;
            comps.clear();
            for (int i = 0; i < n; ++i) {
                const unsigned char hv = s[6 + 3 * i + 1];
                comps.push_back({std::max(1, hv >> 4), std::max(1, hv & 15)});
            }
            progressive = marker == 0xC2 || marker == 0xC6 || marker == 0xCA || marker == 0xCE;
        } else if (marker == 0xDA) {
            unsigned char ns;
            if (comps.empty() || !f.Read(pos + 2, &ns, 1)) break;
            if (h.Width == 0 || h.Height == 0) break;  // a height given later (DNL): not decoded
            h.Components = static_cast<int>(comps.size());
            h.WholeCoefficients = progressive || ns < comps.size();
            int maxH = 1, maxV = 1;
            for (const auto& c : comps) {
                maxH = std::max(maxH, c.hs);
                maxV = std::max(maxV, c.vs);
            }
            // libjpeg's arrays: blocks of 64 two-byte coefficients, each component's counts
            // rounded up to its sampling factors; a single-scan decode keeps one row of them.
            int64_t coefficients = 0, rows = 0;
            for (const auto& c : comps) {
                const int64_t wb = (h.Width * c.hs + maxH * 8 - 1) / (maxH * 8);
                const int64_t hb = (h.Height * c.vs + maxV * 8 - 1) / (maxV * 8);
                const int64_t wr = (wb + c.hs - 1) / c.hs * c.hs;
                const int64_t hr = (hb + c.vs - 1) / c.vs * c.vs;
                coefficients += (h.WholeCoefficients ? wr * hr : wr * c.vs * 2) * 128;
                // Sample rows for upsampling and colour conversion, with their context rows.
                rows += wr * 8 * c.vs * 8 * 3;
            }
            // Segments of those kinds after the first scan (between the scans, before the end)
            // are saved once each as the decode comes to them: at most the rest of the file.
            h.FixedBytes = coefficients + rows + keptBytes + (f.Size() - pos);
            h.BytesPerPixel = comps.size() == 1 ? 1 : 4;
            h.ScalesWhileDecoding = true;
            h.Kind = TImageKind::Jpeg;
            return;
        }
        pos += len;
    }
    h.Kind = TImageKind::Jpeg;
    h.Damaged = true;
}

void ReadGif(const FileBytes& f, const unsigned char* head, TImageHeader& h) {
    h.Kind = TImageKind::Gif;
    h.Width = Le16(head + 6);
    h.Height = Le16(head + 8);
    // The first frame may reach beyond the declared screen; the canvas then grows to hold it.
    int64_t pos = 13;
    if (head[10] & 0x80) pos += 3 * (int64_t(2) << (head[10] & 7));
    for (int blocks = 0; blocks < 10000; ++blocks) {
        unsigned char b;
        if (!f.Read(pos, &b, 1)) break;
        if (b == 0x2C) {
            unsigned char d[9];
            if (!f.Read(pos + 1, d, 9)) break;
            h.Width = std::max<int64_t>(h.Width, Le16(d) + Le16(d + 4));
            h.Height = std::max<int64_t>(h.Height, Le16(d + 2) + Le16(d + 6));
            // The first frame is read by our own reader, row by row or pass by pass.
            OwnRows(h);
            h.Passes = d[8] & 0x40;
            return void(h.Damaged = h.Width == 0 || h.Height == 0);
        }
        if (b != 0x21) break;
        pos += 2;  // the introducer and the label, then sub-blocks up to an empty one
        unsigned char n = 0;
        while (f.Read(pos, &n, 1) && n != 0) pos += 1 + n;
        if (n != 0) break;
        ++pos;
    }
    if (h.Width == 0 || h.Height == 0) h.Damaged = true;
    h.BytesPerPixel = 4;
}

void ReadBmp(const unsigned char* head, size_t n, TImageHeader& h) {
    if (n < 30) return;
    const uint32_t info = Le32(head + 14);
    uint32_t bits = 0;
    if (info == 12) {
        h.Width = Le16(head + 18);
        h.Height = Le16(head + 20);
        bits = Le16(head + 24);
    } else if (info == 16 || info == 40 || info == 52 || info == 56 || info == 64 || info == 108 || info == 124) {
        h.Width = static_cast<int32_t>(Le32(head + 18));
        h.Height = std::abs(static_cast<int64_t>(static_cast<int32_t>(Le32(head + 22))));
        bits = Le16(head + 28);
    } else {
        return;  // "BM" alone is no mark
    }
    h.Kind = TImageKind::Bmp;
    // A top-down height of -2^31 has no positive counterpart in the format's own field.
    if (h.Width <= 0 || h.Height <= 0 || h.Height > ImageMaxSide) {
        h.Width = h.Height = 0;
        h.Damaged = true;
    }
    (void)bits;
    OwnRows(h);
}

void ReadTiff(const FileBytes& f, const unsigned char* head, TImageHeader& h) {
    h.Kind = TImageKind::Tiff;
    const bool le = head[0] == 'I';
    const bool big = (le ? Le16(head + 2) : Be16(head + 2)) == 43;
    auto u16 = [le](const unsigned char* p) { return le ? Le16(p) : Be16(p); };
    auto u32 = [le](const unsigned char* p) { return le ? Le32(p) : Be32(p); };
    auto u64 = [&](const unsigned char* p) -> uint64_t {
        return le ? uint64_t(u32(p)) | uint64_t(u32(p + 4)) << 32 : uint64_t(u32(p)) << 32 | u32(p + 4);
    };
    unsigned char b[16];
    uint64_t ifd;
    if (big) {
        if (!f.Read(8, b, 8)) return void(h.Damaged = true);
        ifd = u64(b);
    } else {
        ifd = u32(head + 4);
    }
    uint64_t count;
    const size_t countBytes = big ? 8 : 2, entryBytes = big ? 20 : 12, inlineBytes = big ? 8 : 4;
    if (ifd >= uint64_t(f.Size())) return void(h.CutShort = true);
    if (!f.Read(static_cast<int64_t>(ifd), b, countBytes)) return void(h.Damaged = true);
    count = big ? u64(b) : u16(b);
    if (count == 0 || count > 4096) return void(h.Damaged = true);
    uint64_t width = 0, height = 0, bps = 1, spp = 1, rowsPerStrip = UINT32_MAX, tileW = 0, tileH = 0, planar = 1;
    for (uint64_t i = 0; i < count; ++i) {
        unsigned char e[20];
        if (!f.Read(static_cast<int64_t>(ifd + countBytes + i * entryBytes), e, entryBytes))
            return void(h.Damaged = true);
        const uint32_t tag = u16(e), type = u16(e + 2);
        const uint64_t n = big ? u64(e + 4) : u32(e + 4);
        const unsigned char* v = e + (big ? 12 : 8);
        const size_t size = type == 3 ? 2 : type == 4 ? 4 : type == 16 ? 8 : 0;
        if (size == 0 || n == 0) continue;
        unsigned char far[8];
        if (size * n > inlineBytes) {  // the first value of a longer list lies elsewhere
            const uint64_t at = big ? u64(v) : u32(v);
            if (at > uint64_t(f.Size()) || !f.Read(static_cast<int64_t>(at), far, size)) continue;
            v = far;
        }
        const uint64_t value = size == 2 ? u16(v) : size == 4 ? u32(v) : u64(v);
        switch (tag) {
            case 256: width = value; break;
            case 257: height = value; break;
            case 258: bps = value; break;
            case 277: spp = value; break;
            case 278: rowsPerStrip = value; break;
            case 284: planar = value; break;
            case 322: tileW = value; break;
            case 323: tileH = value; break;
        }
    }
    if (width == 0 || height == 0 || width > UINT32_MAX || height > UINT32_MAX || bps == 0 || bps > 64 ||
        spp == 0 || spp > 64)
        return void(h.Damaged = true);
    h.Width = static_cast<int64_t>(width);
    h.Height = static_cast<int64_t>(height);
    h.Components = static_cast<int>(spp);
    // libtiff decodes one strip or tile at a time, beside its raw bytes; our reader takes a
    // band of a strip's rows (or a row of tiles, at least 16 rows) in RGBA and one row of sums.
    const uint64_t planeSpp = planar == 2 ? 1 : spp;
    uint64_t unit, bandRows;
    if (tileW > 0 && tileH > 0 && tileW <= UINT32_MAX && tileH <= UINT32_MAX) {
        unit = MulU(MulU(MulU(tileW, planeSpp), bps) / 8 + 1, tileH);
        bandRows = tileH;
    } else {
        bandRows = std::clamp<uint64_t>(rowsPerStrip, 1, height);
        unit = MulU(MulU(MulU(width, planeSpp), bps) / 8 + 1, bandRows);
    }
    bandRows = std::min<uint64_t>(std::max<uint64_t>(bandRows, 32), height);
    const int64_t cap = int64_t(1) << 40;
    h.FixedBytes = static_cast<int64_t>(std::min<uint64_t>(unit, cap));
    h.FixedBytes = Add(h.FixedBytes, std::min<int64_t>(h.FixedBytes, f.Size()));
    h.FixedBytes = Add(h.FixedBytes, static_cast<int64_t>(std::min<uint64_t>(MulU(MulU(width, bandRows), 4), cap)));
    h.FixedBytes = Add(h.FixedBytes, static_cast<int64_t>(std::min<uint64_t>(MulU(width, 48), cap)));
    h.ScalesByRows = true;
    h.BytesPerPixel = spp == 1 ? (bps == 1 ? 0.125 : bps <= 8 ? 1 : bps <= 16 ? 2 : 4)
                               : (bps <= 8 ? 4 : bps <= 16 ? 8 : 16);
}

void ReadTga(const unsigned char* head, size_t n, TImageHeader& h) {
    if (n < 18) return;
    const unsigned mapType = head[1], type = head[2], depth = head[16];
    // Types 32 and 33 (Huffman-compressed) are known to be told apart from the others.
    const bool typeOk = type == 1 || type == 2 || type == 3 || type == 9 || type == 10 || type == 11 ||
                        type == 32 || type == 33;
    const bool depthOk = depth == 8 || depth == 15 || depth == 16 || depth == 24 || depth == 32;
    if (mapType > 1 || !typeOk || !depthOk) return;
    h.Kind = TImageKind::Tga;
    h.Width = Le16(head + 12);
    h.Height = Le16(head + 14);
    if (h.Width == 0 || h.Height == 0) h.Damaged = true;
    // Our own reader scales its rows as they come: it holds a row, a colour map of at most
    // 65536 entries and its sums beside the fitted picture.
    h.ScalesByRows = true;
    h.BytesPerPixel = 4;
    h.FixedBytes = h.Width * 4 * 3 + 65536 * 8 + h.Width * 40;
}

void ReadPnm(const unsigned char* head, size_t n, TImageHeader& h) {
    const char kind = static_cast<char>(head[1]);
    h.Kind = kind == '1' || kind == '4' ? TImageKind::Pbm : kind == '2' || kind == '5' ? TImageKind::Pgm : TImageKind::Ppm;
    const bool bitmap = h.Kind == TImageKind::Pbm;
    int64_t values[3] = {0, 0, 1};
    size_t i = 2;
    for (int v = 0; v < (bitmap ? 2 : 3); ++v) {
        for (;;) {  // white space and comments before each number
            while (i < n && std::strchr(" \t\r\n\v\f", head[i]) && head[i]) ++i;
            if (i < n && head[i] == '#') {
                while (i < n && head[i] != '\n') ++i;
                continue;
            }
            break;
        }
        if (i >= n || head[i] < '0' || head[i] > '9') return void(h.Damaged = true);
        // The format sets no bound: every digit is read, the number held at 2^40 at most.
        int64_t x = 0;
        for (; i < n && head[i] >= '0' && head[i] <= '9'; ++i) x = std::min<int64_t>(x * 10 + (head[i] - '0'), int64_t(1) << 40);
        values[v] = x;
    }
    h.Width = values[0];
    h.Height = values[1];
    if (h.Width == 0 || h.Height == 0 || values[2] == 0) h.Damaged = true;
    // Our own reader scales its rows as they come: a row of samples, one of colours and one
    // of sums beside the fitted picture.
    h.ScalesByRows = true;
    h.BytesPerPixel = 4;
    h.FixedBytes = Mul(std::min<int64_t>(h.Width, ImageMaxSide), 6 + 4 + 48);
}

void ReadPng(const unsigned char* head, size_t n, TImageHeader& h) {
    h.Kind = TImageKind::Png;
    if (n < 29 || std::memcmp(head + 12, "IHDR", 4) != 0) return void(h.Damaged = true);
    h.Width = Be32(head + 16);
    h.Height = Be32(head + 20);
    // Our own reader through libpng: its two rows of the file's pixels (8 bytes a pixel at
    // the most), an RGBA and an ARGB row, and the ancillary chunks it keeps (its own cap: 8 MB
    // a chunk).
    h.ScalesByRows = true;
    h.Passes = head[28] == 1;
    if (h.Width == 0 || h.Height == 0 || h.Width > INT32_MAX || h.Height > INT32_MAX) h.Damaged = true;
    h.BytesPerPixel = 4;
    h.FixedBytes = Mul(std::min<int64_t>(h.Width, ImageMaxSide), 2 * 8 + 8) + 8 * MiB;
}

void ReadWebP(const FileBytes& f, const unsigned char* head, size_t n, TImageHeader& h) {
    h.Kind = TImageKind::WebP;
    if (n < 30) return void(h.Damaged = true);
    const unsigned char* c = head + 12;
    bool planes = true;  // lossless keeps the whole picture as colour words; alpha as a plane
    bool animated = false;
    if (std::memcmp(c, "VP8 ", 4) == 0) {
        if (head[23] != 0x9D || head[24] != 0x01 || head[25] != 0x2A) return void(h.Damaged = true);
        h.Width = Le16(head + 26) & 0x3FFF;
        h.Height = Le16(head + 28) & 0x3FFF;
        planes = false;
    } else if (std::memcmp(c, "VP8L", 4) == 0) {
        if (head[20] != 0x2F) return void(h.Damaged = true);
        const uint32_t bits = Le32(head + 21);
        h.Width = (bits & 0x3FFF) + 1;
        h.Height = ((bits >> 14) & 0x3FFF) + 1;
    } else if (std::memcmp(c, "VP8X", 4) == 0) {
        h.Width = (Le32(head + 24) & 0xFFFFFF) + 1;
        h.Height = (Le32(head + 27) & 0xFFFFFF) + 1;
        animated = head[20] & 0x02;
    } else {
        return void(h.Damaged = true);
    }
    if (h.Width == 0 || h.Height == 0) h.Damaged = true;
    // A still picture is fitted by libwebp while decoding (our own reader, which hands it the
    // file a buffer at a time); an animation's first frame is left to the image plugin, which
    // holds the whole file. libwebp keeps its own planes beside the picture.
    h.ScalesByRows = !animated;
    h.FixedBytes = (animated ? f.Size() : 2 * MiB) + (planes ? h.Width * h.Height * 8 : h.Width * 64 * 4);
    h.BytesPerPixel = 4;
}

// Our own readers scale their rows as they come: a few rows of the width (the file's, the
// colours, the sums) beside the fitted picture.
void OwnRows(TImageHeader& h) {
    h.ScalesByRows = true;
    h.BytesPerPixel = 4;
    h.FixedBytes = Mul(std::min<int64_t>(h.Width, ImageMaxSide), 64) + 64 * 1024;
}

// PCX has a mark of one byte: the rest of its header must agree.
bool ReadPcx(const unsigned char* head, size_t n, TImageHeader& h) {
    if (n < 128 || head[0] != 0x0A || head[1] > 5 || head[1] == 1 || head[2] > 1) return false;
    const unsigned bits = head[3], planes = head[65];
    if ((bits != 1 && bits != 2 && bits != 4 && bits != 8) || planes == 0 || planes > 4 || Le16(head + 66) == 0) return false;
    h.Kind = TImageKind::Pcx;
    const int64_t xmin = Le16(head + 4), ymin = Le16(head + 6), xmax = Le16(head + 8), ymax = Le16(head + 10);
    if (xmax < xmin || ymax < ymin) return h.Damaged = true;
    h.Width = xmax - xmin + 1;
    h.Height = ymax - ymin + 1;
    OwnRows(h);
    return true;
}

// An IFF FORM of ILBM or PBM: its size is in the BMHD chunk.
void ReadIlbm(const FileBytes& f, TImageHeader& h) {
    h.Kind = TImageKind::Ilbm;
    const int64_t end = std::min<int64_t>(f.Size(), 8 + int64_t(Be32Of(f, 4)));
    for (int64_t at = 12, chunks = 0; at + 8 <= end && chunks < 1000; ++chunks) {
        unsigned char c[12];
        if (!f.Read(at, c, 8)) break;
        const int64_t len = Be32(c + 4);
        if (std::memcmp(c, "BMHD", 4) == 0) {
            if (len < 20 || !f.Read(at + 8, c, 4)) break;
            h.Width = Be16(c);
            h.Height = Be16(c + 2);
            if (h.Width == 0 || h.Height == 0) break;
            OwnRows(h);
            return;
        }
        at += 8 + len + (len & 1);
    }
    h.Damaged = true;
}

}  // namespace

const char* ImageReaderFormat(TImageKind kind) {
    switch (kind) {
        case TImageKind::Jpeg: return "jpeg";
        case TImageKind::Gif: return "gif";
        case TImageKind::Bmp: return "bmp";
        case TImageKind::Tiff: return "tiff";
        case TImageKind::Tga: return "tga";
        case TImageKind::Pbm: return "pbm";
        case TImageKind::Pgm: return "pgm";
        case TImageKind::Ppm: return "ppm";
        case TImageKind::Png: return "png";
        case TImageKind::WebP: return "webp";
        case TImageKind::Ico: return "ico";
        case TImageKind::Pcx:
        case TImageKind::Ilbm:
        case TImageKind::Heif:
        case TImageKind::Avif:
        case TImageKind::Jxl:
        case TImageKind::Raw:
        case TImageKind::Svg:
        case TImageKind::None: break;
    }
    return "";
}

const char* ImageKindName(TImageKind kind) {
    switch (kind) {
        case TImageKind::Jpeg: return "JPEG";
        case TImageKind::Gif: return "GIF";
        case TImageKind::Bmp: return "BMP";
        case TImageKind::Tiff: return "TIFF";
        case TImageKind::Tga: return "TGA";
        case TImageKind::Pbm: return "PBM";
        case TImageKind::Pgm: return "PGM";
        case TImageKind::Ppm: return "PPM";
        case TImageKind::Png: return "PNG";
        case TImageKind::WebP: return "WEBP";
        case TImageKind::Pcx: return "PCX";
        case TImageKind::Ilbm: return "ILBM";
        case TImageKind::Heif: return "HEIF";
        case TImageKind::Avif: return "AVIF";
        case TImageKind::Jxl: return "JPEG XL";
        case TImageKind::Raw: return "RAW";
        case TImageKind::Svg: return "SVG";
        case TImageKind::Ico: return "ICO";
        case TImageKind::None: break;
    }
    return "";
}

namespace {

// The brands of an ISO media file's ftyp box that name a HEIF or AVIF picture (or a CR3).
TImageKind MediaBrand(const unsigned char* h, size_t n) {
    if (n < 16 || std::memcmp(h + 4, "ftyp", 4) != 0) return TImageKind::None;
    const size_t box = std::min<size_t>(n, Be32(h));
    TImageKind kind = TImageKind::None;
    for (size_t at = 8; at + 4 <= box; at += at == 8 ? 8 : 4) {  // the major brand, then the compatible ones
        const std::string_view brand(reinterpret_cast<const char*>(h + at), 4);
        if (brand == "avif" || brand == "avis") return TImageKind::Avif;
        if (brand == "crx ") return TImageKind::Raw;
        if (brand == "heic" || brand == "heix" || brand == "hevc" || brand == "hevx" || brand == "heim" ||
            brand == "heis" || brand == "hevm" || brand == "hevs" || brand == "mif1" || brand == "msf1")
            kind = TImageKind::Heif;
    }
    return kind;
}

// Raw camera files that are TIFF inside carry a mark of their maker (CR2, ORF, RW2) or only
// their name says which they are (NEF, ARW, DNG, PEF, SRW ...).
bool RawByName(std::string_view name) {
    const size_t dot = name.find_last_of('.');
    if (dot == std::string_view::npos) return false;
    const std::string ext = platform::UpCaseAZ(std::string(name.substr(dot + 1)));
    for (const char* raw : {"CR2", "NEF", "NRW", "ARW", "SR2", "SRF", "DNG", "PEF", "SRW", "ORF", "RW2", "ERF", "3FR",
                            "MEF", "MOS", "KDC", "DCR", "IIQ", "RWL", "RAF", "CR3"})
        if (ext == raw) return true;
    return false;
}

}  // namespace

TImageHeader ReadImageHeader(int fd, int64_t fileBytes, std::string_view name) {
    TImageHeader h;
    const FileBytes f(fd, fileBytes);
    unsigned char head[1024];
    const size_t n = static_cast<size_t>(std::min<int64_t>(fileBytes, sizeof head));
    if (n == 0 || !f.Read(0, head, n)) return h;
    // Today's formats are read by their own libraries, which tell the size (LibraryDecode.h).
    if (const TImageKind media = MediaBrand(head, n); media != TImageKind::None) {
        h.Kind = media;
        return h;
    }
    if (StartsWith(head, n, "\xFF\x0A") || StartsWith(head, n, std::string_view("\0\0\0\x0CJXL \r\n\x87\n", 12))) {
        h.Kind = TImageKind::Jxl;
        return h;
    }
    if (StartsWith(head, n, "<svg") ||
        (StartsWith(head, n, "<?xml") && std::string_view(reinterpret_cast<const char*>(head), n).find("<svg") != std::string_view::npos)) {
        h.Kind = TImageKind::Svg;
        return h;
    }
    if (StartsWith(head, n, "FUJIFILMCCD-RAW") || StartsWith(head, n, "IIRO") || StartsWith(head, n, "IIRS") ||
        StartsWith(head, n, "MMOR") || StartsWith(head, n, std::string_view("IIU\0", 4)) ||
        ((StartsWith(head, n, "II*\0") || StartsWith(head, n, std::string_view("MM\0*", 4))) &&
         ((n >= 11 && std::memcmp(head + 8, "CR\x02", 3) == 0) || RawByName(name)))) {
        h.Kind = TImageKind::Raw;
        return h;
    }
    if (StartsWith(head, n, "\xFF\xD8\xFF")) {
        ReadJpeg(f, h);
    } else if (StartsWith(head, n, "GIF87a") || StartsWith(head, n, "GIF89a")) {
        if (n < 13) return h.Kind = TImageKind::Gif, h.Damaged = true, h;
        ReadGif(f, head, h);
    } else if (StartsWith(head, n, "\x89PNG\r\n\x1A\n")) {
        ReadPng(head, n, h);
    } else if (StartsWith(head, n, "II*\0") || StartsWith(head, n, std::string_view("MM\0*", 4)) ||
               StartsWith(head, n, "II+\0") || StartsWith(head, n, std::string_view("MM\0+", 4))) {
        if (n < 16) return h.Kind = TImageKind::Tiff, h.Damaged = true, h;
        ReadTiff(f, head, h);
    } else if (n >= 12 && StartsWith(head, n, "RIFF") && std::memcmp(head + 8, "WEBP", 4) == 0) {
        ReadWebP(f, head, n, h);
    } else if (n >= 3 && head[0] == 'P' && head[1] >= '1' && head[1] <= '6' && std::strchr(" \t\r\n#", head[2])) {
        ReadPnm(head, n, h);
    } else if (n >= 22 && StartsWith(head, n, std::string_view("\0\0\1\0", 4)) && Le16(head + 4) > 0 &&
               Le16(head + 4) <= 256) {
        // An icon: its largest picture is shown (a side of 0 in its directory is 256), the
        // whole file held by the reader.
        h.Kind = TImageKind::Ico;
        const int64_t count = Le16(head + 4);
        for (int64_t i = 0; i < count && 6 + 16 * i + 16 <= int64_t(n); ++i) {
            const unsigned char* e = head + 6 + 16 * i;
            h.Width = std::max<int64_t>(h.Width, e[0] ? e[0] : 256);
            h.Height = std::max<int64_t>(h.Height, e[1] ? e[1] : 256);
        }
        h.FixedBytes = Mul(f.Size(), 2) + Mul(count, 256 * 256 * 4);
        h.BytesPerPixel = 4;
    } else if (StartsWith(head, n, "BM")) {
        ReadBmp(head, n, h);
    } else if (n >= 12 && StartsWith(head, n, "FORM") &&
               (std::memcmp(head + 8, "ILBM", 4) == 0 || std::memcmp(head + 8, "PBM ", 4) == 0)) {
        ReadIlbm(f, h);
    } else if (head[0] == 0x0A) {
        ReadPcx(head, n, h);
    }
    if (h.Kind == TImageKind::None) {
        // A TGA file carries no mark (its first bytes can pass for a cursor's): its name says
        // it is one, and its header must agree.
        const size_t dot = name.find_last_of('.');
        if (dot != std::string_view::npos && platform::UpCaseAZ(std::string(name.substr(dot + 1))) == "TGA")
            ReadTga(head, n, h);
        if (h.Kind == TImageKind::None) h.Other = OtherFormat(head, n);
    }
    return h;
}

TImageHeader ReadPngHeader(std::string_view bytes) {
    TImageHeader h;
    const auto* head = reinterpret_cast<const unsigned char*>(bytes.data());
    if (StartsWith(head, bytes.size(), "\x89PNG\r\n\x1A\n"))
        ReadPng(head, bytes.size(), h);
    return h;
}

int64_t ImagePixels(const TImageHeader& h) {
    if (h.Width <= 0 || h.Height <= 0) return 0;
    if (h.Width > ImageMaxSide || h.Height > ImageMaxSide) return INT64_MAX;
    return h.Width * h.Height;  // below 2^62
}

int64_t DecodeBytes(const TImageHeader& h, TPixelSize box) {
    const int64_t fixed = std::max<int64_t>(0, h.FixedBytes);
    if (h.Width <= 0 || h.Height <= 0) return Add(fixed, 4 * MiB);
    const int64_t full = ImagePixels(h);
    if (full == INT64_MAX) return INT64_MAX;
    const TPixelSize fit = FitInBox({static_cast<int>(h.Width), static_cast<int>(h.Height)}, box);
    const int64_t fitted = std::min<int64_t>(full, int64_t(fit.W) * fit.H);
    int64_t decoded = full, scaling = 0;
    if (fitted < full && h.ScalesByRows) {
        decoded = fitted;
    } else if (fitted < full && !h.ScalesWhileDecoding) {
        // Smooth scaling of the whole picture first makes a premultiplied copy of it.
        scaling = Mul(full, 4);
    } else if (fitted < full) {
        // The image reader asks libjpeg for the smallest eighth that still covers the box.
        const double f = std::min(double(h.Width) / fit.W, double(h.Height) / fit.H);
        const int64_t num = std::clamp<int64_t>(static_cast<int64_t>(std::ceil(8 / f)), 1, 8);
        decoded = Mul((h.Width * num + 7) / 8, (h.Height * num + 7) / 8);
    }
    // The decoded picture, then a fitted copy and the copy in the form the window paints.
    // Bytes a pixel takes are eighths at the least (a bitmap).
    const int64_t eighths = static_cast<int64_t>(std::ceil(h.BytesPerPixel * 8));
    const int64_t picture = Mul(decoded, eighths) == INT64_MAX ? INT64_MAX : (Mul(decoded, eighths) + 7) / 8;
    // The sums of every output pixel that the passes of an interlaced picture are added into.
    const int64_t passes = h.Passes ? CellScalerBytes(h.Width, h.Height, fit.W, fit.H) : 0;
    return Add(Add(Add(2 * MiB, fixed), Add(picture, scaling)), Add(Mul(fitted, 8), passes));
}

namespace {

// `f` reads the bytes: a file's (FileBytes) or a string's (MemoryBytes).
template <class Bytes>
std::vector<TFileSpan> PixelSpans(const Bytes& f, int64_t fileBytes) {
    // Far more than any real file has (a gigabyte of 8 KB IDAT chunks is some 130,000 chunks,
    // one run); a file of tiny chunks each side of a dropped one could need millions.
    constexpr size_t kMaxRuns = 100000;
    std::vector<TFileSpan> spans;
    auto give = [&spans](int64_t at, int64_t n) {
        if (n <= 0) return;
        if (!spans.empty() && spans.back().At + spans.back().Bytes == at)
            spans.back().Bytes += n;
        else
            spans.push_back({at, n});
    };
    give(0, std::min<int64_t>(8, fileBytes));
    int64_t pos = 8;
    while (pos < fileBytes) {
        unsigned char c[8];
        const int64_t len = pos + 8 <= fileBytes && f.Read(pos, c, 8) ? int64_t(Be32(c)) : -1;
        bool letters = len >= 0;
        for (int i = 4; i < 8 && letters; ++i) letters = (c[i] >= 'A' && c[i] <= 'Z') || (c[i] >= 'a' && c[i] <= 'z');
        if (!letters || len > INT32_MAX || pos + 12 + len > fileBytes) {
            give(pos, fileBytes - pos);
            break;
        }
        const std::string_view type(reinterpret_cast<const char*>(c + 4), 4);
        static constexpr std::string_view kept[] = {"IHDR", "PLTE", "tRNS", "gAMA", "cHRM", "sRGB",
                                                    "sBIT", "bKGD", "pHYs", "IDAT", "IEND"};
        if (std::find(std::begin(kept), std::end(kept), type) != std::end(kept)) give(pos, 12 + len);
        if (spans.size() > kMaxRuns) return {};
        pos += 12 + len;
        if (type == "IEND") break;
    }
    return spans;
}

}  // namespace

std::vector<TFileSpan> PngPixelSpans(int fd, int64_t fileBytes) { return PixelSpans(FileBytes(fd, fileBytes), fileBytes); }

std::vector<TFileSpan> PngPixelSpans(std::string_view bytes) {
    return PixelSpans(MemoryBytes(bytes), int64_t(bytes.size()));
}

namespace {

// Walks a JPEG's segments and scans to its end marker: true when it is reached before the
// file ends; `scans` counts the SOS segments on the way, the walk stopping past `most`.
bool WalkJpeg(int fd, int64_t fileBytes, int& scans, int most) {
    const FileBytes f(fd, fileBytes);
    std::vector<unsigned char> buf(64 * 1024);
    int64_t bufAt = 0, bufLen = 0;
    auto byteAt = [&](int64_t at, unsigned char& out) {
        if (at < bufAt || at >= bufAt + bufLen) {
            bufAt = at;
            bufLen = std::min<int64_t>(static_cast<int64_t>(buf.size()), fileBytes - at);
            if (bufLen <= 0 || !f.Read(at, buf.data(), static_cast<size_t>(bufLen))) return bufLen = 0, false;
        }
        out = buf[static_cast<size_t>(at - bufAt)];
        return true;
    };
    int64_t pos = 2;
    bool entropy = false;
    unsigned char b = 0;
    while (byteAt(pos, b)) {
        if (entropy) {
            // Scan data until a marker: 0xFF followed by neither 0x00 (a stuffed byte) nor a
            // restart marker.
            if (b != 0xFF) {
                ++pos;
                continue;
            }
            unsigned char next;
            if (!byteAt(pos + 1, next)) return false;
            if (next == 0x00 || (next >= 0xD0 && next <= 0xD7) || next == 0xFF) {
                pos += next == 0xFF ? 1 : 2;
                continue;
            }
            entropy = false;
            continue;
        }
        if (b != 0xFF) return false;  // a segment was expected
        unsigned char marker;
        if (!byteAt(pos + 1, marker)) return false;
        if (marker == 0xFF) {
            ++pos;
            continue;
        }
        pos += 2;
        if (marker == 0xD9) return true;
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) continue;
        unsigned char l0, l1;
        if (!byteAt(pos, l0) || !byteAt(pos + 1, l1)) return false;
        const int64_t len = int64_t(l0) << 8 | l1;
        if (len < 2) return false;
        pos += len;
        if (marker == 0xDA) {
            entropy = true;
            if (++scans > most) return false;
        }
    }
    return false;
}

}  // namespace

bool JpegEndsWhole(int fd, int64_t fileBytes) {
    int scans = 0;
    return WalkJpeg(fd, fileBytes, scans, INT32_MAX);
}

int JpegScans(int fd, int64_t fileBytes, int most) {
    int scans = 0;
    WalkJpeg(fd, fileBytes, scans, most);
    return scans;
}

}  // namespace Morvenic
