#include "installer/ui/Uinstall.h"

#include "installer/ui/CCopy.h"
#include "platform/core/DisplayText.h"
#include "platform/core/CaseAZ.h"

#include <QCloseEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QKeyEvent>
#include <QPushButton>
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
#include "platform/ui/ShowWindow.h"
#include "platform/core/FolderList.h"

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
    auto fits = [label](const QFont& font) {
        const QFontMetrics m(font);
        if (!label->wordWrap()) return m.horizontalAdvance(label->text()) <= label->width();
        const QRect box(0, 0, label->width(), label->height());
        const QRect need = m.boundingRect(box, Qt::TextWordWrap, label->text());
        return need.width() <= box.width() && need.height() <= box.height();
    };
    while (f.pixelSize() > 8 && !fits(f)) f.setPixelSize(f.pixelSize() - 1);
    label->setFont(f);
}

// The names of the ordinary files (neither folders, hidden nor system files) of the working
// folder, sorted without regard to case.
std::vector<std::string> WorkingFolderFiles() { return platform::SortedNames("*.*", 0); }

}  // namespace

QIcon BitBtnGlyph(TBitBtnKind kind) {
    switch (kind) {
        case TBitBtnKind::bkOK: return QIcon(":/brevanor/glyphs/BtnOK.xpm");
        case TBitBtnKind::bkCancel: return QIcon(":/brevanor/glyphs/BtnCancel.xpm");
        case TBitBtnKind::bkIgnore: return QIcon(":/brevanor/glyphs/BtnIgnore.xpm");
    }
    return {};
}

bool CopiedWhole(const std::string& source, const std::string& target) {
    try {
        platform::TFile s = platform::TFile::TryOpenRead(source);
        platform::TFile t = platform::TFile::TryOpenRead(target);
        return s.IsOpen() && t.IsOpen() && s.IsRegular() && t.IsRegular() && s.Size() == t.Size();
    } catch (const std::exception&) {
        return false;
    }
}

std::string FinishedText(const TCopyResult& copy, bool programWhole) {
    const size_t inPlace = copy.Copied + copy.Kept;
    if (inPlace == copy.Asked && copy.End != TCopyResult::TEnd::Failed)
        return programWhole ? kInstallCompleteText
                            : "Installation incomplete: program file not found.";
    return std::string(copy.End == TCopyResult::TEnd::Stopped ? "Installation stopped: "
                                                              : "Installation incomplete: ") +
           std::to_string(inPlace) + " of " + std::to_string(copy.Asked) + " files copied.";
}

TMainFrm::TMainFrm(QWidget* parent)
    : QDialog(parent,
              Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                  Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      ui(std::make_unique<Ui::TMainFrm>()) {
    InitBrevanorResources();
    ui->setupUi(this);
    CCopyDlg = std::make_unique<TCCopyBoxDlg>();
    CCopyDlg->ProgressFactory = CreateCopyBoxProgress;

    setFixedSize(422, 271);
    setFont(PixelFont("System", 13));
    setWindowIcon(QIcon(":/brevanor/glyphs/Brevanor.xpm"));
    ui->AppliLabel->setFont(PixelFont("Lucida Handwriting", 16, true, true));
    // Colours from the palette, so that the window reads under a dark theme too: the program's
    // name and the closing words in its link colour (blue in a light one), the rest in its text
    // colour (black in a light one).
    ui->AppliLabel->setForegroundRole(QPalette::Link);
    ui->Label2->setFont(PixelFont("Tribune", 16, false, true));
    ui->TextLbl4->setFont(PixelFont("Arial", 32, true, true));
    ui->TextLbl4->setForegroundRole(QPalette::Link);
    ui->TextLbl4->setAttribute(Qt::WA_TranslucentBackground);
    ui->TextLbl4->setAutoFillBackground(false);
    ui->TextLbl4->hide();
    ui->Image1->setPixmap(QPixmap(":/brevanor/glyphs/Brevanor.xpm"));
    for (QLabel* l : {ui->Label2, ui->TextLbl1, ui->TextLbl2, ui->TextLbl3, ui->TextLbl4, ui->Label7})
        FitText(l);

    ui->ContBtn->setIcon(BitBtnGlyph(TBitBtnKind::bkOK));
    ui->CancelBtn->setIcon(BitBtnGlyph(TBitBtnKind::bkCancel));
    QIcon drive;
    drive.addPixmap(QPixmap(":/brevanor/glyphs/DriveNormal.xpm"), QIcon::Normal);
    drive.addPixmap(QPixmap(":/brevanor/glyphs/DriveDisabled.xpm"), QIcon::Disabled);
    ui->SetPathBtn->setIcon(drive);
    for (QPushButton* b : {ui->ContBtn, ui->SetPathBtn, ui->CancelBtn})
        b->setIconSize(QSize(20, 16));
    ui->ContBtn->setDefault(true);
    // The edit shows its text in upper case and is passed over by Tab.
    ui->DirNameEd->setFocusPolicy(Qt::ClickFocus);
    setTabOrder(ui->CancelBtn, ui->SetPathBtn);
    setTabOrder(ui->SetPathBtn, ui->ContBtn);
    ui->CancelBtn->setFocus();

    connect(ui->CancelBtn, &QPushButton::clicked, this, &TMainFrm::CancelBtnClick);
    connect(ui->ContBtn, &QPushButton::clicked, this, &TMainFrm::ContBtnClick);
    connect(ui->SetPathBtn, &QPushButton::clicked, this, &TMainFrm::SetPathBtnClick);

    FormCreate();
}

TMainFrm::~TMainFrm() {
    if (MainFrm == this) MainFrm = nullptr;
}

void TMainFrm::ShowDrive() {
    ui->DriveLbl->setText(Text(platform::UpCaseAZ(DrivePath) + " Drive"));
    ui->DriveLbl->adjustSize();
}

void TMainFrm::FormCreate() {
    DrivePath = "C:\\";
    ShowDrive();

    CCopyDlg->FileList.clear();
    FileListBox = WorkingFolderFiles();
    DirListBox = platform::GetCurrentDir();
    for (const auto& name : FileListBox)
        if (!IsInstallFile(name)) CCopyDlg->FileList.push_back(name);

    TInstallInfValues values;
    TInfFault fault;
    switch (ParseInstallInf("INSTALL.INF", values, fault)) {
        case TInfOutcome::Read:
            DirName = values.DirName;
            GroupName = values.GroupName;
            AppliName = values.AppliName;
            ui->DirNameEd->setText(Text(DirName).toUpper());
            ui->AppliLabel->setText(Text(AppliName));
            ui->AppliLabel->adjustSize();
            break;
        case TInfOutcome::Corrupted:
            // Three data lines refused for what one of them holds: the message names the line.
            platform::MessageDlg(fault.Line ? InfFaultText(fault) : std::string(kInfCorruptedText),
                                 platform::TMsgKind::Information, platform::mbOK);
            break;
        case TInfOutcome::Missing:
            platform::MessageDlg(kInfMissingText, platform::TMsgKind::Information, platform::mbOK);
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
    for (QPushButton* b : {ui->ContBtn, ui->SetPathBtn, ui->CancelBtn}) b->setEnabled(enabled);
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
        try {
            CCopyDlg->Execute();
        } catch (const std::exception& e) {
            // A copy that ends in an error (a full disk, a file that cannot be read) names
            // the file; the run goes on to register what is there and to say how far it came.
            std::string text = e.what();
            if (text.empty() || text.back() != '.') text += '.';
            platform::MessageDlg(text, platform::TMsgKind::Error, platform::mbOK);
        }
        // What the copy achieved, and whether the program is there whole to be registered.
        const TCopyResult copy = CCopyDlg->Result();
        const std::string program = AppliName + ".exe";
        const bool programWhole =
            CopiedWhole(DirListBox + "\\" + program, target + "\\" + program);
        CCopyDlg->FileList.clear();

        MemoLines = BuildProgManCommands(DrivePath, DirName, GroupName, AppliName);
        // No menu item for a program that is missing or cut: the group is made all the same.
        if (!programWhole) MemoLines.erase(MemoLines.begin() + kAddItemLine);

        // Whether Program Manager answered is not looked at, unless it refused for a reason
        // the user must hear (a menu folder that leads elsewhere): then the run is not complete.
        DdeClient.DdeService = "ProgMan";
        DdeClient.DdeTopic = "ProgMan";
        DdeClient.OpenLink();
        const bool taken = DdeClient.ExecuteMacroLines(MemoLines, true);
        const std::string refusal = taken ? std::string() : DdeClient.Refusal();
        DdeClient.CloseLink();
        if (!refusal.empty()) platform::MessageDlg(refusal, platform::TMsgKind::Error, platform::mbOK);

        EnterFinishedState(refusal.empty() ? FinishedText(copy, programWhole) : kGroupRefusedText);
        done = true;
    } catch (const std::exception&) {
    }
    running_ = false;
    if (!done) {
        platform::MessageDlg(kInstallFailedText, platform::TMsgKind::Information, platform::mbOK);
        close();
    } else if (closeAfterRun_) {
        close();
    }
}

void TMainFrm::EnterFinishedState(const std::string& text) {
    finished_ = true;
    if (text != kInstallCompleteText) {
        // A longer account of what happened may take two lines of the label.
        ui->TextLbl4->setText(Text(text));
        ui->TextLbl4->setWordWrap(true);
        ui->TextLbl4->setFont(PixelFont("Arial", 32, true, true));
        FitText(ui->TextLbl4);
    }
    ui->TextLbl4->show();
    ui->TextLbl4->raise();
    ui->CancelBtn->setEnabled(true);
    ui->ContBtn->setEnabled(false);
    ui->SetPathBtn->setEnabled(false);
    ui->CancelBtn->setIcon(BitBtnGlyph(TBitBtnKind::bkIgnore));
    ui->CancelBtn->setText("Finished");
    ui->CancelBtn->setToolTip("Click to Finish");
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
    ui->CancelBtn->setFocus();
}

void TMainFrm::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape && e->modifiers() == Qt::NoModifier) {
        // Escape presses the cancel button; "Finished" is no cancel button.
        if (!finished_ && ui->CancelBtn->isEnabled()) ui->CancelBtn->click();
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
        platform::CentreOnScreen(this);
    }
    QDialog::showEvent(e);
}

}  // namespace Brevanor
