#include "platform/ui/QtPrinter.h"

#include "platform/core/DisplayText.h"

#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QPageLayout>
#include <QPainter>
#include <QPen>
#include <QPrinter>
#include <QPrinterInfo>
#include <algorithm>
#include <optional>

#include "platform/core/DosPath.h"
#include "platform/core/Error.h"

namespace platform {

namespace {
QString FromBytes(const std::string& s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// Positions are 16-bit on the page-layout side: a sheet must stay under 32768 dots.
int ResolutionFor16Bit(const QPageLayout& layout, int resolution) {
    QSizeF inches = layout.fullRect(QPageLayout::Inch).size();
    double longest = std::max(inches.width(), inches.height());
    if (longest <= 0) return resolution;
    int most = static_cast<int>(32767.0 / longest);
    return std::max(1, std::min(resolution, most));
}

}  // namespace

void InstallFontSubstitutes() {
    struct Family {
        const char* name;
        QStringList substitutes;
    };
    static const Family kFamilies[] = {
        {"Times New Roman", {"Liberation Serif", "Tinos", "Nimbus Roman", "DejaVu Serif"}},
        {"Arial", {"Liberation Sans", "Arimo", "Nimbus Sans", "DejaVu Sans"}},
        {"Courier New", {"Liberation Mono", "Cousine", "Nimbus Mono PS", "DejaVu Sans Mono"}},
    };
    for (const Family& f : kFamilies) {
        QString name = QString::fromLatin1(f.name);
        if (QFontDatabase::hasFamily(name)) continue;
        QStringList present;
        for (const QString& s : f.substitutes)
            if (QFontDatabase::hasFamily(s)) present << s;
        if (!present.isEmpty()) QFont::insertSubstitutions(name, present);
    }
}

struct TQtPrinter::Impl {
    std::unique_ptr<QPrinter> printer;
    std::unique_ptr<QPainter> painter;
    bool printing = false;
    int page = 0;

    std::string fontName = "Arial";
    int fontSize = 10;
    TFontStyles fontStyle = 0;
    int penWidth = 1;
    TColor brush = clWhite;

    // The font as the device sees it, rebuilt when a setting or the device changes.
    mutable std::optional<QFont> font;
    mutable std::optional<QFontMetrics> metrics;

    void FontChanged() {
        font.reset();
        metrics.reset();
        if (painter) painter->setFont(Font());
    }
    const QFont& Font() const {
        if (!font) {
            QFont f(FromBytes(fontName));
            // A size of 0 or less asks for the device's default size.
            f.setPointSize(fontSize > 0 ? fontSize : 10);
            f.setBold(fontStyle & fsBold);
            f.setItalic(fontStyle & fsItalic);
            f.setUnderline(fontStyle & fsUnderline);
            f.setStrikeOut(fontStyle & fsStrikeOut);
            font = f;
        }
        return *font;
    }
    const QFontMetrics& Metrics() const {
        if (!metrics) metrics.emplace(Font(), printer.get());
        return *metrics;
    }
    QRect PaintRect() const {
        return printer->pageLayout().paintRectPixels(printer->resolution());
    }
    QRect FullRect() const {
        return printer->pageLayout().fullRectPixels(printer->resolution());
    }
    void ApplyCanvas() {
        painter->setFont(Font());
        painter->setPen(QPen(Qt::black, penWidth));
        painter->setBrush(QColor(brush & 0xFF, (brush >> 8) & 0xFF, (brush >> 16) & 0xFF));
    }
};

TQtPrinter::TQtPrinter() : d_(std::make_unique<Impl>()) {
    InstallFontSubstitutes();
    d_->printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    std::string def = DefaultSystemPrinter();
    if (!def.empty())
        SelectSystemPrinter(def);
    else
        SelectPdfFile("");
}

TQtPrinter::~TQtPrinter() {
    if (d_->painter && d_->painter->isActive()) d_->painter->end();
}

std::vector<std::string> TQtPrinter::SystemPrinters() {
    std::vector<std::string> out;
    for (const QString& n : QPrinterInfo::availablePrinterNames()) out.push_back(n.toStdString());
    return out;
}

std::string TQtPrinter::DefaultSystemPrinter() {
    return QPrinterInfo::defaultPrinterName().toStdString();
}

void TQtPrinter::SelectSystemPrinter(const std::string& name) {
    d_->printer->setOutputFileName(QString());
    d_->printer->setOutputFormat(QPrinter::NativeFormat);
    d_->printer->setPrinterName(FromBytes(name));
    AfterSetup();
}

void TQtPrinter::SelectPdfFile(const std::string& hostPath) {
    d_->printer->setOutputFormat(QPrinter::PdfFormat);
    d_->printer->setOutputFileName(FromBytes(hostPath));
    AfterSetup();
}

bool TQtPrinter::IsPdf() const { return d_->printer->outputFormat() == QPrinter::PdfFormat; }

std::string TQtPrinter::SystemPrinterName() const {
    return IsPdf() ? std::string() : d_->printer->printerName().toStdString();
}

std::string TQtPrinter::OutputFile() const { return d_->printer->outputFileName().toStdString(); }

QPrinter& TQtPrinter::Qt() { return *d_->printer; }

void TQtPrinter::AfterSetup() {
    QPrinter& p = *d_->printer;
    // A PDF has no resolution of its own: a fixed one keeps the layout the same everywhere.
    int res = IsPdf() ? kPdfResolution : p.resolution();
    res = ResolutionFor16Bit(p.pageLayout(), res);
    if (res != p.resolution()) p.setResolution(res);
    d_->metrics.reset();
}

void TQtPrinter::BeginDoc() {
    if (d_->printing) throw EPlatformError(kPrintingInProgress);
    QPrinter& p = *d_->printer;
    bool valid = p.isValid();
    if (IsPdf()) {
        valid = valid && !p.outputFileName().isEmpty();
    } else {
        valid = valid && !p.printerName().isEmpty() &&
                QPrinterInfo::availablePrinterNames().contains(p.printerName());
    }
    if (!valid) throw EPlatformError(kPrinterNotValid);
    AfterSetup();
    auto painter = std::make_unique<QPainter>();
    if (!painter->begin(&p)) {
        if (IsPdf()) throw EPlatformError("Cannot create file " + HostToDos(OutputFile()));
        throw EPlatformError(kPrinterNotValid);
    }
    d_->painter = std::move(painter);
    d_->printing = true;
    d_->page = 1;
    d_->ApplyCanvas();
}

void TQtPrinter::EndDoc() {
    if (!d_->printing) throw EPlatformError(kPrinterNotPrinting);
    d_->painter->end();
    d_->painter.reset();
    d_->printing = false;
    d_->page = 0;
}

void TQtPrinter::NewPage() {
    if (!d_->printing) throw EPlatformError(kPrinterNotPrinting);
    d_->printer->newPage();
    ++d_->page;
}

void TQtPrinter::Abort() {
    if (!d_->printing) return;
    d_->printer->abort();
    if (d_->painter->isActive()) d_->painter->end();
    d_->painter.reset();
    d_->printing = false;
    d_->page = 0;
}

bool TQtPrinter::Printing() const { return d_->printing; }
int TQtPrinter::PageNumber() const { return d_->page; }
int TQtPrinter::PageWidth() const { return d_->PaintRect().width(); }
int TQtPrinter::PageHeight() const { return d_->PaintRect().height(); }
int TQtPrinter::LogPixelsX() const { return d_->printer->resolution(); }
int TQtPrinter::LogPixelsY() const { return d_->printer->resolution(); }

bool TQtPrinter::GetPrintingOffset(int& x, int& y) const {
    QRect paint = d_->PaintRect(), full = d_->FullRect();
    x = paint.x() - full.x();
    y = paint.y() - full.y();
    return true;
}

bool TQtPrinter::GetPhysPageSize(int& width, int& height) const {
    QRect full = d_->FullRect();
    width = full.width();
    height = full.height();
    return true;
}

TTextMetric TQtPrinter::GetTextMetrics() const {
    const QFontMetrics& fm = d_->Metrics();
    TTextMetric tm;
    tm.tmAscent = fm.ascent();
    tm.tmDescent = fm.descent();
    tm.tmHeight = tm.tmAscent + tm.tmDescent;
    // Internal leading: the part of the cell beyond the em square.
    int em = static_cast<int>(d_->Font().pointSizeF() * LogPixelsY() / 72.0 + 0.5);
    tm.tmInternalLeading = std::max(0, tm.tmHeight - em);
    tm.tmExternalLeading = std::max(0, fm.leading());
    tm.tmAveCharWidth = fm.averageCharWidth();
    tm.tmMaxCharWidth = fm.maxWidth();
    return tm;
}

std::string TQtPrinter::FontName() const { return d_->fontName; }
void TQtPrinter::SetFontName(const std::string& name) {
    d_->fontName = name;
    d_->FontChanged();
}
int TQtPrinter::FontSize() const { return d_->fontSize; }
void TQtPrinter::SetFontSize(int points) {
    d_->fontSize = points;
    d_->FontChanged();
}
TFontStyles TQtPrinter::FontStyle() const { return d_->fontStyle; }
void TQtPrinter::SetFontStyle(TFontStyles style) {
    d_->fontStyle = style & (fsBold | fsItalic | fsUnderline | fsStrikeOut);
    d_->FontChanged();
}
int TQtPrinter::PenWidth() const { return d_->penWidth; }
void TQtPrinter::SetPenWidth(int width) {
    d_->penWidth = width;
    if (d_->painter) d_->painter->setPen(QPen(Qt::black, width));
}
TColor TQtPrinter::BrushColor() const { return d_->brush; }
void TQtPrinter::SetBrushColor(TColor color) {
    d_->brush = color & 0xFFFFFF;
    if (d_->painter)
        d_->painter->setBrush(QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF));
}

void TQtPrinter::TextOut(int x, int y, const std::string& text) {
    // Outside a document there is no sheet to draw on.
    if (!d_->printing || text.empty()) return;
    d_->painter->drawText(QPoint(x, y + d_->Metrics().ascent()), DisplayText(text));
}

int TQtPrinter::TextWidth(const std::string& text) const {
    return d_->Metrics().horizontalAdvance(DisplayText(text));
}

void TQtPrinter::Rectangle(int x1, int y1, int x2, int y2) {
    if (!d_->printing) return;
    d_->painter->drawRect(QRect(QPoint(std::min(x1, x2), std::min(y1, y2)),
                                QPoint(std::max(x1, x2) - 1, std::max(y1, y2) - 1)));
}

TQtPrinter& QtPrinter() {
    // Lives to the end of the process, past the application object.
    static TQtPrinter* printer = new TQtPrinter;
    return *printer;
}

}  // namespace platform
