// The copy component against `cp -p`: 1 GiB in 200 files of mixed sizes, copied into an
// empty folder on the same file system, with the real progress window (offscreen). Both
// run in the same process run, alternately, with the dirty pages written out in between;
// the best time of each is compared.
//
//   bench_copy WORKDIR [ROUNDS]   (6 rounds unless told)
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "installer/core/CCopydlg.h"
#include "platform/ui/Application.h"
#include "platform/core/Drives.h"
#include "platform/core/MessageBox.h"

namespace fs = std::filesystem;
extern char** environ;

namespace {

constexpr int64_t kTotal = int64_t(1) << 30;
constexpr int kFiles = 200;

// Mixed sizes: a few empty and block-sized files, many small and middling ones, a few
// large; scaled so that they add up to exactly 1 GiB.
std::vector<int64_t> Sizes() {
    std::vector<int64_t> sizes;
    uint64_t seed = 12345;
    auto next = [&] { seed = seed * 6364136223846793005ULL + 1442695040888963407ULL; return seed >> 33; };
    std::vector<double> weights;
    for (int i = 0; i < kFiles - 4; ++i) {
        const double r = double(next() % 1000) / 1000.0;
        weights.push_back(std::pow(r, 4.0) + 0.0005);  // long tail: most files small
    }
    double sum = 0;
    for (double w : weights) sum += w;
    const int64_t fixed = 0 + 1 + 32768 + 65536;
    int64_t used = fixed;
    for (double w : weights) {
        sizes.push_back(int64_t(w / sum * double(kTotal - fixed)));
        used += sizes.back();
    }
    sizes.back() += kTotal - used;
    sizes.insert(sizes.begin(), {0, 1, 32768, 65536});
    return sizes;
}

void MakeSources(const std::string& dir, const std::vector<int64_t>& sizes) {
    fs::create_directories(dir);
    std::vector<char> block(1 << 20);
    for (size_t i = 0; i < block.size(); ++i) block[i] = char(i * 31 + i / 4096);
    for (size_t i = 0; i < sizes.size(); ++i) {
        const std::string path = dir + "/F" + std::to_string(i) + ".DAT";
        if (fs::exists(path) && int64_t(fs::file_size(path)) == sizes[i]) continue;
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        for (int64_t left = sizes[i]; left > 0;) {
            const int64_t n = std::min<int64_t>(left, int64_t(block.size()));
            out.write(block.data(), n);
            left -= n;
        }
    }
}

double Seconds(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void Fresh(const std::string& dir) {
    fs::remove_all(dir);
    fs::create_directories(dir);
    sync();
}

bool SameFiles(const std::string& a, const std::string& b, const std::vector<std::string>& names) {
    for (const auto& n : names) {
        struct stat sa {}, sb {};
        if (stat((a + "/" + n).c_str(), &sa) != 0 || stat((b + "/" + n).c_str(), &sb) != 0) return false;
        if (sa.st_size != sb.st_size || sa.st_mtim.tv_sec != sb.st_mtim.tv_sec ||
            sa.st_mtim.tv_nsec != sb.st_mtim.tv_nsec)
            return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s WORKDIR [ROUNDS]\n", argv[0]);
        return 2;
    }
    const std::string work = fs::absolute(argv[1]).string();
    const int rounds = std::max(1, argc > 2 ? std::atoi(argv[2]) : 6);
    int qargc = 1;
    platform::TApplication app(qargc, argv);

    const std::string src = work + "/SRC";
    const std::string ours = work + "/OURS";
    const std::string theirs = work + "/CP";
    const auto sizes = Sizes();
    MakeSources(src, sizes);
    std::vector<std::string> names;
    for (size_t i = 0; i < sizes.size(); ++i) names.push_back("F" + std::to_string(i) + ".DAT");

    platform::DriveInfo c;
    c.Letter = 'C';
    c.HostRoot = work;
    platform::DriveTable::SetInstance(platform::DriveTable::FromDrives({c}));
    fs::current_path(src);
    int messages = 0;
    platform::SetMessageBoxHandler([&](const platform::MessageBoxRequest& r) {
        ++messages;
        std::fprintf(stderr, "unexpected message: %s\n", r.Text.c_str());
        return int(platform::mbNo);
    });

    Brevanor::TCCopyBoxDlg dlg;
    auto runOurs = [&] {
        Fresh(ours);
        dlg.FileList = names;
        dlg.SourceDir = "C:\\SRC";
        dlg.TargetDir = "C:\\OURS";
        const auto t0 = std::chrono::steady_clock::now();
        dlg.Execute();
        return Seconds(t0);
    };
    std::vector<std::string> args = {"cp", "-p"};
    for (const auto& n : names) args.push_back(src + "/" + n);
    args.push_back(theirs);
    auto runCp = [&]() -> double {
        Fresh(theirs);
        std::vector<char*> cargs;
        for (auto& a : args) cargs.push_back(a.data());
        cargs.push_back(nullptr);
        const auto t0 = std::chrono::steady_clock::now();
        pid_t pid = 0;
        int status = 0;
        if (posix_spawnp(&pid, "cp", nullptr, nullptr, cargs.data(), environ) != 0 ||
            waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            return -1;
        return Seconds(t0);
    };

    // Alternate which goes first, so that neither always inherits the other's after-effects.
    std::vector<double> tOurs, tCp;
    for (int round = 0; round < rounds; ++round) {
        double a, b;
        if (round % 2 == 0) {
            a = runOurs();
            b = runCp();
        } else {
            b = runCp();
            a = runOurs();
        }
        if (b < 0) {
            std::fprintf(stderr, "cp failed\n");
            return 1;
        }
        std::printf("round %d: component %.3f s, cp -p %.3f s, ratio %.2f\n", round + 1, a, b, a / b);
        tOurs.push_back(a);
        tCp.push_back(b);
    }
    auto best = [](std::vector<double> v) { return *std::min_element(v.begin(), v.end()); };
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    const double bestOurs = best(tOurs), bestCp = best(tCp);
    std::printf("median: component %.3f s, cp -p %.3f s, ratio %.2f\n", median(tOurs), median(tCp),
                median(tOurs) / median(tCp));
    const bool same = SameFiles(src, ours, names) && SameFiles(src, theirs, names);
    const double ratio = bestOurs / bestCp;
    std::printf("best: copy 1 GiB in %d files: component %.3f s, cp -p best %.3f s, ratio %.2f "
                "(limit 1.20) %s; copies %s; %d unexpected messages\n",
                kFiles, bestOurs, bestCp, ratio, ratio <= 1.2 ? "OK" : "OVER",
                same ? "match sizes and stamps" : "DIFFER", messages);
    fs::remove_all(ours);
    fs::remove_all(theirs);
    return ratio <= 1.2 && same && messages == 0 ? 0 : 1;
}
