#pragma once
// The duplicate finder's window: the groups of identical files (and, on request, similar
// pictures) among the files of the list, found in the background with progress and Stop,
// and the commands that act on a group's checked files: Move to Trash, Show in Folder,
// Open, and a text report of the groups.
#include <QDialog>

#include <memory>
#include <string>
#include <vector>

#include "finder/core/DupSelection.h"
#include "platform/core/Drives.h"
#include "finder/core/Duplicates.h"

class QTimer;

namespace Ui {
class TDupDialog;
}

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
    void Start(std::vector<std::string> lines, TSimilarLevel similar);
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

class TDupGroupsModel;

// Its form is Uduplicates.ui; what it shows and acts on is a TDupSelection.
class TDupDialog : public QDialog {
    Q_OBJECT
public:
    explicit TDupDialog(QWidget* parent = nullptr);
    ~TDupDialog() override;

    // Starts a run over these lines (the list's lines at the time the window was asked for).
    void Find(std::vector<std::string> lines);
    bool Running() const;
    const TDupOutcome& Outcome() const { return selection_.Outcome(); }
    const TDupSelection& Selection() const { return selection_; }
    // For the next Find (not the one running): whether its lines come from an opened log,
    // whose files are neither opened nor moved to the Trash from here (Open and Move to
    // Trash stay off, as the main window's View and Erase are for such a list).
    void SetListFromLog(bool fromLog);
    // The disks the list's lines were made on: a line whose drive letter now stands for
    // another disk is neither opened, shown in its folder nor trashed.
    void SetDriveVolumes(platform::TDriveVolumes volumes) { volumes_ = std::move(volumes); }

    using Keep = TKeepRule;
    // TDupSelection::SelectAllButOne, shown.
    void SelectAllButOne(Keep rule, const std::string& folder = {});
    // The lines of the checked files.
    std::vector<std::string> CheckedLines() const;

    // The commands on the checked files (Open and Show in Folder: the current file when none
    // is checked).
    void MoveToTrashClick();
    void ShowInFolderClick();
    void OpenClick();
    void SaveReportClick();
    // Esc stops the run as Close does.
    void reject() override;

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
    void RemoveFiles(const std::vector<size_t>& files);
    // Says so and is true when `line`'s drive now stands for another disk than the list's.
    bool OnAnotherDisk(const std::string& line);
    void EnableCommands(bool on);

    TDupRun* run_ = nullptr;
    std::unique_ptr<Ui::TDupDialog> ui_;
    std::vector<std::string> lines_;
    bool fromLog_ = false;  // lines_ came from a log
    platform::TDriveVolumes volumes_;
    TDupSelection selection_;
    TDupGroupsModel* model_ = nullptr;
    // The pictures' facts and thumbnails, decoded after the run as background jobs.
    struct Details;
    platform::TJobWake* detailsWake_ = nullptr;  // a child: it goes after details_
    std::unique_ptr<Details> details_;
};

}  // namespace Morvenic
