// Printing the result list: a framed title naming the searched drive, its label and today's
// date, then every list line (or the selected ones) in Times New Roman 10.
#include <QToolButton>

#include <algorithm>

#include "finder/core/Globals.h"
#include "finder/core/PrintObject.h"
#include "finder/ui/ListBox.h"
#include "finder/ui/Umorvenic.h"
#include "ui_Umorvenic.h"
#include "platform/core/Files.h"
#include "platform/ui/PrintDialog.h"
#include "platform/core/Printer.h"

namespace Morvenic {

namespace {

// Where the list lines go, in inches.
constexpr float kLineLeft = 0.5f;
constexpr float kFirstLineTop = 1.25f;
// A sheet that is full continues on the next one: its lines start this far down and stop
// this far above the bottom, within the printable area (no title on further sheets).
constexpr float kSheetEdge = 0.5f;

std::string Title() {
    // A search of one folder names the folder, and its drive after it.
    const TFinderState& f = Finder();
    const bool folder = !f.RootPath.empty() && f.SearchFolder.size() > f.RootPath.size() &&
                        f.SearchFolder.compare(0, f.RootPath.size(), f.RootPath) == 0;
    const std::string where = folder ? "in " + f.SearchFolder + " on the " + f.RootPath.substr(0, 2) : "on " + f.RootPath;
    return "List of Possible Image Files found " + where + " [" + UpCaseAZ(f.VolumeLabel) + "] Drive. " +
           "Search Date: " + platform::ShortDateToday();
}

// Ends the sheet and goes on at the top of the next one. The page end saves and restores
// the current font through the saved-font fields: the font saved before the job is kept.
void NextSheet(TPrintObject& p, float top) {
    std::string name = p.SavedFontName;
    int16_t size = p.SavedFontSize;
    platform::TFontStyles style = p.SavedFontStyle;
    p.PageBreak();
    p.SavedFontName = name;
    p.SavedFontSize = size;
    p.SavedFontStyle = style;
    p.SetCurrentY(top);
}

void PrintLines(TPrintObject& p, const TListBox& list, bool selectedOnly) {
    float printableTop = p.PixelsToInchesY(p.TopOffset);
    float printableBottom = p.PixelsToInchesY(static_cast<int16_t>(p.PhysicalHeight - p.BottomOffset));
    float top = std::max(kSheetEdge, printableTop);
    float bottom = std::min(p.PhysicalHeightInches - kSheetEdge, printableBottom);
    const int count = list.Count();
    for (int i = 0; i < count; ++i) {
        if (selectedOnly && !list.Selected(i)) continue;
        // A line that would pass the bottom goes on the next sheet, unless the sheet holds
        // nothing yet (a font too big for any sheet prints where it is).
        if (double(p.CurrentY) + double(p.LineHeightInches()) > bottom && p.CurrentY > top)
            NextSheet(p, top);
        p.WriteText(kLineLeft, -2, list.Line(i));
        p.NextLine();
    }
}

// One print command: the dialog, then one printer document.
// The print set-up dialog is made at the first print, owned by the window.
void RunPrint(QWidget& owner, const TListBox& list, platform::TPrintDialog*& dialogSlot) {
    if (list.Count() == 0) return;
    if (!dialogSlot) dialogSlot = platform::NewPrintDialog(&owner);
    platform::TPrintDialog& dialog = *dialogSlot;
    dialog.Options = platform::poSelection | platform::poWarning;
    if (!dialog.Execute(&owner)) return;

    TPrintObject p;
    p.StartJob();
    try {
        p.GoToDetailTop();
        p.SaveFont();
        p.SelectFont("Times New Roman", 12, platform::fsItalic);
        p.DrawBox(0.5f, 0.25f, 7.75f, 1.0f, 2);
        p.WriteTextCentered(0.5f, Title());
        p.SelectFont("Times New Roman", 10, 0);
        p.SetCurrentY(kFirstLineTop);
        // The focus on the first line (the summary line after a search) prints everything.
        bool selectedOnly = dialog.PrintRange == platform::prSelection && list.ItemIndex() > 0;
        PrintLines(p, list, selectedOnly);
        p.RestoreFont();
        p.EndJob();
    } catch (...) {
        // The printer is left free for the next job.
        platform::Printer().Abort();
        throw;
    }
}

}  // namespace

// A printer error ends the command; the button is connected as a guarded slot, so that the
// error goes to the general error report.
void TMainFrm::PrintBtnClick() { RunPrint(*this, *ui_->ListBox, printDialog_); }

void TMainFrm::PrintLogFile1Click() { ui_->PrintBtn->click(); }

}  // namespace Morvenic
