#pragma once
// What the picture readers of our own (TGA, PCX, ILBM, PNG, GIF, WebP, ...) are built on, without any image code:
// the file's bytes read through a buffer (or bytes held in memory, for the fuzzers), the rows
// a reader hands on one at a time, the scaling of those rows into the fitted picture as they
// come (so that a decode holds its output and one row, whatever the picture's size; the pixels
// of an interlaced picture into sums of the output, whatever order they come in), and how
// a read ends. Plain code; safe on any thread, one reader per thread.
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Morvenic {

// Figures stored in a file's bytes, least or most significant byte first.
inline uint32_t Le16(const unsigned char* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
inline uint32_t Le32(const unsigned char* p) { return Le16(p) | Le16(p + 2) << 16; }
inline uint32_t Be16(const unsigned char* p) { return uint32_t(p[0]) << 8 | p[1]; }
inline uint32_t Be32(const unsigned char* p) { return Be16(p) << 16 | Be16(p + 2); }

// The bytes of a picture: positioned reads of an open file through a read-ahead buffer, or
// bytes in memory. A read fails once `cancelled` turns true.
class TPictureBytes {
public:
    TPictureBytes(int fd, int64_t size, const std::atomic<bool>* cancelled);
    explicit TPictureBytes(std::string_view bytes);

    int64_t Size() const { return size_; }
    int64_t Tell() const { return pos_; }
    void Seek(int64_t at) { pos_ = at; }
    // Reads `n` bytes at the current place and moves past them; false when the file ends
    // first (AtEnd), cannot be read (ReadError) or the read was cancelled.
    bool Get(void* out, size_t n);
    // One byte, or -1 where Get would fail.
    int Byte() {
        if (pos_ >= bufAt_ && pos_ < bufAt_ + bufLen_) return static_cast<unsigned char>(buf_[size_t(pos_++ - bufAt_)]);
        unsigned char b;
        return Get(&b, 1) ? b : -1;
    }
    // A positioned read that leaves the current place as it is.
    bool ReadAt(int64_t at, void* out, size_t n);

    bool AtEnd() const { return atEnd_; }
    int ReadError() const { return readError_; }
    bool Cancelled() const { return cancelled_ && cancelled_->load(std::memory_order_relaxed); }

private:
    bool Fill(int64_t at);

    int fd_ = -1;
    std::string_view memory_;
    int64_t size_ = 0;
    const std::atomic<bool>* cancelled_ = nullptr;
    std::vector<char> buf_;
    int64_t bufAt_ = 0;
    int64_t bufLen_ = 0;
    int64_t pos_ = 0;
    bool atEnd_ = false;
    int readError_ = 0;
};

// Where a reader's rows go. A read begins once, in one of three ways, and hands on its pixels
// in the way it began.
class TRowSink {
public:
    virtual ~TRowSink() = default;
    // The picture's size and whether it has transparency, told once before any row; false
    // stops the read (the sink cannot take it).
    virtual bool Begin(int width, int height, bool alpha) = 0;
    // Row `y` (0 at the top) of `width` pixels, each 0xAARRGGBB, not premultiplied. Rows come
    // once each, top down or bottom up.
    virtual void Row(int y, const uint32_t* argb) = 0;

    // Begin for an interlaced picture, whose pixels come in passes over the whole picture:
    // each pixel once, in any order, through Pixels.
    virtual bool BeginPasses(int width, int height, bool alpha) = 0;
    // `n` pixels of row `y`, at columns x0, x0 + step, x0 + 2 step, ...
    virtual void Pixels(int y, int x0, int step, int n, const uint32_t* argb) = 0;

    // Begin for a reader whose library fits the picture itself while decoding: the sink sets
    // `fitW` x `fitH`, the size it keeps of a width x height picture, and the rows that follow
    // (through Row) are of that size.
    virtual bool BeginFitted(int width, int height, bool alpha, int& fitW, int& fitH) = 0;
};

// How a read ended.
enum class TRowsEnd {
    Whole,       // every row was handed on
    Damaged,     // the bytes break the format's rules (Why says which)
    CutShort,    // the file ends before the picture does
    NotShown,    // a sound file in a variant of the format that is not shown (Why says which)
    Cancelled,
    ReadFailed,  // the file could not be read (Why: the system's words for it)
    Refused,     // the sink did not take the picture
};
struct TRowsResult {
    TRowsEnd End = TRowsEnd::Whole;
    std::string Why;
};
// The end of a read whose bytes ran out: cut short, cancelled or failed.
TRowsResult BytesEnded(const TPictureBytes& in);

// `n` pixels of bytes R, G, B, A (a library's row) as 0xAARRGGBB words.
void RgbaToArgb(const unsigned char* rgba, uint32_t* argb, int64_t n);

// Scales rows into a picture of outW x outH as they come: each source pixel counts towards the
// output pixel that holds it, and each output pixel is the average of those (premultiplied by
// alpha). Holds one output row of sums. Rows must come in one direction (top down or bottom up).
class TRowScaler {
public:
    // `out`: outH rows of `stride` pixels, written as premultiplied 0xAARRGGBB. `opaque`: every
    // pixel's alpha is 255 (its colours are then summed without weighing them).
    TRowScaler(int srcW, int srcH, int outW, int outH, uint32_t* out, int64_t stride, bool opaque = false);
    void Row(int y, const uint32_t* argb);
    // Writes the output row still being summed. Called once after the last row.
    void Finish();

private:
    void Flush();

    int srcH_, outW_, outH_;
    uint32_t* out_;
    int64_t stride_;
    bool opaque_;
    std::vector<int> first_;         // the first source column of each output column, then srcW
    std::vector<uint64_t> sums_;     // a, r, g, b per output column of the current output row
    std::vector<uint64_t> counts_;   // source pixels summed per output column
    std::vector<uint64_t> perColumn_;  // source columns of each output column
    int current_ = -1;               // the output row being summed
};

// Scales pixels that come in any order (the passes of an interlaced picture) into a picture of
// outW x outH, each output pixel the same average of its source pixels as TRowScaler makes:
// holds the sums of every output pixel (CellScalerBytes; none at the picture's own size, where
// each pixel is written as it comes), never a row of the source.
class TCellScaler {
public:
    TCellScaler(int srcW, int srcH, int outW, int outH, uint32_t* out, int64_t stride, bool opaque = false);
    void Pixels(int y, int x0, int step, int n, const uint32_t* argb);
    // Writes every output pixel. Called once after the last pixel.
    void Finish();

private:
    template <class Sum>
    void Add(std::vector<Sum>& sums, int y, int x0, int step, int n, const uint32_t* argb);
    template <class Sum>
    void Write(const std::vector<Sum>& sums);

    int srcW_, srcH_, outW_, outH_;
    uint32_t* out_;
    int64_t stride_;
    bool opaque_;
    int channels_;
    std::vector<int> column_;          // the output column of each source column
    std::vector<uint64_t> perColumn_;  // source columns of each output column
    std::vector<uint64_t> perRow_;     // source rows of each output row
    // The sums of each output pixel (a, r, g, b, or r, g, b when opaque): 32 bits where no
    // output pixel's sum can pass them, else 64.
    std::vector<uint32_t> narrow_;
    std::vector<uint64_t> wide_;
};

// Bytes a TCellScaler holds (beside its output) for a picture of srcW x srcH fitted in outW x
// outH, transparent or not; INT64_MAX when no product could hold it.
int64_t CellScalerBytes(int64_t srcW, int64_t srcH, int64_t outW, int64_t outH, bool opaque = false);

}  // namespace Morvenic
