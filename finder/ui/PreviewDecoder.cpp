// The preview's decoding: one file through QImageReader, bounded and cancellable, and the
// threads that run it for the window.
#include "finder/ui/PreviewDecoder.h"

#include <unistd.h>

#include <QIODevice>
#include <QImageReader>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/core/CaseAZ.h"

namespace Morvenic {

namespace {

std::mutex hookMu;
PreviewDecodeHook decodeHook;

PreviewDecodeHook CurrentHook() {
    std::lock_guard<std::mutex> lock(hookMu);
    return decodeHook;
}

// The open file as the image reader sees it: positioned reads, a read that fails once the
// decode is stale (so the decoder gives up at once), and a count of reads asked for after
// the last byte, which is how a file that ends before its image does shows itself.
class PreviewDevice : public QIODevice {
public:
    PreviewDevice(int fd, int64_t size, const std::atomic<bool>* cancelled)
        : fd_(fd), size_(size), cancelled_(cancelled) {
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
        for (;;) {
            const ssize_t got = ::pread(fd_, data, static_cast<size_t>(maxSize), pos_);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) {
                readError_ = errno;
                return -1;
            }
            if (got == 0 && maxSize > 0 && counting_) ++endReads_;
            pos_ += got;
            return got;
        }
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    int fd_;
    int64_t size_;
    const std::atomic<bool>* cancelled_;
    qint64 pos_ = 0;
    bool counting_ = false;
    int endReads_ = 0;
    int readError_ = 0;
};

std::string ErrnoText(int err) {
    char buf[256];
    const char* text = strerror_r(err, buf, sizeof buf);
    return text ? text : "error " + std::to_string(err);
}

QString Sentence(const std::string& reason) { return QString::fromStdString(NoPreview(reason)); }

std::string TooLarge(const QSize& s) {
    return "the picture is too large to preview (" + std::to_string(s.width()) + " x " +
           std::to_string(s.height()) + " pixels)";
}

// A format whose files carry no mark at their start is named by the line's extension:
// without it a TGA file's first bytes can pass for another format's.
QByteArray FormatHint(const std::string& dosPath) {
    const std::string name = DosFileName(dosPath);
    const size_t dot = name.find_last_of('.');
    if (dot != std::string::npos && platform::UpCaseAZ(name.substr(dot + 1)) == "TGA") return "tga";
    return {};
}

TPreviewResult DecodeOpenFile(const TPreviewFile& file, const std::string& dosPath, PixelSize box,
                              const std::atomic<bool>* cancelled) {
    TPreviewResult r;
    r.Line = dosPath;
    r.FileBytes = file.Size();
    if (PreviewDecodeHook hook = CurrentHook()) hook(file.HostPath());

    PreviewDevice dev(file.Fd(), file.Size(), cancelled);
    auto stopped = [&] {
        r.Cancelled = dev.Cancelled();
        return r.Cancelled;
    };
    auto readFailure = [&]() -> bool {
        if (!dev.ReadError()) return false;
        r.Sentence = Sentence("the file cannot be read (" + ErrnoText(dev.ReadError()) + ")");
        return true;
    };

    const QByteArray hint = FormatHint(dosPath);
    auto reader = std::make_unique<QImageReader>(&dev, hint);
    if (!hint.isEmpty() && !reader->canRead()) {
        dev.seek(0);
        reader = std::make_unique<QImageReader>(&dev);
    }
    if (!reader->canRead()) {
        if (stopped() || readFailure()) return r;
        r.Sentence = reader->error() == QImageReader::UnsupportedFormatError
                         ? Sentence("its content is in no image format that can be shown")
                         : Sentence("the image data is damaged");
        return r;
    }
    r.Format = QString::fromLatin1(reader->format()).toUpper();
    reader->setAutoTransform(true);

    // The header first: a picture too large for its file is refused before decoding.
    const QSize stored = reader->size();
    const bool turned = reader->transformation() & QImageIOHandler::TransformationRotate90;
    if (stored.isValid()) {
        if (static_cast<int64_t>(stored.width()) * stored.height() > PreviewMaxPixels) {
            r.Sentence = Sentence(TooLarge(turned ? stored.transposed() : stored));
            return r;
        }
        const QSize shown = turned ? stored.transposed() : stored;
        r.Pixels = {shown.width(), shown.height()};
        const PixelSize fit = FitInBox(r.Pixels, box);
        if (!(fit == r.Pixels)) reader->setScaledSize(turned ? QSize(fit.H, fit.W) : QSize(fit.W, fit.H));
    }
    if (reader->format() == "bmp") {
        unsigned char head[64];
        const ssize_t got = ::pread(file.Fd(), head, sizeof head, 0);
        if (got > 0 && BmpCutShort(head, static_cast<size_t>(got), file.Size())) {
            r.Sentence = Sentence("the file ends before the image does");
            return r;
        }
    }

    dev.CountEndReads();
    QImage image = reader->read();
    if (stopped()) return r;
    if (readFailure()) return r;
    if (dev.EndReads() > 0) {
        // The decoder asked for more than the file holds: what it made is partly invented.
        r.Sentence = Sentence("the file ends before the image does");
        return r;
    }
    if (image.isNull()) {
        const bool overLimit = stored.isValid() && static_cast<int64_t>(stored.width()) * stored.height() * 4 >
                                                       static_cast<int64_t>(PreviewAllocationLimitMb) << 20;
        r.Sentence = overLimit ? Sentence(TooLarge(turned ? stored.transposed() : stored))
                               : Sentence("the image data is damaged");
        return r;
    }
    if (!stored.isValid()) {
        // A format that does not tell its size ahead: scaled once decoded.
        r.Pixels = {image.width(), image.height()};
        const PixelSize fit = FitInBox(r.Pixels, box);
        if (!(fit == r.Pixels))
            image = image.scaled(fit.W, fit.H, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    // Kept in a form that paints without a conversion each time.
    image = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                          : QImage::Format_RGB32);
    r.Picture = image;
    return r;
}

}  // namespace

void SetPreviewDecodeHook(PreviewDecodeHook hook) {
    std::lock_guard<std::mutex> lock(hookMu);
    decodeHook = std::move(hook);
}

TPreviewResult DecodePreview(const std::string& dosPath, PixelSize box, const std::atomic<bool>* cancelled) {
    QImageReader::setAllocationLimit(PreviewAllocationLimitMb);
    const TPreviewFile file = TPreviewFile::Open(dosPath);
    if (!file.IsOpen()) {
        TPreviewResult r;
        r.Line = dosPath;
        r.Sentence = QString::fromStdString(file.Refusal());
        return r;
    }
    return DecodeOpenFile(file, dosPath, box, cancelled);
}

TPreviewDecoder::TPreviewDecoder(QObject* parent, int threads, size_t cacheBytes)
    : QObject(parent), cache_(cacheBytes, CacheEntries) {
    qRegisterMetaType<Morvenic::TPreviewResult>();
    // The reader's bound is the process's: set here, before any decoding thread runs.
    QImageReader::setAllocationLimit(PreviewAllocationLimitMb);
    for (int i = 0; i < std::max(1, threads); ++i) threads_.emplace_back([this] { Work(); });
}

TPreviewDecoder::~TPreviewDecoder() {
    {
        std::lock_guard<std::mutex> lock(mu_);
        stop_ = true;
        pending_.reset();
        for (auto& c : running_) c->store(true);
    }
    wake_.notify_all();
    for (auto& t : threads_) t.join();
}

uint64_t TPreviewDecoder::Request(const std::string& dosPath, PixelSize box) {
    uint64_t serial;
    {
        std::lock_guard<std::mutex> lock(mu_);
        serial = ++serial_;
        for (auto& c : running_) c->store(true);
        pending_ = Job{serial, dosPath, box, std::make_shared<std::atomic<bool>>(false)};
    }
    wake_.notify_one();
    return serial;
}

void TPreviewDecoder::CancelAll() {
    std::lock_guard<std::mutex> lock(mu_);
    ++serial_;
    pending_.reset();
    for (auto& c : running_) c->store(true);
}

size_t TPreviewDecoder::CacheBytes() const {
    std::lock_guard<std::mutex> lock(cacheMu_);
    return cache_.Bytes();
}

size_t TPreviewDecoder::CachePeakBytes() const {
    std::lock_guard<std::mutex> lock(cacheMu_);
    return cache_.PeakBytes();
}

void TPreviewDecoder::ClearCache() {
    std::lock_guard<std::mutex> lock(cacheMu_);
    cache_.Clear();
}

void TPreviewDecoder::Work() {
    for (;;) {
        Job job;
        {
            std::unique_lock<std::mutex> lock(mu_);
            wake_.wait(lock, [this] { return stop_ || pending_.has_value(); });
            if (stop_) return;
            job = std::move(*pending_);
            pending_.reset();
            running_.push_back(job.cancelled);
        }
        TPreviewResult result = Run(job);
        bool deliver;
        {
            std::lock_guard<std::mutex> lock(mu_);
            running_.erase(std::find(running_.begin(), running_.end(), job.cancelled));
            deliver = !stop_ && !result.Cancelled && !job.cancelled->load();
        }
        if (deliver) emit Decoded(result);
    }
}

TPreviewResult TPreviewDecoder::Run(const Job& job) {
    const TPreviewFile file = TPreviewFile::Open(job.line);
    TPreviewResult r;
    if (!file.IsOpen()) {
        r.Line = job.line;
        r.Sentence = QString::fromStdString(file.Refusal());
    } else {
        // The file's identity (path, inode, size, stamps) and the box: a changed file or
        // another window size is decoded afresh.
        const std::string key = file.Identity() + "@" + std::to_string(job.box.W) + "x" + std::to_string(job.box.H);
        std::optional<TPreviewResult> hit;
        {
            std::lock_guard<std::mutex> lock(cacheMu_);
            hit = cache_.Find(key);
        }
        if (hit) {
            r = std::move(*hit);
            r.Line = job.line;
        } else {
            r = DecodeOpenFile(file, job.line, job.box, job.cancelled.get());
            if (!r.Cancelled) {
                const size_t cost = static_cast<size_t>(r.Picture.sizeInBytes()) + sizeof(TPreviewResult) +
                                    static_cast<size_t>(r.Sentence.size()) * 2 + r.Line.size();
                std::lock_guard<std::mutex> lock(cacheMu_);
                cache_.Put(key, r, cost);
            }
        }
    }
    r.Serial = job.serial;
    return r;
}

}  // namespace Morvenic
