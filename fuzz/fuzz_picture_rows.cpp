// libFuzzer target for the picture readers of our own (TGA, PCX, ILBM/PBM, Netpbm, TIFF in
// bands, BMP, GIF), over the bytes in memory; the first byte picks the reader. The rows go to a sink
// that checks the readers' promises: Begin once, before any row, with sides of at least one
// pixel; each row within the picture and at most once, in one direction; every row handed on
// when a read ends whole; and a scaler into a small picture takes them all (the sanitizers
// watch its sums). A picture of more than 16 megapixels or a million rows is refused by the
// sink, as the budget would refuse the larger ones (and a run would take seconds).
#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "finder/core/BmpReader.h"
#include "finder/core/GifReader.h"
#include "finder/core/PcxReader.h"
#include "finder/core/PictureRows.h"
#include "finder/core/PnmReader.h"
#include "finder/core/TgaReader.h"
#include "finder/core/TiffReader.h"
#include "fuzz/FuzzSupport.h"

using namespace Morvenic;
using fuzzsupport::Require;

namespace {

class CheckingSink : public TRowSink {
public:
    bool Begin(int width, int height, bool) override {
        Require(!begun_, "Begin comes once");
        Require(width > 0 && height > 0, "a picture has at least one pixel each way");
        begun_ = true;
        if (int64_t(width) * height > 16 * 1000 * 1000 || height > 1000 * 1000) return false;
        w_ = width;
        h_ = height;
        const int ow = std::min(width, 16), oh = std::min(height, 16);
        out_.assign(size_t(ow) * oh, 0);
        seen_.assign(size_t(height), false);
        scaler_.emplace(width, height, ow, oh, out_.data(), ow);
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
        if (r.End == TRowsEnd::Whole) Require(rows_ == h_, "a whole read hands on every row");
        if (scaler_) scaler_->Finish();
    }

private:
    bool begun_ = false;
    int w_ = 0, h_ = 0, rows_ = 0, last_ = -1, direction_ = 0;
    std::vector<uint32_t> out_;
    std::vector<bool> seen_;
    std::optional<TRowScaler> scaler_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    TPictureBytes in(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
    CheckingSink sink;
    TRowsResult r;
    switch (data[0] % 7) {
        case 0: r = ReadTgaRows(in, sink); break;
        case 1: r = ReadPcxRows(in, sink); break;
        case 2: r = ReadIlbmRows(in, sink); break;
        case 3: r = ReadPnmRows(in, sink); break;
        case 4: r = ReadTiffRows(in, sink); break;
        case 5: r = ReadBmpRows(in, sink); break;
        default: r = ReadGifRows(in, sink); break;
    }
    Require(r.End != TRowsEnd::Cancelled && r.End != TRowsEnd::ReadFailed, "bytes in memory neither cancel nor fail");
    Require((r.End != TRowsEnd::Damaged && r.End != TRowsEnd::NotShown) || !r.Why.empty(), "a failure says why");
    sink.End(r);
    return 0;
}
