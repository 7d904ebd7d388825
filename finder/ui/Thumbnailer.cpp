// The thumbnails' making: the cache first, then the one bounded decode, and the threads that
// run it for the grid.
#include "finder/ui/Thumbnailer.h"

#include <sys/stat.h>

#include <QBuffer>
#include <QImageWriter>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "finder/core/ImageHeader.h"
#include "finder/core/PreviewSource.h"
#include "finder/ui/ImageDecode.h"
#include "finder/ui/TestHooks.h"

namespace Morvenic {

namespace {

std::mutex hookMu;
testhooks::ThumbnailJobHook jobHook;        // guarded by hookMu
testhooks::ThumbnailDecodeHook decodeHook;  // guarded by hookMu

testhooks::ThumbnailJobHook CurrentJobHook() {
    std::lock_guard<std::mutex> lock(hookMu);
    return jobHook;
}

testhooks::ThumbnailDecodeHook CurrentDecodeHook() {
    std::lock_guard<std::mutex> lock(hookMu);
    return decodeHook;
}

std::string PngBytes(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    writer.write(image);
    return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

}  // namespace

QImage DecodeCachedThumbnail(const std::string& png) {
    // The header first, read as a PNG file's is.
    const TImageHeader head = ReadPngHeader(png);
    if (head.Kind != TImageKind::Png || head.Damaged || head.Width > kCachedThumbnailMaxPixels ||
        head.Height > kCachedThumbnailMaxPixels)
        return {};
    // Only the chunks that make pixels reach the decoder, as for a PNG file: text chunks
    // inflate to whatever they like, and the reader keeps them.
    std::string pixels;
    for (const TFileSpan& span : PngPixelSpans(png)) pixels.append(png, size_t(span.At), size_t(span.Bytes));
    QImage image;
    if (pixels.empty() ||
        !image.loadFromData(reinterpret_cast<const uchar*>(pixels.data()), static_cast<int>(pixels.size()), "PNG"))
        return {};
    return image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                         : QImage::Format_RGB32);
}

namespace testhooks {
void SetThumbnailJobHook(ThumbnailJobHook hook) {
    std::lock_guard<std::mutex> lock(hookMu);
    jobHook = std::move(hook);
}
void SetThumbnailDecodeHook(ThumbnailDecodeHook hook) {
    std::lock_guard<std::mutex> lock(hookMu);
    decodeHook = std::move(hook);
}
}  // namespace testhooks

TThumbnailResult MakeThumbnail(const TThumbnailContext& context, const std::string& dosLine,
                               const std::atomic<bool>* cancelled) {
    TThumbnailResult r;
    r.Line = dosLine;
    r.Flavour = context.Flavour;
    const TPreviewFile file =
        context.Drives ? TPreviewFile::Open(*context.Drives, dosLine) : TPreviewFile::Open(dosLine);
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
            QImage image = DecodeCachedThumbnail(found.Png);
            if (!image.isNull()) {
                r.Picture = std::move(image);
                r.FromCache = true;
                return r;
            }
        }
        if (cache.FailedBefore(source)) {
            r.Sentence = QString::fromStdString(NoPreview("the image data cannot be decoded"));
            return r;
        }
    }
    if (testhooks::ThumbnailDecodeHook hook = CurrentDecodeHook()) hook(file.HostPath());
    const int px = ThumbnailPixels(context.Flavour);
    TImageDecode d = DecodeImageFile(file, {px, px}, cancelled);
    if (d.Cancelled) {
        r.Sentence = QString::fromStdString(NoPreview("the making was cancelled"));
        return r;
    }
    if (d.Picture.isNull()) {
        r.Sentence = d.Sentence;
        // A failure of the picture itself is recorded; a file that could not be read (a disk
        // error, a share gone) may read next time, and a sound file that is not shown (too
        // large, a format or variant not shown) is no failure of the file.
        if (!inCache && !d.ReadFailed && !d.NotShown) {
            try {
                cache.MarkFailed(source);
            } catch (...) {
                // A cache that cannot be written costs a second try next time, nothing more.
            }
        }
        return r;
    }
    if (!inCache) {
        try {
            cache.Write(source, context.Flavour, PngBytes(d.Picture), d.Pixels.W, d.Pixels.H);
        } catch (...) {
            // The thumbnail is shown all the same; it is made again next time.
        }
    }
    r.Picture = std::move(d.Picture);
    return r;
}

TCachedThumbnail CachedThumbnail(const std::string& hostPath, TThumbnailFlavour flavour,
                                 const TThumbnailCache& cache) {
    TCachedThumbnail r;
    if (cache.Holds(hostPath)) return r;
    struct stat st;
    if (::stat(hostPath.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return r;
    const TThumbnailLookup found = cache.Lookup(TThumbnailSource::Of(hostPath, st), flavour);
    if (found.What != TThumbnailLookup::State::Valid) return r;
    r.Picture = DecodeCachedThumbnail(found.Png);
    if (!r.Picture.isNull())
        r.Pixels = {static_cast<int>(found.ImageWidth), static_cast<int>(found.ImageHeight)};
    return r;
}

struct TThumbnailer::State {
    struct Job {
        std::string line;
        std::shared_ptr<const TThumbnailContext> context;
        uint64_t generation = 0;
        std::shared_ptr<std::atomic<bool>> cancelled;  // its generation's
    };

    // Guarded by mu: the queue, the lines being made, the generation, the end and the owner.
    mutable std::mutex mu;
    std::condition_variable wake;   // a job or the end
    std::condition_variable ended;  // a thread has ended
    std::deque<Job> waiting;
    std::unordered_set<std::string> queued;   // the lines of `waiting`
    // The lines being made, each with its job's generation and context: a line asked for again
    // after a cancel or a change of context is made again, not taken as on its way.
    std::unordered_multimap<std::string, std::pair<uint64_t, const TThumbnailContext*>> running;
    std::shared_ptr<const TThumbnailContext> context;  // the one new jobs are handed
    uint64_t generation = 0;
    std::shared_ptr<std::atomic<bool>> cancelled = std::make_shared<std::atomic<bool>>(false);  // this generation's
    bool stop = false;
    int live = 0;
    TThumbnailer* owner = nullptr;  // null once the thumbnailer is gone: nothing is delivered
};

TThumbnailer::TThumbnailer(QObject* parent, int threads) : QObject(parent), state_(std::make_shared<State>()) {
    qRegisterMetaType<Morvenic::TThumbnailResult>();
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
    state_->cancelled->store(true);
    state_->waiting.clear();
    state_->queued.clear();
    state_->wake.notify_all();
    // A thread held by a file that does not answer is left behind with the state it shares.
    state_->ended.wait_for(lock, std::chrono::milliseconds(EndWaitMs), [this] { return state_->live == 0; });
}

void TThumbnailer::Want(const std::vector<std::string>& lines, TThumbnailFlavour flavour, bool replace) {
    // The cache's folder and the drive table are read here, on the window's thread, and
    // handed to the jobs.
    std::shared_ptr<const platform::TDriveTable> drives = platform::TDriveTable::Current();
    std::lock_guard<std::mutex> lock(state_->mu);
    if (!state_->context || state_->context->Flavour != flavour || state_->context->Drives != drives) {
        if (state_->context && state_->context->Flavour != flavour) replace = true;
        auto context = std::make_shared<TThumbnailContext>();
        context->Flavour = flavour;
        context->Drives = std::move(drives);
        state_->context = std::move(context);
    }
    if (replace) {
        state_->waiting.clear();
        state_->queued.clear();
    }
    const std::pair<uint64_t, const TThumbnailContext*> now{state_->generation, state_->context.get()};
    for (const std::string& line : lines) {
        if (state_->queued.count(line)) continue;
        const auto [from, to] = state_->running.equal_range(line);
        if (std::any_of(from, to, [&](const auto& r) { return r.second == now; })) continue;
        state_->waiting.push_back(State::Job{line, state_->context, state_->generation, state_->cancelled});
        state_->queued.insert(line);
    }
    state_->wake.notify_all();
}

void TThumbnailer::CancelAll() {
    std::lock_guard<std::mutex> lock(state_->mu);
    ++state_->generation;
    state_->cancelled->store(true);
    state_->cancelled = std::make_shared<std::atomic<bool>>(false);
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
        const auto mine = state->running.emplace(job.line, std::make_pair(job.generation, job.context.get()));
        lock.unlock();
        if (testhooks::ThumbnailJobHook hook = CurrentJobHook()) hook(job.line);
        TThumbnailResult result = MakeThumbnail(*job.context, job.line, job.cancelled.get());
        result.Generation = job.generation;
        lock.lock();
        state->running.erase(mine);
        // Delivered under the lock, so the thumbnailer cannot go meanwhile.
        if (state->owner && job.generation == state->generation) emit state->owner->Made(result);
    }
    --state->live;
    state->ended.notify_all();
}

}  // namespace Morvenic
