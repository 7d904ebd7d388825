// A child process for the decoding's memory tests: decodes one file through the bounded
// decode to fit a box and says what came of it, what the header said the decode would take
// and the most resident memory the program has had (VmHWM: its own, since the exec; the
// resource usage a parent reaps also holds what the process had before the exec, which for a
// child forked from a large test process is the test's own size).
//
//   finder_decode_probe HOSTPATH BOXW BOXH
#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>

#include "finder/core/ImageHeader.h"
#include "finder/core/PreviewSource.h"
#include "finder/ui/ImageDecode.h"

int main(int argc, char** argv) {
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
    long peakKb = -1;
    if (FILE* status = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, status))
            if (std::sscanf(line, "VmHWM: %ld", &peakKb) == 1) break;
        std::fclose(status);
    }
    std::printf("estimate %lld\npeak %ld\n", static_cast<long long>(Morvenic::DecodeBytes(head, box)), peakKb);
    return 0;
}
