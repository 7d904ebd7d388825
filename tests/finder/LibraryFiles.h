/*
 * Builds small image files in memory or on disk, so that decoders can be tested without stored
 * samples. Each in-memory builder hands its pixels to one library's encoder, copies the encoded
 * bytes into a QByteArray before the library's buffers are freed, and returns an empty array when
 * a checked encoding step fails. The HEIC and DNG builders each have a form that takes the
 * caller's own RGB rows and a form that fills them from TestRgb. The DNG goes straight to a path
 * and answers with a bool.
 */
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

#include <QByteArray>

#include <cstring>
#include <string>
#include <vector>

#include "ImageFiles.h"

namespace testimages {

// TgaTestColour as 8-bit RGB rows.
inline std::vector<uint8_t> TestRgb(int w, int h) {
    // The cast to size_t comes first so that the whole product is computed in that type rather
    // than in int.
    std::vector<uint8_t> rgb(size_t(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const QRgb c = TgaTestColour(x, y, w, h);
            // Rows are packed without padding, three bytes to a pixel: with w = 4, the pixel x =
            // 1, y = 2 starts at (2 * 4 + 1) * 3 = 27. The encoders below rely on this layout.
            uint8_t* p = &rgb[(size_t(y) * w + x) * 3];
            p[0] = uint8_t(qRed(c)), p[1] = uint8_t(qGreen(c)), p[2] = uint8_t(qBlue(c));
        }
    return rgb;
}

// A HEIC of TgaTestColour through libheif's encoder; empty where it has none for HEVC.
// `rgb`: w x h pixels of 8-bit RGB, row after row.
inline QByteArray HeicOf(const std::vector<uint8_t>& rgb, int w, int h) {
    // Asked before anything is allocated, so there is nothing to release on this return. A caller
    // can take the empty result as a sign to skip its HEIC checks.
    if (!heif_have_encoder_for_format(heif_compression_HEVC)) return {};
    heif_context* ctx = heif_context_alloc();
    heif_encoder* enc = nullptr;
    heif_image* img = nullptr;
    QByteArray out;
    // The steps run left to right and stop at the first failure, which leaves enc or img null; the
    // releases at the end test for that.
    if (heif_context_get_encoder_for_format(ctx, heif_compression_HEVC, &enc).code == heif_error_Ok &&
        heif_image_create(w, h, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &img).code == heif_error_Ok &&
        heif_image_add_plane(img, heif_channel_interleaved, w, h, 8).code == heif_error_Ok) {
        int stride = 0;
        uint8_t* plane = heif_image_get_plane(img, heif_channel_interleaved, &stride);
        // Copied row by row because libheif chooses the plane's stride, which may be larger than
        // the w * 3 bytes of a packed source row.
        for (int y = 0; y < h; ++y) std::memcpy(plane + size_t(stride) * y, &rgb[size_t(y) * w * 3], size_t(w) * 3);
        heif_encoder_set_lossy_quality(enc, 90);
        if (heif_context_encode_image(ctx, img, enc, nullptr, nullptr).code == heif_error_Ok) {
            // The lambda captures nothing, since libheif wants a plain function pointer; the
            // target array travels through the user pointer instead. It appends, so output handed
            // over in several pieces still ends up whole.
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
    // 4:4:4 keeps chroma at full resolution, so neighbouring pixels don't share their colour.
    avifImage* img = avifImageCreate(uint32_t(w), uint32_t(h), 8, AVIF_PIXEL_FORMAT_YUV444);
    avifRGBImage rgb;
    // The defaults are taken from img and include a pixel format with alpha, so the RGB format has
    // to be set after this call.
    avifRGBImageSetDefaults(&rgb, img);
    rgb.format = AVIF_RGB_FORMAT_RGB;
    std::vector<uint8_t> pixels = TestRgb(w, h);
    // avifRGBImage only borrows this pointer; the vector must live until the conversion to YUV is
    // done.
    rgb.pixels = pixels.data();
    rgb.rowBytes = uint32_t(w) * 3;
    QByteArray out;
    avifEncoder* enc = avifEncoderCreate();
    // Quantizers run from 0 (lossless) to 63 (worst), so a fixed 5 keeps the decoded colours close
    // to the source.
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
    // Lossless encoding needs this: otherwise libjxl converts the pixels to its own XYB colour
    // space.
    info.uses_original_profile = JXL_TRUE;
    QByteArray out;
    JxlColorEncoding srgb;
    JxlColorEncodingSetToSRGB(&srgb, JXL_FALSE);
    // The settings belong to the encoder and go with it in JxlEncoderDestroy, so they are not
    // freed separately.
    JxlEncoderFrameSettings* settings = JxlEncoderFrameSettingsCreate(enc, nullptr);
    JxlEncoderSetFrameLossless(settings, JXL_TRUE);
    const std::vector<uint8_t> rgb = TestRgb(w, h);
    // The final 0 asks for no row alignment, which matches the packed rows of TestRgb and makes
    // rgb.size() the exact size expected.
    const JxlPixelFormat format{3, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
    if (JxlEncoderSetBasicInfo(enc, &info) == JXL_ENC_SUCCESS && JxlEncoderSetColorEncoding(enc, &srgb) == JXL_ENC_SUCCESS &&
        JxlEncoderAddImageFrame(settings, &format, rgb.data(), rgb.size()) == JXL_ENC_SUCCESS) {
        // Tells the encoder that no more frames follow; without it the output could not be
        // completed.
        JxlEncoderCloseInput(enc);
        // All output must fit this 1 MiB buffer in a single call. A larger picture makes the
        // encoder ask for more room instead of reporting success, and the result stays empty.
        std::vector<uint8_t> buf(1 << 20);
        uint8_t* next = buf.data();
        size_t avail = buf.size();
        // The encoder moves next forward and lowers avail as it writes, so the bytes produced are
        // buf.size() - avail.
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
    // One strip holds the whole preview; the scanlines below are written in order from row 0.
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, h);
    TIFFSetField(t, TIFFTAG_MAKE, "Morvenic");
    TIFFSetField(t, TIFFTAG_MODEL, "Test Camera");
    TIFFSetField(t, TIFFTAG_DNGVERSION, version);
    TIFFSetField(t, TIFFTAG_UNIQUECAMERAMODEL, "Morvenic Test Camera");
    toff_t sub = 0;
    // Announces one sub-IFD with a placeholder offset. libtiff then stores the next directory
    // written as that sub-IFD, not as a second page, and fills in its real offset. The tag must
    // therefore be set before the first TIFFWriteDirectory.
    TIFFSetField(t, TIFFTAG_SUBIFD, 1, &sub);
    for (int y = 0; y < h; ++y) TIFFWriteScanline(t, const_cast<uint8_t*>(&rgb[size_t(y) * w * 3]), y, 0);
    // Finishes the preview's directory and starts an empty one, so the raw image below has to set
    // all its tags anew.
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
    // The count of 4 must agree with the 2 x 2 repeat above.
    TIFFSetField(t, TIFFTAG_CFAPATTERN, 4, pattern);
    // Every sample is the same, so this one row serves for all 64.
    std::vector<uint16_t> line(rw, 1000);
    for (int y = 0; y < rh; ++y) TIFFWriteScanline(t, line.data(), y, 0);
    TIFFWriteDirectory(t);
    TIFFClose(t);
    return true;
}

inline bool WriteDng(const std::string& path, int w, int h) { return WriteDng(path, TestRgb(w, h), w, h); }

// A WebP of `image` (made 8-bit RGBA), lossy at quality 90 or lossless; a lossless one keeps
// the colours of its transparent pixels as they are.
inline QByteArray WebpOf(const QImage& image, bool lossless) {
    // The import below reads bytes in R, G, B, A order, which this format guarantees on any byte
    // order. The converted copy must stay alive until the import.
    const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888);
    WebPConfig config;
    WebPPicture picture;
    if (!WebPConfigInit(&config) || !WebPPictureInit(&picture)) return {};
    config.lossless = lossless;
    config.exact = lossless;
    // For lossless output, quality sets the compression effort, not the loss.
    config.quality = lossless ? 50 : 90;
    // Must be set before the import, as it decides whether the pixels are kept as ARGB or
    // converted to YUV at once; lossless encoding needs ARGB.
    picture.use_argb = 1;
    picture.width = rgba.width();
    picture.height = rgba.height();
    WebPMemoryWriter out;
    WebPMemoryWriterInit(&out);
    picture.writer = WebPMemoryWrite;
    picture.custom_ptr = &out;
    QByteArray bytes;
    // The stride is passed on its own because a QImage row may be longer than its pixels. The
    // bytes are copied out here, before the writer's memory is cleared.
    if (WebPPictureImportRGBA(&picture, rgba.constBits(), int(rgba.bytesPerLine())) && WebPEncode(&config, &picture))
        bytes = QByteArray(reinterpret_cast<const char*>(out.mem), qsizetype(out.size));
    WebPPictureFree(&picture);
    WebPMemoryWriterClear(&out);
    return bytes;
}

}  // namespace testimages
