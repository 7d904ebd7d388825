#pragma once
// Decoding pictures for the preview window off the window's thread. A request makes every
// earlier one stale: a waiting one is dropped, a running one is cancelled at its next read
// of the file, and whatever a stale decode still delivers is thrown away. The last few
// previews are kept (bounded in bytes), so going back to a line shows it at once.
//
// Threads: DecodePreview runs on any thread; TPreviewDecoder is made, asked and ended on the
// window's thread, and hands each job the drive table current when it was asked for.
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
#include "platform/core/Drives.h"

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

// Decodes one list line's file to fit `box` (device pixels), on the calling thread, through
// the one bounded decode (ImageDecode.h: its memory caps hold here too).
// `cancelled`: when it turns true the decode stops at its next read of the file.
// `drives`: the drive table the line is translated on (the current one when not given).
TPreviewResult DecodePreview(const std::string& dosPath, TPixelSize box,
                             const std::atomic<bool>* cancelled = nullptr);
TPreviewResult DecodePreview(const platform::TDriveTable& drives, const std::string& dosPath, TPixelSize box,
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

    // Asks for the preview of a line; returns the request's serial, which the result carries.
    uint64_t Request(const std::string& dosPath, TPixelSize box);
    // Makes every request stale (the window was hidden).
    void CancelAll();
    // How long the decoder's end waits for a decoding thread before leaving it behind.
    static constexpr int EndWaitMs = 2000;

    size_t CacheBytes() const;
    size_t CachePeakBytes() const;

    // The results delivered since the last call, oldest first. The decoding threads leave
    // them here under the decoder's lock, so that a result passes to the window's thread
    // through that lock alone.
    std::vector<TPreviewResult> TakeDecoded();

signals:
    // Results wait in TakeDecoded (sent from a decoding thread, queued to receivers on other
    // threads; it carries nothing itself).
    void DecodedReady();

private:
    // What the decoding threads share with the decoder; it outlives the decoder when a
    // thread is still held by a file that does not answer (a dead network share), so that
    // closing the window never waits for it.
    struct State;
    static void Work(std::shared_ptr<State> state);
    std::shared_ptr<State> state_;
};

}  // namespace Morvenic

