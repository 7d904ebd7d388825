#pragma once
// Thumbnails made off the window's thread, on every core. Each list line's file is opened
// as the preview opens it (regular files only, every name exactly, on the drive table the job
// was handed), its thumbnail taken from the desktop's cache when it still matches the file,
// else decoded through the one bounded decode (ImageDecode.h: the format from the bytes, the
// pixel cap, the decoder's reduced scale) and written to the cache; a picture that cannot be
// decoded is recorded so that it is not tried again while unchanged.
//
// Memory: the decodes hold at most ImageDecodeProcessBytes (256 MB) between them, shared with
// the preview's and the duplicate finder's, one decode at most ImageDecodeMaxBytes; the grid
// keeps at most TThumbnailGrid::KeptBytes of thumbnails besides.
//
// Threads: MakeThumbnail and CachedThumbnail run on any thread; a TThumbnailer is made, asked
// and ended on the window's thread, and makes its thumbnails on the background-job component
// (platform/core/BackgroundJobs.h).
#include <QImage>
#include <QMetaType>
#include <QObject>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "finder/core/PreviewSource.h"
#include "finder/core/ThumbnailCache.h"
#include "platform/core/BackgroundJobs.h"
#include "platform/core/Drives.h"

namespace platform {
class TJobWake;
}

namespace Morvenic {

// One line's thumbnail, or why there is none.
struct TThumbnailResult {
    std::string Line;
    TThumbnailFlavour Flavour = TThumbnailFlavour::Normal;
    QImage Picture;      // null when there is none
    QString Sentence;    // why not, when Picture is null
    bool FromCache = false;  // taken from the cache without decoding the picture
    uint64_t Generation = 0;
};

// What a job reads besides its line: fixed when the job is handed out.
struct TThumbnailContext {
    TThumbnailCache Cache;
    TThumbnailFlavour Flavour = TThumbnailFlavour::Normal;
    // The drive table the lines are translated on; never null.
    std::shared_ptr<const platform::TDriveTable> Drives;
    // Tests: called as the job starts, before the cache is looked at, and just before a
    // picture is decoded. Empty: none.
    std::function<void(const std::string& line)> JobHook;
    std::function<void(const std::string& hostPath)> DecodeHook;
    // The desktop's cache, the current drive table and the hooks of now, read on the window's
    // thread.
    static TThumbnailContext Now(TThumbnailFlavour flavour);
};

// Finds or makes the thumbnail of one list line, on the calling thread. `cancelled`: when
// it turns true a decode stops at its next read of the file, and nothing is recorded.
TThumbnailResult MakeThumbnail(const TThumbnailContext& context, const std::string& dosLine,
                               const std::atomic<bool>* cancelled = nullptr);

// A thumbnail's PNG, as the cache holds it, decoded; null when it is no PNG, or when it is
// wider or taller than kCachedThumbnailMaxPixels (the desktop's largest thumbnails are 1024
// pixels), which no thumbnail is. Only its pixel chunks are decoded, so that what it takes is
// bounded by its size, whatever text it carries.
constexpr uint32_t kCachedThumbnailMaxPixels = 1024;
QImage DecodeCachedThumbnail(const std::string& png);

// The thumbnail the cache holds for a host file as it is now (Thumb::MTime and Thumb::Size
// match), read from the cache alone: the picture itself is never opened or decoded. Picture
// is null when there is none, it is stale, or the file lies in the cache itself; Pixels is
// the picture's own size where the thumbnail says it (0 x 0 where not).
struct TCachedThumbnail {
    QImage Picture;
    TPixelSize Pixels;
};
TCachedThumbnail CachedThumbnail(const std::string& hostPath, TThumbnailFlavour flavour = TThumbnailFlavour::Normal,
                                 const TThumbnailCache& cache = TThumbnailCache());

class TThumbnailer : public QObject {
    Q_OBJECT
public:
    // `threads` 0: one a core.
    explicit TThumbnailer(QObject* parent = nullptr, int threads = 0);
    ~TThumbnailer() override;

    // The lines wanted now, first first. `replace`: every request still waiting that is not
    // among them is dropped (the rows it was for have left the screen); otherwise they are
    // added behind those waiting. A line already waiting or being made is not asked twice.
    void Want(const std::vector<std::string>& lines, TThumbnailFlavour flavour, bool replace);
    // Drops every waiting request; what is being made is cancelled and not delivered.
    void CancelAll();
    // Requests waiting, being made (a cancelled one until it ends) or made and not yet told.
    int Outstanding() const;  // tests and benchmarks only
    int Threads() const { return threads_; }

signals:
    // Emitted on the window's thread, once for each thumbnail of the current generation.
    void Made(const Morvenic::TThumbnailResult& result);

private:
    using Jobs = platform::TBackgroundJobs<TThumbnailContext, TThumbnailResult>;
    void TakeMade();

    std::shared_ptr<const TThumbnailContext> context_;  // the one new jobs are handed
    uint64_t hooksVersion_ = 0;                          // of the test hooks in context_
    // The requests not yet told, by serial, and the lines among them with their context (a
    // line asked again after a change of context is made again, not taken as on its way).
    std::unordered_map<uint64_t, std::pair<std::string, std::shared_ptr<const TThumbnailContext>>> asked_;
    std::set<std::pair<std::string, const TThumbnailContext*>> askedLines_;
    int threads_ = 1;
    platform::TJobWake* wake_ = nullptr;  // a child: it goes after jobs_
    std::unique_ptr<Jobs> jobs_;
};

}  // namespace Morvenic

Q_DECLARE_METATYPE(Morvenic::TThumbnailResult)
