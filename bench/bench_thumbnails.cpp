// The thumbnails, measured in one run against vipsthumbnail:
//  1. 1,000 JPEGs of 12 megapixels, empty cache: thumbnails made per second by the
//     thumbnailer on every core against vipsthumbnail run over the same files on every core
//     (xargs -P <cores>), both writing 128-pixel PNG thumbnails (median of runs, interleaved),
//     and the processor time each takes a thumbnail (which other load on the machine does not
//     change as it changes the seconds: vipsthumbnail runs a pool of threads in each process);
//  2. the same files with the cache warm: the time from Ctrl+T to the grid's cells on screen
//     all painted with their thumbnails (a fresh window each run, so nothing is in memory);
//  3. the grid over 100,000 lines: the process's resident memory beyond the list, after
//     jumping through the whole grid;
//  4. 1,000 TIFFs (LZW), HEICs (without a thumbnail, and with the 320-pixel one a phone
//     writes beside the picture) and camera DNGs (an uncompressed preview of the whole picture)
//     of 12 megapixels each, empty cache, against vipsthumbnail (libvips reads them through
//     the same libtiff and libheif), as in 1;
//  5. the grid over 500 decode-heavy pictures (progressive CMYK JPEGs of 4000 x 4000 cut after
//     their first scan's start, each decode some 128 MB): the process's peak resident size
//     (VmHWM) and what it keeps after, against the 256 MB budget plus the base;
//  6. the preview's decode of a 48-megapixel progressive JPEG: its time and the peak.
// Run it with bench/run-thumbnails.sh.
#include <sys/resource.h>
#include <unistd.h>

#include <QAction>
#include <QEventLoop>
#include <QApplication>
#include <QImage>
#include <QImageWriter>
#include <QLoggingCategory>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchPictures.h"
#include "bench/BenchUtil.h"
#include "finder/ui/ImageDecode.h"
#include "tests/finder/LibraryFiles.h"
#include "finder/core/ThumbnailCache.h"
#include "finder/ui/ListBox.h"
#include "finder/ui/ThumbnailGrid.h"
#include "finder/ui/Thumbnailer.h"
#include "finder/ui/Umorvenic.h"
#include "platform/core/Drives.h"
#include "platform/core/TestHooks.h"
#include "platform/ui/Application.h"
#include "tests/support/OneDrive.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using Morvenic::MainFrm;

namespace {

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// Processor seconds (user and system) of this process or of its ended children.
double CpuSeconds(int who) {
    struct rusage u {};
    ::getrusage(who, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double RssMb() {
    long pages = 0, rss = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &rss) != 2) rss = 0;
        std::fclose(f);
    }
    return rss * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1048576.0;
}

// A photograph's worth of detail, so that the JPEG is as large as a camera's (some 4 to 6 MB
// at 12 megapixels); each seed its own.
QImage Photo(int w, int h, int seed) {
    return bench::Photo(w, h, {QColor::fromHsv(seed * 37 % 360, 150, 160), QColor(200, 180, 120),
                               QColor::fromHsv(seed * 91 % 360, 180, 100), 300, 20, static_cast<quint32>(seed)});
}

// `distinct` pictures written on every core by write(path, i) (false when it could not),
// then hard links to them up to `count` names (P000000.EXT ...) in `dir`; the DOS lines.
std::vector<std::string> Linked(const fs::path& dir, const std::string& ext, int count, int distinct,
                                const std::function<bool(const std::string&, int)>& write) {
    fs::create_directories(dir / "src");
    std::vector<std::thread> threads;
    std::atomic<int> next{0};
    for (unsigned t = 0; t < std::max(1u, std::thread::hardware_concurrency()); ++t)
        threads.emplace_back([&] {
            for (int i; (i = next++) < distinct;) {
                const fs::path file = dir / "src" / ("S" + std::to_string(i) + "." + ext);
                if (fs::exists(file)) continue;
                if (write(file.string() + ".part", i)) fs::rename(file.string() + ".part", file);
            }
        });
    for (auto& t : threads) t.join();
    std::vector<std::string> lines;
    for (int i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "P%06d.%s", i, ext.c_str());
        const fs::path link = dir / name;
        if (!fs::exists(link)) fs::create_hard_link(dir / "src" / ("S" + std::to_string(i % distinct) + "." + ext), link);
        lines.push_back("C:\\" + dir.filename().string() + "\\" + name);
    }
    return lines;
}

// JPEGs of Photo.
std::vector<std::string> Pictures(const fs::path& dir, int count, int distinct, int w, int h, int quality) {
    return Linked(dir, "JPG", count, distinct, [&](const std::string& part, int i) {
        QImageWriter writer(QString::fromStdString(part), "jpeg");
        writer.setQuality(quality);
        return writer.write(Photo(w, h, i + 1));
    });
}

void Fill(const std::vector<std::string>& lines) {
    auto* list = &MainFrm->List();
    list->Clear();
    list->BeginUpdate();
    for (const auto& l : lines) list->Add(l);
    list->EndUpdate();
}

void FreshCache(const fs::path& cache) {
    fs::remove_all(cache);
    fs::create_directories(cache);
    ::setenv("XDG_CACHE_HOME", cache.c_str(), 1);
}

// The thumbnailer alone over every line, empty cache: seconds until all are made.
double OursCold(const std::vector<std::string>& lines, int* made, double* cpu) {
    Morvenic::TThumbnailer maker(nullptr, 0);
    int done = 0, pictures = 0;
    // The results are received on this thread, in its event loop (a functor connected
    // without a receiver would run on the making threads).
    QEventLoop loop;
    QObject::connect(&maker, &Morvenic::TThumbnailer::Made, &loop, [&](const Morvenic::TThumbnailResult& r) {
        ++done;
        pictures += !r.Picture.isNull();
        if (done == static_cast<int>(lines.size())) loop.quit();
    });
    const double cpu0 = CpuSeconds(RUSAGE_SELF);
    const auto t0 = Clock::now();
    maker.Want(lines, Morvenic::TThumbnailFlavour::Normal, false);
    if (done < static_cast<int>(lines.size())) loop.exec();
    const double s = Seconds(Clock::now() - t0);
    *cpu = CpuSeconds(RUSAGE_SELF) - cpu0;
    *made = pictures;
    return s;
}

double VipsCold(const fs::path& pics, const fs::path& out, int cores, int* made, double* cpu, const char* glob = "P*.JPG") {
    fs::remove_all(out);
    fs::create_directories(out);
    const std::string cmd = "cd '" + pics.string() + "' && ls " + glob + " | xargs -P " + std::to_string(cores) +
                            " -n 10 vipsthumbnail -s 128 -o '" + out.string() + "/%s.png'";
    const double cpu0 = CpuSeconds(RUSAGE_CHILDREN);
    const auto t0 = Clock::now();
    const bool ok = benchutil::RunQuiet({"sh", "-c", cmd}, false, true);
    const double s = Seconds(Clock::now() - t0);
    *cpu = CpuSeconds(RUSAGE_CHILDREN) - cpu0;
    *made = 0;
    for (auto& e : fs::directory_iterator(out)) *made += e.path().extension() == ".png";
    if (!ok) std::fprintf(stderr, "vipsthumbnail failed\n");
    return s;
}

Morvenic::TThumbnailGrid* Grid() { return MainFrm->findChild<Morvenic::TThumbnailGrid*>("ThumbnailGrid"); }

void WaitFilled() {
    while (!Grid()->Filled() || Grid()->Maker().Outstanding() > 0) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (!Grid()->Filled() || Grid()->Maker().Outstanding() > 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

// A fresh main window with `lines`, shown at `size`.
void Window(const std::vector<std::string>& lines, QSize size) {
    Morvenic::CreateForms();
    MainFrm->showNormal();
    MainFrm->resize(size);
    Fill(lines);
    if (!QTest::qWaitForWindowExposed(MainFrm)) std::fprintf(stderr, "the window was not exposed\n");
    QTest::qWait(100);
}

// Photo in `ext`'s format: TIF through Qt's LZW writer, HEIC through libheif (with a
// thumbnail whose longer side is `thumbnail`, where it is not 0), DNG through libtiff.
std::vector<std::string> LibraryPictures(const fs::path& dir, const std::string& ext, int count, int distinct, int w, int h,
                                         int thumbnail) {
    return Linked(dir, ext, count, distinct, [&](const std::string& part, int i) {
        const QImage photo = Photo(w, h, i + 1).convertToFormat(QImage::Format_RGB888);
        if (ext == "TIF") {
            QImageWriter writer(QString::fromStdString(part), "tiff");
            writer.setCompression(1);  // LZW
            return writer.write(photo);
        }
        std::vector<uint8_t> rgb(size_t(w) * h * 3);
        for (int y = 0; y < h; ++y) std::memcpy(&rgb[size_t(y) * w * 3], photo.constScanLine(y), size_t(w) * 3);
        if (ext == "HEIC") {
            const QByteArray heic = testimages::HeicOf(rgb, w, h, thumbnail);
            testimages::WriteBytes(part, heic);
            return !heic.isEmpty();
        }
        return testimages::WriteDng(part, rgb, w, h);
    });
}

}  // namespace

int main(int argc, char** argv) {
    benchutil::TOwnXdgFolders xdg;
    platform::TApplication app(argc, argv);
    QLoggingCategory::setFilterRules("qt.gui.imageio.jpeg.warning=false");
    const fs::path work = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "morvenic-bench-thumbnails";
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    // Which measurements: "123456" (all) unless given, e.g. "3" for the memory alone.
    const std::string parts = argc > 3 ? argv[3] : "123456";
    // Part 4's formats: "TIF,HEIC,PHONEHEIC,DNG" unless given.
    const std::string libraryFormats = argc > 4 ? argv[4] : "TIF,HEIC,PHONEHEIC,DNG";
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    fs::create_directories(work);
    testsupport::MapDriveC(work.string());
    fs::current_path(work);

    std::printf("making the pictures (not measured)...\n");
    std::fflush(stdout);
    const bool jpegParts = parts.find_first_of("123") != std::string::npos;
    const auto photos = jpegParts ? Pictures(work / "PHOTOS", 1000, 100, 4000, 3000, 90) : std::vector<std::string>{};
    if (jpegParts) {
    uintmax_t bytes = 0;
    if (jpegParts)
        for (auto& e : fs::directory_iterator(work / "PHOTOS" / "src")) bytes += e.file_size();
    std::printf("1,000 JPEGs of 4000 x 3000 (100 pictures, 10 names each), %.1f MB each on average; %d cores\n\n",
                bytes / 100.0 / 1048576.0, cores);
    }

    // 1. Empty cache, interleaved; the first pair warms the page cache and the plugins.
    if (parts.find('1') != std::string::npos) {
        std::vector<double> ours, vips, oursCpu, vipsCpu;
        int oursMade = 0, vipsMade = 0;
        double cpu = 0;
        VipsCold(work / "PHOTOS", work / "vips-out", cores, &vipsMade, &cpu);
        FreshCache(work / "cache-cold");
        OursCold(photos, &oursMade, &cpu);
        for (int i = 0; i < runs; ++i) {
            vips.push_back(VipsCold(work / "PHOTOS", work / "vips-out", cores, &vipsMade, &cpu));
            vipsCpu.push_back(cpu);
            FreshCache(work / "cache-cold");
            ours.push_back(OursCold(photos, &oursMade, &cpu));
            oursCpu.push_back(cpu);
        }
        int written = 0;
        for (auto& e : fs::directory_iterator(work / "cache-cold" / "thumbnails" / "normal"))
            written += e.path().extension() == ".png";
        const double o = 1000 / Median(ours), v = 1000 / Median(vips);
        std::printf("empty cache: thumbnailer %.0f thumbnails/s (%.2f s, %d made, %d written)   "
                    "vipsthumbnail -P %d: %.0f thumbnails/s (%.2f s, %d written)   ratio %.2f (target >= 1.0)\n",
                    o, Median(ours), oursMade, written, cores, v, Median(vips), vipsMade, o / v);
        // The processor time each takes, which the machine's other load does not change.
        std::printf("  processor time a thumbnail: thumbnailer %.1f ms, vipsthumbnail %.1f ms\n",
                    Median(oursCpu) * 1e3 / photos.size(), Median(vipsCpu) * 1e3 / photos.size());
    }

    // 2. Warm cache: Ctrl+T to the grid filled, a fresh window each run.
    if (parts.find('2') != std::string::npos) {
        // The cache the first measurement left, made here when it was not run.
        ::setenv("XDG_CACHE_HOME", (work / "cache-cold").c_str(), 1);
        if (!fs::exists(work / "cache-cold" / "thumbnails" / "normal")) {
            int made = 0;
            double cpu = 0;
            OursCold(photos, &made, &cpu);
        }
        std::vector<double> times;
        int cells = 0;
        for (int i = 0; i < runs + 1; ++i) {
            Window(photos, QSize(1280, 960));
            const auto t0 = Clock::now();
            MainFrm->findChild<QAction*>("ShowThumbnails1")->trigger();
            WaitFilled();
            if (i > 0) times.push_back(Seconds(Clock::now() - t0));
            const QRect screen = Grid()->viewport()->rect();
            cells = 0;
            for (int r = 0; r < Grid()->model()->rowCount(); ++r)
                if (screen.intersects(Grid()->visualRect(Grid()->model()->index(r, 0)))) ++cells;
            Morvenic::DestroyForms();
        }
        std::printf("warm cache: grid filled %.3f s from Ctrl+T (median of %d; %d cells on a 1280 x 960 window) "
                    "(target <= 0.3 s)\n", Median(times), runs, cells);
    }

    // 3. Memory of the grid over 100,000 lines.
    if (parts.find('3') != std::string::npos) {
        std::printf("making 100,000 names of small pictures (not measured)...\n");
        std::fflush(stdout);
        const auto many = Pictures(work / "MANY", 100000, 20, 320, 240, 85);
        FreshCache(work / "cache-many");
        Window(many, QSize(1280, 960));
        const double before = RssMb();
        MainFrm->findChild<QAction*>("ShowThumbnails1")->trigger();
        WaitFilled();
        const int rows = Grid()->model()->rowCount();
        const int jumps = 100;
        for (int j = 0; j <= jumps; ++j) {
            Grid()->scrollTo(Grid()->model()->index(static_cast<int>(static_cast<int64_t>(rows - 1) * j / jumps), 0),
                             QAbstractItemView::PositionAtTop);
            // Painted now, so that the grid knows what the new screen lacks before it is waited for.
            Grid()->viewport()->repaint();
            WaitFilled();
        }
        const double after = RssMb();
        std::printf("grid over %d lines: resident memory %.0f MB beyond the list after %d jumps through it "
                    "(list shown: %.0f MB; thumbnails kept %.1f MB of at most %.0f MB) (target <= 200 MB)\n",
                    rows, after - before, jumps, before, Grid()->KeptBytesNow() / 1048576.0,
                    Morvenic::TThumbnailGrid::KeptBytes / 1048576.0);
        Morvenic::DestroyForms();
    }

    // 4. TIFF, HEIC and DNG against vipsthumbnail, empty cache, interleaved; the process's
    // peak resident size (VmHWM) after each format, against what it had before the first.
    if (parts.find('4') != std::string::npos) {
        const long base = benchutil::StatusKb("VmRSS:");
        const struct {
            const char* name;
            const char* ext;
            int distinct;
            int thumbnail;
        } formats[] = {{"TIF", "TIF", 20, 0}, {"HEIC", "HEIC", 20, 0}, {"PHONEHEIC", "HEIC", 20, 320}, {"DNG", "DNG", 10, 0}};
        for (const auto& f : formats) {
            if (("," + libraryFormats + ",").find(std::string(",") + f.name + ",") == std::string::npos) continue;
            const fs::path dir = work / (std::string("LIB") + f.name);
            const auto lines = LibraryPictures(dir, f.ext, 1000, f.distinct, 4000, 3000, f.thumbnail);
            uintmax_t fileBytes = 0;
            for (auto& e : fs::directory_iterator(dir / "src")) fileBytes += e.file_size();
            const std::string glob = std::string("P*.") + f.ext;
            std::vector<double> ours, vips, oursCpu, vipsCpu;
            int oursMade = 0, vipsMade = 0;
            double cpu = 0;
            VipsCold(dir, work / "vips-out", cores, &vipsMade, &cpu, glob.c_str());
            FreshCache(work / "cache-lib");
            OursCold(lines, &oursMade, &cpu);
            for (int i = 0; i < runs; ++i) {
                vips.push_back(VipsCold(dir, work / "vips-out", cores, &vipsMade, &cpu, glob.c_str()));
                vipsCpu.push_back(cpu);
                FreshCache(work / "cache-lib");
                ours.push_back(OursCold(lines, &oursMade, &cpu));
                oursCpu.push_back(cpu);
            }
            const double o = 1000 / Median(ours), v = 1000 / Median(vips);
            std::printf("1,000 %s%s of 4000 x 3000 (%.1f MB each): thumbnailer %.0f/s (%d made)   vipsthumbnail -P %d: %.0f/s "
                        "(%d written)   ratio %.2f (target >= 1.0); processor time a thumbnail %.1f ms against %.1f ms\n",
                        f.ext, f.thumbnail ? " with a 320-pixel thumbnail" : "", fileBytes / double(f.distinct) / 1048576.0, o, oursMade, cores, v, vipsMade, o / v,
                        Median(oursCpu) * 1e3 / lines.size(), Median(vipsCpu) * 1e3 / lines.size());
            std::printf("  peak resident so far %+ld MB over the %ld MB before the first format (budget %lld MB)\n",
                        (benchutil::StatusKb("VmHWM:") - base) >> 10, base >> 10,
                        static_cast<long long>(Morvenic::ImageDecodeProcessBytes >> 20));
            std::fflush(stdout);
        }
    }

    // 5. The grid over 500 decode-heavy pictures: the process's peak resident size.
    if (parts.find('5') != std::string::npos) {
        fs::create_directories(work / "HEAVY");
        std::vector<std::string> heavy;
        for (int i = 0; i < 500; ++i) {
            const std::string name = "H" + std::to_string(i) + ".JPG";
            testimages::WriteBytes((work / "HEAVY" / name).string(), testimages::ProgressiveCmykJpeg(false, 4, 4000, i));
            heavy.push_back("C:\\HEAVY\\" + name);
        }
        FreshCache(work / "cache-heavy");
        Window(heavy, QSize(1280, 960));
        const long base = benchutil::StatusKb("VmRSS:");
        MainFrm->findChild<QAction*>("ShowThumbnails1")->trigger();
        WaitFilled();
        const int rows = Grid()->model()->rowCount();
        for (int j = 0; j <= 20; ++j) {
            Grid()->scrollTo(Grid()->model()->index(rows * j / 21, 0), QAbstractItemView::PositionAtTop);
            Grid()->viewport()->repaint();
            WaitFilled();
        }
        Grid()->scrollTo(Grid()->model()->index(rows - 1, 0));
        Grid()->viewport()->repaint();
        WaitFilled();
        QTest::qWait(200);
        std::printf("grid over 500 decode-heavy pictures: peak resident %ld MB (base %ld MB, peak %+ld MB against a "
                    "budget of %lld MB), %ld MB after\n",
                    benchutil::StatusKb("VmHWM:") >> 10, base >> 10, (benchutil::StatusKb("VmHWM:") - base) >> 10,
                    static_cast<long long>(Morvenic::ImageDecodeProcessBytes >> 20), benchutil::StatusKb("VmRSS:") >> 10);
        Morvenic::DestroyForms();
    }

    // 6. The preview's decode of a 48-megapixel progressive JPEG.
    if (parts.find('6') != std::string::npos) {
        const fs::path file = work / "PHONE48.JPG";
        if (!fs::exists(file)) {
            QImageWriter writer(QString::fromStdString(file.string()), "jpeg");
            writer.setProgressiveScanWrite(true);
            writer.setSubType("4:2:0");
            writer.setQuality(90);
            writer.write(Photo(8000, 6000, 7));
        }
        std::vector<double> times;
        Morvenic::TImageDecode d;
        const long before = benchutil::StatusKb("VmHWM:");
        for (int i = 0; i < runs; ++i) {
            const Morvenic::TPreviewFile f = Morvenic::TPreviewFile::OpenHost(file.string());
            const auto t0 = Clock::now();
            d = Morvenic::DecodeImageFile(f, {800, 800});
            times.push_back(Seconds(Clock::now() - t0));
        }
        std::printf("48 MP progressive JPEG (%.1f MB) in the preview: %s %dx%d in %.2f s (median of %d); peak resident "
                    "%ld MB (before it %ld MB)\n",
                    fs::file_size(file) / 1048576.0, d.Picture.isNull() ? d.Sentence.toStdString().c_str() : "shown",
                    d.Picture.width(), d.Picture.height(), Median(times), runs, benchutil::StatusKb("VmHWM:") >> 10, before >> 10);
    }
    return 0;
}
