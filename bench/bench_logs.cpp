// Saves and opens a 1,000,000-line search log through the main window's commands and
// prints, from the same run, Open against `LC_ALL=C sort -f` of the same file and Save
// against `cp` of it (medians of rounds in which each peer runs in turn). Run it with
// bench/run-logs.sh.
#include "BenchUtil.h"
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "finder/core/Globals.h"
#include "finder/core/LogFile.h"
#include "finder/ui/ListBox.h"
#include "finder/ui/Umorvenic.h"
#include "platform/ui/Application.h"
#include "platform/core/DosPath.h"
#include "platform/core/Drives.h"
#include "platform/core/TestHooks.h"
#include "platform/ui/FileDialogs.h"
#include "tests/support/OneDrive.h"

extern char** environ;
namespace fs = std::filesystem;

namespace {

using benchutil::InterleavedMedians;

// Runs a peer program; a peer that fails ends the benchmark.
void Run(std::vector<std::string> args, bool cLocale) {
    if (!benchutil::RunQuiet(args, cLocale)) {
        std::fprintf(stderr, "%s failed\n", args[0].c_str());
        std::exit(2);
    }
}

// The lines a search of a drive adds, in the order it adds them: depth first, the folders
// of a level and the files of a folder in the unsorted order a directory read gives.
std::vector<std::string> SearchLikeLines(size_t n) {
    // Mixed case, here and in the folder names below, gives the case-folding order something to
    // do.
    static const char* ext[] = {"GIF", "JPG", "PCX", "BMP", "TIF", "TGA"};
    // A fixed seed, so that repeated runs on one build measure the same lines.
    std::mt19937 rng(7);
    std::vector<std::string> lines;
    lines.reserve(n);
    const size_t perFolder = 50, subs = 40;
    // Rounds up to whole albums of 50 * 40 = 2000 lines: for n = 1,000,000 it is (999,999 + 1999)
    // / 2000 = 500. One line is kept back for the summary, so n must be at least 1.
    const size_t albums = (n - 1 + perFolder * subs - 1) / (perFolder * subs);
    std::vector<size_t> albumOrder(albums), subOrder(subs), fileOrder(perFolder);
    std::iota(albumOrder.begin(), albumOrder.end(), 0);
    std::iota(subOrder.begin(), subOrder.end(), 0);
    std::iota(fileOrder.begin(), fileOrder.end(), 0);
    std::shuffle(albumOrder.begin(), albumOrder.end(), rng);
    for (size_t a : albumOrder) {
        std::shuffle(subOrder.begin(), subOrder.end(), rng);
        for (size_t s : subOrder) {
            std::shuffle(fileOrder.begin(), fileOrder.end(), rng);
            for (size_t f : fileOrder) {
                // Leaves only the innermost loop; the outer ones run on but add nothing once n - 1
                // lines are there.
                if (lines.size() == n - 1) break;
                char buf[96];
                // With a = 3, s = 5 and f = 10 the number is 300 + 70 + 5 = 375, giving
                // C:\PICTURES\ALBUM003\trip05\IMG00375.JPG.
                std::snprintf(buf, sizeof buf, "C:\\PICTURES\\ALBUM%03zu\\%s%02zu\\IMG%05zu.%s", a,
                              s % 2 ? "trip" : "HOME", s, a * 100 + f * 7 + s, ext[(a + f) % 6]);
                lines.emplace_back(buf);
            }
        }
    }
    // The closing summary line brings the total to exactly n, which the check after Open relies
    // on.
    lines.push_back(std::to_string(n - 1) + " Possible Image Files Found on C:\\ [BENCH] Drive.");
    return lines;
}

}  // namespace

int main(int argc, char** argv) {
    benchutil::TOwnXdgFolders xdg;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    const size_t count = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1000000;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 3;
    platform::TApplication app(argc, argv);

    std::string tmpl = (fs::temp_directory_path() / "morvenic-bench-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) return 2;
    const std::string host = tmpl;
    testsupport::MapDriveC(host);
    fs::current_path(host);

    Morvenic::CreateForms();
    Morvenic::TMainFrm* frm = Morvenic::MainFrm;
    Morvenic::TListBox* list = &frm->List();
    const std::vector<std::string> lines = SearchLikeLines(count);
    auto fill = [list](const std::vector<std::string>& from) {
        list->Clear();
        list->BeginUpdate();
        for (const auto& l : from) list->Add(l);
        list->EndUpdate();
    };
    fill(lines);

    std::string chosen = "C:\\BENCH.LOG";
    platform::SetFileDialogHandler([&chosen](platform::TFileDialog& d) {
        d.FileName = chosen;
        return true;
    });
    const std::string log = host + "/BENCH.LOG";

    auto copy = [&] {
        fs::remove(host + "/COPY.LOG");
        Run({"cp", log, host + "/COPY.LOG"}, false);
    };
    frm->SaveBtnClick();  // the log cp copies is there from the first round on
    const auto saving = InterleavedMedians(runs, {
        [&] { frm->SaveBtnClick(); },
        [&] {
            Morvenic::SaveLogFile("C:\\PLAIN.LOG", lines.size(), [&](size_t i) { return std::string_view(lines[i]); });
        },
        copy,
    });
    const double save = saving[0], saveLogic = saving[1], cp = saving[2];
    const auto bytes = fs::file_size(log);

    // The same lines arriving in random order: every line lies elsewhere in memory.
    std::vector<std::string> shuffled = lines;
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(11));
    fill(shuffled);
    const auto scattered = InterleavedMedians(runs, {[&] { frm->SaveBtnClick(); }, copy});
    const double saveScattered = scattered[0], cpScattered = scattered[1];

    auto openLog = [&] {
        frm->OpenBtnClick();
        if (list->Count() != static_cast<int>(count)) {
            std::fprintf(stderr, "open listed %d lines, not %zu\n", list->Count(), count);
            std::exit(2);
        }
    };
    const auto opening = InterleavedMedians(runs, {
        openLog,
        [&] {
            size_t n = 0, b = 0;
            Morvenic::ReadLogFile("C:\\BENCH.LOG", [&](const std::string& l, bool) { ++n, b += l.size(); });
            if (n != count) std::exit(2);
        },
        [&] { Run({"sort", "-f", log}, true); },
    });
    const double open = opening[0], openLogic = opening[1], sort = opening[2];

    // A log whose lines are out of order: the list has to sort them itself.
    Morvenic::SaveLogFile("C:\\SHUFFLED.LOG", shuffled.size(), [&](size_t i) { return std::string_view(shuffled[i]); });
    chosen = "C:\\SHUFFLED.LOG";
    const auto shuffledOpen = InterleavedMedians(runs, {
        openLog,
        [&] { Run({"sort", "-f", host + "/SHUFFLED.LOG"}, true); },
    });
    const double openShuffled = shuffledOpen[0], sortShuffled = shuffledOpen[1];

    std::printf("log: %zu lines, %.1f MB, medians of %d interleaved rounds\n", count, bytes / 1e6, runs);
    std::printf("Save (command)       %8.3f s   cp      %8.3f s   Save/cp   %5.2f  (limit 3.0)\n",
                save, cp, save / cp);
    std::printf("Save, scattered list %8.3f s   cp      %8.3f s   Save/cp   %5.2f\n",
                saveScattered, cpScattered, saveScattered / cpScattered);
    std::printf("Save (plain logic)   %8.3f s                        ratio     %5.2f\n", saveLogic,
                saveLogic / cp);
    std::printf("Open (command)       %8.3f s   sort -f %8.3f s   Open/sort %5.2f  (limit 1.5)\n",
                open, sort, open / sort);
    std::printf("Open (plain reading) %8.3f s                        ratio     %5.2f\n", openLogic,
                openLogic / sort);
    std::printf("Open shuffled log    %8.3f s   sort -f %8.3f s   Open/sort %5.2f\n", openShuffled,
                sortShuffled, openShuffled / sortShuffled);

    platform::SetFileDialogHandler(nullptr);
    Morvenic::DestroyForms();
    fs::current_path("/");
    fs::remove_all(host);
    return 0;
}
