// The preview's threads and cache over the one bounded decode (ImageDecode.h).
#include "finder/ui/PreviewDecoder.h"

#include <algorithm>
#include <mutex>
#include <optional>
#include <vector>

#include "finder/core/PreviewCache.h"
#include "finder/ui/ImageDecode.h"
#include "finder/ui/TestHooks.h"
#include "platform/core/JobWake.h"


namespace Morvenic {

namespace {

std::mutex hookMu;
// Guarded by hookMu; read on the window's thread only, when a request is made. Never
// destroyed: a test's main may still set it while the process ends.
testhooks::PreviewDecodeHook& DecodeHookSet() {
    static auto* hook = new testhooks::PreviewDecodeHook;
    return *hook;
}

TPreviewResult DecodeOpenFile(const TPreviewContext& context, const TPreviewFile& file, const std::string& dosPath,
                              TPixelSize box, const std::atomic<bool>* cancelled) {
    TPreviewResult r;
    r.Line = dosPath;
    r.FileBytes = file.Size();
    if (context.DecodeHook) context.DecodeHook(file.HostPath());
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
    DecodeHookSet() = std::move(hook);
}
}  // namespace testhooks

std::shared_ptr<const TPreviewContext> TPreviewContext::Now() {
    auto context = std::make_shared<TPreviewContext>();
    context->Drives = platform::TDriveTable::Current();
    std::lock_guard<std::mutex> lock(hookMu);
    context->DecodeHook = DecodeHookSet();
    return context;
}

TPreviewResult DecodePreview(const TPreviewContext& context, const std::string& dosPath, TPixelSize box,
                             const std::atomic<bool>* cancelled) {
    const TPreviewFile file = TPreviewFile::Open(*context.Drives, dosPath);
    if (!file.IsOpen()) {
        TPreviewResult r;
        r.Line = dosPath;
        r.Sentence = QString::fromStdString(file.Refusal());
        return r;
    }
    return DecodeOpenFile(context, file, dosPath, box, cancelled);
}

struct TPreviewDecoder::Cache {
    explicit Cache(size_t bytes) : kept(bytes, CacheEntries) {}
    // Decodes a line, or takes it from the last previews.
    TPreviewResult Decode(const TPreviewContext& context, const std::string& line, TPixelSize box,
                          const std::atomic<bool>& cancelled);

    mutable std::mutex mu;
    TPreviewCache<TPreviewResult> kept;  // guarded by mu
};

TPreviewDecoder::TPreviewDecoder(QObject* parent, int threads, size_t cacheBytes)
    : QObject(parent), cache_(std::make_shared<Cache>(cacheBytes)), wake_(new platform::TJobWake(this)) {
    connect(wake_, &platform::TJobWake::Woken, this, &TPreviewDecoder::DecodedReady);
    jobs_ = std::make_unique<platform::TBackgroundJobs<TPreviewContext, TPreviewResult>>(
        platform::TBackgroundJobs<TPreviewContext, TPreviewResult>::Options{std::max(1, threads), true,
                                                                             wake_->Waker()});
}

// A cancelled decode stops at its next read; a read that never returns is left behind with
// the jobs' state and the cache it shares, and ends with the process.
TPreviewDecoder::~TPreviewDecoder() = default;

uint64_t TPreviewDecoder::Request(const std::string& dosPath, TPixelSize box) {
    // Every earlier request is stale: a waiting one is dropped, a running one cancelled.
    jobs_->Cancel();
    return jobs_->Submit(TPreviewContext::Now(),
                         [cache = cache_, dosPath, box](const TPreviewContext& context,
                                                        const std::atomic<bool>& cancelled) {
                             return cache->Decode(context, dosPath, box, cancelled);
                         });
}

void TPreviewDecoder::CancelAll() { jobs_->Cancel(); }

std::vector<TPreviewResult> TPreviewDecoder::TakeDecoded() {
    std::vector<TPreviewResult> taken;
    for (auto& done : jobs_->Take()) {
        if (done.Error || done.Value.Cancelled) continue;
        done.Value.Serial = done.Serial;
        taken.push_back(std::move(done.Value));
    }
    return taken;
}

size_t TPreviewDecoder::CacheBytes() const {
    std::lock_guard<std::mutex> lock(cache_->mu);
    return cache_->kept.Bytes();
}

size_t TPreviewDecoder::CachePeakBytes() const {
    std::lock_guard<std::mutex> lock(cache_->mu);
    return cache_->kept.PeakBytes();
}

TPreviewResult TPreviewDecoder::Cache::Decode(const TPreviewContext& context, const std::string& line, TPixelSize box,
                                              const std::atomic<bool>& cancelled) {
    const TPreviewFile file = TPreviewFile::Open(*context.Drives, line);
    TPreviewResult r;
    if (!file.IsOpen()) {
        r.Line = line;
        r.Sentence = QString::fromStdString(file.Refusal());
        return r;
    }
    // The file's identity (path, inode, size, stamps) and the box: a changed file or another
    // window size is decoded afresh.
    const std::string key = file.Identity() + "@" + std::to_string(box.W) + "x" + std::to_string(box.H);
    std::optional<TPreviewResult> hit;
    {
        std::lock_guard<std::mutex> lock(mu);
        hit = kept.Find(key);
    }
    if (hit) {
        r = std::move(*hit);
        r.Line = line;
        return r;
    }
    r = DecodeOpenFile(context, file, line, box, &cancelled);
    if (!r.Cancelled) {
        const size_t cost = static_cast<size_t>(r.Picture.sizeInBytes()) + sizeof(TPreviewResult) +
                            static_cast<size_t>(r.Sentence.size()) * 2 + r.Line.size();
        std::lock_guard<std::mutex> lock(mu);
        kept.Put(key, r, cost);
    }
    return r;
}

}  // namespace Morvenic
