// The bounded decode: the format from the file's bytes, its memory from its header, the
// process's share of memory for decoding, and the one plugin named for the format.
#include "finder/ui/ImageDecode.h"

#include <malloc.h>
#include <unistd.h>

#include <QIODevice>
#include <QImageReader>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "finder/core/ImageHeader.h"
#include "finder/core/PictureRows.h"
#include "finder/core/BmpReader.h"
#include "finder/core/GifReader.h"
#include "finder/core/PcxReader.h"
#include "finder/core/PngReader.h"
#include "finder/core/PnmReader.h"
#include "finder/core/TgaReader.h"
#include "finder/core/TiffReader.h"
#include "finder/core/WebpReader.h"
#include "finder/ui/LibraryDecode.h"
#include "finder/ui/TestHooks.h"
#include "platform/core/Assert.h"
#include "platform/core/Error.h"

namespace Morvenic {

namespace {

// The open file as the image reader sees it: positioned reads through a read-ahead buffer
// (decoders ask for a few bytes at a time), a read that fails once the decode is stale (so
// the decoder gives up at once), and a count of reads asked for at or after the last byte,
// which is how a file that ends before its image does shows itself.
class PreviewDevice : public QIODevice {
public:
    PreviewDevice(int fd, int64_t size, const std::atomic<bool>* cancelled)
        : fd_(fd), size_(size), cancelled_(cancelled), buffer_(BufferBytes) {
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }

    bool isSequential() const override { return false; }
    qint64 size() const override { return size_; }
    bool seek(qint64 pos) override {
        if (pos < 0) return false;
        QIODevice::seek(pos);
        pos_ = pos;
        return true;
    }

    // From now on a read at the end counts (probing the format may read past a short file).
    void CountEndReads() { counting_ = true; }
    int EndReads() const { return endReads_; }
    int ReadError() const { return readError_; }
    bool Cancelled() const { return cancelled_ && cancelled_->load(std::memory_order_relaxed); }

protected:
    qint64 readData(char* data, qint64 maxSize) override {
        if (Cancelled()) return -1;
        if (maxSize <= 0) return 0;
        qint64 done = 0;
        while (done < maxSize) {
            const qint64 at = pos_ + done;
            if (at >= bufferAt_ && at < bufferAt_ + bufferLen_) {
                const qint64 n = std::min(maxSize - done, bufferAt_ + bufferLen_ - at);
                std::memcpy(data + done, buffer_.data() + (at - bufferAt_), static_cast<size_t>(n));
                done += n;
                continue;
            }
            const ssize_t got = Fill(at);
            if (got < 0) {
                if (done > 0) break;
                return -1;
            }
            if (got == 0) {
                if (done == 0 && counting_) ++endReads_;
                break;
            }
        }
        pos_ += done;
        return done;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    static constexpr size_t BufferBytes = 64 * 1024;

    // Fills the buffer from the file's offset `at`; the bytes read, 0 at the end.
    ssize_t Fill(qint64 at) {
        for (;;) {
            const ssize_t got = ::pread(fd_, buffer_.data(), buffer_.size(), at);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) {
                readError_ = errno;
                return -1;
            }
            bufferAt_ = at;
            bufferLen_ = got;
            return got;
        }
    }

    int fd_;
    int64_t size_;
    const std::atomic<bool>* cancelled_;
    std::vector<char> buffer_;
    qint64 bufferAt_ = 0;
    qint64 bufferLen_ = 0;
    qint64 pos_ = 0;
    bool counting_ = false;
    int endReads_ = 0;
    int readError_ = 0;
};

QString Sentence(const std::string& reason) { return QString::fromStdString(NoPreview(reason)); }

// `keptBytes`: the comments and metadata the reader would keep with it, named where they
// are what makes a picture of ordinary size too large.
std::string TooLarge(int64_t w, int64_t h, bool progressive, int64_t keptBytes) {
    std::string s = "the picture is too large to preview (" + std::to_string(w) + " x " + std::to_string(h) + " pixels";
    if (progressive) s += ", stored progressively";
    if (keptBytes >= (int64_t(1) << 20))
        s += ", with " + std::to_string((keptBytes + (int64_t(1) << 19)) >> 20) + " MB of comments and metadata";
    return s + ")";
}

const char* const CutShort = "the file is damaged: it ends before the image does";
const char* const Damaged = "the image data is damaged";

// The process's memory for decoding. Guarded by `mu`; `inUse` never passes
// ImageDecodeProcessBytes.
struct DecodeBudget {
    std::mutex mu;
    std::condition_variable freed;
    int64_t inUse = 0;
};

// Never destroyed: a decoding thread let go of (a file that does not answer) may still give
// its share back while the process exits.
DecodeBudget& Budget() {
    static DecodeBudget* const budget = new DecodeBudget;
    return *budget;
}

// A decode's share, held while it runs. Waits for room, looking at the cancel flag now and
// then; `Held()` is false when the decode was cancelled meanwhile.
class BudgetShare {
public:
    BudgetShare(int64_t bytes, const std::atomic<bool>* cancelled) : bytes_(bytes) {
        DecodeBudget& b = Budget();
        std::unique_lock<std::mutex> lock(b.mu);
        while (b.inUse + bytes_ > ImageDecodeProcessBytes) {
            if (cancelled && cancelled->load(std::memory_order_relaxed)) return;
            b.freed.wait_for(lock, std::chrono::milliseconds(20));
        }
        b.inUse += bytes_;
        MORVENIC_ASSERT(b.inUse <= ImageDecodeProcessBytes);
        held_ = true;
    }
    ~BudgetShare() {
        if (!held_) return;
        DecodeBudget& b = Budget();
        {
            std::lock_guard<std::mutex> lock(b.mu);
            b.inUse -= bytes_;
            MORVENIC_ASSERT(b.inUse >= 0);
        }
        b.freed.notify_all();
    }
    BudgetShare(const BudgetShare&) = delete;
    BudgetShare& operator=(const BudgetShare&) = delete;
    bool Held() const { return held_; }

private:
    int64_t bytes_;
    bool held_ = false;
};

// Set by a benchmark before the first decode, read once by it.
std::atomic<testhooks::TDecodeMemory> decodeMemory{testhooks::TDecodeMemory::MappedTrimmed};

// A decode's share at or above which the heaps are trimmed after it.
constexpr int64_t TrimAfterBytes = 32 << 20;

// Set once for the process before any decode: the image reader's own bound on one buffer,
// and buffers of 256 kB and more (pictures, coefficient arrays, strips, rows of sums) mapped
// for themselves and unmapped when freed. glibc's default threshold grows to 32 MB as large
// blocks are freed, and each decoding thread's heap then keeps what it freed: 1.1 GB resident
// after a run the budget held to 256 MB (bench/run-decode-resident.sh measures the forms).
void BoundImageReader() {
    static std::once_flag once;
    std::call_once(once, [] {
        QImageReader::setAllocationLimit(PreviewAllocationLimitMb);
        if (decodeMemory.load() != testhooks::TDecodeMemory::Heap) mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    });
}

// After a large decode, what the heaps hold free beyond their top goes back as well (small
// blocks of the libraries' state interleave with the large ones).
void TrimAfter(int64_t bytes) {
    if (bytes >= TrimAfterBytes && decodeMemory.load() == testhooks::TDecodeMemory::MappedTrimmed) malloc_trim(0);
}

// The rows of one of our own readers, scaled into the fitted picture as they come (or the
// pixels of an interlaced one, summed into it; or the rows libwebp fitted, as they stand).
class FittedRows : public TRowSink {
public:
    explicit FittedRows(TPixelSize box) : box_(box) {}
    bool Begin(int width, int height, bool alpha) override {
        if (!Make(width, height, alpha)) return false;
        scaler_ = std::make_unique<TRowScaler>(width, height, image_.width(), image_.height(), Bits(), Stride(), !alpha);
        return true;
    }
    void Row(int y, const uint32_t* argb) override { scaler_->Row(y, argb); }
    bool BeginPasses(int width, int height, bool alpha) override {
        if (!Make(width, height, alpha)) return false;
        cells_ = std::make_unique<TCellScaler>(width, height, image_.width(), image_.height(), Bits(), Stride(), !alpha);
        return true;
    }
    void Pixels(int y, int x0, int step, int n, const uint32_t* argb) override { cells_->Pixels(y, x0, step, n, argb); }
    bool BeginFitted(int width, int height, bool alpha, int& fitW, int& fitH) override {
        if (!Make(width, height, alpha)) return false;
        fitW = image_.width();
        fitH = image_.height();
        scaler_ = std::make_unique<TRowScaler>(fitW, fitH, fitW, fitH, Bits(), Stride(), !alpha);
        return true;
    }
    QImage Take() {
        if (scaler_) scaler_->Finish();
        if (cells_) cells_->Finish();
        return std::move(image_);
    }
    TPixelSize Pixels() const { return pixels_; }

private:
    bool Make(int width, int height, bool alpha) {
        pixels_ = {width, height};
        const TPixelSize fit = FitInBox(pixels_, box_);
        image_ = QImage(fit.W, fit.H, alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
        if (image_.isNull()) return false;
        image_.fill(alpha ? 0u : 0xff000000u);
        return true;
    }
    uint32_t* Bits() { return reinterpret_cast<uint32_t*>(image_.bits()); }
    int64_t Stride() const { return image_.bytesPerLine() / 4; }

    TPixelSize box_;
    TPixelSize pixels_;
    QImage image_;
    std::unique_ptr<TRowScaler> scaler_;
    std::unique_ptr<TCellScaler> cells_;
};

// The formats read by our own readers rather than by an image plugin.
bool OwnReader(const TImageHeader& h) {
    const TImageKind kind = h.Kind;
    return kind == TImageKind::Tga || kind == TImageKind::Tiff || kind == TImageKind::Pbm || kind == TImageKind::Pgm ||
           kind == TImageKind::Ppm || kind == TImageKind::Pcx || kind == TImageKind::Ilbm || kind == TImageKind::Bmp ||
           kind == TImageKind::Gif || kind == TImageKind::Png ||
           (kind == TImageKind::WebP && h.ScalesByRows);  // an animated WebP goes to the plugin
}

// `spans`: a PNG's pixel chunks.
TRowsResult ReadOwnRows(TImageKind kind, TPictureBytes& in, const std::vector<TFileSpan>& spans, TRowSink& sink) {
    switch (kind) {
        case TImageKind::Tga: return ReadTgaRows(in, sink);
        case TImageKind::Tiff: return ReadTiffRows(in, sink);
        case TImageKind::Pbm:
        case TImageKind::Pgm:
        case TImageKind::Ppm: return ReadPnmRows(in, sink);
        case TImageKind::Pcx: return ReadPcxRows(in, sink);
        case TImageKind::Ilbm: return ReadIlbmRows(in, sink);
        case TImageKind::Bmp: return ReadBmpRows(in, sink);
        case TImageKind::Gif: return ReadGifRows(in, sink);
        case TImageKind::Png: return ReadPngRows(in, spans, sink);
        case TImageKind::WebP: return ReadWebpRows(in, sink);
        default: return {TRowsEnd::NotShown, "format"};
    }
}

std::string FileNameOf(const std::string& hostPath) {
    const size_t slash = hostPath.find_last_of('/');
    return slash == std::string::npos ? hostPath : hostPath.substr(slash + 1);
}

TImageDecode Ended(const TRowsResult& end, FittedRows& rows, const TImageHeader& head, TImageDecode& r);

// A picture one of our own readers reads, within its share of the budget.
TImageDecode DecodeOwn(const TPreviewFile& file, const TImageHeader& head, TPixelSize box,
                       const std::atomic<bool>* cancelled, TImageDecode& r) {
    const BudgetShare share(DecodeBytes(head, box), cancelled);
    if (!share.Held()) {
        r.Cancelled = true;
        return r;
    }
    // A PNG's decoder is given only the chunks that make its pixels.
    std::vector<TFileSpan> spans;
    if (head.Kind == TImageKind::Png) {
        spans = PngPixelSpans(file.Fd(), file.Size());
        if (spans.empty()) {
            r.Sentence = Sentence(Damaged);
            return r;
        }
    }
    TPictureBytes in(file.Fd(), file.Size(), cancelled);
    FittedRows rows(box);
    return Ended(ReadOwnRows(head.Kind, in, spans, rows), rows, head, r);
}

// A read's end as the decode's result.
TImageDecode Ended(const TRowsResult& end, FittedRows& rows, const TImageHeader& head, TImageDecode& r) {
    switch (end.End) {
        case TRowsEnd::Whole:
            r.Pixels = rows.Pixels();
            r.Picture = rows.Take();
            break;
        case TRowsEnd::Damaged: r.Sentence = Sentence(std::string(Damaged) + " (" + end.Why + ")"); break;
        case TRowsEnd::CutShort: r.Sentence = Sentence(CutShort); break;
        case TRowsEnd::NotShown:
            r.Sentence = Sentence("its content is a " + end.Why + ", which is not shown");
            r.NotShown = true;
            break;
        case TRowsEnd::Cancelled: r.Cancelled = true; break;
        case TRowsEnd::ReadFailed:
            r.Sentence = Sentence("the file cannot be read (" + end.Why + ")");
            r.ReadFailed = true;
            break;
        case TRowsEnd::Refused: r.Sentence = Sentence(TooLarge(head.Width, head.Height, false, 0)); break;
    }
    return r;
}

}  // namespace

namespace testhooks {
void SetDecodeMemory(TDecodeMemory memory) { decodeMemory.store(memory); }
}  // namespace testhooks

int64_t ImageDecodeBytesInUse() {
    DecodeBudget& b = Budget();
    std::lock_guard<std::mutex> lock(b.mu);
    return b.inUse;
}

TImageDecode DecodeImageFile(const TPreviewFile& file, TPixelSize box, const std::atomic<bool>* cancelled,
                             int64_t maxBytes) {
    BoundImageReader();
    maxBytes = std::min(maxBytes, ImageDecodeMaxBytes);
    // The share a decode held, for the trim once everything of it is freed (this goes last).
    struct Trim {
        int64_t held = 0;
        ~Trim() { TrimAfter(held); }
    } trim;
    TImageDecode r;
    auto isCancelled = [&] { return cancelled && cancelled->load(std::memory_order_relaxed); };

    TImageHeader head = ReadImageHeader(file.Fd(), file.Size(), FileNameOf(file.HostPath()));
    if (head.Kind == TImageKind::None) {
        r.Sentence = head.Other.empty()
                         ? Sentence("its content is in no image format that can be shown")
                         : Sentence("its content is in the " + head.Other + " format, which is not shown");
        r.NotShown = !head.Other.empty();
        return r;
    }
    r.Format = QString::fromLatin1(ImageKindName(head.Kind));
    if (head.Damaged || head.CutShort) {
        r.Sentence = Sentence(head.CutShort ? CutShort : Damaged);
        return r;
    }
    auto refuseTooLarge = [&](int64_t w, int64_t h) {
        // A JPEG refused unread may be one that is cut short: that is said first.
        if (head.Kind == TImageKind::Jpeg && !JpegEndsWhole(file.Fd(), file.Size())) {
            r.Sentence = Sentence(CutShort);
        } else {
            r.Sentence = Sentence(TooLarge(w, h, head.WholeCoefficients && head.Kind == TImageKind::Jpeg, head.KeptBytes));
            r.NotShown = true;
        }
    };
    // ImagePixels and DecodeBytes refuse a side above ImageMaxSide before forming a product.
    if (ImagePixels(head) > PreviewMaxPixels || DecodeBytes(head, box) > maxBytes) {
        refuseTooLarge(head.Width, head.Height);
        return r;
    }

    if (head.Kind == TImageKind::Jpeg && head.WholeCoefficients) {
        const int scans = JpegScans(file.Fd(), file.Size(), JpegMaxScans);
        if (scans > JpegMaxScans) {
            r.Sentence = Sentence("too many scans to preview (more than " + std::to_string(JpegMaxScans) + ")");
            r.NotShown = true;
            return r;
        }
    }
    if (OwnReader(head)) {
        trim.held = DecodeBytes(head, box);
        return DecodeOwn(file, head, box, cancelled, r);
    }
    if (std::unique_ptr<TLibraryDecoder> library = LibraryDecoder(head.Kind, file.Fd(), file.Size(), cancelled)) {
        // The library reads the header; the same bounds then hold before any pixel is made.
        FittedRows rows(box);
        const TRowsResult opened = library->Open(head, box);
        if (opened.End != TRowsEnd::Whole) return Ended(opened, rows, head, r);
        if (ImagePixels(head) > PreviewMaxPixels || DecodeBytes(head, box) > maxBytes) {
            refuseTooLarge(head.Width, head.Height);
            return r;
        }
        trim.held = DecodeBytes(head, box);
        const BudgetShare share(trim.held, cancelled);
        if (!share.Held()) {
            r.Cancelled = true;
            return r;
        }
        Ended(library->Decode(rows), rows, head, r);
        // The picture's own size, whatever was decoded for it (a thumbnail, a reduced preview).
        if (!r.Picture.isNull()) r.Pixels = {static_cast<int>(head.Width), static_cast<int>(head.Height)};
        return r;
    }

    PreviewDevice dev(file.Fd(), file.Size(), cancelled);
    auto readFailure = [&]() -> bool {
        if (!dev.ReadError()) return false;
        r.Sentence = Sentence("the file cannot be read (" + platform::ErrnoText(dev.ReadError()) + ")");
        r.ReadFailed = true;
        return true;
    };
    // Only the plugin of the format the bytes are in: nothing is tried by guessing.
    QImageReader reader(&dev, ImageReaderFormat(head.Kind));
    reader.setAutoDetectImageFormat(false);
    reader.setDecideFormatFromContent(false);
    if (!reader.canRead()) {
        r.Cancelled = isCancelled();
        if (r.Cancelled || readFailure()) return r;
        r.Sentence = Sentence(Damaged);
        return r;
    }
    reader.setAutoTransform(true);

    // The reader's idea of the size counts where it is the larger.
    const QSize stored = reader.size();
    if (stored.isValid() && int64_t(stored.width()) * stored.height() > ImagePixels(head)) {
        head.Width = stored.width();
        head.Height = stored.height();
    }
    const bool turned = reader.transformation() & QImageIOHandler::TransformationRotate90;
    const int64_t shownW = turned ? head.Height : head.Width, shownH = turned ? head.Width : head.Height;
    const int64_t bytes = DecodeBytes(head, box);
    if (ImagePixels(head) > PreviewMaxPixels || bytes > maxBytes) {
        refuseTooLarge(shownW, shownH);
        return r;
    }
    r.Pixels = {static_cast<int>(shownW), static_cast<int>(shownH)};
    const TPixelSize fit = FitInBox(r.Pixels, box);
    // A PNG the reader cannot scale while reading (ImageHeader.h says which) is scaled after.
    if (!(fit == r.Pixels)) reader.setScaledSize(turned ? QSize(fit.H, fit.W) : QSize(fit.W, fit.H));

    trim.held = bytes;
    const BudgetShare share(bytes, cancelled);
    if (!share.Held()) {
        r.Cancelled = true;
        return r;
    }
    dev.CountEndReads();
    QImage image = reader.read();
    r.Cancelled = dev.Cancelled();
    if (r.Cancelled || readFailure()) return r;
    if (dev.EndReads() > 0) {
        // The decoder asked for more than the file holds: what it made is partly invented.
        r.Sentence = Sentence(CutShort);
        return r;
    }
    if (image.isNull()) {
        r.Sentence = Sentence(Damaged);
        return r;
    }
    // Kept in a form that paints without a conversion each time, and scaled in it: QImage
    // scales a 1-bit picture without its colour table (black and white) and unsmoothed.
    const QImage::Format painted = image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
    if (image.width() > fit.W || image.height() > fit.H) {
        const TPixelSize to = FitInBox({image.width(), image.height()}, fit);
        image = image.convertToFormat(painted).scaled(to.W, to.H, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    image = image.convertToFormat(painted);
    // Only the pixels are kept: the texts the reader took from the file (a comment may run to
    // megabytes) would stay with the picture in every cache it goes into.
    if (!image.textKeys().isEmpty())
        image = QImage(image.constBits(), image.width(), image.height(), image.bytesPerLine(), image.format()).copy();
    r.Picture = image;
    return r;
}

}  // namespace Morvenic
