/*
 * Turns the result of a duplicate run into ticks, a question to ask, a plan for the Trash and the
 * texts around them. Files are named by their index in the run's file table; the ticks and pixel
 * counts are vectors parallel to it, so taking files out shrinks the groups and leaves that table,
 * and every index, as it was. Keep rules or single ticks set the state, the question is worded
 * from it, and the plan then checks the ticked files and the copies that stay against the disk.
 * Nothing here moves a file: what has gone is reported back through Remove.
 */
#include "finder/core/DupSelection.h"

#include <algorithm>
#include <unordered_set>

#include "finder/core/PreviewSource.h"
#include "platform/core/DisplayText.h"

namespace Morvenic {

namespace {

std::string Shown(const std::string& s) { return platform::DisplayText(s).toStdString(); }

// Keeps the closing backslash: "C:\PICS\A.GIF" gives "C:\PICS\", so a folder compared with this
// must end in one too. A line without a backslash gives an empty string, as npos + 1 wraps to 0.
std::string Folder(const std::string& line) { return line.substr(0, line.find_last_of('\\') + 1); }

// Worded to follow a subject, "it " or "the copy kept, ..., ", so a new case needs a phrase that
// fits both.
const char* Why(TCompared c) {
    switch (c) {
    case TCompared::Gone: return "is gone";
    case TCompared::Changed: return "changed since the run";
    case TCompared::Unreadable: return "cannot be read";
    case TCompared::Same: break;
    }
    return "";
}

}  // namespace

// The two vectors take their size from outcome_, not from the parameter, which has been moved from
// by then; this relies on outcome_ being declared first in the class.
TDupSelection::TDupSelection(TDupOutcome outcome)
    : outcome_(std::move(outcome)), checked_(outcome_.Files.size(), false), pixels_(outcome_.Files.size(), 0) {}

void TDupSelection::SetChecked(size_t file, bool on) {
    if (file < checked_.size()) checked_[file] = on;
}

// A count set by the window goes before the one from the picture pass; setting 0 falls back to the
// latter.
int64_t TDupSelection::Pixels(size_t file) const {
    if (file >= pixels_.size()) return 0;
    return pixels_[file] > 0 ? pixels_[file] : outcome_.Files[file].Pixels;
}

void TDupSelection::SetPixels(size_t file, int64_t pixels) {
    if (file < pixels_.size()) pixels_[file] = pixels;
}

void TDupSelection::SelectAllButOne(TKeepRule rule, const std::string& folder) {
    constexpr size_t kNone = SIZE_MAX;
    for (const TDupGroup& g : outcome_.Groups) {
        const std::vector<size_t>& members = g.Files;
        const bool allKnown =
            std::all_of(members.begin(), members.end(), [&](size_t i) { return Pixels(i) > 0; });
        size_t kept = kNone;
        // Replaces the choice only for a strictly better file, so of equals the first in the
        // group's order stays.
        auto firstBy = [&](auto better) {
            for (size_t i : members)
                if (kept == kNone || better(outcome_.Files[i], outcome_.Files[kept], i, kept)) kept = i;
        };
        if (!g.Identical || rule == TKeepRule::LargestPicture) {
            // The most pixels, then the oldest: until every size is known the largest cannot
            // be told, and a guess could put the original in the Trash.
            if (allKnown)
                firstBy([&](const TDupFile& f, const TDupFile& best, size_t i, size_t b) {
                    // Pixels go before age: of 800 x 600 (480000) and 1024 x 768 (786432) the
                    // second is kept, however new it is. Between identical files of equal pixels
                    // the date is not asked and the first one stays.
                    if (Pixels(i) != Pixels(b)) return Pixels(i) > Pixels(b);
                    return !g.Identical && f.MTimeNs < best.MTimeNs;
                });
        } else if (rule == TKeepRule::Oldest) {
            firstBy([](const TDupFile& f, const TDupFile& best, size_t, size_t) { return f.MTimeNs < best.MTimeNs; });
        } else if (rule == TKeepRule::Newest) {
            firstBy([](const TDupFile& f, const TDupFile& best, size_t, size_t) { return f.MTimeNs > best.MTimeNs; });
        } else {
            // In the folder itself: a file of a folder below it is not in it.
            for (size_t i : members)
                if (Folder(outcome_.Files[i].Line) == folder) {
                    kept = i;
                    break;
                }
        }
        // Writes the tick of every member, so earlier ticks in the group are lost. With no file
        // kept, all of them end unchecked.
        for (size_t i : members) {
            // Never a larger picture checked while a smaller one stays.
            const bool larger = kept != kNone && Pixels(i) > 0 && Pixels(kept) > 0 && Pixels(i) > Pixels(kept);
            checked_[i] = kept != kNone && i != kept && !larger;
        }
    }
}

// Walks the groups, not the ticks, so a tick on a file that is in no group any more is not
// returned.
std::vector<size_t> TDupSelection::CheckedFiles() const {
    std::vector<size_t> out;
    for (const TDupGroup& g : outcome_.Groups)
        for (size_t i : g.Files)
            if (checked_[i]) out.push_back(i);
    return out;
}

bool TDupSelection::SomeGroupWholeChecked() const {
    return std::any_of(outcome_.Groups.begin(), outcome_.Groups.end(), [&](const TDupGroup& g) {
        return std::all_of(g.Files.begin(), g.Files.end(), [&](size_t i) { return checked_[i]; });
    });
}

TDupSelection::TQuestion TDupSelection::TrashQuestion() const {
    const std::vector<size_t> files = CheckedFiles();
    if (files.empty()) return {};
    if (files.size() == 1) return {"Move " + Shown(outcome_.Files[files[0]].Line) + " to the Trash?", true};
    if (files.size() <= 10) return {"Move " + std::to_string(files.size()) + " files to the Trash?", true};
    // Counts the groups with at least one ticked file, not all groups of the run.
    size_t groups = 0;
    for (const TDupGroup& g : outcome_.Groups)
        groups += std::any_of(g.Files.begin(), g.Files.end(), [&](size_t i) { return checked_[i]; });
    int64_t bytes = 0;
    for (size_t i : files) bytes += outcome_.Files[i].Size;
    // So many that a wrong rule would not be seen in a count alone: the files are named.
    constexpr size_t kNamed = 10;
    std::string text = "Move " + std::to_string(files.size()) + " files of " + std::to_string(groups) +
                       (groups == 1 ? " group" : " groups") + " to the Trash, " + FileSizeText(bytes) + " in all? ";
    // With 12 files ticked, ten are named and " and 2 more" follows.
    for (size_t k = 0; k < files.size() && k < kNamed; ++k) text += (k ? ", " : "") + Shown(outcome_.Files[files[k]].Line);
    if (files.size() > kNamed) text += " and " + std::to_string(files.size() - kNamed) + " more";
    return {text + ".", false};
}

TDupSelection::TTrashPlan TDupSelection::PlanTrash() const {
    TTrashPlan plan;
    for (const TDupGroup& g : outcome_.Groups) {
        std::vector<size_t> going, kept;
        for (size_t i : g.Files) (checked_[i] ? going : kept).push_back(i);
        // A group without ticks is passed over before any disk access.
        if (going.empty()) continue;
        // A copy that stays must be the very file compared, or nothing of the group goes.
        std::string keptWhy = "every file of its group is checked";
        bool keptThere = false;
        // One unchanged copy is enough, so the search ends at the first. If none is found, the
        // reason given is that of the first copy, even when others failed differently.
        for (size_t k : kept) {
            const TCompared c = StillAsCompared(outcome_.Files[k]);
            if (c == TCompared::Same) {
                keptThere = true;
                break;
            }
            if (k == kept.front()) keptWhy = "the copy kept, " + Shown(outcome_.Files[k].Line) + ", " + Why(c);
        }
        for (size_t i : going) {
            if (!keptThere) {
                plan.Refused.push_back({i, keptWhy});
                continue;
            }
            // A ticked file that fails its own check is refused alone; the others of its group may
            // still go.
            const TCompared c = StillAsCompared(outcome_.Files[i]);
            if (c == TCompared::Same)
                plan.Going.push_back(i);
            else
                plan.Refused.push_back({i, std::string("it ") + Why(c)});
        }
    }
    return plan;
}

std::string TDupSelection::RefusalText(const std::vector<TRefusal>& refused) const {
    std::string text = refused.size() == 1 ? "This file could not be moved to the Trash and is kept: "
                                           : "These files could not be moved to the Trash and are kept: ";
    for (size_t k = 0; k < refused.size(); ++k)
        text += (k ? ", " : "") + Shown(outcome_.Files[refused[k].File].Line) + " (" + refused[k].Why + ")";
    return text + ".";
}

void TDupSelection::Remove(const std::vector<size_t>& files) {
    const std::unordered_set<size_t> gone(files.begin(), files.end());
    for (TDupGroup& g : outcome_.Groups) {
        // The gain is worked out again from the files left: three of 100 bytes waste 200, and
        // after one is taken out 100. Groups of fewer than two are dropped only after this.
        EraseFiles(g, [&](size_t i) { return gone.count(i) > 0; });
        g.WastedBytes = WastedBytes(outcome_, g);
    }
    std::erase_if(outcome_.Groups, [](const TDupGroup& g) { return g.Files.size() < 2; });
    // Lets CountLine tell a list that was emptied by removals from a run that found no copies.
    removed_ = removed_ || !files.empty();
    for (size_t i : files)
        if (i < checked_.size()) checked_[i] = false;
}

std::string TDupSelection::CountLine() const {
    const TDupOutcome& o = outcome_;
    std::string text;
    // A stopped run has no groups to speak of, so neither a gain nor "No copies were found" is
    // claimed for it.
    if (!o.Stopped) {
        uint64_t wasted = 0;
        for (const TDupGroup& g : o.Groups) wasted += g.WastedBytes;
        text = o.Groups.empty() ? (removed_ ? "No group is left." : "No copies were found among the files of the list.")
                                : std::to_string(o.Groups.size()) + (o.Groups.size() == 1 ? " group, " : " groups, ") +
                                      FileSizeText(int64_t(wasted)) + " to gain.";
    }
    if (o.Changed) text += " " + std::to_string(o.Changed) + " files changed or vanished during the run and were left out.";
    if (!o.Unreadable.empty()) {
        text += " " + std::to_string(o.Unreadable.size()) + " files could not be read:";
        for (size_t k = 0; k < o.Unreadable.size() && k < 5; ++k) text += (k ? ", " : " ") + Shown(o.Unreadable[k]);
        if (o.Unreadable.size() > 5) text += ", ...";
        text += ".";
    }
    if (o.Special) text += " " + std::to_string(o.Special) + " lines name no regular file and were not opened.";
    for (const std::string& cache : CachesLeftOut(o)) text += " " + cache;
    // Each part after the first sentence begins with a space; when that sentence is absent the
    // leading one is cut here, and with no parts at all the result is empty.
    const size_t first = text.find_first_not_of(' ');
    return first == std::string::npos ? std::string() : text.substr(first);
}

}  // namespace Morvenic
