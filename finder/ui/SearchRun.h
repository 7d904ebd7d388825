#pragma once
// One search of the main window: the walk on its worker threads, the timer that takes the
// lines found into the result list on the window's thread, and the end, told by a signal.
// The window starts a run and goes back to its event loop; nothing waits in a loop of its own.
//
// The run is handed everything it works on when it is made (TSearchArgs); its walk's
// workers read nothing else, and they report only through the walk's hand-over, which the
// run's timer takes on the window's thread. Window thread only.
#include <QObject>

#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>

#include "finder/core/Search.h"

class QTimer;

namespace platform {
class TJobWake;
}

namespace Morvenic {

class TResultList;

// What a search is made from: TSearch's arguments, in one place.
struct TSearchArgs {
    std::string Path;  // the folder searched, ending in "\"
    TSearchOptions Options;
    // The drive table Path is translated in, taken when the search was asked for; nullptr:
    // the current one.
    std::shared_ptr<const platform::TDriveTable> Drives;
    int Threads = 0;  // 0: the platform's default count
};

// How a run ended.
struct TSearchOutcome {
    bool Stopped = false;      // Stop came before every folder was read
    uint32_t Count = 0;        // lines the run added to the list
    std::exception_ptr Error;  // the list's refusal of a line, or the walk's failure
};

class TSearchRun : public QObject {
    Q_OBJECT
public:
    // How long Stop waits for the workers to notice before it lets go of the walk: a worker
    // held up in a folder read that does not answer is left to end alone.
    static constexpr int StopGraceMs = 100;
    // How often lines found join the list's view after the first ones.
    static constexpr int ShowEveryMs = 100;

    TSearchRun(TSearchArgs args, TResultList& list, QObject* parent = nullptr);
    // A run still going is abandoned: nothing is waited for.
    ~TSearchRun() override;

    // Starts the walk. Lines go into the list as they are handed over; Finished follows once.
    void Start();
    // Ends the walk early; Finished follows at once when the workers end, and within
    // StopGraceMs however they do.
    void Stop();
    // Ends the run now, telling nothing (the window is going): the lines handed over so far
    // stay in the list, a worker held up in a read is left behind.
    void Abandon();

    bool Stopping() const { return stopping_; }
    bool Done() const { return done_; }
    const TSearch& Search() const { return *search_; }

signals:
    // Lines were taken in or a moment passed: the status line may be refreshed.
    void Progress();
    // The run is over; the list holds every line it found, in order.
    void Finished(const TSearchOutcome& outcome);

private:
    void Tick();
    void WalkEnded();
    void Finish(bool letGo);
    // Takes in what the walk handed over and shows it (`toTheEnd`: all of it, now); a refusal
    // ends the walk and is kept for the end.
    void Drain(bool toTheEnd);

    std::unique_ptr<TSearch> search_;
    TResultList& list_;
    QTimer* timer_ = nullptr;
    QTimer* grace_ = nullptr;
    platform::TJobWake* ended_ = nullptr;  // the walk's end, told from a worker
    std::exception_ptr error_;
    bool updating_ = false;
    bool showLines_ = true;  // the lines join the view as they are taken in
    std::chrono::steady_clock::time_point shownAt_{};
    bool stopping_ = false;
    bool done_ = false;
};

}  // namespace Morvenic
