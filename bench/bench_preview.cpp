// The preview window, measured through the main window offscreen:
//  1. time from a change of the current line to the painted preview, for a 24-megapixel
//     JPEG and a 1000 x 1000 GIF (median of runs, every run a file not seen before), against
//     the same file loaded whole by QImage and scaled to the same box (the plain way to a
//     preview) in the same run;
//  2. the refusal of a 60,000 x 60,000 GIF of a few hundred bytes;
//  3. the cache's peak bytes over a walk across many previews, against its bound;
//  4. holding Down over a list of large JPEGs (one key every 33 ms, as a key repeat sends
//     them): the window thread's time per step with the preview shown and hidden.
// Run it with bench/run-preview.sh.
#include <sys/resource.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QImageWriter>
#include <QLoggingCategory>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchPictures.h"
#include "bench/BenchUtil.h"
#include "finder/core/PreviewSource.h"
#include "finder/ui/ListBox.h"
#include "finder/ui/PreviewDecoder.h"
#include "finder/ui/PreviewWindow.h"
#include "finder/ui/Umorvenic.h"
#include "platform/core/Drives.h"
#include "platform/core/TestHooks.h"
#include "platform/ui/Application.h"
#include "tests/finder/ImageFiles.h"
#include "tests/support/OneDrive.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using Morvenic::MainFrm;

namespace {

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

using benchutil::Median;
double Quantile(std::vector<double> v, double q) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[std::min(v.size() - 1, static_cast<size_t>(q * v.size()))];
}

// A photograph's worth of detail, so the JPEG is as large as a camera's (some 8 to 12 MB at
// 24 megapixels).
QImage Photo(int w, int h) {
    return bench::Photo(w, h, {QColor(40, 90, 160), QColor(200, 180, 120), QColor(30, 100, 40), 400, 24, 7});
}

// Hard links of one file under new names: each is a path the cache has not seen.
std::vector<std::string> Links(const fs::path& dir, const fs::path& file, const std::string& stem,
                               const std::string& ext, int count) {
    std::vector<std::string> lines;
    for (int i = 0; i < count; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "%s%04d.%s", stem.c_str(), i, ext.c_str());
        const fs::path link = dir / name;
        std::error_code ec;
        fs::remove(link, ec);
        fs::create_hard_link(file, link);
        lines.push_back("C:\\" + dir.filename().string() + "\\" + name);
    }
    return lines;
}

void Fill(const std::vector<std::string>& lines) {
    auto* list = &MainFrm->List();
    list->Clear();
    list->BeginUpdate();
    for (const auto& l : lines) list->Add(l);
    list->EndUpdate();
}

int IndexOf(const std::string& line) {
    auto* list = &MainFrm->List();
    for (int i = 0; i < list->Count(); ++i)
        if (list->Line(i) == line) return i;
    return -1;
}

// Current line to `line`, then the window's thread waits for the preview and paints it.
double TimeToShow(const std::string& line) {
    auto* win = MainFrm->findChild<Morvenic::TPreviewWindow*>("PreviewWindow");
    const int index = IndexOf(line);
    const auto t0 = Clock::now();
    MainFrm->List().SetItemIndex(index);
    while (win->Waiting() || win->ShownLine() != line)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    win->repaint();
    return Ms(Clock::now() - t0);
}

// The plain way: the whole file into a QImage, then scaled into the box.
double PlainLoad(const std::string& host, Morvenic::TPixelSize box) {
    const auto t0 = Clock::now();
    QImage img(QString::fromStdString(host));
    QImage shown = img.scaled(box.W, box.H, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    const double ms = Ms(Clock::now() - t0);
    if (shown.isNull()) std::fprintf(stderr, "plain load of %s failed\n", host.c_str());
    return ms;
}

}  // namespace

int main(int argc, char** argv) {
    benchutil::TOwnXdgFolders xdg;
    platform::TApplication app(argc, argv);
    // A cancelled JPEG decode ends as if its data had run out, and the reader says so.
    QLoggingCategory::setFilterRules("qt.gui.imageio.jpeg.warning=false");
    const fs::path work = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "morvenic-bench-preview";
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 9;
    const int hold = argc > 3 ? std::max(10, std::atoi(argv[3])) : 1000;
    fs::create_directories(work / "PICS");
    fs::create_directories(work / "HOLD");
    testsupport::MapDriveC(work.string());
    fs::current_path(work);

    const fs::path jpeg = work / "photo-24mp.jpg";
    const fs::path gif = work / "image-1000.gif";
    const fs::path bomb = work / "PICS" / "BOMB.GIF";
    if (!fs::exists(jpeg)) {
        QImageWriter w(QString::fromStdString(jpeg.string()), "jpeg");
        w.setQuality(90);
        if (!w.write(Photo(6000, 4000))) {
            std::fprintf(stderr, "cannot write %s\n", jpeg.c_str());
            return 1;
        }
    }
    testimages::WriteBytes(gif.string(), testimages::Gif(1000, 1000, [](int64_t i) {
                               return int((i % 1000) / 4 + (i / 1000) / 8) & 0xff;
                           }));
    testimages::WriteBytes(bomb.string(), testimages::GifBomb());
    std::printf("files: 24-megapixel JPEG %.1f MB, 1000 x 1000 GIF %.1f MB, bomb GIF %ju bytes\n",
                fs::file_size(jpeg) / 1048576.0, fs::file_size(gif) / 1048576.0,
                static_cast<uintmax_t>(fs::file_size(bomb)));

    const auto jpegLines = Links(work / "PICS", jpeg, "PHOTO", "JPG", runs + 1);
    const auto gifLines = Links(work / "PICS", gif, "IMAGE", "GIF", runs + 1);
    std::vector<std::string> all = jpegLines;
    all.insert(all.end(), gifLines.begin(), gifLines.end());
    all.push_back("C:\\PICS\\BOMB.GIF");

    Morvenic::CreateForms();
    Fill(all);
    MainFrm->findChild<QAction*>("PreviewImage1")->trigger();
    auto* win = MainFrm->findChild<Morvenic::TPreviewWindow*>("PreviewWindow");
    if (!QTest::qWaitForWindowExposed(win)) std::fprintf(stderr, "the preview window was not shown\n");
    QTest::qWait(200);  // the layout settles: the box is the window's own
    const Morvenic::TPixelSize box = win->findChild<Morvenic::TPreviewPicture*>("PreviewPicture")->Box();
    std::printf("preview box: %d x %d pixels (window %d x %d)\n\n", box.W, box.H, win->width(), win->height());

    // 1. Time to show, every run a path not seen before (the first run warms the plugins).
    for (const auto* set : {&jpegLines, &gifLines}) {
        const bool isJpeg = set == &jpegLines;
        std::vector<double> ours, plain;
        const std::string host = (isJpeg ? jpeg : gif).string();
        std::vector<double> alone;
        TimeToShow((*set)[0]);
        // Interleaved, so that a change in the machine's load falls on all three alike.
        for (int i = 1; i <= runs; ++i) {
            ours.push_back(TimeToShow((*set)[i]));
            plain.push_back(PlainLoad(host, box));
            const auto t0 = Clock::now();
            Morvenic::DecodePreview(*Morvenic::TPreviewContext::Now(), (*set)[i], box);
            alone.push_back(Ms(Clock::now() - t0));
        }
        const double o = Median(ours), p = Median(plain);
        std::printf("%-28s preview shown %7.1f ms (median of %d, worst %.1f)   whole load + scale %7.1f ms   ratio %.2f\n",
                    isJpeg ? "24-megapixel JPEG:" : "1000 x 1000 GIF:", o, runs,
                    *std::max_element(ours.begin(), ours.end()), p, o / p);
        std::printf("%-28s shown at %d x %d, %s; the decode alone %.1f ms\n", "", win->Picture().width(),
                    win->Picture().height(), win->DetailText().toStdString().c_str(), Median(alone));
    }
    // Back to the line before: from the cache.
    {
        std::vector<double> back;
        for (int i = 1; i <= runs; ++i) {
            TimeToShow(jpegLines[i]);
            TimeToShow(gifLines[i]);
            back.push_back(TimeToShow(jpegLines[i]));
        }
        std::printf("%-28s preview shown %7.1f ms (median of %d)\n", "back to the JPEG before:", Median(back), runs);
    }

    // 2. The bomb.
    {
        std::vector<double> t;
        for (int i = 0; i < runs; ++i) {
            const auto t0 = Clock::now();
            const auto r = Morvenic::DecodePreview(*Morvenic::TPreviewContext::Now(), "C:\\PICS\\BOMB.GIF", box);
            t.push_back(Ms(Clock::now() - t0));
            if (!r.Picture.isNull()) std::printf("the bomb was decoded!\n");
        }
        std::printf("%-28s refused in %7.3f ms (median of %d): %s\n\n", "60,000 x 60,000 GIF:", Median(t), runs,
                    Morvenic::DecodePreview(*Morvenic::TPreviewContext::Now(), "C:\\PICS\\BOMB.GIF", box).Sentence.toStdString().c_str());
    }

    // 3. The cache over a walk across more previews than it keeps.
    {
        const auto walk = Links(work / "PICS", jpeg, "WALK", "JPG", 24);
        const auto walkGif = Links(work / "PICS", gif, "WALKG", "GIF", 24);
        std::vector<std::string> lines = all;
        lines.insert(lines.end(), walk.begin(), walk.end());
        lines.insert(lines.end(), walkGif.begin(), walkGif.end());
        Fill(lines);
        for (size_t i = 0; i < walk.size(); ++i) {
            TimeToShow(walk[i]);
            TimeToShow(walkGif[i]);
        }
        struct rusage ru {};
        getrusage(RUSAGE_SELF, &ru);
        std::printf("cache after 48 previews:     peak %.1f MB, now %.1f MB, bound %.1f MB (%zu entries at most); "
                    "process peak RSS %.0f MB\n\n",
                    win->Decoder().CachePeakBytes() / 1048576.0, win->Decoder().CacheBytes() / 1048576.0,
                    Morvenic::TPreviewDecoder::DefaultCacheBytes / 1048576.0, Morvenic::TPreviewDecoder::CacheEntries,
                    ru.ru_maxrss / 1024.0);
    }

    // 4. Holding Down over `hold` lines of large JPEGs, preview hidden, then shown.
    {
        const auto lines = Links(work / "HOLD", jpeg, "IMG", "JPG", hold);
        Fill(lines);
        auto* list = &MainFrm->List();
        for (bool shown : {false, true}) {
            if (win->isVisible() != shown) MainFrm->findChild<QAction*>("PreviewImage1")->trigger();
            list->SetItemIndex(0);
            QCoreApplication::processEvents();
            std::vector<double> steps;
            int pictures = 0;
            std::string last;
            const auto start = Clock::now();
            for (int i = 1; i < hold; ++i) {
                const auto due = start + std::chrono::milliseconds(33) * i;
                // The window thread is idle until the next key, answering what comes.
                while (Clock::now() < due) {
                    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
                    if (shown && win->ShownLine() != last && !win->Picture().isNull()) {
                        last = win->ShownLine();
                        ++pictures;
                    }
                    std::this_thread::sleep_until(std::min(due, Clock::now() + std::chrono::milliseconds(1)));
                }
                const auto t0 = Clock::now();
                QTest::keyClick(list, Qt::Key_Down);
                QCoreApplication::processEvents();
                steps.push_back(Ms(Clock::now() - t0));
            }
            std::printf("hold Down over %d JPEGs, preview %-6s step median %.3f ms, 99th %.3f ms, worst %.3f ms",
                        hold, shown ? "shown:" : "hidden:", Median(steps), Quantile(steps, 0.99),
                        *std::max_element(steps.begin(), steps.end()));
            if (shown) std::printf(", %d pictures shown on the way", pictures);
            std::printf("\n");
        }
        if (!win->isVisible()) MainFrm->findChild<QAction*>("PreviewImage1")->trigger();
        const double end = TimeToShow(list->Line(list->ItemIndex()));
        std::printf("after letting go:            last line's preview %.1f ms later\n", end);
    }

    Morvenic::DestroyForms();
    return 0;
}
