// The bounded decode: the format from the file's bytes, its memory from its header, the
// process's share of memory for decoding, and the one plugin named for the format.
#include "finder/ui/ImageDecode.h"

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
#include "platform/core/Assert.h"
#include "platform/core/Error.h"

namespace Morvenic {

namespace {

// The open file as the image reader sees it: positioned reads through a read-ahead buffer
// (decoders ask for a few bytes at a time), a read that fails once the decode is stale (so
// the decoder gives up at once), and a count of reads asked for at or after the last byte,
// which is how a file that ends before its image does shows itself. Given spans, the device
// holds only those runs of the file, one after the other (a PNG without its text chunks).
class PreviewDevice : public QIODevice {
public:
    PreviewDevice(int fd, int64_t size, const std::atomic<bool>* cancelled, std::vector<TFileSpan> spans = {})
        : fd_(fd), size_(size), cancelled_(cancelled), buffer_(BufferBytes), spans_(std::move(spans)) {
        if (!spans_.empty()) {
            size_ = 0;
            for (const TFileSpan& s : spans_) {
                starts_.push_back(size_);
                size_ += s.Bytes;
            }
        }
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

    // Fills the buffer from the device's offset `at`; the bytes read, 0 at the end.
    ssize_t Fill(qint64 at) {
        if (spans_.empty()) return FillFrom(at, at, buffer_.size(), 0);
        // The run that holds `at`, then the ones after it while there is room.
        size_t i = static_cast<size_t>(std::upper_bound(starts_.begin(), starts_.end(), at) - starts_.begin());
        if (i == 0) return 0;
        --i;
        size_t filled = 0;
        for (int64_t into = at - starts_[i]; i < spans_.size() && filled < buffer_.size(); ++i, into = 0) {
            if (into >= spans_[i].Bytes) continue;
            const size_t want = static_cast<size_t>(std::min<int64_t>(spans_[i].Bytes - into, buffer_.size() - filled));
            const ssize_t got = FillFrom(at, spans_[i].At + into, want, filled);
            if (got < 0) return -1;
            filled += static_cast<size_t>(got);
            if (static_cast<size_t>(got) < want) break;  // the file is shorter than it was
        }
        bufferAt_ = at;
        bufferLen_ = static_cast<qint64>(filled);
        return static_cast<ssize_t>(filled);
    }
    // Reads up to `want` bytes of the file at `fileAt` into the buffer at `offset`, the buffer
    // then starting at the device's offset `at`.
    ssize_t FillFrom(qint64 at, int64_t fileAt, size_t want, size_t offset) {
        for (;;) {
            const ssize_t got = ::pread(fd_, buffer_.data() + offset, want, fileAt);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) {
                readError_ = errno;
                return -1;
            }
            bufferAt_ = at;
            bufferLen_ = static_cast<qint64>(offset) + got;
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
    std::vector<TFileSpan> spans_;
    std::vector<int64_t> starts_;  // each span's offset in the device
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

// The image reader's own bound on one buffer, set once for the process before any decode.
void BoundImageReader() {
    static std::once_flag once;
    std::call_once(once, [] { QImageReader::setAllocationLimit(PreviewAllocationLimitMb); });
}

std::string FileNameOf(const std::string& hostPath) {
    const size_t slash = hostPath.find_last_of('/');
    return slash == std::string::npos ? hostPath : hostPath.substr(slash + 1);
}

}  // namespace

int64_t ImageDecodeBytesInUse() {
    DecodeBudget& b = Budget();
    std::lock_guard<std::mutex> lock(b.mu);
    return b.inUse;
}

TImageDecode DecodeImageFile(const TPreviewFile& file, TPixelSize box, const std::atomic<bool>* cancelled,
                             int64_t maxBytes) {
    BoundImageReader();
    maxBytes = std::min(maxBytes, ImageDecodeMaxBytes);
    TImageDecode r;
    auto isCancelled = [&] { return cancelled && cancelled->load(std::memory_order_relaxed); };

    TImageHeader head = ReadImageHeader(file.Fd(), file.Size(), FileNameOf(file.HostPath()));
    if (head.Kind == TImageKind::None) {
        r.Sentence = head.Other.empty()
                         ? Sentence("its content is in no image format that can be shown")
                         : Sentence("its content is in the " + head.Other + " format, which is not shown");
        return r;
    }
    r.Format = QString::fromLatin1(ImageKindName(head.Kind));
    if (head.Damaged) {
        r.Sentence = Sentence(Damaged);
        return r;
    }
    auto refuseTooLarge = [&](int64_t w, int64_t h) {
        // A JPEG refused unread may be one that is cut short: that is said first.
        if (head.Kind == TImageKind::Jpeg && !JpegEndsWhole(file.Fd(), file.Size()))
            r.Sentence = Sentence(CutShort);
        else
            r.Sentence = Sentence(TooLarge(w, h, head.WholeCoefficients && head.Kind == TImageKind::Jpeg, head.KeptBytes));
    };
    if (head.Width * head.Height > PreviewMaxPixels || DecodeBytes(head, box) > maxBytes) {
        refuseTooLarge(head.Width, head.Height);
        return r;
    }

    std::vector<TFileSpan> spans;
    if (head.Kind == TImageKind::Png) {
        spans = PngPixelSpans(file.Fd(), file.Size());
        if (spans.empty()) {
            r.Sentence = Sentence(Damaged);
            return r;
        }
    }
    PreviewDevice dev(file.Fd(), file.Size(), cancelled, std::move(spans));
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
    if (stored.isValid() && int64_t(stored.width()) * stored.height() > head.Width * head.Height) {
        head.Width = stored.width();
        head.Height = stored.height();
    }
    const bool turned = reader.transformation() & QImageIOHandler::TransformationRotate90;
    const int64_t shownW = turned ? head.Height : head.Width, shownH = turned ? head.Width : head.Height;
    const int64_t bytes = DecodeBytes(head, box);
    if (head.Width * head.Height > PreviewMaxPixels || bytes > maxBytes) {
        refuseTooLarge(shownW, shownH);
        return r;
    }
    r.Pixels = {static_cast<int>(shownW), static_cast<int>(shownH)};
    const TPixelSize fit = FitInBox(r.Pixels, box);
    if (!(fit == r.Pixels)) reader.setScaledSize(turned ? QSize(fit.H, fit.W) : QSize(fit.W, fit.H));
    if (head.Kind == TImageKind::Bmp) {
        unsigned char bmp[64];
        const ssize_t got = ::pread(file.Fd(), bmp, sizeof bmp, 0);
        if (got > 0 && BmpCutShort(bmp, static_cast<size_t>(got), file.Size())) {
            r.Sentence = Sentence(CutShort);
            return r;
        }
    }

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
    if (image.width() > fit.W || image.height() > fit.H) {
        const TPixelSize to = FitInBox({image.width(), image.height()}, fit);
        image = image.scaled(to.W, to.H, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    // Kept in a form that paints without a conversion each time.
    image = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                          : QImage::Format_RGB32);
    // Only the pixels are kept: the texts the reader took from the file (a comment may run to
    // megabytes) would stay with the picture in every cache it goes into.
    if (!image.textKeys().isEmpty())
        image = QImage(image.constBits(), image.width(), image.height(), image.bytesPerLine(), image.format()).copy();
    r.Picture = image;
    return r;
}

}  // namespace Morvenic
