// The preview window and its picture area.
#include "finder/ui/PreviewWindow.h"

#include <QLabel>
#include <QPainter>
#include <QResizeEvent>
#include <QScreen>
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

PixelSize TPreviewPicture::Box() const {
    const qreal dpr = devicePixelRatioF();
    return {std::max(1, static_cast<int>(std::floor(width() * dpr))),
            std::max(1, static_cast<int>(std::floor(height() * dpr)))};
}

void TPreviewPicture::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (!picture_.isNull()) {
        // Decoded for the box it was asked for; a smaller window since shrinks it further.
        const qreal dpr = devicePixelRatioF();
        const PixelSize fit = FitInBox({picture_.width(), picture_.height()}, Box());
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
    : QWidget(owner, Qt::Window), list_(list), owner_(owner), decoder_(std::make_unique<TPreviewDecoder>()) {
    setObjectName("PreviewWindow");
    setWindowTitle("Preview Image");
    // The list keeps the keyboard: the preview follows it, it does not take it over.
    setAttribute(Qt::WA_ShowWithoutActivating);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    picture_ = new TPreviewPicture(this);
    picture_->setObjectName("PreviewPicture");
    name_ = new QLabel(this);
    name_->setObjectName("PreviewName");
    name_->setTextFormat(Qt::PlainText);
    name_->setAlignment(Qt::AlignHCenter);
    details_ = new QLabel(this);
    details_->setObjectName("PreviewDetails");
    details_->setTextFormat(Qt::PlainText);
    details_->setAlignment(Qt::AlignHCenter);
    // A long name must not widen the window: the labels take the width they are given.
    for (QLabel* l : {name_, details_}) l->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    layout->addWidget(picture_, 1);
    layout->addWidget(name_);
    layout->addWidget(details_);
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

void TPreviewWindow::ShowBeside() {
    if (placed_) {
        setGeometry(*placed_);
    } else if (owner_) {
        // Right of the owner where the screen has room, else left of it, else at the
        // screen's right edge over it.
        const QRect frame = owner_->frameGeometry();
        QScreen* screen = owner_->screen();
        const QRect avail = screen ? screen->availableGeometry() : QRect(QPoint(0, 0), DefaultSize * 2);
        const QSize wanted = size().boundedTo(avail.size());
        int x = frame.right() + 1;
        if (x + wanted.width() - 1 > avail.right()) x = frame.left() - wanted.width();
        if (x < avail.left()) x = avail.right() - wanted.width() + 1;
        const int y = std::clamp(frame.top(), avail.top(), std::max(avail.top(), avail.bottom() - wanted.height() + 1));
        resize(wanted);
        move(x, y);
    }
    show();
    raise();
}

void TPreviewWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    emit VisibilityChanged(true);
    Follow();
}

void TPreviewWindow::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    placed_ = geometry();
    // Nothing is decoded for a hidden window; the next show asks again (from the cache).
    decoder_->CancelAll();
    requestedLine_.clear();
    waiting_ = false;
    waitTimer_->stop();
    emit VisibilityChanged(false);
}

void TPreviewWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (isVisible()) resizeTimer_->start(ResizeSettleMs);
}

void TPreviewWindow::ResizeSettled() {
    if (!isVisible() || requestedLine_.empty()) return;
    const PixelSize box = picture_->Box();
    if (box == requestedBox_) return;
    // A smaller window only paints the picture smaller; a larger one asks for a sharper
    // picture when the one shown is below its own size.
    const PixelSize fit = FitInBox(shownPixels_, box);
    const QImage& shown = picture_->Picture();
    const bool sharper = !shown.isNull() && (fit.W > shown.width() || fit.H > shown.height());
    if (!sharper && !waiting_) return;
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
    const std::string nothing = NothingToPreview(line, LineWasCut && LineWasCut(line));
    if (!nothing.empty()) {
        ShowNothing(line, nothing);
        return;
    }
    const PixelSize box = picture_->Box();
    if (line == requestedLine_ && box == requestedBox_) return;  // asked for already
    requestedLine_ = line;
    requestedBox_ = box;
    serial_ = decoder_->Request(line, box);
    waiting_ = true;
    // The name at once; the picture when it comes (the last one stays a moment meanwhile).
    name_->setText(platform::DisplayText(DosFileName(line)));
    name_->setToolTip(platform::DisplayText(line));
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
