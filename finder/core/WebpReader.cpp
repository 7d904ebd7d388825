// The WebP reader: the features from the first bytes, then libwebp's incremental decoder
// scaling into a fitted buffer, whose rows are handed on at the end.
#include "finder/core/WebpReader.h"

#include <webp/decode.h>

#include <algorithm>
#include <string>
#include <vector>

namespace Morvenic {

namespace {

constexpr size_t ChunkBytes = 64 * 1024;

struct Decoder {
    WebPIDecoder* idec = nullptr;
    ~Decoder() {
        if (idec) WebPIDelete(idec);
    }
};

}  // namespace

TRowsResult ReadWebpRows(TPictureBytes& in, TRowSink& sink) {
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config)) return {TRowsEnd::Refused, ""};
    // The headers, up to the first bytes of the picture's own data (a profile or EXIF before
    // it makes them longer).
    std::vector<uint8_t> head;
    int64_t at = 0;
    for (;;) {
        const size_t n = static_cast<size_t>(std::min<int64_t>(int64_t(ChunkBytes), in.Size() - at));
        if (n == 0) return BytesEnded(in);
        head.resize(head.size() + n);
        if (!in.ReadAt(at, head.data() + head.size() - n, n)) return BytesEnded(in);
        at += int64_t(n);
        const VP8StatusCode got = WebPGetFeatures(head.data(), head.size(), &config.input);
        if (got == VP8_STATUS_OK) break;
        if (got != VP8_STATUS_NOT_ENOUGH_DATA) return {TRowsEnd::Damaged, "no WebP header libwebp can read"};
        // A profile of more than a megabyte before the picture: sound, perhaps, but not read.
        if (head.size() >= 16 * ChunkBytes) return {TRowsEnd::NotShown, "WebP with more than a megabyte before its picture"};
    }
    const WebPBitstreamFeatures& f = config.input;
    if (f.has_animation) return {TRowsEnd::NotShown, "WebP animation"};
    if (f.width < 1 || f.height < 1) return {TRowsEnd::Damaged, "a size of zero"};
    const bool alpha = f.has_alpha;
    int fitW = 0, fitH = 0;
    if (!sink.BeginFitted(f.width, f.height, alpha, fitW, fitH)) return {TRowsEnd::Refused, ""};
    if (fitW < 1 || fitH < 1 || fitW > f.width || fitH > f.height) return {TRowsEnd::Refused, ""};
    std::vector<uint8_t> rgba(size_t(fitW) * size_t(fitH) * 4);
    config.output.colorspace = MODE_RGBA;
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = rgba.data();
    config.output.u.RGBA.stride = fitW * 4;
    config.output.u.RGBA.size = rgba.size();
    if (fitW != f.width || fitH != f.height) {
        config.options.use_scaling = 1;
        config.options.scaled_width = fitW;
        config.options.scaled_height = fitH;
    }
    Decoder d;
    d.idec = WebPIDecode(nullptr, 0, &config);
    if (!d.idec) return {TRowsEnd::Refused, ""};
    VP8StatusCode status = WebPIAppend(d.idec, head.data(), head.size());
    head = {};
    std::vector<uint8_t> chunk(ChunkBytes);
    while (status == VP8_STATUS_SUSPENDED) {
        const size_t n = static_cast<size_t>(std::min<int64_t>(int64_t(ChunkBytes), in.Size() - at));
        if (n == 0 || !in.ReadAt(at, chunk.data(), n)) return BytesEnded(in);
        at += int64_t(n);
        status = WebPIAppend(d.idec, chunk.data(), n);
    }
    if (status == VP8_STATUS_UNSUPPORTED_FEATURE) return {TRowsEnd::NotShown, "WebP of a kind libwebp does not read"};
    if (status == VP8_STATUS_OUT_OF_MEMORY) return {TRowsEnd::Refused, ""};
    if (status != VP8_STATUS_OK) return {TRowsEnd::Damaged, "its WebP bitstream is broken"};
    std::vector<uint32_t> row(static_cast<size_t>(fitW));
    for (int y = 0; y < fitH; ++y) {
        RgbaToArgb(rgba.data() + size_t(y) * size_t(fitW) * 4, row.data(), fitW);
        sink.Row(y, row.data());
    }
    return {TRowsEnd::Whole, ""};
}

}  // namespace Morvenic
