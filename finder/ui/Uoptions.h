#pragma once
// The "Search Options" dialog: two check boxes (any case, today's image types) and OK and
// Cancel. Modal and fixed; made for each use by Functions → Search Options. Its form is
// Uoptions.ui; tests reach its parts by their names (findChild).
#include <QDialog>
#include <memory>

#include "finder/core/Search.h"

namespace Ui { class TSearchOptionsDlg; }

namespace Morvenic {

class TSearchOptionsDlg : public QDialog {
    Q_OBJECT
public:
    explicit TSearchOptionsDlg(QWidget* parent = nullptr);
    ~TSearchOptionsDlg() override;

    void SetOptions(const TSearchOptions& options);
    TSearchOptions Options() const;

private:
    std::unique_ptr<Ui::TSearchOptionsDlg> ui_;
};

}  // namespace Morvenic
