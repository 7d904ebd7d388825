// libFuzzer target for the previews of a raw file built on TIFF, over the bytes in memory; the
// first byte is the side of the box a preview is chosen for. Every preview found lies within
// the file and has a size; the one chosen is one of them; an RGB preview's rows all come, once
// each and in order, when its read ends whole.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "finder/core/RawPreviews.h"
#include "fuzz/FuzzSupport.h"

using namespace Morvenic;
using fuzzsupport::Require;

namespace {

class CountingSink : public TRowSink {
public:
    bool Begin(int width, int height, bool) override {
        Require(width > 0 && height > 0, "a preview has at least one pixel each way");
        if (int64_t(width) * height > 16 * 1000 * 1000) return false;
        w_ = width;
        h_ = height;
        return true;
    }
    void Row(int y, const uint32_t* argb) override {
        if (y != rows_) Require(false, "rows come once each, top down", std::to_string(y));
        volatile uint32_t touch = argb[0] ^ argb[w_ - 1];  // the row is w pixels long
        (void)touch;
        ++rows_;
    }
    // An RGB preview's rows come top down, never in passes or fitted by a library.
    bool BeginPasses(int, int, bool) override { return Require(false, "an RGB preview begins with Begin"), false; }
    void Pixels(int, int, int, int, const uint32_t*) override {}
    bool BeginFitted(int, int, bool, int&, int&) override { return Require(false, "an RGB preview begins with Begin"), false; }
    int Rows() const { return rows_; }
    int Height() const { return h_; }

private:
    int w_ = 0, h_ = 0, rows_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    TPictureBytes in(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
    const std::vector<TRawPreview> previews = RawPreviews(in);
    for (const TRawPreview& p : previews) {
        Require(p.Width > 0 && p.Height > 0, "a preview has a size");
        if (p.Form == TRawPreview::TForm::Jpeg) {
            Require(p.Jpeg.At >= 0 && p.Jpeg.Bytes > 0 && p.Jpeg.At + p.Jpeg.Bytes <= in.Size(), "a JPEG lies within the file");
            continue;
        }
        int64_t rows = 0;
        for (const TFileSpan& s : p.Strips) {
            Require(s.At >= 0 && s.At + s.Bytes <= in.Size(), "a strip lies within the file");
            Require(s.Bytes % (int64_t(p.Width) * 3) == 0, "a strip holds whole rows");
            rows += s.Bytes / (int64_t(p.Width) * 3);
        }
        Require(rows == p.Height, "the strips hold the preview's rows");
    }
    const int side = data[0] + 1;
    const TRawPreview* chosen = PreviewForBox(previews, {side, side});
    Require((chosen != nullptr) == !previews.empty(), "a preview is chosen where there is one");
    if (chosen && chosen->Form == TRawPreview::TForm::Rgb) {
        CountingSink sink;
        const TRowsResult r = ReadRawPreviewRows(in, *chosen, sink);
        if (r.End == TRowsEnd::Whole) Require(sink.Rows() == sink.Height(), "a whole read hands on every row");
    }
    return 0;
}
