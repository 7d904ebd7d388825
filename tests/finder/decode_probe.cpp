// A child process for the decoding's memory tests: decodes one file through the bounded
// decode to fit a box and says what came of it, what the header said the decode would take
// and the most resident memory the program has had (VmHWM: its own, since the exec; the
// resource usage a parent reaps also holds what the process had before the exec, which for a
// child forked from a large test process is the test's own size).
//
//   finder_decode_probe HOSTPATH BOXW BOXH
//   finder_decode_probe --cached-thumbnail HOSTPATH   (the file's bytes as a cached thumbnail)
#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "finder/core/ImageHeader.h"
#include "finder/core/PreviewSource.h"
#include "finder/ui/ImageDecode.h"
#include "finder/ui/Thumbnailer.h"

namespace {

long PeakKb() {
    long peakKb = -1;
    if (FILE* status = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, status))
            if (std::sscanf(line, "VmHWM: %ld", &peakKb) == 1) break;
        std::fclose(status);
    }
    return peakKb;
}

int CachedThumbnail(const char* host) {
    std::string png;
    if (FILE* f = std::fopen(host, "rb")) {
        char buf[65536];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) png.append(buf, n);
        std::fclose(f);
    }
    const QImage image = Morvenic::DecodeCachedThumbnail(png);
    if (image.isNull())
        std::printf("no thumbnail\n");
    else
        std::printf("thumbnail %dx%d\n", image.width(), image.height());
    std::printf("estimate 0\npeak %ld\n", PeakKb());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--cached-thumbnail") {
        QCoreApplication app(argc, argv);
        return CachedThumbnail(argv[2]);
    }
    if (argc != 4) return 2;
    QCoreApplication app(argc, argv);
    const Morvenic::TPixelSize box{std::atoi(argv[2]), std::atoi(argv[3])};
    const Morvenic::TPreviewFile file = Morvenic::TPreviewFile::OpenHost(argv[1]);
    if (!file.IsOpen()) {
        std::printf("%s\n", file.Refusal().c_str());
        return 0;
    }
    const Morvenic::TImageHeader head = Morvenic::ReadImageHeader(file.Fd(), file.Size(), argv[1]);
    const Morvenic::TImageDecode d = Morvenic::DecodeImageFile(file, box);
    if (d.Picture.isNull())
        std::printf("%s\n", d.Sentence.toStdString().c_str());
    else
        std::printf("picture %dx%d of %dx%d %s\n", d.Picture.width(), d.Picture.height(), d.Pixels.W, d.Pixels.H,
                    d.Format.toStdString().c_str());
    std::printf("estimate %lld\npeak %ld\n", static_cast<long long>(Morvenic::DecodeBytes(head, box)), PeakKb());
    return 0;
}
