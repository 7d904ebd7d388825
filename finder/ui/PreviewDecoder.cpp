// The preview's threads and cache over the one bounded decode (ImageDecode.h).
#include "finder/ui/PreviewDecoder.h"

#include <unistd.h>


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
#include "finder/ui/ImageDecode.h"
#include "finder/ui/TestHooks.h"


namespace Morvenic {

namespace {

using testhooks::PreviewDecodeHook;

std::mutex hookMu;
PreviewDecodeHook decodeHook;

PreviewDecodeHook CurrentHook() {
    std::lock_guard<std::mutex> lock(hookMu);
    return decodeHook;
}

TPreviewResult DecodeOpenFile(const TPreviewFile& file, const std::string& dosPath, TPixelSize box,
                              const std::atomic<bool>* cancelled) {
    TPreviewResult r;
    r.Line = dosPath;
    r.FileBytes = file.Size();
    if (PreviewDecodeHook hook = CurrentHook()) hook(file.HostPath());
    TImageDecode d = DecodeImageFile(file, box, cancelled);
    r.Picture = std::move(d.Picture);
    r.Sentence = std::move(d.Sentence);
    r.Pixels = d.Pixels;
    r.Format = std::move(d.Format);
    r.Cancelled = d.Cancelled;
    return r;
}

}  // namespace

namespace testhooks {
void SetPreviewDecodeHook(PreviewDecodeHook hook) {
    std::lock_guard<std::mutex> lock(hookMu);
    decodeHook = std::move(hook);
}
}  // namespace testhooks

TPreviewResult DecodePreview(const std::string& dosPath, TPixelSize box, const std::atomic<bool>* cancelled) {
    return DecodePreview(*platform::TDriveTable::Current(), dosPath, box, cancelled);
}

TPreviewResult DecodePreview(const platform::TDriveTable& drives, const std::string& dosPath, TPixelSize box,
                             const std::atomic<bool>* cancelled) {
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
        TPixelSize box;
        std::shared_ptr<std::atomic<bool>> cancelled;
        std::shared_ptr<const platform::TDriveTable> drives;  // the table the line is read on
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
    std::vector<TPreviewResult> delivered;  // waiting for TakeDecoded

    std::mutex cacheMu;
    TPreviewCache<TPreviewResult> cache;
};

TPreviewDecoder::TPreviewDecoder(QObject* parent, int threads, size_t cacheBytes)
    : QObject(parent), state_(std::make_shared<State>(cacheBytes)) {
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

uint64_t TPreviewDecoder::Request(const std::string& dosPath, TPixelSize box) {
    uint64_t serial;
    {
        std::lock_guard<std::mutex> lock(state_->mu);
        serial = ++state_->serial;
        for (auto& c : state_->running) c->store(true);
        state_->pending = State::Job{serial, dosPath, box, std::make_shared<std::atomic<bool>>(false),
                                     platform::TDriveTable::Current()};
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

std::vector<TPreviewResult> TPreviewDecoder::TakeDecoded() {
    std::vector<TPreviewResult> taken;
    std::lock_guard<std::mutex> lock(state_->mu);
    taken.swap(state_->delivered);
    return taken;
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
        // window's thread is told queued and takes the result under the same lock.
        if (state->owner && !result.Cancelled && !job.cancelled->load()) {
            state->delivered.push_back(std::move(result));
            emit state->owner->DecodedReady();
        }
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
