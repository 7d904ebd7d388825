// The thumbnails' making: the cache first, then the one bounded decode, and the threads that
// run it for the grid.
#include "finder/ui/Thumbnailer.h"

#include <sys/stat.h>

#include <QBuffer>
#include <QImageWriter>

#include <algorithm>
#include <mutex>

#include "finder/core/ImageHeader.h"
#include "finder/core/PreviewSource.h"
#include "finder/ui/ImageDecode.h"
#include "finder/ui/TestHooks.h"
#include "platform/core/JobWake.h"

namespace Morvenic {

namespace {

// The hooks tests set, guarded by hookMu and read on the window's thread only, when jobs are
// handed out. Never destroyed: a test's main may still set them while the process ends.
std::mutex hookMu;
struct Hooks {
    testhooks::ThumbnailJobHook job;
    testhooks::ThumbnailDecodeHook decode;
    uint64_t version = 0;  // counts the changes: a job is handed the hooks of its time
};
Hooks& HooksSet() {
    static auto* hooks = new Hooks;
    return *hooks;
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
    HooksSet().job = std::move(hook);
    ++HooksSet().version;
}
void SetThumbnailDecodeHook(ThumbnailDecodeHook hook) {
    std::lock_guard<std::mutex> lock(hookMu);
    HooksSet().decode = std::move(hook);
    ++HooksSet().version;
}
}  // namespace testhooks

TThumbnailResult MakeThumbnail(const TThumbnailContext& context, const std::string& dosLine,
                               const std::atomic<bool>* cancelled) {
    TThumbnailResult r;
    r.Line = dosLine;
    r.Flavour = context.Flavour;
    if (context.JobHook) context.JobHook(dosLine);
    const TPreviewFile file = TPreviewFile::Open(*context.Drives, dosLine);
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
    if (context.DecodeHook) context.DecodeHook(file.HostPath());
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

TThumbnailContext TThumbnailContext::Now(TThumbnailFlavour flavour) {
    TThumbnailContext context;
    context.Flavour = flavour;
    context.Drives = platform::TDriveTable::Current();
    std::lock_guard<std::mutex> lock(hookMu);
    context.JobHook = HooksSet().job;
    context.DecodeHook = HooksSet().decode;
    return context;
}

TThumbnailer::TThumbnailer(QObject* parent, int threads) : QObject(parent), wake_(new platform::TJobWake(this)) {
    qRegisterMetaType<Morvenic::TThumbnailResult>();
    connect(wake_, &platform::TJobWake::Woken, this, &TThumbnailer::TakeMade);
    // A thumbnail is shown as soon as it is made: a slow picture holds up none behind it.
    jobs_ = std::make_unique<Jobs>(Jobs::Options{threads, false, wake_->Waker()});
    threads_ = std::max(1, jobs_->Threads());
}

// A thread held by a file that does not answer is left behind with the jobs' state.
TThumbnailer::~TThumbnailer() = default;

void TThumbnailer::Want(const std::vector<std::string>& lines, TThumbnailFlavour flavour, bool replace) {
    // The cache's folder, the drive table and the hooks are read here, on the window's
    // thread, and handed to the jobs.
    uint64_t hooksVersion;
    {
        std::lock_guard<std::mutex> lock(hookMu);
        hooksVersion = HooksSet().version;
    }
    if (!context_ || context_->Flavour != flavour || context_->Drives != platform::TDriveTable::Current() ||
        hooksVersion != hooksVersion_) {
        hooksVersion_ = hooksVersion;
        if (context_ && context_->Flavour != flavour) replace = true;
        context_ = std::make_shared<const TThumbnailContext>(TThumbnailContext::Now(flavour));
    }
    if (replace)
        for (uint64_t serial : jobs_->DropWaiting()) {
            const auto it = asked_.find(serial);
            if (it == asked_.end()) continue;
            askedLines_.erase({it->second.first, it->second.second.get()});
            asked_.erase(it);
        }
    for (const std::string& line : lines) {
        if (!askedLines_.insert({line, context_.get()}).second) continue;
        const uint64_t serial = jobs_->Submit(context_, [line](const TThumbnailContext& context,
                                                               const std::atomic<bool>& cancelled) {
            return MakeThumbnail(context, line, &cancelled);
        });
        asked_.emplace(serial, std::make_pair(line, context_));
    }
}

void TThumbnailer::CancelAll() {
    jobs_->Cancel();
    asked_.clear();
    askedLines_.clear();
}

int TThumbnailer::Outstanding() const { return static_cast<int>(jobs_->Pending()); }

void TThumbnailer::TakeMade() {
    for (auto& done : jobs_->Take()) {
        const auto it = asked_.find(done.Serial);
        if (it != asked_.end()) {
            askedLines_.erase({it->second.first, it->second.second.get()});
            asked_.erase(it);
        }
        if (done.Error) continue;
        done.Value.Generation = done.Generation;
        emit Made(done.Value);
    }
}

}  // namespace Morvenic
