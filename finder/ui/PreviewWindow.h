#pragma once
// The preview pane: a dock of the main window (on its right by default; it may be moved to
// the other side or float as a window of its own, always above the main window) that shows
// the picture of the result list's current line, scaled to fit (never above its own size),
// with the file's name, pixel size, format and size under it. It follows the current line
// while it is shown; pictures are decoded off the window's thread (TPreviewDecoder), so
// moving through the list never waits for one.
#include <QImage>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QDockWidget>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "finder/core/PreviewSource.h"

class QLabel;
class QTimer;

namespace Morvenic {

class TListBox;
class TPreviewDecoder;
struct TPreviewResult;

// The picture area: the picture centred and fitted, or a sentence in its place.
class TPreviewPicture : public QWidget {
    Q_OBJECT
public:
    explicit TPreviewPicture(QWidget* parent = nullptr);
    void ShowPicture(const QImage& picture);
    void ShowSentence(const QString& sentence);
    const QImage& Picture() const { return picture_; }
    const QString& Sentence() const { return sentence_; }
    // The area in device pixels: the box a picture is decoded to fit.
    TPixelSize Box() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage picture_;
    QString sentence_;
};

class TPreviewWindow : public QDockWidget {
    Q_OBJECT
public:
    // Follows `list`; a dock of `owner`, which places it.
    TPreviewWindow(TListBox* list, QWidget* owner);
    ~TPreviewWindow() override;

    // True for a line that an opened log held longer than 255 characters (it was cut).
    std::function<bool(const std::string&)> LineWasCut;
    // The sentence for a line whose drive letter now stands for another disk than the one it
    // was found on ("G: is now another disk: ..."), shown instead of that disk's picture.
    std::function<std::string(const std::string&)> OtherDisk;

    // The narrowest the pane is shown, docked or floating: narrower, a picture and its name
    // are no longer told apart.
    static constexpr int MinimumWidth = 240;
    // The width the pane asks for when it is docked.
    void SetPreferredWidth(int width) { preferredWidth_ = width; }
    QSize sizeHint() const override;

    // What the window shows now.
    const QImage& Picture() const;
    QString Sentence() const;        // shown in place of a picture; empty while one is shown
    const std::string& ShownLine() const { return shownLine_; }  // the line it is for
    QString NameText() const;
    QString DetailText() const;
    bool Waiting() const { return waiting_; }  // a decode for the current line is under way
    TPreviewDecoder& Decoder() { return *decoder_; }

signals:
    // The pane was shown or hidden (by the menu, F3 or its own close button); a pane hidden
    // only with its window (minimized) counts as shown.
    void VisibilityChanged(bool shown);
    // The pane's size settled after a change (its place is told by the dock's own signals).
    void SizeSettled();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private:
    // Looks at the list's current line and shows or asks for its preview.
    void Follow();
    void ResizeSettled();
    void Decoded(const TPreviewResult& result);
    void ShowNothing(const std::string& line, const std::string& sentence);

    QPointer<TListBox> list_;
    std::unique_ptr<TPreviewDecoder> decoder_;
    TPreviewPicture* picture_ = nullptr;
    QLabel* name_ = nullptr;
    QLabel* details_ = nullptr;
    QTimer* waitTimer_ = nullptr;    // after a moment without a result, says it is reading
    QTimer* resizeTimer_ = nullptr;  // a new decode once the size has settled

    int preferredWidth_ = 0;
    uint64_t serial_ = 0;            // the request whose result is awaited or shown
    std::string requestedLine_;      // empty: no request stands
    TPixelSize requestedBox_;
    TPixelSize shownPixels_;          // the shown picture's own size
    std::string shownLine_;
    bool waiting_ = false;
};

}  // namespace Morvenic
