// Saving the result list as a search log, opening a log into the list, and showing the
// Delete Log File window. An error ends the command and goes to the general error report
// (Save and Open are connected as guarded slots).
#include <QAbstractItemModel>
#include <QAction>
#include <QToolButton>

#include "finder/core/Globals.h"
#include "finder/core/LogFile.h"
#include "finder/ui/ListBox.h"
#include "finder/ui/Udelete.h"
#include "finder/ui/Umorvenic.h"
#include "platform/ui/ShowWindow.h"

namespace Morvenic {

void TMainFrm::SaveBtnClick() {
    if (ListBox->Count() == 0) return;
    SaveDialog.DialogMode = platform::TFileDialog::Mode::Save;
    SaveDialog.Options = platform::ofOverwritePrompt | platform::ofNoChangeDir;
    SaveDialog.DefaultExt = "LOG";
    SaveDialog.InitialDir = Finder().ProgramDir;
    if (!SaveDialog.Execute(this)) return;
    // The overwrite question, if any, was about the name typed; the log's own name is
    // replaced without one (that name exactly: a log whose name differs in case is not
    // touched).
    const std::string name = LogFileName(SaveDialog.FileName);
    const TResultList& items = ListBox->Items();
    SaveLogFile(name, static_cast<size_t>(items.Count()),
                [&items](size_t i) { return items.LineView(static_cast<int>(i)); });
}

void TMainFrm::SaveSearchResultsClick() { SaveBtn->click(); }

void TMainFrm::OpenBtnClick() {
    OpenDialog.DialogMode = platform::TFileDialog::Mode::Open;
    OpenDialog.Options = platform::ofHideReadOnly | platform::ofNoChangeDir |
                         platform::ofFileMustExist;
    OpenDialog.DefaultExt.clear();
    OpenDialog.InitialDir = Finder().ProgramDir;
    if (!OpenDialog.Execute(this)) return;

    // A list from a log can be printed, but not viewed, erased or saved until a search.
    SetResultCommandsEnabled(false);

    ListBox->Clear();
    CutLines.clear();
    TListBox* list = ListBox;
    std::set<std::string>& cut = CutLines;
    struct AtEnd {
        TMainFrm* frm;
        ~AtEnd() {
            // The lines read before a refusal stay listed; the refusal is what gets reported.
            try {
                frm->ListBox->EndUpdate();
            } catch (...) {
            }
            // The marks of cut lines go with the lines: at the next emptying of the list (a
            // search, the next log).
            if (!frm->CutLines.empty()) {
                TMainFrm* f = frm;
                QObject::connect(f->ListBox->model(), &QAbstractItemModel::modelAboutToBeReset, f,
                                 [f] { f->CutLines.clear(); }, Qt::SingleShotConnection);
            }
        }
    } atEnd{this};
    list->BeginUpdate();
    ReadLogFile(OpenDialog.FileName, [list, &cut](const std::string& line, bool wasCut) {
        list->Add(line);
        if (wasCut) cut.insert(line);
    });
}

void TMainFrm::OpenSearchLogFile1Click() { OpenBtn->click(); }

void TMainFrm::BinLogbtnClick() { platform::ShowInFront(DelDialog); }

void TMainFrm::DeleteLogFile1Click() { BinLogbtnClick(); }

}  // namespace Morvenic
