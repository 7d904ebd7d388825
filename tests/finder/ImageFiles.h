#pragma once
// Picture files made at test time: what QImage::save writes (JPEG, BMP, TIFF, PGM, PPM) and,
// for the formats Qt reads but does not write, a few bytes put together here: an 8-bit GIF
// (codes kept at 9 bits by a clear code every 200 pixels, so no dictionary is needed) and
// an uncompressed TrueVision 2.0 TGA.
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

// A GIF of w x h pixels whose pixel i has colour index pixel(i). `pixels`: how many pixels
// the data really holds (fewer than w * h: a picture that claims more than it carries).
template <class PixelFn>
QByteArray Gif(int w, int h, PixelFn pixel, int64_t pixels = -1) {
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
    b.append('\0');
    b.append(char(8));  // LZW minimum code size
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
        put(pixel(i) & 0xff);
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

}  // namespace testimages
