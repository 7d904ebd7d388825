// The figures of the folder search's options, the filter and the export, on a tree made by
// bench/make-tree (release build):
// - the search with SkipHidden on against the same search with it off (both name options on);
// - a keystroke in the filter field with about 310,000 lines listed, with the list shown and
//   with the grid shown: median and worst of 100 keystrokes, the lines laid out and painted;
// - what the filter holds beside the list (its shown rows) against the list's own memory;
// - --csv of every line against the plain --search;
// - the details: the pixels of the first screenful after Show Details, a keystroke with them
//   shown (unsorted, and sorted by date), the sort by size and by date, and what the sorted
//   details hold beside the list.
#include <sys/stat.h>
#include <malloc.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/BenchUtil.h"
#include "finder/core/CommandLine.h"
#include "finder/core/ResultList.h"
#include "finder/core/Search.h"
#include "finder/core/Settings.h"
#include "finder/ui/DetailsView.h"
#include "finder/ui/Drvcombo.h"
#include "finder/ui/ListBox.h"
#include "finder/ui/Umorvenic.h"
#include "platform/core/MessageBox.h"
#include "platform/core/TestHooks.h"
#include "platform/ui/Application.h"
#include "tests/support/OneDrive.h"

using benchutil::Interleaved;
using benchutil::Median;
using benchutil::Seconds;

namespace {

// The process's resident bytes (/proc/self/statm).
size_t ResidentBytes() {
    std::ifstream statm("/proc/self/statm");
    size_t pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

// The bytes the program has allocated and not freed (the heap's in-use blocks and its mapped
// ones): unlike the resident size, blind to what earlier steps freed and left for reuse.
size_t AllocatedBytes() {
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

}  // namespace

int main(int argc, char** argv) {
    benchutil::TOwnXdgFolders xdg;
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s ROOT [--runs N]\n", argv[0]);
        return 2;
    }
    const std::string root = argv[1];
    int runs = 7;
    if (argc >= 4 && std::string(argv[2]) == "--runs") runs = std::max(1, std::atoi(argv[3]));
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    int qargc = 1;
    platform::TApplication app(qargc, argv);
    char work[] = "/tmp/morvenic-bench-work-XXXXXX";
    if (!mkdtemp(work) || chdir(work) != 0) return 1;
    testsupport::MapDriveC(root, "BENCH");
    platform::SetMessageBoxHandler([](const platform::TMessageBoxRequest&) { return int(platform::mbOK); });

    // 1. SkipHidden's cost on the walk.
    {
        int linesOff = 0, linesOn = 0;
        auto search = [](const Morvenic::TSearchOptions& o, int& lines) {
            Morvenic::TResultList list;
            list.SetSorted(true);
            Morvenic::SearchDirectory("C:\\", list, o);
            lines = list.Count();
        };
        const Morvenic::TSearchOptions off{true, true, false}, on{true, true, true};
        search(off, linesOff);  // warm
        const auto t = Interleaved(runs, {[&] { search(off, linesOff); }, [&] { search(on, linesOn); }});
        const double a = Median(t[0]), b = Median(t[1]);
        std::printf("search, both name options: SkipHidden off %.1f ms (%d lines), on %.1f ms (%d lines): "
                    "on/off %.3f (target <= 1.05): %s\n",
                    a * 1e3, linesOff, b * 1e3, linesOn, b / a, b <= 1.05 * a ? "met" : "NOT MET");
    }

    // 2. --csv against the plain --search, every line.
    {
        std::ofstream null("/dev/null");
        auto run = [&null](std::vector<std::string> args) {
            std::ostringstream err;
            Morvenic::RunCommandLine(Morvenic::ParseCommandLine(args), null, err);
        };
        const std::vector<std::string> plain = {"--search", "C:", "--any-case", "--todays-types"};
        std::vector<std::string> csv = plain;
        csv.push_back("--csv");
        run(csv);  // warm: every file's header in the page cache
        const auto t = Interleaved(std::max(3, runs / 2), {[&] { run(plain); }, [&] { run(csv); }});
        const double a = Median(t[0]), b = Median(t[1]);
        std::printf("--search %.1f ms, --search --csv %.1f ms: %.2f x (target <= 2): %s\n", a * 1e3, b * 1e3, b / a,
                    b <= 2 * a ? "met" : "NOT MET");
    }

    // 3. The filter in the window.
    if (!Morvenic::WriteSearchOptions({true, true, false}).empty()) return 1;
    Morvenic::CreateForms();
    Morvenic::TMainFrm* frm = Morvenic::MainFrm;
    frm->resize(1200, 800);
    frm->show();
    frm->findChild<Morvenic::TDrvComboBox*>("DrvComboBox")->SetSelectedDrive('c');
    {
        QEventLoop loop;
        QObject::connect(frm, &Morvenic::TMainFrm::SearchEnded, &loop, &QEventLoop::quit);
        frm->SearchBtnClick();
        loop.exec();
    }
    Morvenic::TListBox& list = frm->List();
    const size_t listBytes = list.Items().MemoryBytes();
    std::printf("lines listed: %d (list %.1f MB)\n", list.Count(), listBytes / 1048576.0);
    frm->findChild<QAction*>("ShowFilter1")->trigger();
    QLineEdit* edit = frm->findChild<QLineEdit*>("FilterEdit");
    // Keystrokes as a user types and corrects: the words grow, shrink and change.
    const std::vector<std::string> words = {"i", "im", "img", "img_", "img_1", "img_1", "img_", "img", "im", "i", "",
                                            "p", "ph", "pho", "phot", "photo", "photo ", "photo j", "photo jp",
                                            "photo jpg", "photo jp", "photo j", "photo ", "photo", "*.jpg", "*.jp",
                                            "*.j", "*.", "*", "", "d", "ds", "dsc", "dsc_", "dsc_0", "dsc_00", "dsc_0",
                                            "dsc_", "dsc", "ds", "d", "", "s", "sc", "scr", "scre", "scree", "screen",
                                            "screen ", "screen s", "screen sh", "screen sho", "screen shot", "",
                                            "a", "ab", "abc", "ab", "a", "", "2", "20", "202", "2024", "202", "20", "2",
                                            "", "x", "xy", "x", "", "v", "va", "vac", "vaca", "vacat", "vacati",
                                            "vacatio", "vacation", "vacatio", "vacati", "vacat", "vaca", "vac", "va",
                                            "v", "", "e", "ex", "exp", "ex", "e", "", "t", "te", "tes", "test"};
    auto keystrokes = [&](const char* view) {
        std::vector<double> t;
        int shown = 0;
        for (size_t i = 0; i < 100; ++i) {
            const QString w = QString::fromStdString(words[i % words.size()]);
            t.push_back(Seconds([&] {
                edit->setText(w);
                // Laid out and painted, as the user sees it.
                QApplication::processEvents();
                frm->repaint();
            }));
            shown = std::max(shown, list.ShownCount());
        }
        const double worst = *std::max_element(t.begin(), t.end());
        std::printf("filter keystroke with the %s shown: median %.1f ms, worst %.1f ms of 100 (target <= 50 ms): %s\n",
                    view, Median(t) * 1e3, worst * 1e3, Median(t) <= 0.05 && worst <= 0.05 ? "met" : "NOT MET");
    };
    keystrokes("list");
    // The memory the filter holds beside the list: its shown rows at the most (a word every
    // line holds).
    edit->setText(":");
    QApplication::processEvents();
    edit->setText(".");
    QApplication::processEvents();
    const size_t filterBytes = static_cast<size_t>(list.ShownCount()) * sizeof(int);
    std::printf("filter rows %.1f MB beside the list's %.1f MB: +%.1f %% (target <= 20 %%): %s\n",
                filterBytes / 1048576.0, listBytes / 1048576.0, 100.0 * filterBytes / listBytes,
                filterBytes <= listBytes / 5 ? "met" : "NOT MET");
    frm->findChild<QAction*>("ShowThumbnails1")->trigger();
    keystrokes("grid");
    edit->setText("");
    QApplication::processEvents();

    // 4. The details: the pixels of the first screenful after Show Details, a keystroke, and
    // the sort by size and by date. Their memory is counted from the list alone, shown.
    frm->findChild<QAction*>("ShowThumbnails1")->trigger();
    QApplication::processEvents();
    frm->repaint();
    const size_t rssBefore = ResidentBytes();
    const size_t heapBefore = AllocatedBytes();
    QElapsedTimer shown;
    shown.start();
    frm->findChild<QAction*>("ShowDetails1")->trigger();
    auto* details = frm->findChild<Morvenic::TDetailsView*>("DetailsView");
    QApplication::processEvents();
    // The first screenful's cells asked for, as painting them asks.
    const int screen = std::max(30, details->viewport()->height() / std::max(1, details->rowHeight(0)));
    for (int r = 1; r < std::min(screen, details->model()->rowCount()); ++r)
        details->model()->index(r, Morvenic::TDetailsView::Pixels).data();
    auto screenfulKnown = [&] {
        for (int r = 1; r < std::min(screen, details->model()->rowCount()); ++r)
            if (!details->HeaderRead(list.IndexOfRow(r))) return false;
        return true;
    };
    while (!screenfulKnown() && shown.elapsed() < 5000) QApplication::processEvents(QEventLoop::AllEvents, 5);
    const double pixelsMs = static_cast<double>(shown.nsecsElapsed()) / 1e6;
    std::printf("details: the pixels (and types) of the first screenful (%d rows) in %.1f ms after Show Details "
                "(target <= 100 ms): %s\n",
                screen, pixelsMs, pixelsMs <= 100 ? "met" : "NOT MET");
    keystrokes("details");
    edit->setText("");
    QApplication::processEvents();
    for (int column : {Morvenic::TDetailsView::Size, Morvenic::TDetailsView::Modified}) {
        std::vector<double> t;
        for (int r = 0; r < 3; ++r)
            t.push_back(Seconds([&] {
                details->SortBy(column, r % 2 == 1);
                QApplication::processEvents();
                frm->repaint();
            }));
        std::printf("details sorted by %s: median %.0f ms of 3 (target <= 1000 ms): %s\n",
                    column == Morvenic::TDetailsView::Size ? "size" : "date", Median(t) * 1e3,
                    Median(t) <= 1.0 ? "met" : "NOT MET");
    }
    // What the details hold while sorted (their rows' order and keys, the table's own state
    // per row): the allocated bytes beside the list's; the resident size for comparison.
    const size_t rssAfter = ResidentBytes();
    const size_t heapAfter = AllocatedBytes();
    const size_t held = heapAfter - std::min(heapAfter, heapBefore);
    std::printf("details sorted: allocated +%.1f MB beside the list's %.1f MB: +%.1f %% (target <= 20 %%): %s "
                "(resident +%.1f MB)\n",
                held / 1048576.0, listBytes / 1048576.0, 100.0 * held / listBytes,
                held <= listBytes / 5 ? "met" : "NOT MET", (rssAfter - std::min(rssAfter, rssBefore)) / 1048576.0);
    // A keystroke with the details sorted: the lines shown are taken from the kept order.
    details->SortBy(Morvenic::TDetailsView::Modified, false);
    QApplication::processEvents();
    keystrokes("details sorted by date");
    details->SortBy(-1, false);
    Morvenic::DestroyForms();
    return 0;
}
