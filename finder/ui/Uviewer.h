#pragma once
// The "Configure External Image Viewer" dialog: the viewer command in an edit field, Browse
// for a program, Save into Viewer.CFG (keeping the previous one as Viewer.BAK), Cancel.
// Modeless; closing it only hides it.
#include <QDialog>
#include <memory>
#include <string>

#include "platform/ui/FileDialogs.h"

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
namespace Ui { class TViewerDlg; }

namespace Morvenic {

class TViewerDlg : public QDialog {
    Q_OBJECT
public:
    explicit TViewerDlg(QWidget* parent = nullptr);
    ~TViewerDlg() override;

    // Parts in their declared order.
    QPushButton* OKBtn = nullptr;
    QPushButton* CancelBtn = nullptr;
    QFrame* Bevel1 = nullptr;
    QLineEdit* EditBox = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    platform::TFileDialog OpenDialog;
    QPushButton* BitBtn1 = nullptr;

    // The edit field's text as bytes. A text put in by SetEditText and not edited since
    // comes back byte for byte, also where it is not valid UTF-8.
    void SetEditText(const std::string& text);
    std::string EditText() const;

public slots:
    void OKBtnClick();
    void CancelBtnClick();
    void BitBtn1Click();

protected:
    void showEvent(QShowEvent* event) override;
    // Esc and the title bar's close both end in Cancel.
    void reject() override;

private:
    std::unique_ptr<Ui::TViewerDlg> ui_;
    std::string setText_;
    bool shownOnce_ = false;
};

}  // namespace Morvenic
