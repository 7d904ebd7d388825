#pragma once
// The copy component: copies the files of FileList from SourceDir into TargetDir with the
// progress window, drive and space checks and overwrite questions. It talks to the user only
// through the platform's message box and the progress window's operations.
#include <string>
#include <vector>

#include <QObject>

namespace Brevanor {

class TCCopyBoxDlg : public QObject {
    Q_OBJECT
public:
    explicit TCCopyBoxDlg(QObject* owner = nullptr);  // Create
    ~TCCopyBoxDlg() override;

    std::string StartDir;
    bool ConfirmOverwrite = false;
    bool Cancelled = false;
    std::string SourceDir;
    std::string TargetDir;
    std::vector<std::string> FileList;  // copy order; only the name part of each entry is used

    // Runs the copy with the progress window; errors of the run pass on to the caller after
    // the window has been destroyed.
    void Execute();
};

}  // namespace Brevanor
