// How soon the Find Duplicates window shows its groups once the run has ended, and whether it
// answers meanwhile: 200,000 small files of which a tenth are pairs (20,000 groups), then all
// of them pairs (100,000 groups). Timed from the run's last report to the groups laid out and
// painted; the longest the event loop then went without turning, while the thumbnails'
// thread works through the files, beside it.
//   bench_duplicates_window DIR
#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QTimer>
#include <QTreeView>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/BenchUtil.h"
#include "finder/ui/Uduplicates.h"

using namespace Morvenic;
namespace fs = std::filesystem;

namespace {

// `files` files of 64 bytes, the first `paired` of them in pairs of identical content.
std::vector<std::string> Make(const std::string& dir, int files, int paired) {
    std::vector<std::string> lines;
    if (!fs::exists(dir + "/done")) {
        fs::create_directories(dir);
        for (int i = 0; i < files; ++i) {
            const int folder = i / 1000;
            fs::create_directories(dir + "/" + std::to_string(folder));
            char content[65];
            std::snprintf(content, sizeof content, "%-63d\n", i < paired ? i / 2 : i);
            std::ofstream(dir + "/" + std::to_string(folder) + "/F" + std::to_string(i) + ".DAT") << content;
        }
        std::ofstream(dir + "/done") << "";
    }
    for (int i = 0; i < files; ++i)
        lines.push_back("C:\\" + fs::path(dir).filename().string() + "\\" + std::to_string(i / 1000) + "\\F" +
                        std::to_string(i) + ".DAT");
    return lines;
}

}  // namespace

int main(int argc, char** argv) {
    benchutil::TOwnXdgFolders xdg;
    const std::string root = argc > 1 ? argv[1] : "/tmp/morvenic-bench";
    ::setenv("DOSDRIVES", ("C=" + root).c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    struct Case {
        const char* name;
        int files, paired;
    };
    for (const Case c : {Case{"window-20k", 200000, 40000}, Case{"window-100k", 200000, 200000}}) {
        const std::vector<std::string> lines = Make(root + "/" + c.name, c.files, c.paired);
        TDupDialog dlg;
        dlg.show();
        auto* run = dlg.findChild<TDupRun*>();
        QElapsedTimer clock;
        clock.start();
        qint64 lastReport = 0, shown = -1;
        QObject::connect(run, &TDupRun::Progress, [&] { lastReport = clock.nsecsElapsed(); });
        QObject::connect(run, &TDupRun::Finished, [&] {
            // The window's own slot has run: the groups are in the view; lay out and paint.
            auto* tree = dlg.findChild<QTreeView*>("Groups");
            tree->viewport()->repaint();
            tree->scrollToBottom();
            tree->viewport()->repaint();
            shown = clock.nsecsElapsed();
        });
        dlg.Find(lines);
        while (shown < 0) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        // The event loop's longest pause over the next two seconds.
        qint64 last = clock.nsecsElapsed(), worst = 0;
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, [&] {
            const qint64 now = clock.nsecsElapsed();
            worst = std::max(worst, now - last);
            last = now;
        });
        tick.start(5);
        const qint64 until = clock.nsecsElapsed() + 2000000000;
        while (clock.nsecsElapsed() < until) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::printf("%-12s %zu groups: shown %.3f s after the run's end; the longest pause after: %.0f ms\n", c.name,
                    dlg.Outcome().Groups.size(), double(shown - lastReport) / 1e9, double(worst) / 1e6);
        std::fflush(stdout);
    }
    return 0;
}
