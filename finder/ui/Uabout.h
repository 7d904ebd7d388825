#pragma once
// The About box: product name, version, maker and a contact line; OK closes (hides) it.
#include <QDialog>
#include <memory>

class QFrame;
class QLabel;
class QPushButton;
namespace Ui { class TAboutBox; }

namespace Morvenic {

class TAboutBox : public QDialog {
    Q_OBJECT
public:
    explicit TAboutBox(QWidget* parent = nullptr);
    ~TAboutBox() override;

    QFrame* Panel1 = nullptr;
    QLabel* ProductName = nullptr;
    QLabel* Version = nullptr;
    QLabel* Copyright = nullptr;
    QLabel* Label1 = nullptr;
    QPushButton* OKButton = nullptr;

public slots:
    void OKButtonClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    std::unique_ptr<Ui::TAboutBox> ui_;
};

}  // namespace Morvenic
