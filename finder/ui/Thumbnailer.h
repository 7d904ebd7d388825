#pragma once
// Thumbnails made off the window's thread, on every core. Each list line's file is opened
// as the preview opens it (regular files only, the exact name), its thumbnail taken from the
// desktop's cache when it still matches the file, else decoded within the preview's bounds at
// reduced scale and written to the cache; a picture that cannot be decoded is recorded so
// that it is not tried again while unchanged.
//
// Memory: the decodes running at once hold at most DecodeBudgetBytes between them (a picture
// whose decode would need more than that waits until it decodes alone), on top of the
// thumbnails the grid keeps (TThumbnailGrid::KeptBytes).
#include <QImage>
#include <QMetaType>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "finder/core/ThumbnailCache.h"

namespace Morvenic {

// One line's thumbnail, or why there is none.
struct TThumbnailResult {
    std::string Line;
    ThumbnailFlavour Flavour = ThumbnailFlavour::Normal;
    QImage Picture;      // null when there is none
    QString Sentence;    // why not, when Picture is null
    bool FromCache = false;  // taken from the cache without decoding the picture
    uint64_t Generation = 0;
};

// What a job reads besides its line: fixed when the job is handed out.
struct TThumbnailContext {
    TThumbnailCache Cache;
    ThumbnailFlavour Flavour = ThumbnailFlavour::Normal;
};

// Finds or makes the thumbnail of one list line, on the calling thread.
TThumbnailResult MakeThumbnail(const TThumbnailContext& context, const std::string& dosLine);

// For tests: called on a making thread as each of its jobs starts (a slow job is a hook that
// waits). Empty: none.
using ThumbnailJobHook = std::function<void(const std::string& line)>;
void SetThumbnailJobHook(ThumbnailJobHook hook);

class TThumbnailer : public QObject {
    Q_OBJECT
public:
    // Bytes all running decodes may hold at once.
    static constexpr int64_t DecodeBudgetBytes = 256LL << 20;
    // How long the end waits for a thread held by a file that does not answer.
    static constexpr int EndWaitMs = 2000;

    // `threads` 0: one a core.
    explicit TThumbnailer(QObject* parent = nullptr, int threads = 0);
    ~TThumbnailer() override;

    // The lines wanted now, first first. `replace`: every request still waiting that is not
    // among them is dropped (the rows it was for have left the screen); otherwise they are
    // added behind those waiting. A line already waiting or being made is not asked twice.
    void Want(const std::vector<std::string>& lines, ThumbnailFlavour flavour, bool replace);
    // Drops every waiting request; what is being made is not delivered.
    void CancelAll();
    // Requests waiting or being made.
    int Outstanding() const;
    int Threads() const { return threads_; }

signals:
    // Delivered from a making thread (queued to receivers on other threads).
    void Made(const Morvenic::TThumbnailResult& result);

private:
    struct State;
    static void Work(std::shared_ptr<State> state);
    std::shared_ptr<State> state_;
    int threads_ = 1;
};

}  // namespace Morvenic

Q_DECLARE_METATYPE(Morvenic::TThumbnailResult)
