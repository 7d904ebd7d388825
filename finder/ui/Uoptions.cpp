/*
 * Carries the search options between a TSearchOptions value and the form's check boxes. The boxes
 * are the only store: SetOptions fills them before the dialog is shown, Options reads whatever
 * they hold at that moment, and OK and Cancel merely end the dialog with a different result.
 */
#include "finder/ui/Uoptions.h"

#include <QCheckBox>
#include <QPushButton>
#include <QStyle>

#include "ui_Uoptions.h"

namespace Morvenic {

TSearchOptionsDlg::TSearchOptionsDlg(QWidget* parent) : QDialog(parent), ui_(std::make_unique<Ui::TSearchOptionsDlg>()) {
    ui_->setupUi(this);
    setObjectName("SearchOptionsDlg");
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedSize(size());
    setModal(true);
    ui_->OKBtn->setIcon(style()->standardIcon(QStyle::SP_DialogOkButton));
    ui_->CancelBtn->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));
    connect(ui_->OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui_->CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
}

// Defined here because unique_ptr needs the complete form class to delete it.
TSearchOptionsDlg::~TSearchOptionsDlg() = default;

void TSearchOptionsDlg::SetOptions(const TSearchOptions& options) {
    ui_->AnyCaseBox->setChecked(options.AnyCase);
    ui_->TodaysTypesBox->setChecked(options.TodaysTypes);
    ui_->SkipHiddenBox->setChecked(options.SkipHidden);
}

TSearchOptions TSearchOptionsDlg::Options() const {
    // The values go in by position, so their order must follow TSearchOptions's fields.
    return {ui_->AnyCaseBox->isChecked(), ui_->TodaysTypesBox->isChecked(), ui_->SkipHiddenBox->isChecked()};
}

}  // namespace Morvenic
