#include "platform/ui/QtMessageBox.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <utility>
#include <vector>

#include "platform/core/DisplayText.h"

namespace platform {

namespace {
struct ButtonDef {
    int bit;
    const char* text;
    QMessageBox::ButtonRole role;
};
// The fixed order in which buttons stand in a box.
const ButtonDef kButtons[] = {
    {mbYes, "&Yes", QMessageBox::YesRole},       {mbNo, "&No", QMessageBox::NoRole},
    {mbOK, "&OK", QMessageBox::AcceptRole},      {mbCancel, "&Cancel", QMessageBox::RejectRole},
    {mbAbort, "Abort", QMessageBox::RejectRole}, {mbRetry, "&Retry", QMessageBox::AcceptRole},
    {mbIgnore, "&Ignore", QMessageBox::AcceptRole}, {mbAll, "&All", QMessageBox::YesRole},
    {mbHelp, "&Help", QMessageBox::HelpRole},
};

int ShowQtBox(const TMessageBoxRequest& req) {
    QMessageBox box(QApplication::activeWindow());
    // Names in the text (a path from the list, a file to delete) are shown as the list shows
    // them; plain text, so that a name cannot pass for markup.
    box.setWindowTitle(DisplayText(req.Caption));
    box.setTextFormat(Qt::PlainText);
    box.setText(DisplayMessage(req.Text));
    switch (req.Kind) {
        case TMsgKind::Warning: box.setIcon(QMessageBox::Warning); break;
        case TMsgKind::Error: box.setIcon(QMessageBox::Critical); break;
        case TMsgKind::Information: box.setIcon(QMessageBox::Information); break;
        case TMsgKind::Confirm: box.setIcon(QMessageBox::Question); break;
        case TMsgKind::Custom: box.setIcon(QMessageBox::NoIcon); break;
    }
    if (req.ErrorIcon) box.setIcon(QMessageBox::Critical);
    // The row keeps the fixed order on every desktop: the button box sorts buttons by role
    // (and some desktops reverse a role's buttons), so all of them share one role under a
    // layout that keeps it in order, and Esc is chosen from the roles they stand for.
    box.setStyleSheet(QStringLiteral("QDialogButtonBox { button-layout: 0; }"));
    std::vector<std::pair<QPushButton*, int>> made;
    QPushButton* escape = nullptr;
    QPushButton* reject = nullptr;
    QPushButton* no = nullptr;
    int rejects = 0, nos = 0;
    for (const auto& b : kButtons) {
        if (!(req.Buttons & b.bit)) continue;
        QPushButton* pb = box.addButton(QString::fromLatin1(b.text), QMessageBox::ActionRole);
        made.emplace_back(pb, b.bit);
        if (req.DefaultButton == b.bit) box.setDefaultButton(pb);
        if (req.EscapeButton == b.bit) escape = pb;
        if (b.role == QMessageBox::RejectRole) reject = pb, ++rejects;
        if (b.role == QMessageBox::NoRole) no = pb, ++nos;
    }
    if (!escape && (req.Buttons & mbCancel))
        for (auto& [pb, bit] : made)
            if (bit == mbCancel) escape = pb;
    if (!escape && made.size() == 1) escape = made.front().first;
    if (!escape && rejects == 1) escape = reject;
    if (!escape && nos == 1) escape = no;
    if (escape) box.setEscapeButton(escape);
    if (!req.DefaultButton && !made.empty()) box.setDefaultButton(made.front().first);
    box.exec();
    for (auto& [pb, bit] : made)
        if (box.clickedButton() == pb) return bit;
    return mbNone;
}
}  // namespace

void InstallQtMessageBox() { SetDefaultMessageBoxHandler(ShowQtBox); }

}  // namespace platform
