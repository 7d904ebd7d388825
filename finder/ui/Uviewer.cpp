#include "finder/ui/Uviewer.h"

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QValidator>

#include "finder/core/Globals.h"
#include "finder/core/ViewerSetting.h"
#include "platform/ui/ShowWindow.h"
#include "platform/ui/Application.h"
#include "ui_Uviewer.h"

namespace Morvenic {

namespace {

// The setting is a short string: the field takes no more than 255 bytes, so that what is
// saved is what the program reads back at its next start.
class ShortStringValidator : public QValidator {
public:
    ShortStringValidator(const platform::TEditedBytes& edited, QObject* parent)
        : QValidator(parent), edited_(edited) {}
    State validate(QString& input, int&) const override {
        return edited_.BytesFor(input).size() <= ShortStringMax ? Acceptable : Invalid;
    }

private:
    const platform::TEditedBytes& edited_;
};

}  // namespace

TViewerDlg::TViewerDlg(QWidget* parent) : QDialog(parent), ui_(std::make_unique<Ui::TViewerDlg>()) {
    ui_->setupUi(this);
    setObjectName("ViewerDlg");
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setFixedSize(317, 214);
    setModal(false);

    QFont f("MS Sans Serif");
    f.setPixelSize(11);
    f.setBold(true);
    setFont(f);
    // The labels' text takes the palette's colour (dark on light, light on a dark theme).
    ui_->OKBtn->setIcon(style()->standardIcon(QStyle::SP_DialogOkButton));
    ui_->CancelBtn->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));
    ui_->EditBox->setValidator(new ShortStringValidator(edited_, ui_->EditBox));

    OpenDialog.DialogMode = platform::TFileDialog::Mode::Open;
    OpenDialog.Title = "Browse for External Image Viewer..";
    // Programs here carry no .EXE: the list shows what may be run, whatever its name.
    OpenDialog.Filter = "Program Files|*";
    OpenDialog.HostFilter = IsProgramFile;
    OpenDialog.Options = platform::ofPathMustExist | platform::ofFileMustExist;

    connect(ui_->OKBtn, &QPushButton::clicked, this, platform::GuardedSlot(this, &TViewerDlg::OKBtnClick));
    connect(ui_->CancelBtn, &QPushButton::clicked, this, &TViewerDlg::CancelBtnClick);
    connect(ui_->BitBtn1, &QPushButton::clicked, this, &TViewerDlg::BitBtn1Click);
    connect(ui_->EditBox, &QLineEdit::textChanged, this, &TViewerDlg::EditBoxChanged);
}

TViewerDlg::~TViewerDlg() = default;

void TViewerDlg::SetEditText(const std::string& text) {
    edited_.SetBytes(text);
    ui_->EditBox->setText(edited_.Shown());
}

std::string TViewerDlg::EditText() const { return edited_.Bytes(); }

void TViewerDlg::EditBoxChanged(const QString& text) {
    edited_.SetShown(text);
    // A character typed that the display form shows otherwise (a control pasted in) is
    // shown as it will be kept.
    if (edited_.Shown() != text) {
        const int at = ui_->EditBox->cursorPosition();
        ui_->EditBox->setText(edited_.Shown());
        ui_->EditBox->setCursorPosition(at);
    }
}

void TViewerDlg::OKBtnClick() {
    // A failure to write the new setting ends the command (the general error report shows
    // it): the dialog then stays open and the command in use stays the old one.
    const std::string text = EditText();
    SaveViewerSetting(Finder().ProgramDir, text);
    Finder().ViewerCommand = ViewerCommandOf(text);
    hide();
}

void TViewerDlg::CancelBtnClick() { hide(); }

void TViewerDlg::reject() { CancelBtnClick(); }

void TViewerDlg::BitBtn1Click() {
    if (!OpenDialog.Execute(this)) return;
    std::string text = ProgramPathText(OpenDialog.FileName);
    // A path the setting cannot hold whole is not put in: a cut path would name another file.
    if (text.size() > ShortStringMax) return;
    SetEditText(text);
}

void TViewerDlg::showEvent(QShowEvent* event) {
    platform::CentreOnScreen(this);
    // Cancel has the focus when the dialog first opens; later it keeps the last one.
    if (!shownOnce_) ui_->CancelBtn->setFocus();
    shownOnce_ = true;
    QDialog::showEvent(event);
}

}  // namespace Morvenic
