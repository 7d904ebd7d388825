// Prints a 10,000-line result list to PDF through the main window's print command and,
// in the same run, the same lines through QTextDocument::print on the same PDF printer
// (medians of rounds in which the two run in turn). Reports lines per second and the ratio; the print command
// should stay within twice the document's time. Run it with bench/run-print.sh.
#include "BenchUtil.h"
#include <QAbstractTextDocumentLayout>
#include <QFont>
#include <QPrinter>
#include <QTextDocument>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "finder/core/ResultList.h"
#include "finder/ui/ListBox.h"
#include "finder/ui/Umorvenic.h"
#include "platform/ui/Application.h"
#include "platform/core/MessageBox.h"
#include "platform/ui/PrintDialog.h"
#include "platform/ui/QtPrinter.h"

namespace fs = std::filesystem;

namespace {


std::string Line(int i) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "C:\\PICTURES\\%04d\\HOLIDAY\\IMG%05d.GIF", i / 100, i);
    return buf;
}

}  // namespace

int main(int argc, char** argv) {
    benchutil::TOwnXdgFolders xdg;
    platform::TApplication app(argc, argv);
    const fs::path work = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "morvenic-bench-print";
    const int lines = argc > 2 ? std::atoi(argv[2]) : 10000;
    const int runs = argc > 3 ? std::atoi(argv[3]) : 5;
    fs::create_directories(work);
    const std::string ours = (work / "list.pdf").string();
    const std::string theirs = (work / "document.pdf").string();

    Morvenic::CreateForms();
    auto* list = &Morvenic::MainFrm->List();
    list->BeginUpdate();
    for (int i = 0; i < lines; ++i) list->Add(Line(i));
    list->EndUpdate();
    // A system without printers warns in the dialog: answered, not shown.
    platform::SetMessageBoxHandler([](const platform::TMessageBoxRequest&) { return int(platform::mbOK); });
    platform::SetPrintDialogHandler([&](platform::TPrintDialog& d) {
        d.PrinterName.clear();
        d.OutputFile = ours;
        d.PrintRange = platform::prAllPages;
        return true;
    });

    // The peer: one paragraph per line, Times New Roman 10, on the same PDF printer (the
    // print command's dialog puts the printer back on its own file each time).
    QString text;
    for (int i = 0; i < list->Count(); ++i) text += QString::fromStdString(list->Line(i)) + '\n';
    QPrinter& printer = platform::QtPrinter().Qt();
    const auto medians = benchutil::InterleavedMedians(runs, {
        [&] { Morvenic::MainFrm->PrintBtnClick(); },
        [&] {
            printer.setOutputFileName(QString::fromStdString(theirs));
            QTextDocument doc;
            doc.setDefaultFont(QFont("Times New Roman", 10));
            doc.setPlainText(text);
            doc.print(&printer);
        },
    });
    const double tOurs = medians[0], tTheirs = medians[1];

    std::printf("print command   %8.3f s  %10.0f lines/s  (%s, %lld bytes)\n", tOurs,
                lines / tOurs, ours.c_str(), (long long)fs::file_size(ours));
    std::printf("QTextDocument   %8.3f s  %10.0f lines/s  (%s, %lld bytes)\n", tTheirs,
                lines / tTheirs, theirs.c_str(), (long long)fs::file_size(theirs));
    std::printf("ratio           %8.2f x the document's time (limit 2.00)\n", tOurs / tTheirs);
    platform::SetPrintDialogHandler(nullptr);
    Morvenic::DestroyForms();
    return tOurs <= 2 * tTheirs ? 0 : 1;
}
