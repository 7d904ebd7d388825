#include "platform/ui/QtPrinter.h"

#include "platform/core/DisplayText.h"

#include <QDir>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QIODevice>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QPen>
#include <QPrintEngine>
#include <QPrinter>
#include <QPrinterInfo>
#include <cups/cups.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>

#include "platform/core/AtomicFile.h"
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

// The layout the document is drawn in: the sheet with the device's own unprintable strips
// as its margins. Margins a user picks in the print dialog are no unprintable area: the page
// layout places everything by its distance from the sheet's corner.
QPageLayout DeviceLayout(const QPrinter& printer) {
    QPageLayout layout = printer.pageLayout();
    layout.setMode(QPageLayout::StandardMode);
    layout.setMargins(layout.minimumMargins());
    return layout;
}

// The document's bytes on their way to their file: buffered, and the first write error is
// kept (later writes are dropped), so that a short write never passes for a whole document.
// Discard() drops everything from then on.
class CheckedOutput : public QIODevice {
public:
    // Writes all bytes or raises EPlatformError.
    using Sink = std::function<void(const char*, size_t)>;
    explicit CheckedOutput(Sink sink) : sink_(std::move(sink)) {
        open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    }
    bool isSequential() const override { return true; }
    // Why the bytes did not all arrive ("Disk full"); empty while they did.
    const std::string& Error() const { return error_; }
    void Discard() {
        discard_ = true;
        used_ = 0;
    }
    // Writes out what is buffered; false (Error() says why) when something was not written.
    bool Flush() {
        if (!discard_ && error_.empty() && used_ > 0) WriteOut(buf_.get(), used_);
        used_ = 0;
        return error_.empty();
    }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 len) override {
        if (discard_) return len;
        if (!error_.empty()) return -1;
        if (used_ + size_t(len) > kSize) {
            if (!Flush()) return -1;
            if (size_t(len) >= kSize) return WriteOut(data, size_t(len)) ? len : -1;
        }
        std::memcpy(buf_.get() + used_, data, size_t(len));
        used_ += size_t(len);
        return len;
    }

private:
    static constexpr size_t kSize = 1 << 16;
    bool WriteOut(const char* data, size_t n) {
        try {
            sink_(data, n);
            return true;
        } catch (const EPlatformError& e) {
            error_ = *e.what() ? e.what() : IoErrorText(29);
            return false;
        }
    }
    Sink sink_;
    std::string error_;
    bool discard_ = false;
    std::unique_ptr<char[]> buf_{new char[kSize]};
    size_t used_ = 0;
};

std::string Local8(const QString& s) { return s.toLocal8Bit().toStdString(); }

// What CUPS says of the last request of this thread.
std::string CupsLastError() {
    const char* text = cupsLastErrorString();
    return text && *text ? text : "error " + std::to_string(int(cupsLastError()));
}

// Hands the finished PDF to a CUPS queue with the settings of the print dialog (sheet,
// orientation, copies, sides, and the dialog's job and device options); the job number.
// Raises when the queue does not take it.
int SubmitToQueue(QPrinter& printer, const std::string& file) {
    const std::string queue = Local8(printer.printerName().section(u'/', 0, 0));
    cups_option_t* options = nullptr;
    int n = 0;
    n = cupsAddOption("media", Local8(printer.pageLayout().pageSize().key()).c_str(), n, &options);
    const int copies = printer.copyCount();
    if (copies > 1) {
        n = cupsAddOption("copies", std::to_string(copies).c_str(), n, &options);
        if (printer.collateCopies()) n = cupsAddOption("Collate", "True", n, &options);
    }
    const bool landscape = printer.pageLayout().orientation() == QPageLayout::Landscape;
    const char* sides = "one-sided";
    switch (printer.duplex()) {
        case QPrinter::DuplexAuto:
            sides = landscape ? "two-sided-short-edge" : "two-sided-long-edge";
            break;
        case QPrinter::DuplexLongSide: sides = "two-sided-long-edge"; break;
        case QPrinter::DuplexShortSide: sides = "two-sided-short-edge"; break;
        default: break;
    }
    n = cupsAddOption("sides", sides, n, &options);
    if (landscape) n = cupsAddOption("landscape", "", n, &options);
    // The options the toolkit's print dialog sets for a CUPS queue (job hold, banners, pages
    // per sheet, the device's own options), as name-value pairs under its CUPS options key.
    constexpr auto kCupsOptions = QPrintEngine::PrintEnginePropertyKey(0xfe00);
    const QStringList dialog = printer.printEngine()->property(kCupsOptions).toStringList();
    for (qsizetype i = 0; i + 1 < dialog.size(); i += 2)
        n = cupsAddOption(Local8(dialog[i]).c_str(), Local8(dialog[i + 1]).c_str(), n, &options);
    const int job = cupsPrintFile2(CUPS_HTTP_DEFAULT, queue.c_str(), file.c_str(),
                                   Local8(printer.docName()).c_str(), n, options);
    cupsFreeOptions(n, options);
    if (job <= 0) {
        // A queue that went away while the document was drawn is named as such: the client
        // library's own word for it is only "No such file or directory".
        const std::string reason = CupsLastError();
        if (!QPrinterInfo::availablePrinterNames().contains(printer.printerName()))
            throw EPlatformError("Printer " + queue + " did not take the print job: no such printer");
        throw EPlatformError("Printer " + queue + " did not take the print job: " + reason);
    }
    // A queue that drops the job at once (cancelled or aborted on arrival) has not printed it.
    cups_job_t* jobs = nullptr;
    const int count = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, queue.c_str(), 1, CUPS_WHICHJOBS_ALL);
    ipp_jstate_t state = IPP_JSTATE_PENDING;
    for (int i = 0; i < count; ++i)
        if (jobs[i].id == job) state = jobs[i].state;
    cupsFreeJobs(count, jobs);
    if (state == IPP_JSTATE_CANCELED || state == IPP_JSTATE_ABORTED)
        throw EPlatformError("Printer " + queue + " did not print the print job: it was " +
                             (state == IPP_JSTATE_CANCELED ? "cancelled" : "aborted"));
    return job;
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

// One document on its way out. A PDF file goes through the platform's atomic writer: a
// symbolic link is written through, the document takes the old file's place only when it is
// whole (a file of that name from before stays when the job fails), and a device or a FIFO
// is written as it stands. A queue's document is written to a temporary file that goes to
// the queue only once it is whole.
struct TQtPrinter::Job {
    enum class Kind { File, Queue } kind = Kind::File;
    std::string shown;  // the file's DOS path, or the queue's name, for messages
    std::optional<TAtomicFile> file;  // Kind::File
    std::string temp;   // host path of the queue's temporary file
    int fd = -1;        // and its descriptor
    std::unique_ptr<CheckedOutput> out;
    std::unique_ptr<QPdfWriter> writer;
    QPainter painter;

    ~Job() {
        if (painter.isActive()) {
            if (out) out->Discard();
            painter.end();
        }
        writer.reset();
        file.reset();  // uncommitted: its temporary file goes
        if (fd >= 0) ::close(fd);
        if (!temp.empty()) ::unlink(temp.c_str());
    }

    // The error that ends the document, in the printer's words.
    [[noreturn]] void WriteError(const std::string& reason) const {
        if (kind == Kind::Queue)
            throw EPlatformError("Cannot write the print job for printer " + shown + ": " + reason);
        throw EPlatformError("Cannot write file " + shown + ": " + reason);
    }
    [[noreturn]] void WriteErrno(int err) const { WriteError(IoErrorText(DosWriteErrorFromErrno(err))); }
};

struct TQtPrinter::Impl {
    std::unique_ptr<QPrinter> printer;
    std::unique_ptr<Job> job;
    QPainter* painter = nullptr;  // the open job's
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
    QRect PaintRect() const { return DeviceLayout(*printer).paintRectPixels(printer->resolution()); }
    QRect FullRect() const { return DeviceLayout(*printer).fullRectPixels(printer->resolution()); }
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

TQtPrinter::~TQtPrinter() = default;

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

    auto job = std::make_unique<Job>();
    if (IsPdf()) {
        const std::string target = OutputFile();
        job->shown = HostToDos(target);
        try {
            job->file.emplace(target, TAtomicFile::Fallback::None, TAtomicFile::Names::UserOutput);
        } catch (const EPlatformError&) {
            throw EPlatformError("Cannot create file " + job->shown);
        }
        TAtomicFile* file = &*job->file;
        job->out = std::make_unique<CheckedOutput>(
            [file](const char* data, size_t n) { file->Write(data, n); });
    } else {
        job->kind = Job::Kind::Queue;
        job->shown = Local8(p.printerName());
        std::string temp = Local8(QDir::tempPath()) + "/morvenic-print-XXXXXX";
        job->fd = ::mkostemp(temp.data(), O_CLOEXEC);
        if (job->fd < 0) job->WriteErrno(errno);
        job->temp = temp;
        const int fd = job->fd;
        job->out = std::make_unique<CheckedOutput>([fd](const char* data, size_t n) {
            while (n > 0) {
                const ssize_t w = ::write(fd, data, n);
                if (w < 0 && errno == EINTR) continue;
                if (w <= 0) RaiseWriteError(w < 0 ? errno : ENOSPC);
                data += w;
                n -= size_t(w);
            }
        });
    }

    // The document is drawn as the toolkit would draw it for this printer (same sheet and
    // resolution), into a PDF whose every byte is checked on its way out.
    job->writer = std::make_unique<QPdfWriter>(job->out.get());
    job->writer->setPdfVersion(p.pdfVersion());
    job->writer->setCreator(p.creator());
    job->writer->setTitle(p.docName());
    job->writer->setResolution(p.resolution());
    job->writer->setPageLayout(DeviceLayout(p));
    if (!job->painter.begin(job->writer.get())) {
        if (IsPdf()) throw EPlatformError("Cannot create file " + job->shown);
        throw EPlatformError(kPrinterNotValid);
    }
    d_->job = std::move(job);
    d_->painter = &d_->job->painter;
    d_->printing = true;
    d_->page = 1;
    d_->ApplyCanvas();
}

void TQtPrinter::EndDoc() {
    if (!d_->printing) throw EPlatformError(kPrinterNotPrinting);
    // Whatever happens below, the document is over: the job's end removes what is not put
    // in place.
    std::unique_ptr<Job> job = std::move(d_->job);
    d_->painter = nullptr;
    d_->printing = false;
    d_->page = 0;

    const bool drawn = job->painter.end();
    job->writer.reset();
    if (!job->out->Flush()) job->WriteError(job->out->Error());
    if (!drawn) job->WriteError(IoErrorText(29));
    // On disk, not only in the cache: a disk that fills up on the way out says so here.
    if (job->kind == Job::Kind::File) {
        try {
            job->file->Sync();
            job->file->Commit();
        } catch (const EPlatformError& e) {
            job->WriteError(e.what());
        }
        return;
    }
    if (::fsync(job->fd) != 0 && errno != EINVAL && errno != EROFS) job->WriteErrno(errno);
    const int fd = job->fd;
    job->fd = -1;
    if (::close(fd) != 0 && errno != EINTR) job->WriteErrno(errno);
    SubmitToQueue(*d_->printer, job->temp);
}

void TQtPrinter::NewPage() {
    if (!d_->printing) throw EPlatformError(kPrinterNotPrinting);
    // A document that can no longer be written whole ends at the first sheet that shows it.
    if (!d_->job->out->Error().empty()) d_->job->WriteError(d_->job->out->Error());
    d_->job->writer->newPage();
    ++d_->page;
}

void TQtPrinter::Abort() {
    if (!d_->printing) return;
    // Nothing more reaches the file or the queue; the job's end removes what was written.
    d_->job->out->Discard();
    d_->job.reset();
    d_->painter = nullptr;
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
