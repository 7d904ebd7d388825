#include "finder/ui/Udelete.h"

#include <sys/stat.h>

#include <QEvent>
#include <QPushButton>
#include <QStyle>
#include <algorithm>
#include <optional>
#include <vector>

#include "platform/core/CaseAZ.h"
#include "platform/core/DisplayText.h"
#include "platform/core/DosPath.h"
#include "platform/core/Files.h"
#include "platform/core/FindFile.h"
#include "platform/core/MessageBox.h"
#include "ui_Udelete.h"
#include "platform/ui/ShowWindow.h"
#include "platform/core/FolderList.h"

namespace Morvenic {

TFileListBox::TFileListBox(QWidget* parent) : QListWidget(parent) {
    setSelectionMode(QAbstractItemView::SingleSelection);
}

void TFileListBox::Update() {
    std::vector<std::string> names;
    // The folder by the names it had when it was fixed: once it has gone, a folder whose name
    // differs from it only in case is not listed in its place (nothing in it could be
    // deleted from here, since a delete takes every name exactly).
    const auto exact = Directory.empty() ? std::nullopt : platform::DosToHostExactName(Directory);
    struct stat st;
    const bool there = !exact || (::stat(exact->c_str(), &st) == 0 && S_ISDIR(st.st_mode));
    if (!Directory.empty() && there) {
        const std::string dir = Directory.back() == '\\' ? Directory : Directory + "\\";
        // Attribute mask 0: ordinary files only (no folders, hidden or system entries).
        names = platform::SortedNames(dir + Mask, 0);
    }
    clear();
    for (const std::string& n : names) {
        auto* item = new QListWidgetItem(platform::DisplayText(n));
        item->setData(Qt::UserRole, QByteArray(n.data(), qsizetype(n.size())));
        addItem(item);
    }
    setCurrentRow(-1, QItemSelectionModel::Clear);
    clearSelection();
}

std::string TFileListBox::Entry(int row) const {
    const QListWidgetItem* it = item(row);
    // A row outside the list has no item and gives an empty name.
    if (!it) return {};
    return it->data(Qt::UserRole).toByteArray().toStdString();
}

std::string TFileListBox::SelectedEntry() const {
    const auto sel = selectedItems();
    if (sel.isEmpty()) return {};
    return sel.first()->data(Qt::UserRole).toByteArray().toStdString();
}

std::string TFileListBox::FileName() const {
    const std::string entry = SelectedEntry();
    // Without this return, no selection would yield the bare folder path, and the caller's test
    // for an empty name would not stop it.
    if (entry.empty()) return {};
    if (!Directory.empty() && Directory.back() == '\\') return Directory + entry;
    return Directory + "\\" + entry;
}

TDelDialog::TDelDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowStaysOnTopHint),
      ui_(std::make_unique<Ui::TDelDialog>()) {
    ui_->setupUi(this);
    setObjectName("DelDialog");
    setModal(false);
    setFixedSize(size());
    ui_->BitBtn1->setIcon(style()->standardIcon(QStyle::SP_DialogOkButton));
    ui_->BitBtn2->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));

    ui_->FileListBox->Mask = "*.LOG";
    // The folder current at creation, ProgramDir; nothing changes it afterwards. A working
    // folder on no drive gives no folder: nothing is listed, nothing deleted.
    if (platform::CurrentDirOnDrive()) ui_->FileListBox->Directory = platform::GetCurrentDir();
    connect(ui_->BitBtn1, &QPushButton::clicked, this, &TDelDialog::BitBtn1Click);
    connect(ui_->BitBtn2, &QPushButton::clicked, this, &TDelDialog::BitBtn2Click);

    // Comes after the mask and folder are set; earlier, the empty folder would give an empty list.
    ui_->FileListBox->Update();
}

TDelDialog::~TDelDialog() = default;

void TDelDialog::FormActivate() { ui_->FileListBox->Update(); }

void TDelDialog::BitBtn1Click() {
    TFileListBox* list = ui_->FileListBox;
    const std::string name = list->FileName();
    if (name.empty()) return;
    const int answer = platform::MessageDlg("Delete " + list->SelectedEntry(),
                                            platform::TMsgKind::Warning,
                                            platform::mbYes | platform::mbNo);
    // A deletion that fails (read-only, already gone) shows nothing: the list tells.
    if (answer == platform::mbYes) platform::DeleteFile(name);
    list->Update();
}

// Names the base class's reject, because this class's own clicks this button and would lead back
// here without end.
void TDelDialog::BitBtn2Click() { QDialog::reject(); }

void TDelDialog::reject() { ui_->BitBtn2->click(); }

bool TDelDialog::event(QEvent* e) {
    if (e->type() == QEvent::WindowActivate) FormActivate();
    return QDialog::event(e);
}

void TDelDialog::showEvent(QShowEvent* e) {
    if (!placed_) {
        // Centred on the screen at the first showing.
        platform::CentreOnScreen(this);
        // Later showings keep the place the user moved the window to.
        placed_ = true;
    }
    FormActivate();
    QDialog::showEvent(e);
}

}  // namespace Morvenic
