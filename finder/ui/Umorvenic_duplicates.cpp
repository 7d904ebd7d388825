// Functions → Find Duplicates: the duplicate finder's window over the files of the list.
#include "finder/ui/Uduplicates.h"
#include "finder/ui/ListBox.h"
#include "finder/ui/Umorvenic.h"
#include "platform/core/MessageBox.h"
#include "platform/ui/ShowWindow.h"

namespace Morvenic {

void TMainFrm::FindDuplicates1Click() {
    const TResultList& items = List().Items();
    if (items.Count() == 0) {
        platform::MessageDlg("The list is empty: search a drive or open a log first.",
                             platform::MsgKind::Information, platform::mbOK);
        return;
    }
    if (!dupDialog_) dupDialog_ = new TDupDialog(this);
    platform::ShowInFront(dupDialog_);
    if (dupDialog_->Running()) return;
    std::vector<std::string> lines;
    lines.reserve(size_t(items.Count()));
    for (int i = 0; i < items.Count(); ++i) lines.emplace_back(items.LineView(i));
    dupDialog_->Find(std::move(lines));
}

}  // namespace Morvenic
