#pragma once
// What the duplicate finder's window shows and acts on, without any window: the groups of a
// run, which of their files are checked, the keep rules of "Select All But One", the checks
// that decide what may go to the Trash, the question asked first and the count line under
// the groups. The window only shows a TDupSelection and hands it the user's ticks.
//
// Threads: the window's thread only (StillAsCompared reads the files it checks).
#include <cstdint>
#include <string>
#include <vector>

#include "finder/core/Duplicates.h"

namespace Morvenic {

// The keep rules of "Select All But One".
enum class TKeepRule { Oldest, Newest, LargestPicture, InFolder };

class TDupSelection {
public:
    TDupSelection() = default;
    explicit TDupSelection(TDupOutcome outcome);

    const TDupOutcome& Outcome() const { return outcome_; }
    bool Checked(size_t file) const { return file < checked_.size() && checked_[file]; }
    void SetChecked(size_t file, bool on);
    // The pixel count of a grouped file, once the window has decoded it (the picture pass
    // gives those of a similar run); 0: not known.
    int64_t Pixels(size_t file) const;
    void SetPixels(size_t file, int64_t pixels);

    // Checks every file of every group but the one kept, and unchecks that one. In a group of
    // identical files `rule` decides (InFolder: the first file, in list order, in `folder`
    // itself; a group without one is left unchecked). In a group of similar pictures the
    // picture with the most pixels is kept, then the oldest, whatever the rule: a smaller
    // copy is never kept while a larger one is checked; a group whose pixel sizes are not all
    // known is left unchecked, as is, for LargestPicture, such a group of identical files.
    void SelectAllButOne(TKeepRule rule, const std::string& folder = {});
    // The checked files, group after group, in the order shown.
    std::vector<size_t> CheckedFiles() const;

    // The question asked before checked files go: "Move 3 files to the Trash?" for up to ten
    // files (Yes its default), and for more a question that names the files, the groups and
    // the bytes, with No as its default. Empty when nothing is checked.
    struct TQuestion {
        std::string Text;
        bool DefaultYes = true;
    };
    TQuestion TrashQuestion() const;
    // Whether a group has every file checked, which would leave no copy.
    bool SomeGroupWholeChecked() const;

    // What may go, looked at now on the disk, group by group: each checked file still the one
    // compared, and a file of its group that stays still the copy compared (for identical
    // files their edges read again). A group whose kept file changed sends nothing; each file
    // kept back is named with why.
    struct TRefusal {
        size_t File;
        std::string Why;  // "it changed since the run", "the copy kept, C:\A.GIF, is gone", ...
    };
    struct TTrashPlan {
        std::vector<size_t> Going;
        std::vector<TRefusal> Refused;
    };
    TTrashPlan PlanTrash() const;
    // The message naming the files kept back: "These files could not be moved to the Trash and
    // are kept: C:\B.GIF (it changed since the run), ...".
    std::string RefusalText(const std::vector<TRefusal>& refused) const;

    // Takes files out (moved to the Trash): a group left with one file goes.
    void Remove(const std::vector<size_t>& files);
    // The line under the groups: what is left to gain and what the run left out.
    std::string CountLine() const;

private:
    TDupOutcome outcome_;
    std::vector<bool> checked_;   // by file index
    std::vector<int64_t> pixels_; // by file index, from the window's details
    bool removed_ = false;        // files were taken out since the run
};

}  // namespace Morvenic
