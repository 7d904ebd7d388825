#pragma once
// The duplicate finder's window: the groups of identical files (and, on request, similar
// pictures) among the files of the list, found in the background with progress and Stop,
// and the commands that act on a group's checked files: Move to Trash, Show in Folder,
// Open, and a text report of the groups.
#include <QDialog>

#include <memory>
#include <string>
#include <vector>

#include "finder/core/Duplicates.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;

namespace platform {
class TJobWake;
}

namespace Morvenic {

// One run over a list's lines, owned by the window: it polls the run's progress on a timer,
// hears its end through a wake and tells it by a signal, so that nothing waits on the
// window's thread.
class TDupRun : public QObject {
    Q_OBJECT
public:
    explicit TDupRun(QObject* parent = nullptr);
    ~TDupRun() override;
    void Start(std::vector<std::string> lines, bool similar);
    void Stop();
    bool Running() const { return search_ && !ended_; }
    // After Finished: the outcome of the run (also a stopped one).
    const TDupOutcome& Outcome() const;

signals:
    void Progress(const Morvenic::TDupProgress& progress);
    void Finished();

private:
    void Poll();
    QTimer* timer_ = nullptr;
    platform::TJobWake* wake_ = nullptr;  // a child: it goes after search_
    std::unique_ptr<TDuplicateSearch> search_;
    bool ended_ = false;
};

class TDupDialog : public QDialog {
    Q_OBJECT
public:
    explicit TDupDialog(QWidget* parent = nullptr);
    ~TDupDialog() override;

    // Starts a run over these lines (the list's lines at the time the window was asked for).
    void Find(std::vector<std::string> lines);
    bool Running() const;
    const TDupOutcome& Outcome() const { return outcome_; }
    // For the next Find (not the one running): whether its lines come from an opened log,
    // whose files are neither opened nor moved to the Trash from here (Open and Move to
    // Trash stay off, as the main window's View and Erase are for such a list).
    void SetListFromLog(bool fromLog);

    // The keep rules of "Select All But One".
    enum class Keep { Oldest, Newest, LargestPicture, InFolder };
    // Checks every file of every group but the one the rule keeps; for InFolder, the first
    // file (in list order) whose line starts with `folder`. A group where no file is in the
    // folder is left unchecked, and for LargestPicture a group where a file's pixel size is
    // not known (not decoded yet, or not a picture the window shows).
    void SelectAllButOne(Keep rule, const std::string& folder = {});
    // The lines of the checked files.
    std::vector<std::string> CheckedLines() const;

    // The commands on the checked files (Open and Show in Folder: the current file when none
    // is checked).
    void MoveToTrashClick();
    void ShowInFolderClick();
    void OpenClick();
    void SaveReportClick();

signals:
    // Files moved to the Trash from here: their lines leave the main list too.
    void FilesTrashed(const std::vector<std::string>& lines);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void FindStopClick();
    void RunProgress(const TDupProgress& progress);
    void RunFinished();
    void ShowGroups();
    void ShowDetails();
    void TakeDetails();
    std::vector<std::string> ChosenLines() const;
    void RemoveFiles(const std::vector<std::string>& lines);

    TDupRun* run_ = nullptr;
    std::vector<std::string> lines_;
    bool fromLog_ = false;  // lines_ came from a log
    TDupOutcome outcome_;
    QCheckBox* similar_ = nullptr;
    QPushButton* findBtn_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QLabel* progressText_ = nullptr;
    QTreeWidget* groups_ = nullptr;
    QComboBox* keepRule_ = nullptr;
    QPushButton* selectBtn_ = nullptr;
    QPushButton* trashBtn_ = nullptr;
    QPushButton* showBtn_ = nullptr;
    QPushButton* openBtn_ = nullptr;
    QPushButton* reportBtn_ = nullptr;
    QLabel* status_ = nullptr;
    // The pictures' facts and thumbnails, decoded after the run as background jobs.
    struct Details;
    platform::TJobWake* detailsWake_ = nullptr;  // a child: it goes after details_
    std::unique_ptr<Details> details_;
};

}  // namespace Morvenic
