// libFuzzer target for the picture readers of our own (TGA, PCX, ILBM/PBM, Netpbm, TIFF in
// bands, BMP, GIF, PNG through libpng, WebP through libwebp), over the bytes in memory; the
// first byte picks the reader. The rows go to a sink that checks the readers' promises: one
// Begin, before any row, with sides of at least one pixel; each row within the picture and at
// most once, in one direction (for an interlaced picture: each pixel within it and at most
// once; for a fitted one: rows of the size the sink set); every row or pixel handed on when a
// read ends whole; and a scaler into a small picture takes them all (the sanitizers watch its
// sums). A picture of more than 16 megapixels or a million rows is refused by the sink, as the
// budget would refuse the larger ones (and a run would take seconds).
#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "finder/core/BmpReader.h"
#include "finder/core/GifReader.h"
#include "finder/core/PcxReader.h"
#include "finder/core/ImageHeader.h"
#include "finder/core/PictureRows.h"
#include "finder/core/PngReader.h"
#include "finder/core/PnmReader.h"
#include "finder/core/TgaReader.h"
#include "finder/core/TiffReader.h"
#include "finder/core/WebpReader.h"
#include "fuzz/FuzzSupport.h"

using namespace Morvenic;
using fuzzsupport::Require;

namespace {

class CheckingSink : public TRowSink {
public:
    bool Begin(int width, int height, bool) override {
        if (!Start(width, height)) return false;
        seen_.assign(size_t(height), false);
        scaler_.emplace(width, height, ow_, oh_, out_.data(), ow_);
        return true;
    }
    bool BeginPasses(int width, int height, bool) override {
        if (!Start(width, height)) return false;
        passes_ = true;
        seenPixels_.assign(size_t(width) * size_t(height), 0);
        cells_.emplace(width, height, ow_, oh_, out_.data(), ow_);
        return true;
    }
    void Pixels(int y, int x0, int step, int n, const uint32_t* argb) override {
        Require(begun_ && cells_.has_value(), "pixels come after BeginPasses");
        if (y < 0 || y >= h_ || x0 < 0 || step < 1 || n < 1 || int64_t(x0) + int64_t(n - 1) * step >= w_)
            Require(false, "pixels lie within the picture", std::to_string(x0) + "+" + std::to_string(step) + "x" + std::to_string(n));
        uint8_t* seen = seenPixels_.data() + size_t(y) * size_t(w_) + size_t(x0);
        uint8_t twice = 0;
        for (int i = 0; i < n; ++i) {
            twice |= seen[size_t(i) * size_t(step)];
            seen[size_t(i) * size_t(step)] = 1;
        }
        if (twice) Require(false, "a pixel comes once", std::to_string(x0) + "+" + std::to_string(step) + "," + std::to_string(y));
        pixels_ += n;
        volatile uint32_t touch = argb[0] ^ argb[n - 1];
        (void)touch;
        cells_->Pixels(y, x0, step, n, argb);
    }
    bool BeginFitted(int width, int height, bool, int& fitW, int& fitH) override {
        if (!Start(width, height)) return false;
        // Rows of the small picture itself follow.
        fitW = w_ = ow_;
        fitH = h_ = oh_;
        seen_.assign(size_t(h_), false);
        scaler_.emplace(w_, h_, ow_, oh_, out_.data(), ow_);
        return true;
    }
    void Row(int y, const uint32_t* argb) override {
        Require(begun_ && scaler_.has_value(), "rows come after Begin");
        // The details are made only for a broken property: this runs once a row.
        if (y < 0 || y >= h_) Require(false, "a row lies within the picture", std::to_string(y));
        if (seen_[size_t(y)]) Require(false, "a row comes once", std::to_string(y));
        if (last_ >= 0) {
            const int direction = y > last_ ? 1 : -1;
            Require(direction_ == 0 || direction_ == direction, "rows come in one direction");
            direction_ = direction;
        }
        seen_[size_t(y)] = true;
        last_ = y;
        ++rows_;
        volatile uint32_t touch = argb[0] ^ argb[w_ - 1];  // the row is w pixels long
        (void)touch;
        scaler_->Row(y, argb);
    }
    void End(const TRowsResult& r) {
        if (r.End == TRowsEnd::Whole && passes_) Require(pixels_ == int64_t(w_) * h_, "a whole read hands on every pixel");
        if (r.End == TRowsEnd::Whole && !passes_) Require(rows_ == h_, "a whole read hands on every row");
        if (scaler_) scaler_->Finish();
        if (cells_) cells_->Finish();
    }

private:
    bool Start(int width, int height) {
        Require(!begun_, "a read begins once");
        Require(width > 0 && height > 0, "a picture has at least one pixel each way");
        begun_ = true;
        if (int64_t(width) * height > 16 * 1000 * 1000 || height > 1000 * 1000) return false;
        w_ = width;
        h_ = height;
        ow_ = std::min(width, 16), oh_ = std::min(height, 16);
        out_.assign(size_t(ow_) * oh_, 0);
        return true;
    }

    bool begun_ = false, passes_ = false;
    int w_ = 0, h_ = 0, ow_ = 0, oh_ = 0, rows_ = 0, last_ = -1, direction_ = 0;
    int64_t pixels_ = 0;
    std::vector<uint32_t> out_;
    std::vector<bool> seen_;         // rows
    std::vector<uint8_t> seenPixels_;  // pixels, of an interlaced picture
    std::optional<TRowScaler> scaler_;
    std::optional<TCellScaler> cells_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    TPictureBytes in(bytes);
    CheckingSink sink;
    TRowsResult r;
    switch (data[0] % 9) {
        case 0: r = ReadTgaRows(in, sink); break;
        case 1: r = ReadPcxRows(in, sink); break;
        case 2: r = ReadIlbmRows(in, sink); break;
        case 3: r = ReadPnmRows(in, sink); break;
        case 4: r = ReadTiffRows(in, sink); break;
        case 5: r = ReadBmpRows(in, sink); break;
        case 6: r = ReadGifRows(in, sink); break;
        case 7: {
            // The pixel chunks, as the decode hands them over; none when there are too many runs.
            const std::vector<TFileSpan> spans = PngPixelSpans(bytes);
            if (spans.empty()) return 0;
            r = ReadPngRows(in, spans, sink);
            break;
        }
        default: r = ReadWebpRows(in, sink); break;
    }
    Require(r.End != TRowsEnd::Cancelled && r.End != TRowsEnd::ReadFailed, "bytes in memory neither cancel nor fail");
    Require((r.End != TRowsEnd::Damaged && r.End != TRowsEnd::NotShown) || !r.Why.empty(), "a failure says why");
    sink.End(r);
    return 0;
}
