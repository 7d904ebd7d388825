#include "installer/ui/Uinstall.h"

#include "installer/ui/CCopy.h"
#include "platform/core/DisplayText.h"
#include "platform/core/CaseAZ.h"

#include <QCloseEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <algorithm>
#include <exception>

#include "installer/core/InstallInf.h"
#include "installer/core/ProgManCommands.h"
#include "installer/ui/Usetpath.h"
#include "platform/core/DosPath.h"
#include "platform/core/Files.h"
#include "platform/core/FindFile.h"
#include "platform/core/MessageBox.h"
#include "ui_Uinstall.h"

// The glyphs live in a static library: their resource must be registered by hand.
static void InitBrevanorResources() { Q_INIT_RESOURCE(Brevanor); }

namespace Brevanor {

TMainFrm* MainFrm = nullptr;

namespace {

QString Text(const std::string& s) { return platform::DisplayText(s); }

QFont PixelFont(const char* family, int pixels, bool bold = false, bool italic = false) {
    QFont f{QString::fromLatin1(family)};
    f.setPixelSize(pixels);
    f.setBold(bold);
    f.setItalic(italic);
    return f;
}

// A label of fixed size keeps its whole text: where the font at hand runs wider than the
// design's, the font is made smaller until the text fits.
void FitText(QLabel* label) {
    QFont f = label->font();
    while (f.pixelSize() > 8 &&
           QFontMetrics(f).horizontalAdvance(label->text()) > label->width())
        f.setPixelSize(f.pixelSize() - 1);
    label->setFont(f);
}

void SetColour(QWidget* w, const QColor& c) {
    QPalette p = w->palette();
    p.setColor(QPalette::WindowText, c);
    w->setPalette(p);
}

// The names of the ordinary files (neither folders, hidden nor system files) of the working
// folder, sorted without regard to case.
std::vector<std::string> WorkingFolderFiles() {
    std::vector<std::string> names;
    platform::TSearchRec rec;
    for (int rc = platform::FindFirst("*.*", 0, rec); rc == 0; rc = platform::FindNext(rec))
        names.push_back(rec.Name);
    platform::FindClose(rec);
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        const std::string ua = platform::UpCaseAZ(a), ub = platform::UpCaseAZ(b);
        return ua != ub ? ua < ub : a < b;
    });
    return names;
}

}  // namespace

QIcon BitBtnGlyph(TBitBtnKind kind) {
    switch (kind) {
        case TBitBtnKind::bkOK: return QIcon(":/brevanor/glyphs/BtnOK.xpm");
        case TBitBtnKind::bkCancel: return QIcon(":/brevanor/glyphs/BtnCancel.xpm");
        case TBitBtnKind::bkIgnore: return QIcon(":/brevanor/glyphs/BtnIgnore.xpm");
    }
    return {};
}

TMainFrm::TMainFrm(QWidget* parent)
    : QDialog(parent,
              Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                  Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      ui(std::make_unique<Ui::TMainFrm>()) {
    InitBrevanorResources();
    ui->setupUi(this);
    AppliLabel = ui->AppliLabel;
    Label2 = ui->Label2;
    Bevel1 = ui->Bevel1;
    ContBtn = ui->ContBtn;
    CancelBtn = ui->CancelBtn;
    TextLbl2 = ui->TextLbl2;
    DirNameEd = ui->DirNameEd;
    TextLbl3 = ui->TextLbl3;
    TextLbl1 = ui->TextLbl1;
    DriveLbl = ui->DriveLbl;
    Label7 = ui->Label7;
    SetPathBtn = ui->SetPathBtn;
    Image1 = ui->Image1;
    Bevel2 = ui->Bevel2;
    Memo = ui->Memo;
    TextLbl4 = ui->TextLbl4;
    CCopyDlg = std::make_unique<TCCopyBoxDlg>();
    CCopyDlg->ProgressFactory = CreateCopyBoxProgress;

    setFixedSize(422, 271);
    setFont(PixelFont("System", 13));
    setWindowIcon(QIcon(":/brevanor/glyphs/Brevanor.xpm"));
    AppliLabel->setFont(PixelFont("Lucida Handwriting", 16, true, true));
    SetColour(AppliLabel, Qt::blue);
    Label2->setFont(PixelFont("Tribune", 16, false, true));
    SetColour(Label2, Qt::black);
    TextLbl4->setFont(PixelFont("Arial", 32, true, true));
    SetColour(TextLbl4, Qt::blue);
    TextLbl4->setAttribute(Qt::WA_TranslucentBackground);
    TextLbl4->setAutoFillBackground(false);
    TextLbl4->hide();
    Memo->hide();
    Image1->setPixmap(QPixmap(":/brevanor/glyphs/Brevanor.xpm"));
    for (QLabel* l : {Label2, TextLbl1, TextLbl2, TextLbl3, TextLbl4, Label7}) FitText(l);

    ContBtn->setIcon(BitBtnGlyph(TBitBtnKind::bkOK));
    CancelBtn->setIcon(BitBtnGlyph(TBitBtnKind::bkCancel));
    QIcon drive;
    drive.addPixmap(QPixmap(":/brevanor/glyphs/DriveNormal.xpm"), QIcon::Normal);
    drive.addPixmap(QPixmap(":/brevanor/glyphs/DriveDisabled.xpm"), QIcon::Disabled);
    SetPathBtn->setIcon(drive);
    for (QPushButton* b : {ContBtn, SetPathBtn, CancelBtn}) b->setIconSize(QSize(20, 16));
    ContBtn->setDefault(true);
    // The edit shows its text in upper case and is passed over by Tab.
    DirNameEd->setFocusPolicy(Qt::ClickFocus);
    setTabOrder(CancelBtn, SetPathBtn);
    setTabOrder(SetPathBtn, ContBtn);
    CancelBtn->setFocus();

    connect(CancelBtn, &QPushButton::clicked, this, &TMainFrm::CancelBtnClick);
    connect(ContBtn, &QPushButton::clicked, this, &TMainFrm::ContBtnClick);
    connect(SetPathBtn, &QPushButton::clicked, this, &TMainFrm::SetPathBtnClick);

    FormCreate();
}

TMainFrm::~TMainFrm() {
    if (MainFrm == this) MainFrm = nullptr;
}

void TMainFrm::ShowDrive() {
    DriveLbl->setText(Text(platform::UpCaseAZ(DrivePath) + " Drive"));
    DriveLbl->adjustSize();
}

void TMainFrm::FormCreate() {
    DrivePath = "C:\\";
    ShowDrive();

    CCopyDlg->FileList.clear();
    FileListBox = WorkingFolderFiles();
    DirListBox = platform::GetCurrentDir();
    for (const auto& name : FileListBox)
        if (!IsInstallFile(name)) CCopyDlg->FileList.push_back(name);

    InstallInfValues values;
    switch (ParseInstallInf("INSTALL.INF", values)) {
        case InfOutcome::Read:
            DirName = values.DirName;
            GroupName = values.GroupName;
            AppliName = values.AppliName;
            DirNameEd->setText(Text(DirName).toUpper());
            AppliLabel->setText(Text(AppliName));
            AppliLabel->adjustSize();
            break;
        case InfOutcome::Corrupted:
            platform::MessageDlg(kInfCorruptedText, platform::MsgKind::Information, platform::mbOK);
            break;
        case InfOutcome::Missing:
            platform::MessageDlg(kInfMissingText, platform::MsgKind::Information, platform::mbOK);
            break;
    }
}

void TMainFrm::SetPathBtnClick() {
    if (running_ || finished_ || !SetPathDlg) return;
    if (SetPathDlg->exec() != QDialog::Accepted) return;
    DrivePath = std::string(1, SetPathDlg->ChosenDrive()) + ":\\";
    ShowDrive();
}

void TMainFrm::CancelBtnClick() { close(); }

void TMainFrm::SetButtonsEnabled(bool enabled) {
    for (QPushButton* b : {ContBtn, SetPathBtn, CancelBtn}) b->setEnabled(enabled);
}

void TMainFrm::ContBtnClick() {
    // The copy lets input through between files: no second run may start inside this one,
    // and no drive change may reach it.
    if (running_ || finished_) return;
    running_ = true;
    SetButtonsEnabled(false);
    bool done = false;
    try {
        const std::string target = DrivePath + DirName;
        platform::CreateDir(target);
        CCopyDlg->SourceDir = DirListBox;
        CCopyDlg->TargetDir = target;
        CCopyDlg->Execute();
        CCopyDlg->FileList.clear();

        Memo->clear();
        MemoLines = BuildProgManCommands(DrivePath, DirName, GroupName, AppliName);
        for (const auto& line : MemoLines) Memo->appendPlainText(Text(line));

        // Whether Program Manager answered is not looked at.
        DdeClient.DdeService = "ProgMan";
        DdeClient.DdeTopic = "ProgMan";
        DdeClient.OpenLink();
        DdeClient.ExecuteMacroLines(MemoLines, true);
        DdeClient.CloseLink();

        EnterFinishedState();
        done = true;
    } catch (const std::exception&) {
    }
    running_ = false;
    if (!done) {
        platform::MessageDlg(kInstallFailedText, platform::MsgKind::Information, platform::mbOK);
        close();
    } else if (closeAfterRun_) {
        close();
    }
}

void TMainFrm::EnterFinishedState() {
    finished_ = true;
    TextLbl4->show();
    TextLbl4->raise();
    CancelBtn->setEnabled(true);
    ContBtn->setEnabled(false);
    SetPathBtn->setEnabled(false);
    CancelBtn->setIcon(BitBtnGlyph(TBitBtnKind::bkIgnore));
    CancelBtn->setText("Finished");
    CancelBtn->setToolTip("Click to Finish");
    raise();
    activateWindow();
    const bool wasVisible = isVisible();
    setWindowFlag(Qt::WindowStaysOnTopHint, true);  // hides the window: show it again
    if (wasVisible) {
        show();
        // The window comes back as a new one: it is made the active one again, with the focus
        // on the one button left, so that Enter ends the program as before the run.
        activateWindow();
    }
    CancelBtn->setFocus();
}

void TMainFrm::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape && e->modifiers() == Qt::NoModifier) {
        // Escape presses the cancel button; "Finished" is no cancel button.
        if (!finished_ && CancelBtn->isEnabled()) CancelBtn->click();
        e->accept();
        return;
    }
    QDialog::keyPressEvent(e);
}

void TMainFrm::closeEvent(QCloseEvent* e) {
    // A close asked for while the run is in progress ends the program when the run is over.
    if (running_) {
        closeAfterRun_ = true;
        e->ignore();
        return;
    }
    QDialog::closeEvent(e);
}

void TMainFrm::showEvent(QShowEvent* e) {
    if (!centred_) {
        centred_ = true;
        if (QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen())
            move(s->availableGeometry().center() - rect().center());
    }
    QDialog::showEvent(e);
}

}  // namespace Brevanor
