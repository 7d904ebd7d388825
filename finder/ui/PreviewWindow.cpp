// The preview window and its picture area.
#include "finder/ui/PreviewWindow.h"

#include <QLabel>
#include <QLayout>
#include <QPainter>
#include <QResizeEvent>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "finder/ui/ListBox.h"
#include "finder/ui/PreviewDecoder.h"
#include "platform/core/DisplayText.h"

namespace Morvenic {

namespace {

constexpr int WaitNoticeMs = 150;   // shorter waits keep the last picture, without a flicker
constexpr int ResizeSettleMs = 100;
const QSize DefaultSize(420, 460);

}  // namespace

TPreviewPicture::TPreviewPicture(QWidget* parent) : QWidget(parent) {
    setMinimumSize(64, 64);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void TPreviewPicture::ShowPicture(const QImage& picture) {
    picture_ = picture;
    sentence_.clear();
    update();
}

void TPreviewPicture::ShowSentence(const QString& sentence) {
    picture_ = QImage();
    sentence_ = sentence;
    update();
}

TPixelSize TPreviewPicture::Box() const {
    const qreal dpr = devicePixelRatioF();
    return {std::max(1, static_cast<int>(std::floor(width() * dpr))),
            std::max(1, static_cast<int>(std::floor(height() * dpr)))};
}

void TPreviewPicture::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (!picture_.isNull()) {
        // Decoded for the box it was asked for; a smaller window since shrinks it further.
        const qreal dpr = devicePixelRatioF();
        const TPixelSize fit = FitInBox({picture_.width(), picture_.height()}, Box());
        const QSizeF logical(fit.W / dpr, fit.H / dpr);
        const QRectF target(QPointF((width() - logical.width()) / 2, (height() - logical.height()) / 2), logical);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(target, picture_);
        return;
    }
    p.setPen(palette().color(QPalette::WindowText));
    p.drawText(rect().adjusted(12, 12, -12, -12), Qt::AlignCenter | Qt::TextWordWrap, sentence_);
}

TPreviewWindow::TPreviewWindow(TListBox* list, QWidget* owner)
    : QDockWidget("Preview Image", owner), list_(list), decoder_(std::make_unique<TPreviewDecoder>()) {
    setObjectName("PreviewWindow");
    setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
    // Beside the list, never above or under it: a pane there would cover the list's lines
    // rather than narrow them.
    setAllowedAreas(Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea);
    // The list keeps the keyboard: the preview follows it, it does not take it over.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    auto* content = new QWidget(this);
    content->setObjectName("PreviewContent");
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(6, 6, 6, 6);
    picture_ = new TPreviewPicture(content);
    picture_->setObjectName("PreviewPicture");
    name_ = new QLabel(content);
    name_->setObjectName("PreviewName");
    name_->setTextFormat(Qt::PlainText);
    name_->setAlignment(Qt::AlignHCenter);
    details_ = new QLabel(content);
    details_->setObjectName("PreviewDetails");
    details_->setTextFormat(Qt::PlainText);
    details_->setAlignment(Qt::AlignHCenter);
    // A long name must not widen the pane: the labels take the width they are given.
    for (QLabel* l : {name_, details_}) l->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    layout->addWidget(picture_, 1);
    layout->addWidget(name_);
    layout->addWidget(details_);
    setWidget(content);
    setMinimumWidth(MinimumWidth);
    resize(DefaultSize);

    waitTimer_ = new QTimer(this);
    waitTimer_->setSingleShot(true);
    connect(waitTimer_, &QTimer::timeout, this, [this] {
        if (!waiting_) return;
        picture_->ShowSentence("Reading the picture...");
        details_->clear();
    });
    resizeTimer_ = new QTimer(this);
    resizeTimer_->setSingleShot(true);
    connect(resizeTimer_, &QTimer::timeout, this, &TPreviewWindow::ResizeSettled);

    connect(decoder_.get(), &TPreviewDecoder::DecodedReady, this, [this] {
        for (const TPreviewResult& r : decoder_->TakeDecoded()) Decoded(r);
    }, Qt::QueuedConnection);
    if (list_) connect(list_, &TListBox::CurrentLineChanged, this, &TPreviewWindow::Follow);
}

TPreviewWindow::~TPreviewWindow() {
    // The decoding threads end before the window they report to.
    decoder_.reset();
}

const QImage& TPreviewWindow::Picture() const { return picture_->Picture(); }
QString TPreviewWindow::Sentence() const { return picture_->Sentence(); }
QString TPreviewWindow::NameText() const { return name_->text(); }
QString TPreviewWindow::DetailText() const { return details_->text(); }

QSize TPreviewWindow::sizeHint() const {
    const QSize hint = QDockWidget::sizeHint();
    return preferredWidth_ > 0 ? QSize(preferredWidth_, hint.height()) : hint;
}

void TPreviewWindow::showEvent(QShowEvent* event) {
    QDockWidget::showEvent(event);
    emit VisibilityChanged(true);
    // Once the window has given the pane its size, so that the first picture is decoded for
    // the size it is shown at.
    QTimer::singleShot(0, this, [this] {
        if (widget() && widget()->layout()) widget()->layout()->activate();
        Follow();
    });
}

void TPreviewWindow::hideEvent(QHideEvent* event) {
    QDockWidget::hideEvent(event);
    // Hidden with its window (minimized), the pane is still the one shown.
    if (!isHidden()) return;
    // Nothing is decoded for a hidden pane; the next show asks again (from the cache).
    decoder_->CancelAll();
    requestedLine_.clear();
    waiting_ = false;
    waitTimer_->stop();
    emit VisibilityChanged(false);
}

void TPreviewWindow::resizeEvent(QResizeEvent* event) {
    QDockWidget::resizeEvent(event);
    if (isVisible()) resizeTimer_->start(ResizeSettleMs);
}

void TPreviewWindow::moveEvent(QMoveEvent* event) {
    QDockWidget::moveEvent(event);
    // A floating pane's place is kept as its size is.
    if (isVisible() && isFloating()) resizeTimer_->start(ResizeSettleMs);
}

void TPreviewWindow::ResizeSettled() {
    if (isVisible()) emit SizeSettled();
    if (!isVisible() || requestedLine_.empty()) return;
    const TPixelSize box = picture_->Box();
    if (box == requestedBox_) return;
    // A smaller window only paints the picture smaller; a larger one asks for a sharper
    // picture when the one shown is below its own size.
    const TPixelSize fit = FitInBox(shownPixels_, box);
    const QImage& shown = picture_->Picture();
    const bool sharper = !shown.isNull() && (fit.W > shown.width() || fit.H > shown.height());
    if (!sharper && !waiting_) return;
    // The line's drive may stand for another disk by now: then that is what is shown.
    if (OtherDisk && !OtherDisk(requestedLine_).empty()) {
        requestedLine_.clear();
        Follow();
        return;
    }
    requestedBox_ = box;
    serial_ = decoder_->Request(requestedLine_, box);
    waiting_ = true;
}

void TPreviewWindow::ShowNothing(const std::string& line, const std::string& sentence) {
    decoder_->CancelAll();
    requestedLine_.clear();
    waiting_ = false;
    waitTimer_->stop();
    shownLine_ = line;
    shownPixels_ = {};
    picture_->ShowSentence(QString::fromStdString(sentence));
    name_->setText(line.empty() ? QString() : platform::DisplayText(line));
    name_->setToolTip(QString());
    details_->clear();
}

void TPreviewWindow::Follow() {
    if (!isVisible() || !list_) return;
    const int current = list_->ItemIndex();
    if (current < 0) {
        ShowNothing("", NoCurrentLine());
        return;
    }
    const std::string line = list_->Line(current);
    std::string nothing = NothingToPreview(line, LineWasCut && LineWasCut(line));
    if (nothing.empty() && OtherDisk) nothing = OtherDisk(line);
    if (!nothing.empty()) {
        ShowNothing(line, nothing);
        return;
    }
    // The name at once; the picture when it comes (the last one stays a moment meanwhile).
    // The name goes first: the room it takes is the picture's box's business.
    name_->setText(platform::DisplayText(DosFileName(line)));
    name_->setToolTip(platform::DisplayText(line));
    if (widget() && widget()->layout()) widget()->layout()->activate();
    const TPixelSize box = picture_->Box();
    if (line == requestedLine_ && box == requestedBox_) return;  // asked for already
    requestedLine_ = line;
    requestedBox_ = box;
    serial_ = decoder_->Request(line, box);
    waiting_ = true;
    waitTimer_->start(WaitNoticeMs);
}

void TPreviewWindow::Decoded(const TPreviewResult& result) {
    if (result.Serial != serial_ || !isVisible()) return;  // a stale decode
    waiting_ = false;
    waitTimer_->stop();
    shownLine_ = result.Line;
    shownPixels_ = result.Pixels;
    if (result.Picture.isNull()) {
        picture_->ShowSentence(result.Sentence);
        details_->setText(result.FileBytes >= 0 ? QString::fromStdString(FileSizeText(result.FileBytes)) : QString());
    } else {
        picture_->ShowPicture(result.Picture);
        details_->setText(QString::fromStdString(
            PreviewDetails(result.Pixels, result.Format.toStdString(), result.FileBytes)));
    }
}

}  // namespace Morvenic
