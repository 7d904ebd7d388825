// One search of the main window, run without a nested event loop.
#include "finder/ui/SearchRun.h"

#include <QTimer>

#include <chrono>

#include "finder/core/ResultList.h"
#include "finder/ui/TestHooks.h"
#include "platform/core/Error.h"
#include "platform/core/JobWake.h"

namespace Morvenic {

namespace {
bool g_linesShown = true;  // window thread only
}  // namespace

void testhooks::SetSearchShowsLinesAsFound(bool shown) { g_linesShown = shown; }

TSearchRun::TSearchRun(TSearchArgs args, TResultList& list, QObject* parent)
    : QObject(parent), search_(std::make_unique<TSearch>(args.Path, args.Options, args.Threads, std::move(args.Drives))), list_(list) {
    // Lines handed over by the walk are taken in as they come.
    timer_ = new QTimer(this);
    timer_->setInterval(20);
    connect(timer_, &QTimer::timeout, this, &TSearchRun::Tick);
    grace_ = new QTimer(this);
    grace_->setSingleShot(true);
    grace_->setInterval(StopGraceMs);
    connect(grace_, &QTimer::timeout, this, [this] { Finish(true); });
    // The walk tells its end from a worker thread through the wake, which the window's event
    // loop watches: the worker touches nothing of the window's.
    ended_ = new platform::TJobWake(this);
    connect(ended_, &platform::TJobWake::Woken, this, &TSearchRun::WalkEnded);
}

TSearchRun::~TSearchRun() {
    // After Abandon the walk tells nothing, so the wake can go (a child, it goes after this).
    if (!done_) Abandon();
}

void TSearchRun::Start() {
    // The lines wait in the list's update and join the lines shown at each tick, each at its
    // place (the view keeps its selection and its top line); the end has nothing to merge.
    list_.BeginUpdate();
    updating_ = true;
    showLines_ = g_linesShown;
    timer_->start();
    search_->Start(ended_->Waker());
    Tick();
}

void TSearchRun::Stop() {
    if (done_ || stopping_) return;
    stopping_ = true;
    search_->Stop();
    grace_->start();
}

void TSearchRun::Abandon() {
    if (done_) return;
    done_ = true;
    timer_->stop();
    grace_->stop();
    search_->Abandon();
    Drain(false);
    if (updating_) {
        updating_ = false;
        try {
            list_.EndUpdate();
        } catch (...) {
            // The window is going: a list that cannot settle its lines has no one to tell.
        }
    }
}

void TSearchRun::Tick() {
    if (done_) return;
    Drain(false);
    emit Progress();
}

void TSearchRun::Drain(bool toTheEnd) {
    if (error_) return;
    try {
        if (search_->Drain(list_) > 0 && updating_) list_.SortWaiting();
        // The first lines show at once; later ones join the view at most every ShowEveryMs
        // (each join lays the list out and paints it), and the last ones at the end, so that
        // the end has nothing to merge.
        if (showLines_ && updating_ && list_.Count() > list_.SettledCount()) {
            const auto now = std::chrono::steady_clock::now();
            if (toTheEnd || list_.SettledCount() == 0 || now - shownAt_ >= std::chrono::milliseconds(ShowEveryMs)) {
                list_.ShowWaiting();
                shownAt_ = now;
            }
        }
    } catch (...) {
        // The list is full: the walk ends and the refusal is reported at its end.
        error_ = std::current_exception();
        Stop();
    }
}

void TSearchRun::WalkEnded() { Finish(false); }

void TSearchRun::Finish(bool letGo) {
    if (done_) return;
    done_ = true;
    timer_->stop();
    grace_->stop();
    // The workers have ended (their threads are joined at once), or one of them is held up
    // in a read and is let go: what it handed over before is all there is.
    if (letGo)
        search_->Abandon();
    else
        search_->Wait();
    Drain(true);
    TSearchOutcome outcome;
    outcome.Error = error_;
    if (updating_) {
        updating_ = false;
        try {
            list_.EndUpdate();
        } catch (...) {
            if (!outcome.Error) outcome.Error = std::current_exception();
        }
    }
    outcome.Count = search_->Count();
    outcome.Stopped = search_->Stopped();
    if (!outcome.Error && !search_->Failure().empty())
        outcome.Error = std::make_exception_ptr(platform::EPlatformError(search_->Failure()));
    emit Finished(outcome);
}

}  // namespace Morvenic
