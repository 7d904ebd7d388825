// Saving the result list as a search log, opening a log into the list, and showing the
// Delete Log File window. An error ends the command and goes to the general error report
// (Save and Open are connected as guarded slots).
#include <QLabel>
#include <QAbstractItemModel>
#include <QAction>
#include <QToolButton>

#include "finder/core/Globals.h"
#include "finder/core/LogFile.h"
#include "finder/ui/ListBox.h"
#include "finder/ui/Udelete.h"
#include "finder/ui/Umorvenic.h"

#include "platform/core/CaseAZ.h"
#include "platform/core/Drives.h"
#include "ui_Umorvenic.h"
#include "platform/ui/ShowWindow.h"

namespace Morvenic {

void TMainFrm::SaveBtnClick() {
    if (ui_->ListBox->Count() == 0) return;
    saveDialog_.DialogMode = platform::TFileDialog::Mode::Save;
    saveDialog_.Options = platform::ofOverwritePrompt | platform::ofNoChangeDir;
    saveDialog_.DefaultExt = "LOG";
    saveDialog_.InitialDir = Finder().ProgramDir;
    // The dialog's overwrite question names the log that will be written (MAY.TXT writes
    // MAY.LOG), of that name exactly: a log whose name differs in case is not touched.
    saveDialog_.WrittenName = &LogFileName;
    if (!saveDialog_.Execute(this)) return;
    const std::string name = LogFileName(saveDialog_.FileName);
    const TResultList& items = ui_->ListBox->Items();
    SaveLogFile(name, static_cast<size_t>(items.Count()),
                [&items](size_t i) { return items.LineView(static_cast<int>(i)); });
}

void TMainFrm::SaveSearchResultsClick() { ui_->SaveBtn->click(); }

void TMainFrm::OpenBtnClick() {
    openDialog_.DialogMode = platform::TFileDialog::Mode::Open;
    openDialog_.Options = platform::ofHideReadOnly | platform::ofNoChangeDir |
                         platform::ofFileMustExist;
    openDialog_.DefaultExt.clear();
    openDialog_.InitialDir = Finder().ProgramDir;
    if (!openDialog_.Execute(this)) return;

    // A list from a log can be printed, but not viewed, erased or saved until a search.
    SetResultCommandsEnabled(false);

    searchStatus_.clear();
    ui_->ListBox->Clear();
    CutLines.clear();
    // What the last search read no longer describes the list.
    StatusLine->clear();
    StatusLine->setToolTip(QString());
    TListBox* list = ui_->ListBox;
    std::set<std::string>& cut = CutLines;
    std::string letters;  // the drives the lines name, each once
    struct AtEnd {
        TMainFrm* frm;
        const std::string& letters;
        ~AtEnd() {
            // The lines read before a refusal stay listed; the refusal is what gets reported.
            try {
                frm->ui_->ListBox->EndUpdate();
                // The disks those drives stand for now are the ones the lines are acted on.
                frm->ui_->ListBox->Items().SetDriveVolumes(
                    platform::TDriveVolumes::Take(*platform::TDriveTable::Current(), letters));
            } catch (...) {
            }
        }
    } atEnd{this, letters};
    list->BeginUpdate();
    ReadLogFile(openDialog_.FileName, [list, &cut, &letters](const std::string& line, bool wasCut) {
        list->Add(line);
        if (wasCut) cut.insert(line);
        if (platform::HasDriveSpec(line) && letters.find(platform::UpCaseAZ(line[0])) == std::string::npos)
            letters += platform::UpCaseAZ(line[0]);
    });
}

void TMainFrm::OpenSearchLogFile1Click() { ui_->OpenBtn->click(); }

void TMainFrm::BinLogbtnClick() { platform::ShowInFront(DelDialog); }

void TMainFrm::DeleteLogFile1Click() { BinLogbtnClick(); }

}  // namespace Morvenic
