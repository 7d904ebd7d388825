// Functions → Find Duplicates: the duplicate finder's window over the files of the list.
#include "finder/ui/Uduplicates.h"
#include "finder/ui/ListBox.h"
#include "finder/ui/Umorvenic.h"
#include "platform/core/MessageBox.h"
#include "platform/ui/ShowWindow.h"
#include "ui_Umorvenic.h"

#include <string_view>
#include <unordered_set>

namespace Morvenic {

void TMainFrm::FindDuplicates1Click() {
    const TResultList& items = ui_->ListBox->Items();
    if (items.Count() == 0) {
        platform::MessageDlg("The list is empty: search a drive or open a log first.",
                             platform::TMsgKind::Information, platform::mbOK);
        return;
    }
    if (!dupDialog_) {
        dupDialog_ = new TDupDialog(this);
        // A file moved to the Trash is no longer there to view or erase: its line leaves the
        // list (every line naming it, as a log may hold one twice). The summary line stays as
        // the search wrote it. While a search refills the list it is not the list the window
        // was asked over, and it takes no removal.
        connect(dupDialog_, &TDupDialog::FilesTrashed, this, [this](const std::vector<std::string>& lines) {
            if (Searching()) return;
            const std::unordered_set<std::string_view> gone(lines.begin(), lines.end());
            TResultList& list = ui_->ListBox->Items();
            std::vector<int> rows;
            for (int i = 0; i < list.Count(); ++i)
                if (gone.count(list.LineView(i))) rows.push_back(i);
            if (!rows.empty()) list.Remove(std::move(rows));
        });
    }
    platform::ShowInFront(dupDialog_);
    if (dupDialog_->Running()) return;
    // Erase is off only for a list from a log (a search, which also turns it off, turns Find
    // Duplicates off with it).
    dupDialog_->SetListFromLog(!ui_->EraseImageFile->isEnabled());
    dupDialog_->SetDriveVolumes(items.DriveVolumes());
    std::vector<std::string> lines;
    lines.reserve(size_t(items.Count()));
    for (int i = 0; i < items.Count(); ++i) lines.emplace_back(items.LineView(i));
    dupDialog_->Find(std::move(lines));
}

}  // namespace Morvenic
