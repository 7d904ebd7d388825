#pragma once
// The About box: product name, version, maker and a contact line; OK closes (hides) it.
// Its form is Uabout.ui; tests reach its parts by their names (findChild).
#include <QDialog>
#include <memory>

namespace Ui { class TAboutBox; }

namespace Morvenic {

class TAboutBox : public QDialog {
    Q_OBJECT
public:
    explicit TAboutBox(QWidget* parent = nullptr);
    ~TAboutBox() override;

public slots:
    void OKButtonClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    std::unique_ptr<Ui::TAboutBox> ui_;
};

}  // namespace Morvenic
