#pragma once
// The details (Functions → Show Details): the list's lines in columns, Name, Folder (host
// folders, or DOS folders by the choice in the header's menu), Size, Modified, Pixels, Type,
// over the list's own model and selection, with the list's context menu, keys and drags. A
// click on a header sorts by it (again: the other way); columns are resized, moved and
// hidden, and all of it is kept in the settings. The sizes in pixels are read from the
// files' headers by a background job, for the rows painted, as they are painted.
// Window thread only (the header reader's jobs run on its own thread).
#include <QTableView>

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

#include "finder/core/ListFilter.h"
#include "finder/ui/ListBox.h"
#include "platform/core/BackgroundJobs.h"
#include "platform/core/Drives.h"

namespace platform { class TJobWake; }

class QTimer;

namespace Morvenic {

class TDetailsView : public QTableView, public TListColumns {
    Q_OBJECT
public:
    enum Column { Name = 1, Folder, Size, Modified, Pixels, Type, ColumnCount = Type };

    TDetailsView(TListBox* list, QWidget* parent);
    ~TDetailsView() override;

    // While shown the list's model offers the columns and the rows take the details' order;
    // hidden, the list's own order comes back.
    void SetShown(bool shown);
    bool DosPaths() const { return dosPaths_; }
    void SetDosPaths(bool dos);
    int SortColumn() const { return sortColumn_; }
    // Sorts by `column` (ascending unless `descending`); -1: the list's order.
    void SortBy(int column, bool descending);

    // Whether the header of line `index` (a list index) has been read.
    bool HeaderRead(int index) const;

    int Count() const override { return ColumnCount; }
    QVariant Header(int column, int role) const override;
    QVariant Data(int index, int column, int role) const override;

signals:
    void DblClick();

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    struct Info {
        bool factsKnown = false, headerAsked = false, headerKnown = false;
        TFileFacts facts;
        std::string hostFolder;
        int64_t width = 0, height = 0;
        std::string type;
    };
    Info& InfoOf(const std::string& line) const;
    void AskHeader(const std::string& line, Info& info) const;
    void TakeHeaders();
    void HeaderClicked(int section);
    void HeaderMenu(const QPoint& at);
    void ApplyOrder();
    // The comparison of two list indexes by `column`, with its keys read for the list now.
    std::function<bool(int, int)> OrderOf(int column, bool descending) const;
    void SaveLater();
    void Save();

    TListBox* list_;
    bool shown_ = false;
    bool dosPaths_ = false;
    int sortColumn_ = -1;
    bool descending_ = false;
    mutable std::unordered_map<std::string, Info> info_;
    // The header reader: one background job a line, its results taken when woken.
    struct ReadContext {
        std::shared_ptr<const platform::TDriveTable> Drives;  // the snapshot asked in
    };
    struct HeaderResult {
        std::string Line;
        int64_t Width = 0, Height = 0;
        std::string Type;
    };
    using Jobs = platform::TBackgroundJobs<ReadContext, HeaderResult>;
    platform::TJobWake* wake_ = nullptr;  // a child: it goes after jobs_
    std::unique_ptr<Jobs> jobs_;
    QTimer* saveTimer_ = nullptr;
};

}  // namespace Morvenic
