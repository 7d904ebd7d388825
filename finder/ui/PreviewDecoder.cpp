// The preview's decoding: one file through QImageReader, bounded and cancellable, and the
// threads that run it for the window.
#include "finder/ui/PreviewDecoder.h"

#include <unistd.h>

#include <QIODevice>
#include <QImageReader>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "finder/core/PreviewCache.h"
#include "finder/ui/TestHooks.h"

#include "platform/core/CaseAZ.h"
#include "platform/core/Error.h"

namespace Morvenic {

namespace {

using testhooks::PreviewDecodeHook;

std::mutex hookMu;
PreviewDecodeHook decodeHook;

PreviewDecodeHook CurrentHook() {
    std::lock_guard<std::mutex> lock(hookMu);
    return decodeHook;
}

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
        r.Sentence = Sentence("the file cannot be read (" + platform::ErrnoText(dev.ReadError()) + ")");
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

namespace testhooks {
void SetPreviewDecodeHook(PreviewDecodeHook hook) {
    std::lock_guard<std::mutex> lock(hookMu);
    decodeHook = std::move(hook);
}
}  // namespace testhooks

TPreviewResult DecodePreview(const std::string& dosPath, PixelSize box, const std::atomic<bool>* cancelled) {
    return DecodePreview(*platform::DriveTable::Current(), dosPath, box, cancelled);
}

TPreviewResult DecodePreview(const platform::DriveTable& drives, const std::string& dosPath, PixelSize box,
                             const std::atomic<bool>* cancelled) {
    QImageReader::setAllocationLimit(PreviewAllocationLimitMb);
    const TPreviewFile file = TPreviewFile::Open(drives, dosPath);
    if (!file.IsOpen()) {
        TPreviewResult r;
        r.Line = dosPath;
        r.Sentence = QString::fromStdString(file.Refusal());
        return r;
    }
    return DecodeOpenFile(file, dosPath, box, cancelled);
}

struct TPreviewDecoder::State {
    struct Job {
        uint64_t serial = 0;
        std::string line;
        PixelSize box;
        std::shared_ptr<std::atomic<bool>> cancelled;
        std::shared_ptr<const platform::DriveTable> drives;  // the table the line is read on
    };

    State(size_t cacheBytes) : cache(cacheBytes, CacheEntries) {}
    TPreviewResult Run(const Job& job);

    std::mutex mu;
    std::condition_variable wake;    // a job or the end
    std::condition_variable ended;   // a thread has ended
    std::optional<Job> pending;
    std::vector<std::shared_ptr<std::atomic<bool>>> running;
    uint64_t serial = 0;
    bool stop = false;
    int live = 0;                      // threads not yet ended
    TPreviewDecoder* owner = nullptr;  // null once the decoder is gone: nothing is delivered

    std::mutex cacheMu;
    TPreviewCache<TPreviewResult> cache;
};

TPreviewDecoder::TPreviewDecoder(QObject* parent, int threads, size_t cacheBytes)
    : QObject(parent), state_(std::make_shared<State>(cacheBytes)) {
    qRegisterMetaType<Morvenic::TPreviewResult>();
    // The reader's bound is the process's: set here, before any decoding thread runs.
    QImageReader::setAllocationLimit(PreviewAllocationLimitMb);
    state_->owner = this;
    for (int i = 0; i < std::max(1, threads); ++i) {
        ++state_->live;
        std::thread(Work, state_).detach();
    }
}

TPreviewDecoder::~TPreviewDecoder() {
    std::unique_lock<std::mutex> lock(state_->mu);
    state_->stop = true;
    state_->owner = nullptr;
    state_->pending.reset();
    for (auto& c : state_->running) c->store(true);
    state_->wake.notify_all();
    // A cancelled decode stops at its next read; a read that never returns is left behind
    // with the state it shares, and ends with the process.
    state_->ended.wait_for(lock, std::chrono::milliseconds(EndWaitMs), [this] { return state_->live == 0; });
}

uint64_t TPreviewDecoder::Request(const std::string& dosPath, PixelSize box) {
    uint64_t serial;
    {
        std::lock_guard<std::mutex> lock(state_->mu);
        serial = ++state_->serial;
        for (auto& c : state_->running) c->store(true);
        state_->pending = State::Job{serial, dosPath, box, std::make_shared<std::atomic<bool>>(false),
                                     platform::DriveTable::Current()};
    }
    state_->wake.notify_one();
    return serial;
}

void TPreviewDecoder::CancelAll() {
    std::lock_guard<std::mutex> lock(state_->mu);
    ++state_->serial;
    state_->pending.reset();
    for (auto& c : state_->running) c->store(true);
}

size_t TPreviewDecoder::CacheBytes() const {
    std::lock_guard<std::mutex> lock(state_->cacheMu);
    return state_->cache.Bytes();
}

size_t TPreviewDecoder::CachePeakBytes() const {
    std::lock_guard<std::mutex> lock(state_->cacheMu);
    return state_->cache.PeakBytes();
}

void TPreviewDecoder::Work(std::shared_ptr<State> state) {
    std::unique_lock<std::mutex> lock(state->mu);
    for (;;) {
        state->wake.wait(lock, [&] { return state->stop || state->pending.has_value(); });
        if (state->stop) break;
        State::Job job = std::move(*state->pending);
        state->pending.reset();
        state->running.push_back(job.cancelled);
        lock.unlock();
        TPreviewResult result = state->Run(job);
        lock.lock();
        state->running.erase(std::find(state->running.begin(), state->running.end(), job.cancelled));
        // Delivered under the lock, so the decoder cannot go meanwhile; the receiver on the
        // window's thread gets it queued.
        if (state->owner && !result.Cancelled && !job.cancelled->load()) emit state->owner->Decoded(result);
    }
    --state->live;
    state->ended.notify_all();
}

TPreviewResult TPreviewDecoder::State::Run(const Job& job) {
    const TPreviewFile file = TPreviewFile::Open(*job.drives, job.line);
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
            std::lock_guard<std::mutex> lock(cacheMu);
            hit = cache.Find(key);
        }
        if (hit) {
            r = std::move(*hit);
            r.Line = job.line;
        } else {
            r = DecodeOpenFile(file, job.line, job.box, job.cancelled.get());
            if (!r.Cancelled) {
                const size_t cost = static_cast<size_t>(r.Picture.sizeInBytes()) + sizeof(TPreviewResult) +
                                    static_cast<size_t>(r.Sentence.size()) * 2 + r.Line.size();
                std::lock_guard<std::mutex> lock(cacheMu);
                cache.Put(key, r, cost);
            }
        }
    }
    r.Serial = job.serial;
    return r;
}

}  // namespace Morvenic
