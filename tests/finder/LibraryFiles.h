#pragma once
// Pictures in today's formats made at test time through the encoders of the libraries that
// read them (libheif, libavif, libjxl, libwebp), and a camera's DNG (its preview first, a small CFA
// raw in a sub-IFD) through libtiff, all of TgaTestColour. For the preview's tests and the
// thumbnails' benchmark.
#include <tiffio.h>
#include <avif/avif.h>
#include <jxl/encode.h>
#include <libheif/heif.h>
#include <webp/encode.h>

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageWriter>

#include <cstring>
#include <string>
#include <vector>

#include "ImageFiles.h"

namespace testimages {

// TgaTestColour as 8-bit RGB rows.
inline std::vector<uint8_t> TestRgb(int w, int h) {
    std::vector<uint8_t> rgb(size_t(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const QRgb c = TgaTestColour(x, y, w, h);
            uint8_t* p = &rgb[(size_t(y) * w + x) * 3];
            p[0] = uint8_t(qRed(c)), p[1] = uint8_t(qGreen(c)), p[2] = uint8_t(qBlue(c));
        }
    return rgb;
}

// A HEIC of TgaTestColour through libheif's encoder; empty where it has none for HEVC.
// `rgb`: w x h pixels of 8-bit RGB, row after row; `thumbnail`: the longer side of a
// thumbnail carried beside the picture, as a phone writes one (none at 0).
inline QByteArray HeicOf(const std::vector<uint8_t>& rgb, int w, int h, int thumbnail = 0) {
    if (!heif_have_encoder_for_format(heif_compression_HEVC)) return {};
    heif_context* ctx = heif_context_alloc();
    heif_encoder* enc = nullptr;
    heif_image* img = nullptr;
    QByteArray out;
    if (heif_context_get_encoder_for_format(ctx, heif_compression_HEVC, &enc).code == heif_error_Ok &&
        heif_image_create(w, h, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &img).code == heif_error_Ok &&
        heif_image_add_plane(img, heif_channel_interleaved, w, h, 8).code == heif_error_Ok) {
        int stride = 0;
        uint8_t* plane = heif_image_get_plane(img, heif_channel_interleaved, &stride);
        for (int y = 0; y < h; ++y) std::memcpy(plane + size_t(stride) * y, &rgb[size_t(y) * w * 3], size_t(w) * 3);
        heif_encoder_set_lossy_quality(enc, 90);
        heif_image_handle* handle = nullptr;
        bool encoded = heif_context_encode_image(ctx, img, enc, nullptr, &handle).code == heif_error_Ok;
        if (encoded && thumbnail > 0) {
            heif_image_handle* thumb = nullptr;
            encoded = heif_context_encode_thumbnail(ctx, img, handle, enc, nullptr, thumbnail, &thumb).code == heif_error_Ok;
            if (thumb) heif_image_handle_release(thumb);
        }
        if (handle) heif_image_handle_release(handle);
        if (encoded) {
            heif_writer writer{1, [](heif_context*, const void* data, size_t size, void* user) {
                                   static_cast<QByteArray*>(user)->append(static_cast<const char*>(data), qsizetype(size));
                                   return heif_error{heif_error_Ok, heif_suberror_Unspecified, ""};
                               }};
            heif_context_write(ctx, &writer, &out);
        }
    }
    if (img) heif_image_release(img);
    if (enc) heif_encoder_release(enc);
    heif_context_free(ctx);
    return out;
}

inline QByteArray HeicOf(int w, int h) { return HeicOf(TestRgb(w, h), w, h); }

inline QByteArray AvifOf(int w, int h) {
    avifImage* img = avifImageCreate(uint32_t(w), uint32_t(h), 8, AVIF_PIXEL_FORMAT_YUV444);
    avifRGBImage rgb;
    avifRGBImageSetDefaults(&rgb, img);
    rgb.format = AVIF_RGB_FORMAT_RGB;
    std::vector<uint8_t> pixels = TestRgb(w, h);
    rgb.pixels = pixels.data();
    rgb.rowBytes = uint32_t(w) * 3;
    QByteArray out;
    avifEncoder* enc = avifEncoderCreate();
    enc->minQuantizer = enc->maxQuantizer = 5;
    avifRWData data = AVIF_DATA_EMPTY;
    if (avifImageRGBToYUV(img, &rgb) == AVIF_RESULT_OK && avifEncoderWrite(enc, img, &data) == AVIF_RESULT_OK)
        out = QByteArray(reinterpret_cast<const char*>(data.data), qsizetype(data.size));
    avifRWDataFree(&data);
    avifEncoderDestroy(enc);
    avifImageDestroy(img);
    return out;
}

inline QByteArray JxlOf(int w, int h) {
    JxlEncoder* enc = JxlEncoderCreate(nullptr);
    JxlBasicInfo info;
    JxlEncoderInitBasicInfo(&info);
    info.xsize = uint32_t(w), info.ysize = uint32_t(h), info.bits_per_sample = 8, info.num_color_channels = 3;
    info.uses_original_profile = JXL_TRUE;
    QByteArray out;
    JxlColorEncoding srgb;
    JxlColorEncodingSetToSRGB(&srgb, JXL_FALSE);
    JxlEncoderFrameSettings* settings = JxlEncoderFrameSettingsCreate(enc, nullptr);
    JxlEncoderSetFrameLossless(settings, JXL_TRUE);
    const std::vector<uint8_t> rgb = TestRgb(w, h);
    const JxlPixelFormat format{3, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
    if (JxlEncoderSetBasicInfo(enc, &info) == JXL_ENC_SUCCESS && JxlEncoderSetColorEncoding(enc, &srgb) == JXL_ENC_SUCCESS &&
        JxlEncoderAddImageFrame(settings, &format, rgb.data(), rgb.size()) == JXL_ENC_SUCCESS) {
        JxlEncoderCloseInput(enc);
        std::vector<uint8_t> buf(1 << 20);
        uint8_t* next = buf.data();
        size_t avail = buf.size();
        if (JxlEncoderProcessOutput(enc, &next, &avail) == JXL_ENC_SUCCESS)
            out = QByteArray(reinterpret_cast<const char*>(buf.data()), qsizetype(buf.size() - avail));
    }
    JxlEncoderDestroy(enc);
    return out;
}

// A DNG whose first picture is its preview (8-bit RGB of TgaTestColour, uncompressed) and
// whose raw data, in a sub-IFD, is a small CFA: what a camera's DNG carries.
inline bool WriteDng(const std::string& path, const std::vector<uint8_t>& rgb, int w, int h) {
    TIFF* t = TIFFOpen(path.c_str(), "w");
    if (!t) return false;
    const uint8_t version[] = {1, 4, 0, 0};
    TIFFSetField(t, TIFFTAG_SUBFILETYPE, FILETYPE_REDUCEDIMAGE);
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, h);
    TIFFSetField(t, TIFFTAG_MAKE, "Morvenic");
    TIFFSetField(t, TIFFTAG_MODEL, "Test Camera");
    TIFFSetField(t, TIFFTAG_DNGVERSION, version);
    TIFFSetField(t, TIFFTAG_UNIQUECAMERAMODEL, "Morvenic Test Camera");
    toff_t sub = 0;
    TIFFSetField(t, TIFFTAG_SUBIFD, 1, &sub);
    for (int y = 0; y < h; ++y) TIFFWriteScanline(t, const_cast<uint8_t*>(&rgb[size_t(y) * w * 3]), y, 0);
    TIFFWriteDirectory(t);
    const int rw = 64, rh = 64;
    TIFFSetField(t, TIFFTAG_SUBFILETYPE, 0);
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, rw);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, rh);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 16);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, 32803);  // CFA
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, rh);
    const uint16_t repeat[] = {2, 2};
    const uint8_t pattern[] = {0, 1, 1, 2};
    TIFFSetField(t, TIFFTAG_CFAREPEATPATTERNDIM, repeat);
    TIFFSetField(t, TIFFTAG_CFAPATTERN, 4, pattern);
    std::vector<uint16_t> line(rw, 1000);
    for (int y = 0; y < rh; ++y) TIFFWriteScanline(t, line.data(), y, 0);
    TIFFWriteDirectory(t);
    TIFFClose(t);
    return true;
}

inline bool WriteDng(const std::string& path, int w, int h) { return WriteDng(path, TestRgb(w, h), w, h); }

// One picture of a raw file built on TIFF, in one colour: 8-bit RGB stored plainly, a JPEG in
// a strip (a DNG's preview, a CR2's first picture), a JPEG at the JPEGInterchangeFormat
// offset (a NEF's), the raw data as CFA or as a lossless JPEG (only its header).
struct TRawPicture {
    enum TForm { Rgb, JpegStrip, JpegAt, Cfa, LosslessJpeg } Form;
    int W, H;
    QRgb Colour = 0;
};

// A raw file of `chain` (IFD0 and the directories after it) with `subIfds` as IFD0's SubIFDs,
// little-endian, written byte by byte so that every layout a camera writes can be made.
inline QByteArray RawTiffOf(const std::vector<TRawPicture>& chain, const std::vector<TRawPicture>& subIfds,
                            const char* make = "Morvenic") {
    QByteArray out("II*\0\0\0\0\0", 8);
    auto u16 = [](QByteArray& b, uint32_t v) { b.append(char(v & 0xff)).append(char(v >> 8 & 0xff)); };
    auto u32 = [&](QByteArray& b, uint32_t v) { u16(b, v & 0xffff), u16(b, v >> 16); };
    auto put32 = [](QByteArray& b, int at, uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + i] = char(v >> (8 * i) & 0xff);
    };
    auto data = [&](const TRawPicture& p) {
        QByteArray d;
        if (p.Form == TRawPicture::Rgb) {
            for (int i = 0; i < p.W * p.H; ++i) d.append(char(qRed(p.Colour))).append(char(qGreen(p.Colour))).append(char(qBlue(p.Colour)));
        } else if (p.Form == TRawPicture::Cfa) {
            d = QByteArray(p.W * p.H * 2, '\x10');
        } else if (p.Form == TRawPicture::LosslessJpeg) {
            d = QByteArray("\xff\xd8\xff\xc3\x00\x0b\x0e", 7);
            d.append(char(p.H >> 8)).append(char(p.H & 0xff)).append(char(p.W >> 8)).append(char(p.W & 0xff)).append('\x01');
            d.append(QByteArray(1000, '\0'));
        } else {
            QImage img(p.W, p.H, QImage::Format_RGB32);
            img.fill(p.Colour);
            QBuffer buffer(&d);
            buffer.open(QIODevice::WriteOnly);
            QImageWriter writer(&buffer, "jpeg");
            writer.setQuality(95);
            writer.write(img);
        }
        return d;
    };
    struct Entry {
        uint16_t tag, type;
        std::vector<uint32_t> values;
    };
    // Data first, then the directories; IFD0's SubIFDs and the chain's links filled in last.
    std::vector<TRawPicture> all = chain;
    all.insert(all.end(), subIfds.begin(), subIfds.end());
    std::vector<int> dataAt, dataBytes;
    for (const TRawPicture& p : all) {
        const QByteArray d = data(p);
        dataAt.push_back(int(out.size()));
        dataBytes.push_back(int(d.size()));
        out.append(d);
        if (out.size() % 2) out.append('\0');
    }
    std::vector<int> dirAt, nextAt, subAt(all.size(), -1);
    for (size_t i = 0; i < all.size(); ++i) {
        const TRawPicture& p = all[i];
        const bool preview = p.Form != TRawPicture::Cfa && p.Form != TRawPicture::LosslessJpeg;
        const uint32_t compression = p.Form == TRawPicture::Rgb || p.Form == TRawPicture::Cfa ? 1 : p.Form == TRawPicture::JpegStrip ? 7 : 6;
        const uint32_t photometric = p.Form == TRawPicture::Rgb ? 2 : p.Form == TRawPicture::JpegStrip ? 6 : 32803;
        const uint32_t spp = p.Form == TRawPicture::Cfa || p.Form == TRawPicture::LosslessJpeg ? 1 : 3;
        std::vector<Entry> e = {{254, 4, {preview ? 1u : 0u}}, {256, 4, {uint32_t(p.W)}}, {257, 4, {uint32_t(p.H)}}};
        if (p.Form != TRawPicture::JpegAt) {
            e.push_back({258, 3, std::vector<uint32_t>(spp, p.Form == TRawPicture::Cfa ? 16 : 8)});
            e.push_back({259, 3, {compression}});
            e.push_back({262, 3, {photometric}});
        } else {
            e.push_back({259, 3, {6}});
        }
        const bool first = i == 0;
        if (first) e.push_back({271, 2, {}});
        if (p.Form != TRawPicture::JpegAt) {
            e.push_back({273, 4, {uint32_t(dataAt[i])}});
            e.push_back({277, 3, {spp}});
            e.push_back({278, 4, {uint32_t(p.H)}});
            e.push_back({279, 4, {uint32_t(dataBytes[i])}});
        }
        if (first && !subIfds.empty()) e.push_back({330, 13, std::vector<uint32_t>(subIfds.size(), 0)});
        if (p.Form == TRawPicture::JpegAt) {
            e.push_back({513, 4, {uint32_t(dataAt[i])}});
            e.push_back({514, 4, {uint32_t(dataBytes[i])}});
        }
        // Values of more than four bytes go before the directory.
        std::vector<int> valueAt(e.size(), -1);
        for (size_t k = 0; k < e.size(); ++k) {
            const int size = e[k].tag == 271 ? int(std::strlen(make)) + 1 : int(e[k].values.size()) * (e[k].type == 3 ? 2 : 4);
            if (size <= 4) continue;
            valueAt[k] = int(out.size());
            if (e[k].tag == 271) out.append(make, int(std::strlen(make)) + 1);
            else for (uint32_t v : e[k].values) e[k].type == 3 ? u16(out, v) : u32(out, v);
            if (out.size() % 2) out.append('\0');
        }
        dirAt.push_back(int(out.size()));
        u16(out, uint32_t(e.size()));
        for (size_t k = 0; k < e.size(); ++k) {
            const uint32_t count = e[k].tag == 271 ? uint32_t(std::strlen(make)) + 1 : uint32_t(e[k].values.size());
            u16(out, e[k].tag), u16(out, e[k].type), u32(out, count);
            if (e[k].tag == 330) subAt[0] = valueAt[k] >= 0 ? valueAt[k] : int(out.size());
            if (valueAt[k] >= 0) {
                u32(out, uint32_t(valueAt[k]));
            } else if (e[k].tag == 271) {
                QByteArray v(make);
                v.append(QByteArray(4 - v.size(), '\0'));
                out.append(v);
            } else {
                QByteArray v;
                for (uint32_t x : e[k].values) e[k].type == 3 ? u16(v, x) : u32(v, x);
                v.append(QByteArray(4 - v.size(), '\0'));
                out.append(v);
            }
        }
        nextAt.push_back(int(out.size()));
        u32(out, 0);
    }
    put32(out, 4, uint32_t(dirAt[0]));
    for (size_t i = 0; i + 1 < chain.size(); ++i) put32(out, nextAt[i], uint32_t(dirAt[i + 1]));
    for (size_t k = 0; k < subIfds.size(); ++k) put32(out, subAt[0] + int(k) * 4, uint32_t(dirAt[chain.size() + k]));
    return out;
}

// A WebP of `image` (made 8-bit RGBA), lossy at quality 90 or lossless; a lossless one keeps
// the colours of its transparent pixels as they are.
inline QByteArray WebpOf(const QImage& image, bool lossless) {
    const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888);
    WebPConfig config;
    WebPPicture picture;
    if (!WebPConfigInit(&config) || !WebPPictureInit(&picture)) return {};
    config.lossless = lossless;
    config.exact = lossless;
    config.quality = lossless ? 50 : 90;
    picture.use_argb = 1;
    picture.width = rgba.width();
    picture.height = rgba.height();
    WebPMemoryWriter out;
    WebPMemoryWriterInit(&out);
    picture.writer = WebPMemoryWrite;
    picture.custom_ptr = &out;
    QByteArray bytes;
    if (WebPPictureImportRGBA(&picture, rgba.constBits(), int(rgba.bytesPerLine())) && WebPEncode(&config, &picture))
        bytes = QByteArray(reinterpret_cast<const char*>(out.mem), qsizetype(out.size));
    WebPPictureFree(&picture);
    WebPMemoryWriterClear(&out);
    return bytes;
}

}  // namespace testimages
