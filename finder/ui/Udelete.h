#pragma once
// The "Delete Log File" window: a modeless dialog, kept on top, listing the "*.LOG" files of
// the folder that was current when it was created (ProgramDir), and deleting one after a
// question. The list is read afresh every time the window becomes active. Its form is
// Udelete.ui; tests reach its parts by their names (findChild).
#include <QDialog>
#include <QListWidget>
#include <memory>
#include <string>

namespace Ui { class TDelDialog; }

namespace Morvenic {

// A list of the ordinary files of one folder that match a mask, sorted by name, without the
// folder; one entry can be selected. Names are shown in the one display form of byte strings.
class TFileListBox : public QListWidget {
    Q_OBJECT
public:
    explicit TFileListBox(QWidget* parent = nullptr);
    std::string Directory;      // DOS folder, fixed by the owner; empty: no folder, no files
    std::string Mask = "*.*";
    // Clears the list and fills it with the matching files present now; nothing selected.
    void Update();
    // The entry's name as the folder holds it.
    std::string Entry(int row) const;
    // Folder, "\" unless the folder ends in one, the selected entry; empty when none.
    std::string FileName() const;
    // The selected entry without the folder; empty when none.
    std::string SelectedEntry() const;
};

class TDelDialog : public QDialog {
    Q_OBJECT
public:
    explicit TDelDialog(QWidget* parent = nullptr);
    ~TDelDialog() override;

public slots:
    void FormActivate();
    void BitBtn1Click();  // "&Delete", the default button
    void BitBtn2Click();  // "&Exit", pressed by Esc
    // Esc and a close request from the window system press "&Exit".
    void reject() override;

protected:
    bool event(QEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    std::unique_ptr<Ui::TDelDialog> ui_;
    bool placed_ = false;
};

}  // namespace Morvenic
