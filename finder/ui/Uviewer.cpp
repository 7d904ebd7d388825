#include "finder/ui/Uviewer.h"

#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QValidator>

#include <exception>

#include "finder/core/Globals.h"
#include "finder/core/ViewerSetting.h"
#include "platform/ui/Application.h"
#include "ui_Uviewer.h"

namespace Morvenic {

namespace {

// The setting is a short string: the field takes no more than 255 bytes, so that what is
// saved is what the program reads back at its next start.
class ShortStringValidator : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString& input, int&) const override {
        return static_cast<size_t>(input.toUtf8().size()) <= ShortStringMax ? Acceptable : Invalid;
    }
};

}  // namespace

TViewerDlg::TViewerDlg(QWidget* parent) : QDialog(parent), ui_(std::make_unique<Ui::TViewerDlg>()) {
    ui_->setupUi(this);
    setObjectName("ViewerDlg");
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setFixedSize(317, 214);
    setModal(false);

    OKBtn = ui_->OKBtn;
    CancelBtn = ui_->CancelBtn;
    Bevel1 = ui_->Bevel1;
    EditBox = ui_->EditBox;
    Label1 = ui_->Label1;
    Label2 = ui_->Label2;
    BitBtn1 = ui_->BitBtn1;

    QFont f("MS Sans Serif");
    f.setPixelSize(11);
    f.setBold(true);
    setFont(f);
    setStyleSheet("QLabel { color: black; }");
    OKBtn->setIcon(style()->standardIcon(QStyle::SP_DialogOkButton));
    CancelBtn->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));
    EditBox->setValidator(new ShortStringValidator(EditBox));

    OpenDialog.DialogMode = platform::TFileDialog::Mode::Open;
    OpenDialog.Title = "Browse for External Image Viewer..";
    // Programs here carry no .EXE: the list shows what may be run, whatever its name.
    OpenDialog.Filter = "Program Files|*";
    OpenDialog.HostFilter = IsProgramFile;
    OpenDialog.Options = platform::ofPathMustExist | platform::ofFileMustExist;

    connect(OKBtn, &QPushButton::clicked, this, &TViewerDlg::OKBtnClick);
    connect(CancelBtn, &QPushButton::clicked, this, &TViewerDlg::CancelBtnClick);
    connect(BitBtn1, &QPushButton::clicked, this, &TViewerDlg::BitBtn1Click);
}

TViewerDlg::~TViewerDlg() = default;

void TViewerDlg::SetEditText(const std::string& text) {
    setText_ = text;
    EditBox->setText(QString::fromStdString(text));
}

std::string TViewerDlg::EditText() const {
    if (EditBox->text() == QString::fromStdString(setText_)) return setText_;
    return EditBox->text().toStdString();
}

void TViewerDlg::OKBtnClick() {
    // A failure to write the new setting goes to the general error report; the dialog
    // then stays open and the command in use stays the old one. It is handed over here
    // rather than thrown on through the toolkit's signal code.
    const std::string text = EditText();
    bool saved = false;
    platform::Guarded([&] {
        SaveViewerSetting(ProgramDir, text);
        saved = true;
    });
    if (!saved) return;
    ViewerCommand = ViewerCommandOf(text);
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
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect r = screen->availableGeometry();
        move(r.center() - QPoint(width() / 2, height() / 2));
    }
    // Cancel has the focus when the dialog first opens; later it keeps the last one.
    if (!shownOnce_) CancelBtn->setFocus();
    shownOnce_ = true;
    QDialog::showEvent(event);
}

}  // namespace Morvenic
