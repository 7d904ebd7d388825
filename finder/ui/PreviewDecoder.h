#pragma once
// Decoding pictures for the preview window off the window's thread. A request makes every
// earlier one stale: a waiting one is dropped, a running one is cancelled at its next read
// of the file, and whatever a stale decode still delivers is thrown away. The last few
// previews are kept (bounded in bytes), so going back to a line shows it at once.
//
// Threads: DecodePreview runs on any thread with the context it is handed; TPreviewDecoder
// is made, asked and ended on the window's thread, and runs its decodes on the background-job
// component (platform/core/BackgroundJobs.h), each handed the context of its request.
#include <QImage>
#include <QObject>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "finder/core/PreviewSource.h"
#include "platform/core/BackgroundJobs.h"
#include "platform/core/Drives.h"

namespace platform {
class TJobWake;
}

namespace Morvenic {

// One decode's outcome: a picture with its facts, or the sentence that says why not.
struct TPreviewResult {
    uint64_t Serial = 0;   // the request it answers
    std::string Line;      // the list line (DOS path) it is for
    QImage Picture;        // null when there is nothing to show
    QString Sentence;      // "No preview for this file: ..." when Picture is null
    TPixelSize Pixels;      // the image's own size, as it is shown (after its orientation)
    QString Format;        // "JPEG", "GIF", ...
    int64_t FileBytes = -1;  // -1 when the file could not be opened
    bool Cancelled = false;  // a stale decode stopped early: never shown, never kept
};

// What a decode reads besides its line, fixed when it is asked for: the drive table the line
// is translated on and the test hook of the time. Shared, never changed, by the jobs it is
// handed to.
struct TPreviewContext {
    std::shared_ptr<const platform::TDriveTable> Drives;  // never null
    // Tests: called once the file is open and before its decode. Empty: none.
    std::function<void(const std::string& hostPath)> DecodeHook;
    // The current drive table and hook, read on the window's thread.
    static std::shared_ptr<const TPreviewContext> Now();
};

// Decodes one list line's file to fit `box` (device pixels), on the calling thread, through
// the one bounded decode (ImageDecode.h: its memory caps hold here too), the line translated
// on the context's drive table.
// `cancelled`: when it turns true the decode stops at its next read of the file.
TPreviewResult DecodePreview(const TPreviewContext& context, const std::string& dosPath, TPixelSize box,
                             const std::atomic<bool>* cancelled = nullptr);

class TPreviewDecoder : public QObject {
    Q_OBJECT
public:
    static constexpr size_t DefaultCacheBytes = 32u << 20;
    static constexpr size_t CacheEntries = 16;

    // `threads` decoding threads: with two, one slow decode does not hold up the next line.
    explicit TPreviewDecoder(QObject* parent = nullptr, int threads = 2,
                             size_t cacheBytes = DefaultCacheBytes);
    ~TPreviewDecoder() override;

    // Asks for the preview of a line, on the drive table current now; returns the request's
    // serial, which the result carries.
    uint64_t Request(const std::string& dosPath, TPixelSize box);
    // Makes every request stale (the window was hidden).
    void CancelAll();

    size_t CacheBytes() const;  // tests and benchmarks only
    size_t CachePeakBytes() const;  // tests and benchmarks only

    // The results delivered since the last call, oldest first, taken from the jobs' inbox.
    std::vector<TPreviewResult> TakeDecoded();

signals:
    // Results wait in TakeDecoded (emitted on the window's thread; it carries nothing itself).
    void DecodedReady();

private:
    // The last previews, shared by the decoding jobs (which outlive the decoder when a file
    // does not answer).
    struct Cache;
    std::shared_ptr<Cache> cache_;
    platform::TJobWake* wake_ = nullptr;  // a child: it goes after jobs_
    std::unique_ptr<platform::TBackgroundJobs<TPreviewContext, TPreviewResult>> jobs_;
};

}  // namespace Morvenic

