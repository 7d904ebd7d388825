// The buffered bytes of a picture and the scaling of its rows as they come.
#include "finder/core/PictureRows.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/core/Error.h"

namespace Morvenic {

namespace {
// Serves picture bytes from a file or from memory, and averages decoded pixels into a smaller
// premultiplied picture. A reader pulls bytes through TPictureBytes, whose failures leave flags
// that BytesEnded turns into a result. Decoded pixels go to one of two scalers: TRowScaler keeps
// sums for one output row and writes it when the next begins, so its rows must come in order;
// TCellScaler keeps sums for the whole output, so order is free there but nothing scaled is
// written before Finish. Both place source column x in cell x * out / src and share the averaging
// functions below.
constexpr size_t BufferBytes = 64 * 1024;

// The average of `n` pixels from their sums: r, g, b of opaque pixels, or a and r, g, b
// premultiplied by a (0..255), which are divided by 255 once more. Premultiplied 0xAARRGGBB.
template <class Sum>
uint32_t OpaqueAverage(const Sum* s, uint64_t n) {
    // Adding n / 2 before dividing rounds to nearest. The 64-bit `n` widens the arithmetic, so
    // this addition cannot overflow even when the sums are 32-bit.
    return 0xff000000u | static_cast<uint32_t>((s[0] + n / 2) / n) << 16 | static_cast<uint32_t>((s[1] + n / 2) / n) << 8 |
           static_cast<uint32_t>((s[2] + n / 2) / n);
}
template <class Sum>
uint32_t Average(const Sum* s, uint64_t n) {
    const uint32_t a = static_cast<uint32_t>((s[0] + n / 2) / n);
    // Colour sums carry a factor of alpha, hence the extra 255. An opaque red and a fully
    // transparent pixel give alpha (255 + 1) / 2 = 128 and red (65025 + 255) / 510 = 128, so the
    // transparent one's colour has no influence.
    const uint64_t d = n * 255;
    const uint32_t r = static_cast<uint32_t>((s[1] + d / 2) / d);
    const uint32_t g = static_cast<uint32_t>((s[2] + d / 2) / d);
    const uint32_t b = static_cast<uint32_t>((s[3] + d / 2) / d);
    // Premultiplied pixels require that no colour exceeds its alpha; the clamps guarantee that.
    return a << 24 | std::min(r, a) << 16 | std::min(g, a) << 8 | std::min(b, a);
}

// One pixel premultiplied, as Average makes it of one.
uint32_t PremultipliedPixel(uint32_t p) {
    const uint64_t a = p >> 24;
    const uint64_t s[4] = {a, ((p >> 16) & 0xff) * a, ((p >> 8) & 0xff) * a, (p & 0xff) * a};
    return Average(s, 1);
}

// The output cell of each source column (or row), and how many each cell takes.
void Cells(int src, int out, std::vector<int>* cell, std::vector<uint64_t>& per) {
    per.assign(size_t(out), 0);
    if (cell) cell->resize(size_t(src));
    for (int x = 0; x < src; ++x) {
        // With src 5 and out 2, columns 0 to 2 fall in cell 0 and 3 to 4 in cell 1, so `per`
        // becomes {3, 2}. When out exceeds src, some cells stay at 0. The 64-bit product keeps
        // large widths from overflowing.
        const int c = static_cast<int>(int64_t(x) * out / src);
        if (cell) (*cell)[size_t(x)] = c;
        ++per[size_t(c)];
    }
}

// Whether 32-bit sums hold every output pixel's: a cell takes at most ceil(src / out) source
// pixels each way, each adding at most 255 (opaque) or 255 x 255 (colour weighed by alpha).
bool NarrowSums(int64_t srcW, int64_t srcH, int64_t outW, int64_t outH, bool opaque) {
    const int64_t most = ((srcW + outW - 1) / outW) * ((srcH + outH - 1) / outH);
    // With alpha the limit is 66051 source pixels per cell: a reduction of 257 x 257 (66049) fits
    // 32 bits, while 258 x 258 (66564) needs 64.
    return most <= int64_t(UINT32_MAX) / (opaque ? 255 : 255 * 255);
}
}

// The buffered window starts with length zero, so the first read fills it.
TPictureBytes::TPictureBytes(int fd, int64_t size, const std::atomic<bool>* cancelled)
    : fd_(fd), size_(size), cancelled_(cancelled), buf_(BufferBytes) {}

// The negative fd_ marks the in-memory mode. The window stays empty, which sends Byte through Get
// and ReadAt.
TPictureBytes::TPictureBytes(std::string_view bytes) : memory_(bytes), size_(int64_t(bytes.size())) {}

// Moves the window to start at `at`. On false, either the read was cancelled or atEnd_ or
// readError_ has been set; BytesEnded relies on that distinction.
bool TPictureBytes::Fill(int64_t at) {
    if (Cancelled()) return false;
    if (at >= size_) return atEnd_ = true, false;
    if (fd_ < 0) {  // in memory: the whole is the buffer
        return true;
    }
    const size_t want = static_cast<size_t>(std::min<int64_t>(int64_t(buf_.size()), size_ - at));
    for (;;) {
        // pread leaves the descriptor's own offset alone and may return less than asked; ReadAt
        // loops to gather the rest.
        const ssize_t got = ::pread(fd_, buf_.data(), want, at);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return readError_ = errno, false;
        if (got == 0) return atEnd_ = true, false;  // shorter than it was
        bufAt_ = at;
        bufLen_ = got;
        return true;
    }
}

// The place moves on success alone. After a failure pos_ is unchanged, though part of `out` may
// already be overwritten.
bool TPictureBytes::Get(void* out, size_t n) {
    if (!ReadAt(pos_, out, n)) return false;
    pos_ += static_cast<int64_t>(n);
    return true;
}

bool TPictureBytes::ReadAt(int64_t at, void* out, size_t n) {
    if (n == 0) return true;
    if (at < 0) return atEnd_ = true, false;
    if (fd_ < 0) {
        if (Cancelled()) return false;
        // Comparing `n` with what remains avoids computing at + n, which could overflow.
        if (at > size_ || int64_t(n) > size_ - at) return atEnd_ = true, false;
        std::memcpy(out, memory_.data() + at, n);
        return true;
    }
    auto* p = static_cast<char*>(out);
    while (n > 0) {
        // A miss on either side of the window refills from `at`, so seeking backwards works too,
        // at the cost of another read.
        if (at < bufAt_ || at >= bufAt_ + bufLen_) {
            if (!Fill(at)) return false;
        }
        // Takes what the window still holds. If 4 of 10 wanted bytes are left, those 4 are copied
        // and the next round refills for the other 6.
        const size_t k = static_cast<size_t>(std::min<int64_t>(int64_t(n), bufAt_ + bufLen_ - at));
        std::memcpy(p, buf_.data() + (at - bufAt_), k);
        p += k;
        at += static_cast<int64_t>(k);
        n -= k;
    }
    return true;
}

TRowsResult BytesEnded(const TPictureBytes& in) {
    // Cancellation is asked first because a cancelled read sets no flag of its own and would
    // otherwise pass for a file cut short.
    if (in.Cancelled()) return {TRowsEnd::Cancelled, ""};
    if (in.ReadError()) return {TRowsEnd::ReadFailed, platform::ErrnoText(in.ReadError())};
    return {TRowsEnd::CutShort, ""};
}

void RgbaToArgb(const unsigned char* rgba, uint32_t* argb, int64_t n) {
    for (int64_t x = 0; x < n; ++x, rgba += 4)
        argb[x] = uint32_t(rgba[3]) << 24 | uint32_t(rgba[0]) << 16 | uint32_t(rgba[1]) << 8 | rgba[2];
}

TRowScaler::TRowScaler(int srcW, int srcH, int outW, int outH, uint32_t* out, int64_t stride, bool opaque)
    : srcW_(srcW), srcH_(srcH), outW_(outW), outH_(outH), out_(out), stride_(stride), opaque_(opaque),
      column_(size_t(srcW)), sums_(size_t(outW) * 4), counts_(size_t(outW)), perColumn_(size_t(outW)) {
    for (int x = 0; x < srcW; ++x) {
        column_[size_t(x)] = static_cast<int>(int64_t(x) * outW / srcW);
        ++perColumn_[size_t(column_[size_t(x)])];
    }
}

void TRowScaler::Row(int y, const uint32_t* argb) {
    if (y < 0 || y >= srcH_) return;
    // With 5 source rows and 2 output rows, rows 0 to 2 go to output row 0 and rows 3 and 4 to row
    // 1, so row 3 triggers the flush. Coming back to a flushed row would overwrite it with a
    // partial average.
    const int oy = static_cast<int>(int64_t(y) * outH_ / srcH_);
    if (oy != current_) {
        Flush();
        current_ = oy;
    }
    if (opaque_) {
        // Every alpha 255: the colours are summed as they stand (Flush divides once).
        for (int x = 0; x < srcW_; ++x) {
            const uint32_t p = argb[x];
            uint64_t* s = &sums_[size_t(column_[size_t(x)]) * 4];
            s[1] += (p >> 16) & 0xff;
            s[2] += (p >> 8) & 0xff;
            s[3] += p & 0xff;
        }
        // The whole row has arrived, so the counts grow by the known cell widths instead of pixel
        // by pixel. s[0] stays unused here, which is why Flush passes s + 1.
        for (int c = 0; c < outW_; ++c) counts_[size_t(c)] += perColumn_[size_t(c)];
        return;
    }
    // At equal widths column x is its own cell, so the table lookup is skipped.
    if (outW_ == srcW_) {
        for (int x = 0; x < srcW_; ++x) {
            const uint32_t p = argb[x];
            const uint64_t a = p >> 24;
            uint64_t* s = &sums_[size_t(x) * 4];
            s[0] += a;
            s[1] += ((p >> 16) & 0xff) * a;
            s[2] += ((p >> 8) & 0xff) * a;
            s[3] += (p & 0xff) * a;
            ++counts_[size_t(x)];
        }
        return;
    }
    for (int x = 0; x < srcW_; ++x) {
        const uint32_t p = argb[x];
        const uint64_t a = p >> 24;
        const size_t c = size_t(column_[size_t(x)]);
        uint64_t* s = &sums_[c * 4];
        s[0] += a;
        s[1] += ((p >> 16) & 0xff) * a;
        s[2] += ((p >> 8) & 0xff) * a;
        s[3] += (p & 0xff) * a;
        ++counts_[c];
    }
}

void TRowScaler::Flush() {
    if (current_ < 0) return;
    uint32_t* row = out_ + stride_ * current_;
    for (int x = 0; x < outW_; ++x) {
        const uint64_t n = counts_[size_t(x)];
        uint64_t* s = &sums_[size_t(x) * 4];
        // An output column that no source column falls in is left as `out` had it.
        if (n == 0) continue;
        row[x] = opaque_ ? OpaqueAverage(s + 1, n) : Average(s, n);
        // Sums and counts are cleared for the next output row, which reuses them.
        s[0] = s[1] = s[2] = s[3] = 0;
        counts_[size_t(x)] = 0;
    }
    current_ = -1;
}

void TRowScaler::Finish() { Flush(); }

TCellScaler::TCellScaler(int srcW, int srcH, int outW, int outH, uint32_t* out, int64_t stride, bool opaque)
    : srcW_(srcW), srcH_(srcH), outW_(outW), outH_(outH), out_(out), stride_(stride), opaque_(opaque),
      channels_(opaque ? 3 : 4) {
    // Cell sizes are worked out beforehand, and Write divides by them rather than by pixels
    // received. A source pixel that never came would darken its cell, and one sent twice would
    // count double.
    Cells(srcW, outW, &column_, perColumn_);
    Cells(srcH, outH, nullptr, perRow_);
    const size_t n = size_t(outW) * size_t(outH) * size_t(channels_);
    // Leaving both sum vectors empty is also the mark by which Pixels and Finish recognise the
    // unscaled case.
    if (srcW == outW && srcH == outH) return;  // each pixel is its own output pixel: no sums
    if (NarrowSums(srcW, srcH, outW, outH, opaque))
        narrow_.assign(n, 0);
    else
        wide_.assign(n, 0);
}

template <class Sum>
void TCellScaler::Add(std::vector<Sum>& sums, int y, int x0, int step, int n, const uint32_t* argb) {
    Sum* row = sums.data() + size_t(int64_t(y) * outH_ / srcH_) * size_t(outW_) * size_t(channels_);
    for (int i = 0; i < n; ++i) {
        // With x0 4 and step 8, pixels 0, 1 and 2 land in source columns 4, 12 and 20; a run past
        // the right edge is cut off.
        const int x = x0 + i * step;
        if (x >= srcW_) break;
        const uint32_t p = argb[i];
        Sum* s = row + size_t(column_[size_t(x)]) * size_t(channels_);
        if (opaque_) {
            s[0] += (p >> 16) & 0xff;
            s[1] += (p >> 8) & 0xff;
            s[2] += p & 0xff;
            continue;
        }
        const Sum a = p >> 24;
        s[0] += a;
        s[1] += ((p >> 16) & 0xff) * a;
        s[2] += ((p >> 8) & 0xff) * a;
        s[3] += (p & 0xff) * a;
    }
}

void TCellScaler::Pixels(int y, int x0, int step, int n, const uint32_t* argb) {
    if (y < 0 || y >= srcH_ || x0 < 0 || step < 1) return;
    if (narrow_.empty() && wide_.empty()) {
        uint32_t* row = out_ + stride_ * y;
        for (int i = 0; i < n && x0 + i * step < srcW_; ++i) {
            const uint32_t p = argb[i];
            // An opaque picture gets its alpha forced to 255. Otherwise the pixel takes the same
            // rounding as a scaled one: 0x80ff0000 becomes 0x80800000.
            row[x0 + i * step] = opaque_ ? 0xff000000u | p : PremultipliedPixel(p);
        }
        return;
    }
    if (!narrow_.empty())
        Add(narrow_, y, x0, step, n, argb);
    else
        Add(wide_, y, x0, step, n, argb);
}

template <class Sum>
void TCellScaler::Write(const std::vector<Sum>& sums) {
    for (int oy = 0; oy < outH_; ++oy) {
        uint32_t* row = out_ + stride_ * oy;
        const Sum* s = sums.data() + size_t(oy) * size_t(outW_) * size_t(channels_);
        for (int x = 0; x < outW_; ++x, s += channels_) {
            // A cell 3 columns wide and 2 rows high averages 6 source pixels.
            const uint64_t n = perColumn_[size_t(x)] * perRow_[size_t(oy)];
            if (n == 0) continue;
            row[x] = opaque_ ? OpaqueAverage(s, n) : Average(s, n);
        }
    }
}

void TCellScaler::Finish() {
    // At the picture's own size Pixels has already written the output.
    if (narrow_.empty() && wide_.empty()) return;
    if (!narrow_.empty())
        Write(narrow_);
    else
        Write(wide_);
}

int64_t CellScalerBytes(int64_t srcW, int64_t srcH, int64_t outW, int64_t outH, bool opaque) {
    if (srcW <= 0 || srcH <= 0 || outW <= 0 || outH <= 0) return 0;
    // The tables of columns and rows, and the sums of every output pixel unless each pixel is
    // its own output pixel (written as it comes).
    int64_t bytes = 0, cells = 0;
    if (__builtin_mul_overflow(srcW + outW + outH, int64_t(8), &bytes)) return INT64_MAX;
    if (srcW == outW && srcH == outH) return bytes;
    // Must match the constructor's choice of channels and sum width, or the estimate is wrong. For
    // 1000 x 1000 with alpha into 100 x 100, the tables count 1200 * 8 = 9600 bytes and the sums
    // 10000 * 16 = 160000, together 169600.
    const int64_t each = (opaque ? 3 : 4) * (NarrowSums(srcW, srcH, outW, outH, opaque) ? 4 : 8);
    if (__builtin_mul_overflow(outW, outH, &cells) || __builtin_mul_overflow(cells, each, &cells) ||
        __builtin_add_overflow(bytes, cells, &bytes))
        return INT64_MAX;
    return bytes;
}

}  // namespace Morvenic
