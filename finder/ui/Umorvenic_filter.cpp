// The main window's filter and export: Show Filter Bar (Ctrl+F) puts the filter bar above the
// list, the grid and the details; Export List writes the lines shown as CSV.
#include <QAction>
#include <QBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>

#include "finder/core/CsvExport.h"
#include "finder/core/Globals.h"
#include "finder/core/ListLine.h"
#include "finder/ui/FilterBar.h"
#include "finder/ui/ListBox.h"
#include "finder/ui/Umorvenic.h"
#include "platform/core/AtomicFile.h"
#include "platform/core/DosPath.h"
#include "platform/core/Error.h"
#include "platform/ui/Application.h"
#include "platform/core/JobWake.h"
#include "ui_Umorvenic.h"

namespace Morvenic {

void TMainFrm::SetUpFilter() {
    TListBox* list = ui_->ListBox;
    filterBar_ = new TFilterBar(list, list->parentWidget());
    if (auto* layout = qobject_cast<QBoxLayout*>(list->parentWidget()->layout()))
        layout->insertWidget(layout->indexOf(list), filterBar_);
    connect(filterBar_, &TFilterBar::Changed, this, &TMainFrm::ShowListedCount);

    ShowFilter1 = new QAction("Show Filter &Bar", this);
    ShowFilter1->setObjectName("ShowFilter1");
    ShowFilter1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
    ShowFilter1->setShortcutContext(Qt::WindowShortcut);
    connect(ShowFilter1, &QAction::triggered, this, [this] { filterBar_->Open(); });
    ExportList1 = new QAction("Export &List\u2026", this);
    ExportList1->setObjectName("ExportList1");
    connect(ExportList1, &QAction::triggered, this, platform::GuardedSlot(this, &TMainFrm::ExportList1Click));
    // In the Functions menu: the filter after Show Thumbnails, the export after Save.
    AddToFunctionsAfter(ShowThumbnails1, ShowFilter1);
    AddToFunctionsAfter(ui_->SaveSearchResults, ExportList1);

    exportDialog_.DialogMode = platform::TFileDialog::Mode::Save;
    exportDialog_.Title = "Export List";
    exportDialog_.Filter = "CSV File|*.CSV";
    exportDialog_.DefaultExt = "CSV";
}

struct TMainFrm::TExportRun {
    explicit TExportRun(const std::string& host) : file(host) {}
    platform::TAtomicFile file;
    std::string text;
    // The wake goes after the jobs that call it.
    std::unique_ptr<platform::TJobWake> wake = std::make_unique<platform::TJobWake>();
    std::unique_ptr<TCsvExport> csv;
};

void TMainFrm::ExportList1Click() {
    exportDialog_.Options = platform::ofOverwritePrompt | platform::ofHideReadOnly | platform::ofNoChangeDir |
                            platform::ofPathMustExist;
    if (exportDialog_.InitialDir.empty()) exportDialog_.InitialDir = Finder().ProgramDir;
    if (!exportDialog_.Execute(this)) return;
    const std::optional<std::string> host = platform::DosToHostForWriting(exportDialog_.FileName);
    if (!host) throw platform::EPlatformError("Path not found");
    auto run = std::make_shared<TExportRun>(*host);
    // The lines shown, in the order shown, copied now: the list may change meanwhile.
    const TListBox* list = ui_->ListBox;
    TResultList& items = ui_->ListBox->Items();
    auto shown = std::make_shared<TResultList>();
    shown->BeginUpdate();
    for (int row = 0, n = list->ShownCount(); row < n; ++row) shown->Add(items.SettledView(list->IndexOfRow(row)));
    shown->EndUpdate();
    connect(run->wake.get(), &platform::TJobWake::Woken, this, platform::GuardedSlot(this, &TMainFrm::ExportTaken));
    run->csv = std::make_unique<TCsvExport>(std::move(shown), TCsvExport::Options{0, true, run->wake->Waker()});
    export_ = std::move(run);
    ExportList1->setEnabled(false);
    ExportTaken();  // an empty list is written at once
}

void TMainFrm::ExportTaken() {
    if (!export_) return;
    try {
        TExportRun& run = *export_;
        const bool all = run.csv->Take(run.text);
        if (run.text.size() >= (1u << 20) || all) {
            run.file.Write(run.text.data(), run.text.size());
            run.text.clear();
        }
        if (!all) return;
        run.file.Commit();
    } catch (...) {
        EndExport();
        throw;
    }
    EndExport();
}

void TMainFrm::EndExport() {
    const std::shared_ptr<TExportRun> run = std::move(export_);
    // The jobs end first; the wake goes later, since its Woken may be what is being handled.
    run->csv.reset();
    run->wake.release()->deleteLater();
    ExportList1->setEnabled(true);
    emit ExportEnded();
}

}  // namespace Morvenic
