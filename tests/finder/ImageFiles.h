#pragma once
// Picture files made at test time: what QImage::save writes (JPEG, BMP, TIFF, PGM, PPM) and,
// for the formats Qt reads but does not write, a few bytes put together here: an 8-bit GIF
// (codes kept at 9 bits by a clear code every 200 pixels, so no dictionary is needed) and
// an uncompressed TrueVision 2.0 TGA; and two hostile files of a few hundred bytes whose
// decoders' own buffers would take gigabytes (an MNG stream, a progressive CMYK JPEG, a PNG
// of compressed texts).
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QPainter>
#include <QString>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace testimages {

// A picture with some structure, so a decode that goes wrong shows.
inline QImage Pattern(int w, int h) {
    QImage img(w, h, QImage::Format_RGB32);
    QPainter p(&img);
    QLinearGradient g(0, 0, w, h);
    g.setColorAt(0, Qt::red);
    g.setColorAt(1, Qt::blue);
    p.fillRect(img.rect(), g);
    for (int i = 0; i < 200; ++i) {
        p.setPen(QColor::fromHsv(i * 7 % 360, 200, 220));
        p.drawLine(i * 37 % w, i * 91 % h, i * 53 % w, i * 17 % h);
    }
    p.end();
    return img;
}

// A picture unlike Pattern: circles on a radial gradient.
inline QImage Circles(int w, int h) {
    QImage img(w, h, QImage::Format_RGB32);
    QPainter p(&img);
    QRadialGradient g(w / 3.0, h / 2.0, w / 1.5);
    g.setColorAt(0, Qt::yellow);
    g.setColorAt(1, Qt::darkGreen);
    p.fillRect(img.rect(), g);
    for (int i = 0; i < 12; ++i) {
        p.setBrush(QColor::fromHsv(i * 30, 255, 255));
        p.drawEllipse(QPoint(i * 53 % w, i * 97 % h), w / 8, h / 8);
    }
    p.end();
    return img;
}

inline void WriteBytes(const std::string& hostPath, const QByteArray& bytes) {
    std::ofstream out(hostPath, std::ios::binary | std::ios::trunc);
    out.write(bytes.constData(), bytes.size());
}

inline QByteArray ReadBytes(const std::string& hostPath) {
    std::ifstream in(hostPath, std::ios::binary);
    std::string s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return QByteArray(s.data(), static_cast<qsizetype>(s.size()));
}

// Saves through QImage::save; true when Qt wrote it.
inline bool Save(const std::string& hostPath, const QImage& img, const char* format, int quality = -1) {
    return img.save(QString::fromStdString(hostPath), format, quality);
}

// A GIF of w x h pixels whose pixel i (y * w + x) has colour index pixel(i). `pixels`: how
// many pixels the data really holds (fewer than w * h: a picture that claims more than it
// carries). Interlaced, its rows are stored every eighth from 0, every eighth from 4, every
// fourth from 2, every second from 1.
template <class PixelFn>
QByteArray Gif(int w, int h, PixelFn pixel, int64_t pixels = -1, bool interlaced = false) {
    QByteArray b("GIF89a");
    auto u16 = [&b](int v) {
        b.append(char(v & 0xff));
        b.append(char((v >> 8) & 0xff));
    };
    u16(w);
    u16(h);
    b.append(char(0xF7));  // a global table of 256 colours
    b.append('\0');
    b.append('\0');
    for (int i = 0; i < 256; ++i) {
        b.append(char(i));
        b.append(char(255 - i));
        b.append(char(i * 7 & 255));
    }
    b.append(char(0x2C));
    u16(0);
    u16(0);
    u16(w);
    u16(h);
    b.append(interlaced ? char(0x40) : '\0');
    b.append(char(8));  // LZW minimum code size
    std::vector<int> stored;  // the frame row of each stored row
    for (const auto& [from, step] : {std::pair{0, 8}, {4, 8}, {2, 4}, {1, 2}})
        for (int y = from; interlaced && y < h; y += step) stored.push_back(y);
    QByteArray lzw;
    uint32_t acc = 0;
    int bits = 0;
    auto put = [&](int code) {
        acc |= uint32_t(code) << bits;
        bits += 9;
        while (bits >= 8) {
            lzw.append(char(acc & 0xff));
            acc >>= 8;
            bits -= 8;
        }
    };
    put(256);
    const int64_t n = pixels < 0 ? int64_t(w) * h : pixels;
    for (int64_t i = 0, run = 0; i < n; ++i, ++run) {
        if (run == 200) {
            put(256);
            run = 0;
        }
        put(pixel(interlaced ? int64_t(stored[size_t(i / w)]) * w + i % w : i) & 0xff);
    }
    put(257);
    if (bits > 0) lzw.append(char(acc & 0xff));
    for (qsizetype i = 0; i < lzw.size(); i += 255) {
        const qsizetype k = std::min<qsizetype>(255, lzw.size() - i);
        b.append(char(k));
        b.append(lzw.constData() + i, k);
    }
    b.append('\0');
    b.append(char(0x3B));
    return b;
}

inline QByteArray Gif(int w, int h) {
    return Gif(w, h, [w](int64_t i) { return int((i % w) * 255 / std::max(1, w - 1)); });
}

// 60,000 x 60,000 pixels announced, one carried: under a kilobyte.
inline QByteArray GifBomb() {
    return Gif(60000, 60000, [](int64_t) { return 0; }, 1);
}

// An uncompressed 24-bit TGA, top row first, with the TrueVision 2.0 footer.
inline QByteArray Tga(int w, int h) {
    QByteArray b(18, '\0');
    b[2] = 2;
    b[12] = char(w & 0xff);
    b[13] = char(w >> 8);
    b[14] = char(h & 0xff);
    b[15] = char(h >> 8);
    b[16] = 24;
    b[17] = 0x20;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            b.append(char(x & 0xff));
            b.append(char(y & 0xff));
            b.append(char(200));
        }
    b.append(QByteArray(8, '\0'));
    b.append("TRUEVISION-XFILE.");
    b.append('\0');
    return b;
}

// PNG-style chunks (MNG and PNG share them): length, type, data, CRC-32.
inline uint32_t Crc32(const QByteArray& bytes) {
    uint32_t c = 0xFFFFFFFFu;
    for (char ch : bytes) {
        c ^= static_cast<unsigned char>(ch);
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return c ^ 0xFFFFFFFFu;
}

inline QByteArray Be32(uint32_t v) {
    QByteArray b;
    for (int shift = 24; shift >= 0; shift -= 8) b.append(char((v >> shift) & 0xff));
    return b;
}

inline QByteArray Chunk(const char* type, const QByteArray& data) {
    const QByteArray typed = QByteArray(type, 4) + data;
    return Be32(static_cast<uint32_t>(data.size())) + typed + Be32(Crc32(typed));
}

// An MNG stream that declares a frame of 1 x 1 and embeds a 30000 x 30000 RGBA image: the
// MNG library allocates the image's object (3.6 GB) itself, whatever the declared frame.
inline QByteArray MngBomb() {
    QByteArray b("\x8AMNG\r\n\x1A\n", 8);
    QByteArray mhdr = Be32(1) + Be32(1) + Be32(1);  // frame width, height, ticks per second
    mhdr += Be32(0) + Be32(0) + Be32(0) + Be32(1);  // layers, frames, play time, simplicity
    b += Chunk("MHDR", mhdr);
    QByteArray ihdr = Be32(30000) + Be32(30000);
    ihdr += QByteArray("\x08\x06\x00\x00\x00", 5);  // 8 bits, RGBA, deflate, no filter, no interlace
    b += Chunk("IHDR", ihdr);
    b += Chunk("IDAT", qCompress(QByteArray(4000, '\0'), 9).mid(4));  // a zlib stream of the first rows
    b += Chunk("IEND", {});
    b += Chunk("MEND", {});
    return b;
}

// A 64 x 64 PNG carrying `texts` compressed text chunks (zTXt) of 7.9 MB of text each, which
// the PNG library inflates and the image reader keeps as text: some 8 kB of file a chunk,
// 40 MB of memory. Half of them come before the image data, half after it.
inline QByteArray PngTextBomb(int texts) {
    QByteArray b("\x89PNG\r\n\x1A\n", 8);
    b += Chunk("IHDR", Be32(64) + Be32(64) + QByteArray("\x08\x02\x00\x00\x00", 5));  // 8-bit RGB
    QByteArray rows;
    for (int y = 0; y < 64; ++y) rows += QByteArray(1, '\0') + QByteArray(64 * 3, char(y * 4));
    const QByteArray text = QByteArray("Comment\0\0", 9) + qCompress(QByteArray(7900000, 'a'), 9).mid(4);
    for (int i = 0; i < texts / 2; ++i) b += Chunk("zTXt", text);
    b += Chunk("IDAT", qCompress(rows, 9).mid(4));
    for (int i = texts / 2; i < texts; ++i) b += Chunk("zTXt", text);
    b += Chunk("IEND", {});
    return b;
}

// A progressive JPEG of 8000 x 8000 in four components (CMYK, as an Adobe marker says),
// with a first scan of DC coefficients that stops after a few hundred bytes: the decoder's
// coefficient arrays for the whole picture take 512 MB. `whole`: the file ends with EOI
// (still far too large to show, but not cut short). `components`: 3 makes it RGB (384 MB).
// `side`: the picture's width and height instead; `tag`, when not negative, a comment that
// makes each file of a set different.
inline QByteArray ProgressiveCmykJpeg(bool whole = false, char components = 4, int side = 8000, int tag = -1) {
    QByteArray b("\xFF\xD8", 2);
    auto segment = [&b](unsigned char marker, const QByteArray& data) {
        const int len = static_cast<int>(data.size()) + 2;
        b.append(char(0xFF));
        b.append(char(marker));
        b.append(char(len >> 8));
        b.append(char(len & 0xff));
        b.append(data);
    };
    // Adobe: version 100, no flags, transform 0 (the components are CMYK as they stand).
    segment(0xEE, QByteArray("Adobe\x00\x64\x00\x00\x00\x00\x00", 12));
    if (tag >= 0) segment(0xFE, QByteArray::number(tag));
    segment(0xDB, QByteArray(1, '\0') + QByteArray(64, '\x01'));  // one table of ones
    QByteArray sof(1, '\x08');  // 8 bits, side x side
    for (int i = 0; i < 2; ++i) sof += QByteArray(1, char(side >> 8)) + QByteArray(1, char(side & 0xff));
    sof += QByteArray(1, components);
    for (char id = 1; id <= components; ++id) sof += QByteArray(1, id) + QByteArray("\x11\x00", 2);
    segment(0xC2, sof);
    // A DC table with one code of one bit for category 0: every block's difference is 0.
    QByteArray dht(1, '\0');
    dht += QByteArray(1, '\x01') + QByteArray(15, '\0') + QByteArray(1, '\0');
    segment(0xC4, dht);
    QByteArray sos(1, components);
    for (char id = 1; id <= components; ++id) sos += QByteArray(1, id) + QByteArray(1, '\0');
    sos += QByteArray("\x00\x00\x00", 3);  // DC only, first pass
    segment(0xDA, sos);
    b += QByteArray(whole ? 500000 : 480, '\0');  // the whole scan is half a megabyte
    if (whole) b += QByteArray("\xFF\xD9", 2);
    return b;
}

// A JPEG with `count` segments of `marker` (0xFE a comment, 0xE1 EXIF), each of the most
// bytes a segment holds, put just after its start.
inline QByteArray JpegWithSegments(const QByteArray& jpeg, unsigned char marker, int count) {
    QByteArray segment(1, char(0xFF));
    segment += char(marker);
    segment += QByteArray("\xFF\xFF", 2);
    segment += marker == 0xE1 ? QByteArray("Exif\0\0", 6) + QByteArray(65533 - 6, '\0') : QByteArray(65533, 'x');
    return jpeg.left(2) + segment.repeated(count) + jpeg.mid(2);
}

// The header of a little-endian TIFF and nothing after it: one IFD of LONG values, tag to
// value (width 256, height 257, bits 258, samples 277, rows per strip 278, tile 322/323).
inline QByteArray TiffHeader(const std::vector<std::pair<uint16_t, uint32_t>>& tags) {
    QByteArray b("II*\0\x08\0\0\0", 8);
    auto le = [&b](uint64_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) b.append(char((v >> (8 * i)) & 0xff));
    };
    le(tags.size(), 2);
    for (const auto& [tag, value] : tags) {
        le(tag, 2);
        le(4, 2);  // LONG
        le(1, 4);
        le(value, 4);
    }
    le(0, 4);  // no next IFD
    b.append(QByteArray(64, '\0'));
    return b;
}

// The image data of a PNG before compression: each row (each row of each of the seven
// passes, when interlaced) a filter byte of 0 and its pixels of `bits` bits each, most
// significant first; pixel(x, y) gives a pixel's bits.
template <class PixelFn>
QByteArray PngScanlines(int w, int h, int bits, bool interlaced, PixelFn pixel) {
    struct Pass {
        int x0, y0, dx, dy;
    };
    static const Pass whole[] = {{0, 0, 1, 1}};
    static const Pass adam7[] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                 {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
    QByteArray rows;
    for (const Pass& p : interlaced ? std::vector<Pass>(adam7, adam7 + 7) : std::vector<Pass>(whole, whole + 1)) {
        const int cols = (w - p.x0 + p.dx - 1) / p.dx;
        if (cols <= 0 || p.y0 >= h) continue;  // a pass with no pixel has no rows
        for (int y = p.y0; y < h; y += p.dy) {
            QByteArray row((int64_t(cols) * bits + 7) / 8, '\0');
            for (int i = 0; i < cols; ++i) {
                const uint64_t v = pixel(p.x0 + i * p.dx, y);
                for (int b = 0; b < bits; ++b) {
                    const int64_t at = int64_t(i) * bits + b;
                    if ((v >> (bits - 1 - b)) & 1) row[at / 8] = char(row[at / 8] | (0x80 >> (at % 8)));
                }
            }
            rows += QByteArray(1, '\0') + row;
        }
    }
    return rows;
}

// A PNG of w x h, colour type `colour` (0 grey, 2 RGB, 3 palette, 4 grey and alpha, 6 RGBA) at
// `depth` bits a sample, Adam7-interlaced or not; pixel(x, y) gives a pixel's bits (its
// samples one after the other, as the file holds them); `chunks` go between IHDR and IDAT.
template <class PixelFn>
QByteArray PngOf(int w, int h, int colour, int depth, bool interlaced, PixelFn pixel, const QByteArray& chunks = {}) {
    const int samples = colour == 2 ? 3 : colour == 4 ? 2 : colour == 6 ? 4 : 1;
    QByteArray b("\x89PNG\r\n\x1A\n", 8);
    b += Chunk("IHDR", Be32(w) + Be32(h) + QByteArray(1, char(depth)) + QByteArray(1, char(colour)) +
                           QByteArray(2, '\0') + QByteArray(1, char(interlaced ? 1 : 0)));
    b += chunks;
    b += Chunk("IDAT", qCompress(PngScanlines(w, h, samples * depth, interlaced, pixel), 9).mid(4));
    b += Chunk("IEND", {});
    return b;
}

// A palette PNG of w x h at `depth` bits (1, 2, 4 or 8) whose pixel (x, y) has index
// index(x, y) into `palette`; `alpha`, when not empty, is its tRNS chunk (one alpha an entry).
// The chunks stand where ImageMagick puts them: IHDR, PLTE, tRNS, bKGD, then the data.
template <class IndexFn>
QByteArray PalettePng(int w, int h, int depth, const std::vector<QRgb>& palette, IndexFn index,
                      const std::vector<unsigned char>& alpha = {}, bool interlaced = false) {
    QByteArray plte;
    for (QRgb c : palette) plte += QByteArray(1, char(qRed(c))) + char(qGreen(c)) + char(qBlue(c));
    QByteArray chunks = Chunk("PLTE", plte);
    if (!alpha.empty()) chunks += Chunk("tRNS", QByteArray(reinterpret_cast<const char*>(alpha.data()), qsizetype(alpha.size())));
    chunks += Chunk("bKGD", QByteArray(1, '\0'));
    return PngOf(w, h, 3, depth, interlaced, [&](int x, int y) { return uint64_t(index(x, y)); }, chunks);
}

// Eight colours whose channels survive 5 bits a channel (15- and 16-bit TGA): four bands
// across, another four in the lower half, so that a picture read the wrong way round shows.
inline QRgb TgaTestColour(int x, int y, int w, int h) {
    static const QRgb colours[8] = {qRgb(255, 0, 0),   qRgb(0, 255, 0),    qRgb(0, 0, 255),   qRgb(66, 132, 198),
                                    qRgb(255, 255, 0), qRgb(198, 66, 132), qRgb(0, 255, 255), qRgb(132, 198, 66)};
    return colours[x * 4 / w + (y < h / 2 ? 0 : 4)];
}

// A TGA of TgaTestColour in `type` (1, 2, 3 raw; 9, 10, 11 run-length, packets running on
// across rows) at `depth` bits: colour-mapped 8 (24-bit map), true-colour 15/16/24/32 (the
// 32-bit one with alpha 255), grey 8 or 16 (grey and alpha). `topDown`: the first row is the
// top one; `footer`: the TrueVision 2.0 footer ends the file.
inline QByteArray TgaOf(int w, int h, int type, int depth, bool topDown, bool footer) {
    const int kind = type & 7;
    QByteArray b(18, '\0');
    b[2] = char(type);
    if (kind == 1) {
        b[1] = 1;
        b[5] = 8;  // 8 entries
        b[7] = 24;
    }
    b[12] = char(w & 0xff);
    b[13] = char(w >> 8);
    b[14] = char(h & 0xff);
    b[15] = char(h >> 8);
    b[16] = char(depth);
    b[17] = char((topDown ? 0x20 : 0) | (depth == 32 ? 8 : 0) | (kind == 3 && depth == 16 ? 8 : 0));
    if (kind == 1)
        for (int i = 0; i < 8; ++i) {
            const QRgb c = TgaTestColour(i % 4 * w / 4 + w / 8, i < 4 ? 0 : h - 1, w, h);
            b.append(char(qBlue(c))).append(char(qGreen(c))).append(char(qRed(c)));
        }
    auto pixel = [&](int x, int y) {
        const QRgb c = TgaTestColour(x, y, w, h);
        QByteArray p;
        if (kind == 1) {
            p.append(char(x * 4 / w + (y < h / 2 ? 0 : 4)));
        } else if (kind == 3) {
            p.append(char(qGray(c)));
            if (depth == 16) p.append(char(255));
        } else if (depth == 15 || depth == 16) {
            const int v = (depth == 16 ? 0x8000 : 0) | (qRed(c) >> 3) << 10 | (qGreen(c) >> 3) << 5 | qBlue(c) >> 3;
            p.append(char(v & 0xff)).append(char(v >> 8));
        } else {
            p.append(char(qBlue(c))).append(char(qGreen(c))).append(char(qRed(c)));
            if (depth == 32) p.append(char(255));
        }
        return p;
    };
    std::vector<QByteArray> pixels;
    for (int r = 0; r < h; ++r)
        for (int x = 0; x < w; ++x) pixels.push_back(pixel(x, topDown ? r : h - 1 - r));
    if (type < 8) {
        for (const QByteArray& p : pixels) b.append(p);
    } else {
        for (size_t i = 0; i < pixels.size();) {
            size_t same = 1;
            while (i + same < pixels.size() && same < 128 && pixels[i + same] == pixels[i]) ++same;
            if (same > 1) {
                b.append(char(0x80 | (same - 1))).append(pixels[i]);
                i += same;
                continue;
            }
            size_t raw = 1;
            while (i + raw < pixels.size() && raw < 128 && pixels[i + raw] != pixels[i + raw - 1]) ++raw;
            b.append(char(raw - 1));
            for (size_t k = 0; k < raw; ++k) b.append(pixels[i + k]);
            i += raw;
        }
    }
    if (footer) {
        b.append(QByteArray(8, '\0'));
        b.append("TRUEVISION-XFILE.");
        b.append('\0');
    }
    return b;
}

// The eight colours of TgaTestColour, in its order: index (band + 4 * lower half).
inline int TgaTestIndex(int x, int y, int w, int h) { return x * 4 / w + (y < h / 2 ? 0 : 4); }

// A PCX of TgaTestColour: `bits` x `planes` of 8 x 1 (the 256 colours at the end), 1 x 4
// (EGA, the 16 colours of the header) or 8 x 3 (true colour); run-length encoded or raw.
inline QByteArray PcxOf(int w, int h, int bits, int planes, bool rle) {
    QByteArray b(128, '\0');
    const int lineBytes = ((w * bits + 7) / 8 + 1) / 2 * 2;
    b[0] = 0x0A, b[1] = 5, b[2] = char(rle ? 1 : 0), b[3] = char(bits);
    b[8] = char((w - 1) & 0xff), b[9] = char((w - 1) >> 8), b[10] = char((h - 1) & 0xff), b[11] = char((h - 1) >> 8);
    b[65] = char(planes), b[66] = char(lineBytes & 0xff), b[67] = char(lineBytes >> 8), b[68] = 1;
    for (int i = 0; i < 8; ++i) {
        const QRgb c = TgaTestColour(i % 4 * w / 4 + w / 8, i < 4 ? 0 : h - 1, w, h);
        b[16 + 3 * i] = char(qRed(c)), b[17 + 3 * i] = char(qGreen(c)), b[18 + 3 * i] = char(qBlue(c));
    }
    QByteArray body;
    for (int y = 0; y < h; ++y) {
        QByteArray line(lineBytes * planes, '\0');
        for (int x = 0; x < w; ++x) {
            const QRgb c = TgaTestColour(x, y, w, h);
            const int index = TgaTestIndex(x, y, w, h);
            if (planes == 3) {
                line[x] = char(qRed(c)), line[lineBytes + x] = char(qGreen(c)), line[2 * lineBytes + x] = char(qBlue(c));
            } else if (planes == 4) {
                for (int p = 0; p < 4; ++p)
                    if (index >> p & 1) line[p * lineBytes + x / 8] = char(line[p * lineBytes + x / 8] | (0x80 >> (x % 8)));
            } else {
                line[x] = char(index);
            }
        }
        if (!rle) {
            body += line;
            continue;
        }
        for (qsizetype i = 0; i < line.size();) {
            qsizetype n = 1;
            while (i + n < line.size() && n < 63 && line[i + n] == line[i]) ++n;
            if (n > 1 || (static_cast<unsigned char>(line[i]) & 0xC0) == 0xC0) body += char(0xC0 | n);
            body += line[i];
            i += n;
        }
    }
    b += body;
    if (bits == 8 && planes == 1) {
        b += char(0x0C);
        for (int i = 0; i < 256; ++i) {
            const QRgb c = i < 8 ? TgaTestColour(i % 4 * w / 4 + w / 8, i < 4 ? 0 : h - 1, w, h) : qRgb(i, i, i);
            b += char(qRed(c)), b += char(qGreen(c)), b += char(qBlue(c));
        }
    }
    return b;
}

// An IFF picture: an ILBM of `planes` bit planes (24: true colour) or a PBM of bytes
// (`chunky`), ByteRun1 or raw, the colour map `palette`, CAMG `camg` when not 0; pixel (x, y)
// has value value(x, y).
template <class ValueFn>
QByteArray IffOf(int w, int h, int planes, bool compress, bool chunky, uint32_t camg, const std::vector<QRgb>& palette,
                 ValueFn value) {
    auto chunk = [](const char* id, const QByteArray& data) {
        QByteArray c = QByteArray(id, 4) + Be32(static_cast<uint32_t>(data.size())) + data;
        if (data.size() & 1) c += '\0';
        return c;
    };
    QByteArray bmhd;
    bmhd += char(w >> 8), bmhd += char(w & 0xff), bmhd += char(h >> 8), bmhd += char(h & 0xff);
    bmhd += QByteArray(4, '\0');
    bmhd += char(planes), bmhd += '\0', bmhd += char(compress ? 1 : 0), bmhd += '\0';
    bmhd += QByteArray(2, '\0'), bmhd += char(1), bmhd += char(1), bmhd += QByteArray(4, '\0');
    QByteArray cmap;
    for (QRgb c : palette) cmap += char(qRed(c)), cmap += char(qGreen(c)), cmap += char(qBlue(c));
    QByteArray body;
    const int planeBytes = chunky ? (w + 1) / 2 * 2 : (w + 15) / 16 * 2;
    for (int y = 0; y < h; ++y) {
        QByteArray line(planeBytes * (chunky ? 1 : planes), '\0');
        for (int x = 0; x < w; ++x) {
            const uint32_t v = value(x, y);
            if (chunky) line[x] = char(v);
            else
                for (int p = 0; p < planes; ++p)
                    if (v >> p & 1) line[p * planeBytes + x / 8] = char(line[p * planeBytes + x / 8] | (0x80 >> (x % 8)));
        }
        if (!compress) {
            body += line;
            continue;
        }
        for (qsizetype i = 0; i < line.size();) {
            qsizetype n = 1;
            while (i + n < line.size() && n < 128 && line[i + n] == line[i]) ++n;
            if (n > 1) {
                body += char(257 - n), body += line[i];
                i += n;
                continue;
            }
            qsizetype k = 1;
            while (i + k < line.size() && k < 128 && line[i + k] != line[i + k - 1]) ++k;
            body += char(k - 1), body += line.mid(i, k);
            i += k;
        }
    }
    QByteArray inner = QByteArray(chunky ? "PBM " : "ILBM", 4) + chunk("BMHD", bmhd) + chunk("CMAP", cmap);
    if (camg) inner += chunk("CAMG", Be32(camg));
    inner += chunk("BODY", body);
    return "FORM" + Be32(static_cast<uint32_t>(inner.size())) + inner;
}

// A BMP of TgaTestColour: `bits` 1 (two colours: the index's low bit), 4, 8 (the eight
// colours in a table), 16 (5-5-5), 24, or 32 with bit fields and an alpha mask (a V5
// header); `rle` codes 4 or 8 bits run-length; `topDown` stores the top row first; `core`
// writes the old 12-byte header.
inline QByteArray BmpOf(int w, int h, int bits, bool rle = false, bool topDown = false, bool core = false) {
    auto le = [](QByteArray& b, uint32_t v, int n) {
        for (int i = 0; i < n; ++i) b.append(char((v >> (8 * i)) & 0xff));
    };
    const int info = core ? 12 : bits == 32 ? 124 : 40;
    const int colours = bits <= 8 ? (bits == 1 ? 2 : 1 << bits) : 0;
    const int entry = core ? 3 : 4;
    QByteArray table;
    for (int i = 0; i < colours; ++i) {
        const QRgb c = i < 8 ? TgaTestColour(i % 4 * w / 4 + w / 8, i < 4 ? 0 : h - 1, w, h) : qRgb(0, 0, 0);
        table.append(char(qBlue(c))).append(char(qGreen(c))).append(char(qRed(c)));
        if (entry == 4) table.append('\0');
    }
    QByteArray pixels;
    const int stride = (w * bits + 31) / 32 * 4;
    for (int r = 0; r < h; ++r) {
        const int y = topDown ? r : h - 1 - r;
        QByteArray row(stride, '\0');
        std::vector<int> indexes;
        for (int x = 0; x < w; ++x) {
            const QRgb c = TgaTestColour(x, y, w, h);
            const int index = bits == 1 ? TgaTestIndex(x, y, w, h) & 1 : TgaTestIndex(x, y, w, h);
            indexes.push_back(index);
            if (bits <= 8) {
                const int bit = x * bits;
                row[bit / 8] = char(row[bit / 8] | (index << (8 - bits - bit % 8)));
            } else if (bits == 16) {
                const int v = (qRed(c) >> 3) << 10 | (qGreen(c) >> 3) << 5 | qBlue(c) >> 3;
                row[x * 2] = char(v & 0xff), row[x * 2 + 1] = char(v >> 8);
            } else if (bits == 24) {
                row[x * 3] = char(qBlue(c)), row[x * 3 + 1] = char(qGreen(c)), row[x * 3 + 2] = char(qRed(c));
            } else {
                row[x * 4] = char(qBlue(c)), row[x * 4 + 1] = char(qGreen(c)), row[x * 4 + 2] = char(qRed(c)), row[x * 4 + 3] = char(255);
            }
        }
        if (!rle) {
            pixels += row;
            continue;
        }
        for (int x = 0; x < w;) {  // runs of one index, then the row's end
            int n = 1;
            while (x + n < w && n < 254 && indexes[size_t(x + n)] == indexes[size_t(x)]) ++n;
            pixels.append(char(n)).append(char(bits == 8 ? indexes[size_t(x)] : indexes[size_t(x)] * 17));
            x += n;
        }
        pixels.append('\0').append('\0');
    }
    if (rle) pixels.append('\0').append('\1');
    QByteArray b("BM", 2);
    const uint32_t offset = 14 + uint32_t(info) + uint32_t(table.size());
    le(b, offset + uint32_t(pixels.size()), 4);
    le(b, 0, 4);
    le(b, offset, 4);
    le(b, uint32_t(info), 4);
    if (core) {
        le(b, uint32_t(w), 2), le(b, uint32_t(h), 2), le(b, 1, 2), le(b, uint32_t(bits), 2);
    } else {
        le(b, uint32_t(w), 4), le(b, uint32_t(topDown ? -h : h), 4), le(b, 1, 2), le(b, uint32_t(bits), 2);
        le(b, rle ? (bits == 8 ? 1 : 2) : bits == 32 ? 3 : 0, 4);
        le(b, uint32_t(pixels.size()), 4), le(b, 2835, 4), le(b, 2835, 4), le(b, uint32_t(colours), 4), le(b, 0, 4);
        if (info == 124) {
            le(b, 0xFF0000, 4), le(b, 0xFF00, 4), le(b, 0xFF, 4), le(b, 0xFF000000u, 4);
            b.append(QByteArray(124 - 56, '\0'));
        }
    }
    return b + table + pixels;
}

}  // namespace testimages
