#include "finder/ui/Udelete.h"
#include "platform/core/CaseAZ.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <algorithm>
#include <vector>

#include "platform/core/DosPath.h"
#include "platform/core/Files.h"
#include "platform/core/FindFile.h"
#include "platform/core/MessageBox.h"

namespace Morvenic {

namespace {
}  // namespace

TFileListBox::TFileListBox(QWidget* parent) : QListWidget(parent) {
    setSelectionMode(QAbstractItemView::SingleSelection);
}

void TFileListBox::Update() {
    std::vector<std::string> names;
    platform::TSearchRec rec;
    const std::string dir =
        Directory.empty() || Directory.back() == '\\' ? Directory : Directory + "\\";
    // Attribute mask 0: ordinary files only (no folders, hidden or system entries).
    for (int r = platform::FindFirst(dir + Mask, 0, rec); r == 0; r = platform::FindNext(rec))
        names.push_back(rec.Name);
    platform::FindClose(rec);
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        const std::string ua = platform::UpCaseAZ(a), ub = platform::UpCaseAZ(b);
        return ua != ub ? ua < ub : a < b;
    });
    clear();
    for (const std::string& n : names) {
        auto* item = new QListWidgetItem(QString::fromLocal8Bit(n.data(), qsizetype(n.size())));
        item->setData(Qt::UserRole, QByteArray(n.data(), qsizetype(n.size())));
        addItem(item);
    }
    setCurrentRow(-1, QItemSelectionModel::Clear);
    clearSelection();
}

std::string TFileListBox::Entry(int row) const {
    const QListWidgetItem* it = item(row);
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
    if (entry.empty()) return {};
    if (!Directory.empty() && Directory.back() == '\\') return Directory + entry;
    return Directory + "\\" + entry;
}

TDelDialog::TDelDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowStaysOnTopHint) {
    setObjectName("DelDialog");
    setWindowTitle("Delete Log File");
    setModal(false);
    QFont f("MS Sans Serif");
    f.setBold(true);
    setFont(f);
    setFixedSize(251, 114);

    FileListBox = new TFileListBox(this);
    FileListBox->setObjectName("FileListBox");
    FileListBox->setGeometry(8, 8, 145, 97);
    FileListBox->Mask = "*.LOG";
    // The folder current at creation, ProgramDir; nothing changes it afterwards.
    FileListBox->Directory = platform::GetCurrentDir();

    BitBtn1 = new QPushButton(style()->standardIcon(QStyle::SP_DialogOkButton), "&Delete", this);
    BitBtn1->setObjectName("BitBtn1");
    BitBtn1->setGeometry(164, 16, 79, 30);
    BitBtn1->setDefault(true);
    BitBtn2 = new QPushButton(style()->standardIcon(QStyle::SP_DialogCancelButton), "&Exit", this);
    BitBtn2->setObjectName("BitBtn2");
    BitBtn2->setGeometry(164, 66, 79, 30);
    connect(BitBtn1, &QPushButton::clicked, this, &TDelDialog::BitBtn1Click);
    connect(BitBtn2, &QPushButton::clicked, this, &TDelDialog::BitBtn2Click);

    FileListBox->Update();
}

TDelDialog::~TDelDialog() = default;

void TDelDialog::FormActivate() { FileListBox->Update(); }

void TDelDialog::BitBtn1Click() {
    const std::string name = FileListBox->FileName();
    if (name.empty()) return;
    const int answer = platform::MessageDlg("Delete " + FileListBox->SelectedEntry(),
                                            platform::MsgKind::Warning,
                                            platform::mbYes | platform::mbNo);
    // A deletion that fails (read-only, already gone) shows nothing: the list tells.
    if (answer == platform::mbYes) platform::DeleteFile(name);
    FileListBox->Update();
}

void TDelDialog::BitBtn2Click() { QDialog::reject(); }

void TDelDialog::reject() { BitBtn2->click(); }

bool TDelDialog::event(QEvent* e) {
    if (e->type() == QEvent::WindowActivate) FormActivate();
    return QDialog::event(e);
}

void TDelDialog::showEvent(QShowEvent* e) {
    if (!placed_) {
        // Centred on the screen at the first showing.
        if (QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen()) {
            QRect r = frameGeometry();
            r.moveCenter(s->availableGeometry().center());
            move(r.topLeft());
        }
        placed_ = true;
    }
    FormActivate();
    QDialog::showEvent(e);
}

}  // namespace Morvenic
