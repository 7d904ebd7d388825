#pragma once
// The result list as a grid of thumbnails, each with its file's name under it: a second view
// over the list control's own model and selection, so that the current line, the selection
// and every command that acts on them are the same in both. Thumbnails are asked for the
// cells on screen only, as they are painted; requests for cells scrolled away are dropped.
// Memory: the thumbnails kept for painting take at most KeptBytes (the ones used longest ago
// go first), besides the decodes' own bound (ImageDecodeProcessBytes, shared with the preview).
#include <QImage>
#include <QListView>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "finder/core/PreviewCache.h"
#include "finder/core/ThumbnailCache.h"

namespace Morvenic {

class TListBox;
class TThumbnailer;
struct TThumbnailResult;

class TThumbnailGrid : public QListView {
    Q_OBJECT
public:
    static constexpr size_t KeptBytes = 64u << 20;
    static constexpr size_t KeptEntries = 20000;

    // Shows `list`'s lines with its selection; `list` outlives the grid.
    explicit TThumbnailGrid(TListBox* list, QWidget* parent = nullptr);
    ~TThumbnailGrid() override;

    // True for a line that an opened log held longer than 255 characters (it was cut).
    std::function<bool(const std::string&)> LineWasCut;
    // The sentence for a line whose drive letter now stands for another disk than the one it
    // was found on: its cell shows it, never that disk's picture.
    std::function<std::string(const std::string&)> OtherDisk;

    // The thumbnails' size on screen: 128 pixels (the cache's "normal") or 256 ("large").
    void SetThumbnailPixels(int pixels);
    int ThumbnailPixels() const { return pixels_; }
    TThumbnailFlavour Flavour() const { return ThumbnailFlavourFor(pixels_); }

    // The tooltip of a line's cell: the sentence saying why it has no picture (its file's
    // decode or the line's own), or its file's name in full.
    QString CellToolTip(const std::string& line) const;
    // A file's name as a cell shows it in `width` pixels: one line, or two where it is wider
    // (the second elided at its start, so that a photo's date and number stay to be read).
    static QStringList CellName(const QFontMetrics& metrics, const QString& name, int width);

    // What the grid keeps for a line: its thumbnail (null when none or not yet made) and the
    // sentence shown when there is none.
    QImage Thumbnail(const std::string& line) const;
    QString Sentence(const std::string& line) const;
    // True when a full paint since the cells on screen last changed (lines added, removed or
    // reordered, the grid resized) found every one of them with what it shows.
    bool Filled() const { return filled_; }
    size_t KeptBytesNow() const { return kept_.Bytes(); }  // tests and benchmarks only
    TThumbnailer& Maker() { return *maker_; }

signals:
    void DblClick();

protected:
    void paintEvent(QPaintEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void wheelEvent(QWheelEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    friend class ThumbnailDelegate;
    struct Kept {
        QImage Picture;
        QString Sentence;
    };
    // For the delegate: the line of a row, and what is kept for it (nullptr: nothing yet,
    // and the line is noted as wanted).
    std::string LineAt(int row) const;
    bool NamesNoFile(const std::string& line) const;
    std::string OtherDiskText(const std::string& line) const;
    const Kept* Find(const std::string& line) const;
    void Made(const TThumbnailResult& result);
    void Forget();
    void Layout();
    void HideSummary();

    TListBox* list_;
    TThumbnailer* maker_;
    int pixels_ = 128;
    mutable TPreviewCache<Kept> kept_;
    mutable Kept found_;                    // the last Find's answer
    mutable std::vector<std::string> missing_;  // lines painted without their thumbnail
    bool filled_ = false;
};

}  // namespace Morvenic
