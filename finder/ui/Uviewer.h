#pragma once
// The "Configure External Image Viewer" dialog: the viewer command in an edit field, Browse
// for a program, Save into Viewer.CFG (keeping the previous one as Viewer.BAK), Cancel.
// Modeless; closing it only hides it. Its form is Uviewer.ui; tests reach its parts by their
// names (findChild).
#include <QDialog>
#include <memory>
#include <string>

#include "platform/core/DisplayText.h"
#include "platform/ui/FileDialogs.h"

namespace Ui { class TViewerDlg; }

namespace Morvenic {

class TViewerDlg : public QDialog {
    Q_OBJECT
public:
    explicit TViewerDlg(QWidget* parent = nullptr);
    ~TViewerDlg() override;

    // Browse's dialog ("Browse for External Image Viewer..").
    platform::TFileDialog OpenDialog;

    // The edit field's text as bytes. What SetEditText put in comes back byte for byte, also
    // where it is not UTF-8, and so does every part of it that an edit left alone.
    void SetEditText(const std::string& text);
    std::string EditText() const;

public slots:
    // Saves the setting; a failure raises (the button is connected as a guarded slot).
    void OKBtnClick();
    void CancelBtnClick();
    void BitBtn1Click();

protected:
    void showEvent(QShowEvent* event) override;
    // Esc and the title bar's close both end in Cancel.
    void reject() override;

private:
    void EditBoxChanged(const QString& text);

    std::unique_ptr<Ui::TViewerDlg> ui_;
    platform::TEditedBytes edited_;
    bool shownOnce_ = false;
};

}  // namespace Morvenic
