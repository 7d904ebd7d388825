// The bounded picture decode:
//  1. peak resident size of one decode, in a child process in a memory cgroup of 2 GB (or
//     under RLIMIT_AS of 4 GB where no cgroup can be made), for hostile and ordinary files:
//     the former decode (the image reader picks the plugin from the content, Qt's own limit
//     on one buffer, the 64-megapixel cap) against the bounded one (ImageDecode.h); for the
//     PNGs and the GIF that the image reader cannot scale while reading (interlaced, 1 bit),
//     the former decode is the whole picture and a smoothing copy of it ("whole");
//  2. the cost per file of the two ways to bound a decode's memory, over many small JPEGs:
//     (a) the header read and the figure worked out in process, before the decode, and
//     (b) a child process per decode, started with RLIMIT_AS (what a decode in a separate
//     process costs at least: the start of a program that links Qt, plus the decode).
//
//   bench_decode_bound DIR [FILES]
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QImageReader>
#include <QImageWriter>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/BenchUtil.h"
#include "finder/core/ImageHeader.h"
#include "finder/core/PreviewSource.h"
#include "finder/ui/ImageDecode.h"
#include "tests/finder/ImageFiles.h"
#include "tests/finder/LibraryFiles.h"
#include "tests/support/MemoryCgroup.h"

extern char** environ;
using Clock = std::chrono::steady_clock;
namespace ti = testimages;

namespace {

const Morvenic::TPixelSize Box{400, 400};

// What the preview did before the bound: any plugin that claims the content, Qt's limit on
// one buffer, the size cap from the reader's header, the reader's own scaling.
std::string FormerDecode(const char* path) {
    QImageReader::setAllocationLimit(Morvenic::PreviewAllocationLimitMb);
    QImageReader r(QString::fromLocal8Bit(path));
    const QSize s = r.size();
    if (s.isValid() && int64_t(s.width()) * s.height() > Morvenic::PreviewMaxPixels) return "refused: too large";
    if (s.isValid() && (s.width() > Box.W || s.height() > Box.H))
        r.setScaledSize(s.scaled(Box.W, Box.H, Qt::KeepAspectRatio));
    const QByteArray format = r.format();
    const QImage img = r.read();
    if (img.isNull()) return "refused: " + r.errorString().toStdString();
    return "shown " + std::to_string(img.width()) + "x" + std::to_string(img.height()) + " (" +
           format.toUpper().toStdString() + ")";
}

// What the preview did before for a picture the image reader cannot scale while reading: the
// whole picture, then a copy in the painted form, smoothly scaled.
std::string WholeDecode(const char* path) {
    QImageReader::setAllocationLimit(Morvenic::PreviewAllocationLimitMb);
    QImageReader r(QString::fromLocal8Bit(path));
    const QSize s = r.size();
    if (s.isValid() && int64_t(s.width()) * s.height() > Morvenic::PreviewMaxPixels) return "refused: too large";
    const QByteArray format = r.format();
    QImage img = r.read();
    if (img.isNull()) return "refused: " + r.errorString().toStdString();
    const QImage::Format painted = img.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
    img = img.convertToFormat(painted).scaled(Box.W, Box.H, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return "shown " + std::to_string(img.width()) + "x" + std::to_string(img.height()) + " (" +
           format.toUpper().toStdString() + ")";
}

std::string BoundedDecode(const char* path) {
    const Morvenic::TPreviewFile f = Morvenic::TPreviewFile::OpenHost(path);
    if (!f.IsOpen()) return f.Refusal();
    const Morvenic::TImageDecode d = Morvenic::DecodeImageFile(f, Box);
    if (d.Picture.isNull()) return d.Sentence.toStdString();
    return "shown " + std::to_string(d.Picture.width()) + "x" + std::to_string(d.Picture.height()) + " (" +
           d.Format.toStdString() + ")";
}

int Child(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const std::string mode = argv[2];
    const std::string said = mode == "former" ? FormerDecode(argv[3])
                             : mode == "whole" ? WholeDecode(argv[3])
                                               : BoundedDecode(argv[3]);
    // The peak of this program itself (VmHWM, since the exec): what a parent reaps also holds
    // the size the process had before the exec, the parent's own.
    std::printf("%s\npeak %ld\n", said.c_str(), benchutil::StatusKb("VmHWM:"));
    return 0;
}

struct Run {
    std::string said;
    long peakKb = 0;
    int status = 0;
};

// This program again as a child: in a memory cgroup when `cgroupProcs` names one, else under
// RLIMIT_AS of `asMb`.
Run RunChild(const std::string& mode, const std::string& file, const std::string& cgroupProcs, long asMb,
             bool capture = true) {
    std::string self = "/proc/self/exe", flag = "--child", m = mode, f = file;
    char* argv[] = {self.data(), flag.data(), m.data(), f.data(), nullptr};
    int out[2];
    if (::pipe(out) != 0) return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], 1);
        if (!cgroupProcs.empty()) {
            const int fd = ::open(cgroupProcs.c_str(), O_WRONLY);
            if (fd < 0 || ::write(fd, "0", 1) != 1) ::_exit(126);
            ::close(fd);
        } else if (asMb > 0) {
            struct rlimit rl;
            rl.rlim_cur = rl.rlim_max = static_cast<rlim_t>(asMb) << 20;
            ::setrlimit(RLIMIT_AS, &rl);
        }
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 2);
        ::execv(self.c_str(), argv);
        ::_exit(127);
    }
    ::close(out[1]);
    Run r;
    char buf[512];
    ssize_t n;
    while ((n = ::read(out[0], buf, sizeof buf)) > 0)
        if (capture) r.said.append(buf, static_cast<size_t>(n));
    ::close(out[0]);
    struct rusage ru;
    ::wait4(pid, &r.status, 0, &ru);
    // A child killed said nothing of its peak: what the kernel kept of it is all there is.
    r.peakKb = ru.ru_maxrss;
    const size_t peak = r.said.rfind("\npeak ");
    if (peak != std::string::npos) {
        r.peakKb = std::atol(r.said.c_str() + peak + 6);
        r.said.resize(peak);
    }
    if (!r.said.empty() && r.said.back() == '\n') r.said.pop_back();
    if (WIFSIGNALED(r.status)) r.said = std::string("KILLED (") + strsignal(WTERMSIG(r.status)) + ")";
    return r;
}

using benchutil::Median;

}  // namespace

int main(int argc, char** argv) {
    benchutil::TOwnXdgFolders xdg;
    if (argc == 4 && std::string(argv[1]) == "--child") return Child(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_decode_bound DIR [FILES]\n");
        return 2;
    }
    QGuiApplication app(argc, argv);
    const std::string dir = argv[1];
    const int files = argc > 2 ? std::atoi(argv[2]) : 300;

    // 1. Peak resident size, former and bounded, per fixture.
    struct Fixture {
        std::string name;
        QByteArray bytes;
    };
    std::vector<Fixture> fixtures = {
        {"PHOTO.GIF", ti::MngBomb()},
        {"CMYK.JPG", ti::ProgressiveCmykJpeg()},
        {"RGB.JPG", ti::ProgressiveCmykJpeg(false, 3)},
        {"WHOLE.JPG", ti::ProgressiveCmykJpeg(true)},
        {"TEXTS.PNG", ti::PngTextBomb(40)},
    };
    for (const auto& f : fixtures) ti::WriteBytes(dir + "/" + f.name, f.bytes);
    {
        QImageWriter w(QString::fromStdString(dir + "/PROG.JPG"), "jpeg");
        w.setProgressiveScanWrite(true);
        w.write(ti::Pattern(4000, 3000));
        ti::Save(dir + "/BASE.JPG", ti::Pattern(6000, 4000), "JPEG");
        ti::Save(dir + "/SMALL.JPG", ti::Pattern(640, 480), "JPEG");
        // 94 MB of comments in front of the small picture.
        ti::WriteBytes(dir + "/NOTES.JPG", ti::JpegWithSegments(ti::ReadBytes(dir + "/SMALL.JPG"), 0xFE, 1500));
        // Interlaced and 1-bit PNGs, an interlaced GIF, large WebPs.
        const auto bands = [](int x, int y) { return uint64_t((x / 300 % 2) * 0xc08040 + (y / 200 % 2) * 0x3f7fbf); };
        ti::WriteBytes(dir + "/LACED.PNG", ti::PngOf(6000, 4000, 2, 8, true, bands));
        const auto bit = [](int x, int y) { return uint64_t((x / 64 + y / 64) % 2); };
        const std::vector<QRgb> blackWhite = {qRgb(0, 0, 0), qRgb(255, 255, 255)};
        ti::WriteBytes(dir + "/MONO.PNG", ti::PalettePng(10000, 10000, 1, blackWhite, bit));
        ti::WriteBytes(dir + "/MONO8K.PNG", ti::PalettePng(8000, 8000, 1, blackWhite, bit));
        ti::WriteBytes(dir + "/LACED.GIF", ti::Gif(6000, 4000, [](int64_t i) { return int(i % 6000 / 250 + i / 6000 / 400); }, -1, true));
        QImage photo(6000, 4000, QImage::Format_RGB32);
        QPainter(&photo).drawImage(photo.rect(), ti::Pattern(600, 400));
        ti::WriteBytes(dir + "/PHOTO.WEBP", ti::WebpOf(photo, false));
        ti::WriteBytes(dir + "/LOSSLESS.WEBP", ti::WebpOf(photo.scaled(4000, 3000), true));
    }
    std::string why;
    const testsupport::TMemoryCgroup cg = testsupport::MakeMemoryCgroup(int64_t(2) << 30, why);
    std::printf("bound of the children: %s\n",
                cg.dir.empty() ? ("RLIMIT_AS 4096 MB (" + why + ")").c_str() : "a memory cgroup of 2048 MB");
    std::printf("%-13s %9s  %-7s %10s  %s\n", "file", "bytes", "decode", "peak RSS", "outcome");
    for (const char* name : {"PHOTO.GIF", "CMYK.JPG", "RGB.JPG", "WHOLE.JPG", "TEXTS.PNG", "PROG.JPG", "BASE.JPG", "SMALL.JPG",
                              "NOTES.JPG", "LACED.PNG", "MONO.PNG", "MONO8K.PNG", "LACED.GIF", "PHOTO.WEBP", "LOSSLESS.WEBP"}) {
        const std::string path = dir + "/" + name;
        const std::string n = name;
        const bool whole = n == "LACED.PNG" || n == "MONO.PNG" || n == "MONO8K.PNG" || n == "LACED.GIF";
        for (const char* mode : {whole ? "whole" : "former", "bounded"}) {
            const Run r = RunChild(mode, path, cg.procs, cg.dir.empty() ? 4096 : 0);
            std::printf("%-13s %9lld  %-7s %7.1f MB  %s\n", name,
                        static_cast<long long>(ti::ReadBytes(path).size()), mode, r.peakKb / 1024.0, r.said.c_str());
        }
    }
    if (!cg.dir.empty()) ::rmdir(cg.dir.c_str());

    // 2. Per-file cost of the two bounds, over `files` JPEGs of 640 x 480 decoded to 128 px.
    std::vector<std::string> paths;
    const QImage base = ti::Pattern(640, 480);
    for (int i = 0; i < files; ++i) {
        paths.push_back(dir + "/T" + std::to_string(i) + ".JPG");
        ti::Save(paths.back(), base, "JPEG");
    }
    // In turn for each file: (a) with the decode, then (b) for the first hundred, so that a
    // change in the machine's load falls on both alike.
    std::vector<double> header, decode, child;
    for (size_t i = 0; i < paths.size(); ++i) {
        const std::string& p = paths[i];
        const Morvenic::TPreviewFile f = Morvenic::TPreviewFile::OpenHost(p);
        auto t0 = Clock::now();
        const Morvenic::TImageHeader h = Morvenic::ReadImageHeader(f.Fd(), f.Size(), p);
        volatile int64_t bytes = Morvenic::DecodeBytes(h, {128, 128});
        (void)bytes;
        auto t1 = Clock::now();
        const Morvenic::TImageDecode d = Morvenic::DecodeImageFile(f, {128, 128});
        auto t2 = Clock::now();
        if (d.Picture.isNull()) std::printf("decode failed: %s\n", d.Sentence.toStdString().c_str());
        header.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
        decode.push_back(std::chrono::duration<double, std::micro>(t2 - t1).count());
        if (i < 100) {
            const auto t3 = Clock::now();
            RunChild("bounded", p, "", 1024, false);
            child.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t3).count());
        }
    }
    const double h = benchutil::Median(header), d = benchutil::Median(decode), c = benchutil::Median(child);
    std::printf("\nper file, medians over %d JPEGs of 640 x 480 decoded to 128 px:\n", files);
    std::printf("  the bounded decode                %9.1f us\n", d);
    std::printf("  (a) header read and figure        %9.1f us  (%.1f %% of the decode)\n", h, 100.0 * h / d);
    std::printf("  (b) a child per decode, RLIMIT_AS %9.1f us  (%.1f x the decode)\n", c, c / d);
    for (const auto& p : paths) ::unlink(p.c_str());
    return 0;
}
