// The resident size of decoding, measured, not booked: a child process per way of handing
// large buffers back (the heaps as glibc keeps them; buffers mapped for themselves; mapped,
// with the heaps trimmed after a large decode) decodes FILES different pictures whose decode
// holds some 128 MB each (progressive CMYK JPEGs of 4000 x 4000, cut short after a few hundred
// bytes: the decoder takes its coefficient arrays all the same) on every core, as the
// thumbnail grid does. Each child says its resident size before the first decode (its base),
// the most it had during the run (VmHWM) and what it keeps after it, and the run's time.
//
//   bench_decode_resident DIR [FILES] [THREADS]
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchUtil.h"
#include "finder/core/PreviewSource.h"
#include "finder/ui/ImageDecode.h"
#include "finder/ui/TestHooks.h"
#include "tests/finder/ImageFiles.h"

extern char** environ;
namespace ti = testimages;
using Morvenic::testhooks::TDecodeMemory;

namespace {

std::string File(const std::string& dir, int i) { return dir + "/cut" + std::to_string(i) + ".jpg"; }

int Child(TDecodeMemory memory, const std::string& dir, int files, int threads) {
    Morvenic::testhooks::SetDecodeMemory(memory);
    const long base = benchutil::StatusKb("VmRSS:");
    std::atomic<int> next{0}, shown{0};
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&] {
            for (int i; (i = next++) < files;) {
                const Morvenic::TPreviewFile f = Morvenic::TPreviewFile::OpenHost(File(dir, i));
                shown += !Morvenic::DecodeImageFile(f, {256, 256}).Sentence.isEmpty();
            }
        });
    for (auto& w : workers) w.join();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::printf("%ld %ld %ld %.2f %d\n", base, benchutil::StatusKb("VmHWM:"), benchutil::StatusKb("VmRSS:"), seconds, shown.load());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    benchutil::TOwnXdgFolders xdg;
    if (argc >= 6 && std::string(argv[1]) == "--child") {
        QCoreApplication app(argc, argv);
        return Child(static_cast<TDecodeMemory>(std::atoi(argv[2])), argv[3], std::atoi(argv[4]), std::atoi(argv[5]));
    }
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_decode_resident DIR [FILES] [THREADS]\n");
        return 2;
    }
    const std::string dir = argv[1];
    const int files = argc > 2 ? std::atoi(argv[2]) : 500;
    const int threads = argc > 3 ? std::atoi(argv[3]) : static_cast<int>(std::thread::hardware_concurrency());
    for (int i = 0; i < files; ++i) ti::WriteBytes(File(dir, i), ti::ProgressiveCmykJpeg(false, 4, 4000, i));
    std::printf("%d cut progressive CMYK JPEGs of 4000 x 4000 (%lld bytes each), %d threads, budget %lld MB\n", files,
                static_cast<long long>(ti::ProgressiveCmykJpeg(false, 4, 4000, 0).size()), threads,
                static_cast<long long>(Morvenic::ImageDecodeProcessBytes >> 20));
    std::printf("%-34s %8s %12s %11s %8s\n", "large buffers", "base MB", "peak MB", "after MB", "seconds");
    const char* names[] = {"kept in the heaps (glibc default)", "mapped", "mapped, heaps trimmed (ours)"};
    for (int round = 0; round < 2; ++round)
        for (int m = 0; m < 3; ++m) {
            int out[2];
            if (::pipe(out) != 0) return 1;
            std::string exe = "/proc/self/exe", child = "--child", mode = std::to_string(m), n = std::to_string(files),
                        t = std::to_string(threads);
            char* args[] = {exe.data(), child.data(), mode.data(), const_cast<char*>(dir.c_str()), n.data(), t.data(), nullptr};
            posix_spawn_file_actions_t fa;
            posix_spawn_file_actions_init(&fa);
            posix_spawn_file_actions_adddup2(&fa, out[1], 1);
            posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);  // the decoder's warnings
            pid_t pid;
            posix_spawn(&pid, exe.c_str(), &fa, nullptr, args, environ);
            posix_spawn_file_actions_destroy(&fa);
            ::close(out[1]);
            char buf[256] = {};
            const ssize_t got = ::read(out[0], buf, sizeof buf - 1);
            ::close(out[0]);
            int status = 0;
            ::waitpid(pid, &status, 0);
            long base = 0, peak = 0, after = 0;
            double seconds = 0;
            int said = 0;
            if (got <= 0 || std::sscanf(buf, "%ld %ld %ld %lf %d", &base, &peak, &after, &seconds, &said) != 5) {
                std::printf("%-34s failed (status %d)\n", names[m], status);
                continue;
            }
            std::printf("%-34s %8ld %5ld (+%4ld) %5ld (+%4ld) %8.2f\n", names[m], base >> 10, peak >> 10, (peak - base) >> 10,
                        after >> 10, (after - base) >> 10, seconds);
        }
    return 0;
}
