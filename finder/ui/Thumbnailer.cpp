// The thumbnails' making: the cache first, then a bounded decode at reduced scale, and the
// threads that run it for the grid.
#include "finder/ui/Thumbnailer.h"

#include <sys/stat.h>

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_set>

#include "finder/core/PreviewSource.h"

namespace Morvenic {

namespace {

// The bytes the running decodes hold between them, bounded (see DecodeBudgetBytes).
class TDecodeBudget {
public:
    explicit TDecodeBudget(int64_t bytes) : total_(bytes), left_(bytes) {}
    // Takes `bytes` (at most the whole budget), waiting until they are free.
    int64_t Take(int64_t bytes) {
        bytes = std::clamp<int64_t>(bytes, 0, total_);
        std::unique_lock<std::mutex> lock(mu_);
        freed_.wait(lock, [&] { return left_ >= bytes; });
        left_ -= bytes;
        return bytes;
    }
    void Give(int64_t bytes) {
        {
            std::lock_guard<std::mutex> lock(mu_);
            left_ += bytes;
        }
        freed_.notify_all();
    }

private:
    const int64_t total_;
    std::mutex mu_;
    std::condition_variable freed_;
    int64_t left_;  // guarded by mu_
};

std::mutex hookMu;
ThumbnailJobHook jobHook;  // guarded by hookMu

ThumbnailJobHook CurrentHook() {
    std::lock_guard<std::mutex> lock(hookMu);
    return jobHook;
}

enum class DecodeOutcome { Made, Undecodable, Unreadable };

// The one decode of a thumbnail: the header first (pictures beyond the preview's pixel cap
// are refused before decoding), then the picture read at the smallest scale that still
// covers the box (a JPEG is decoded at 1/2, 1/4 or 1/8 by its decoder).
DecodeOutcome DecodeForThumbnail(const TPreviewFile& file, PixelSize box, TDecodeBudget* budget, QImage& out) {
    QFile device;
    if (!device.open(file.Fd(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle)) return DecodeOutcome::Unreadable;
    QImageReader reader(&device);
    reader.setAutoTransform(true);
    if (!reader.canRead()) return DecodeOutcome::Undecodable;
    const QSize stored = reader.size();
    const bool turned = reader.transformation() & QImageIOHandler::TransformationRotate90;
    int64_t cost = static_cast<int64_t>(PreviewAllocationLimitMb) << 20;
    if (stored.isValid()) {
        const int64_t pixels = static_cast<int64_t>(stored.width()) * stored.height();
        if (pixels > PreviewMaxPixels) return DecodeOutcome::Undecodable;
        const QSize shown = turned ? stored.transposed() : stored;
        const PixelSize fit = FitInBox({shown.width(), shown.height()}, box);
        if (fit.W != shown.width() || fit.H != shown.height())
            reader.setScaledSize(turned ? QSize(fit.H, fit.W) : QSize(fit.W, fit.H));
        // A JPEG is decoded at a quarter of each side or less; other formats whole.
        cost = reader.format() == "jpeg" ? pixels / 4 : pixels * 4;
    }
    const int64_t taken = budget ? budget->Take(cost) : 0;
    QImage image = reader.read();
    if (budget) budget->Give(taken);
    if (image.isNull()) return device.error() != QFileDevice::NoError ? DecodeOutcome::Unreadable : DecodeOutcome::Undecodable;
    const PixelSize fit = FitInBox({image.width(), image.height()}, box);
    if (fit.W != image.width() || fit.H != image.height())
        image = image.scaled(fit.W, fit.H, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    out = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    return DecodeOutcome::Made;
}

std::string PngBytes(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    writer.write(image);
    return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

TThumbnailResult MakeWithBudget(const TThumbnailContext& context, const std::string& dosLine, TDecodeBudget* budget) {
    TThumbnailResult r;
    r.Line = dosLine;
    r.Flavour = context.Flavour;
    const TPreviewFile file = TPreviewFile::Open(dosLine);
    if (!file.IsOpen()) {
        r.Sentence = QString::fromStdString(file.Refusal());
        return r;
    }
    struct stat st;
    if (::fstat(file.Fd(), &st) != 0) {
        r.Sentence = QString::fromStdString(NoPreview("the file cannot be read"));
        return r;
    }
    const TThumbnailSource source = TThumbnailSource::Of(file.HostPath(), st);
    const TThumbnailCache& cache = context.Cache;
    const bool inCache = cache.Holds(source.HostPath);
    if (!inCache) {
        TThumbnailLookup found = cache.Lookup(source, context.Flavour);
        if (found.What == TThumbnailLookup::State::Valid) {
            QImage image;
            if (image.loadFromData(reinterpret_cast<const uchar*>(found.Png.data()),
                                   static_cast<int>(found.Png.size()), "PNG")) {
                r.Picture = image;
                r.FromCache = true;
                return r;
            }
        }
        if (cache.FailedBefore(source)) {
            r.Sentence = QString::fromStdString(NoPreview("the image data cannot be decoded"));
            return r;
        }
    }
    const int px = ThumbnailPixels(context.Flavour);
    QImage image;
    switch (DecodeForThumbnail(file, {px, px}, budget, image)) {
        case DecodeOutcome::Unreadable:
            r.Sentence = QString::fromStdString(NoPreview("the file cannot be read"));
            return r;
        case DecodeOutcome::Undecodable:
            r.Sentence = QString::fromStdString(NoPreview("the image data cannot be decoded"));
            if (!inCache) {
                try {
                    cache.MarkFailed(source);
                } catch (...) {
                    // A cache that cannot be written costs a second try next time, nothing more.
                }
            }
            return r;
        case DecodeOutcome::Made:
            break;
    }
    if (!inCache) {
        try {
            cache.Write(source, context.Flavour, PngBytes(image));
        } catch (...) {
            // The thumbnail is shown all the same; it is made again next time.
        }
    }
    r.Picture = image;
    return r;
}

}  // namespace

void SetThumbnailJobHook(ThumbnailJobHook hook) {
    std::lock_guard<std::mutex> lock(hookMu);
    jobHook = std::move(hook);
}

TThumbnailResult MakeThumbnail(const TThumbnailContext& context, const std::string& dosLine) {
    return MakeWithBudget(context, dosLine, nullptr);
}

struct TThumbnailer::State {
    struct Job {
        std::string line;
        std::shared_ptr<const TThumbnailContext> context;
        uint64_t generation = 0;
    };
    TDecodeBudget budget{DecodeBudgetBytes};

    // Guarded by mu: the queue, the lines being made, the generation, the end and the owner.
    mutable std::mutex mu;
    std::condition_variable wake;   // a job or the end
    std::condition_variable ended;  // a thread has ended
    std::deque<Job> waiting;
    std::unordered_set<std::string> queued;   // the lines of `waiting`
    std::unordered_multiset<std::string> running;
    std::shared_ptr<const TThumbnailContext> context;  // the one new jobs are handed
    uint64_t generation = 0;
    bool stop = false;
    int live = 0;
    TThumbnailer* owner = nullptr;  // null once the thumbnailer is gone: nothing is delivered
};

TThumbnailer::TThumbnailer(QObject* parent, int threads) : QObject(parent), state_(std::make_shared<State>()) {
    qRegisterMetaType<Morvenic::TThumbnailResult>();
    // The reader's bound is the process's: set here, before any thread runs.
    QImageReader::setAllocationLimit(PreviewAllocationLimitMb);
    threads_ = threads > 0 ? threads : std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
    state_->owner = this;
    for (int i = 0; i < threads_; ++i) {
        ++state_->live;
        std::thread(Work, state_).detach();
    }
}

TThumbnailer::~TThumbnailer() {
    std::unique_lock<std::mutex> lock(state_->mu);
    state_->stop = true;
    state_->owner = nullptr;
    state_->waiting.clear();
    state_->queued.clear();
    state_->wake.notify_all();
    // A thread held by a file that does not answer is left behind with the state it shares.
    state_->ended.wait_for(lock, std::chrono::milliseconds(EndWaitMs), [this] { return state_->live == 0; });
}

void TThumbnailer::Want(const std::vector<std::string>& lines, ThumbnailFlavour flavour, bool replace) {
    // The cache's folder is read here, on the window's thread, and handed to the jobs.
    std::lock_guard<std::mutex> lock(state_->mu);
    if (!state_->context || state_->context->Flavour != flavour) {
        auto context = std::make_shared<TThumbnailContext>();
        context->Flavour = flavour;
        state_->context = std::move(context);
        replace = true;
    }
    if (replace) {
        state_->waiting.clear();
        state_->queued.clear();
    }
    for (const std::string& line : lines) {
        if (state_->queued.count(line) || state_->running.count(line)) continue;
        state_->waiting.push_back(State::Job{line, state_->context, state_->generation});
        state_->queued.insert(line);
    }
    state_->wake.notify_all();
}

void TThumbnailer::CancelAll() {
    std::lock_guard<std::mutex> lock(state_->mu);
    ++state_->generation;
    state_->waiting.clear();
    state_->queued.clear();
}

int TThumbnailer::Outstanding() const {
    std::lock_guard<std::mutex> lock(state_->mu);
    return static_cast<int>(state_->waiting.size() + state_->running.size());
}

void TThumbnailer::Work(std::shared_ptr<State> state) {
    std::unique_lock<std::mutex> lock(state->mu);
    for (;;) {
        state->wake.wait(lock, [&] { return state->stop || !state->waiting.empty(); });
        if (state->stop) break;
        State::Job job = std::move(state->waiting.front());
        state->waiting.pop_front();
        state->queued.erase(job.line);
        state->running.insert(job.line);
        lock.unlock();
        if (ThumbnailJobHook hook = CurrentHook()) hook(job.line);
        TThumbnailResult result = MakeWithBudget(*job.context, job.line, &state->budget);
        result.Generation = job.generation;
        lock.lock();
        state->running.erase(state->running.find(job.line));
        // Delivered under the lock, so the thumbnailer cannot go meanwhile.
        if (state->owner && job.generation == state->generation) emit state->owner->Made(result);
    }
    --state->live;
    state->ended.notify_all();
}

}  // namespace Morvenic
