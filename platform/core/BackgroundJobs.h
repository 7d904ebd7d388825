#pragma once
// The one way background work beside the drive walk is run: the preview's decodes, the
// thumbnails, the duplicate finder's run and its window's pictures, the CSV export's records.
//
// - Threads: N of them, over a state block they share with the owner. The block outlives the
//   owner: a thread held by a read that does not answer (a dead network share) keeps it, and
//   touches nothing else, so the owner's end never waits for such a read.
// - Context: each job is handed an immutable context when it is submitted (the drive table's
//   snapshot, the test hooks of the time, its options), shared by the jobs it was given to; a
//   job reads no process-wide table or hook from its thread. What a job's function captures
//   it owns (values, or shared pointers to what it shares).
// - Generation: jobs belong to the generation current when they were submitted. Cancel ends
//   a generation: its waiting jobs are dropped, its running ones see their cancel flag, and
//   nothing of it is delivered, not even a result already waiting in the inbox.
// - Inbox: a job's result joins one inbox under the block's lock, in submission order within
//   its generation where the owner asks for order; the owner takes the whole inbox at once.
// - Wake: the first result to join an empty inbox calls the owner's wake (under the lock, on
//   the job's thread): a function that carries nothing and only tells the owner's thread to
//   take the inbox (platform/core/JobWake.h for a window). It is never called once the owner
//   has begun to end.
// - End: the owner's destruction cancels everything and waits up to EndWaitMs for the threads
//   to end; a thread still in its job then is let go.
//
// A job that throws is delivered with its exception (Done::Error) in place of a result.
// Where no thread can be started, each job runs at once on the submitting thread.
//
// Threads: a TBackgroundJobs is made, asked and ended on one thread (the owner's); its jobs
// and its wake run on its threads.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "platform/core/Assert.h"

namespace platform {

// How long the end of a TBackgroundJobs waits for its threads before it lets them go.
constexpr int BackgroundJobsEndWaitMs = 2000;

template <class Context, class Result>
class TBackgroundJobs {
public:
    static constexpr int EndWaitMs = BackgroundJobsEndWaitMs;

    using Job = std::function<Result(const Context& context, const std::atomic<bool>& cancelled)>;

    struct Options {
        int Threads = 1;  // 0: one a core
        // Results of a generation join the inbox in the order their jobs were submitted (a
        // result waits for those before it); otherwise as they are made.
        bool Ordered = true;
        std::function<void()> Wake;  // empty: the owner looks at the inbox itself
    };

    // One delivered result.
    struct Done {
        uint64_t Generation = 0;
        uint64_t Serial = 0;  // what Submit returned for it
        Result Value{};
        std::exception_ptr Error;  // the job threw: Value is left as made by default
    };

    explicit TBackgroundJobs(Options options) : state_(std::make_shared<State>()) {
        state_->ordered = options.Ordered;
        state_->wake = std::move(options.Wake);
        const int n = options.Threads > 0 ? options.Threads
                                          : std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
        std::lock_guard<std::mutex> lock(state_->mu);
        for (int i = 0; i < n; ++i) {
            try {
                std::thread(Work, state_).detach();
            } catch (const std::system_error&) {
                break;  // the threads started do the work; with none, Submit runs each job
            }
            ++state_->live;
        }
        threads_ = state_->live;
    }

    ~TBackgroundJobs() {
        std::unique_lock<std::mutex> lock(state_->mu);
        state_->stop = true;
        state_->wake = nullptr;
        state_->cancelled->store(true, std::memory_order_relaxed);
        state_->waiting.clear();
        state_->open.clear();
        state_->made = 0;
        state_->inbox.clear();
        state_->jobsWake.notify_all();
        state_->changed.wait_for(lock, std::chrono::milliseconds(EndWaitMs), [&] { return state_->live == 0; });
    }

    TBackgroundJobs(const TBackgroundJobs&) = delete;
    TBackgroundJobs& operator=(const TBackgroundJobs&) = delete;

    // Threads running the jobs (0: none could be started, jobs run in Submit).
    int Threads() const { return threads_; }

    uint64_t Generation() const {
        std::lock_guard<std::mutex> lock(state_->mu);
        return state_->generation;
    }

    // Ends the current generation and begins the next, whose number it returns.
    uint64_t Cancel() {
        std::lock_guard<std::mutex> lock(state_->mu);
        state_->cancelled->store(true, std::memory_order_relaxed);
        state_->cancelled = std::make_shared<std::atomic<bool>>(false);
        // Only the current generation is ever waiting, open or in the inbox.
        state_->waiting.clear();
        state_->open.clear();
        state_->made = 0;
        state_->inbox.clear();
        return ++state_->generation;
    }

    // Hands `job` to the threads in the current generation, with its context; returns its
    // serial, which its result carries.
    uint64_t Submit(std::shared_ptr<const Context> context, Job job) {
        MORVENIC_ASSERT(context != nullptr);
        std::unique_lock<std::mutex> lock(state_->mu);
        const uint64_t serial = ++state_->serial;
        state_->open.emplace(serial, Slot{});
        Waiting w{serial, state_->generation, std::move(context), std::move(job), state_->cancelled};
        if (threads_ == 0) {
            lock.unlock();
            Run(*state_, std::move(w), lock);
            return serial;
        }
        state_->waiting.push_back(std::move(w));
        state_->jobsWake.notify_one();
        return serial;
    }

    // Drops the jobs not yet started (they are never delivered); returns their serials.
    std::vector<uint64_t> DropWaiting() {
        std::lock_guard<std::mutex> lock(state_->mu);
        std::vector<uint64_t> dropped;
        for (const Waiting& w : state_->waiting) {
            dropped.push_back(w.serial);
            state_->open.erase(w.serial);
        }
        state_->waiting.clear();
        if (!dropped.empty()) Flush(*state_, state_->open.end());  // a result may have waited for them
        return dropped;
    }

    // The results delivered since the last call, in the order they joined the inbox.
    std::vector<Done> Take() {
        std::vector<Done> taken;
        std::lock_guard<std::mutex> lock(state_->mu);
        taken.swap(state_->inbox);
        return taken;
    }

    // Jobs submitted and not yet taken: waiting, running (a cancelled one until it ends),
    // made and waiting for an earlier one, or in the inbox.
    size_t Pending() const {
        std::lock_guard<std::mutex> lock(state_->mu);
        return state_->waiting.size() + size_t(state_->running) + size_t(state_->made) + state_->inbox.size();
    }

    // Waits until every job submitted has been delivered or dropped. For an owner that has
    // nothing else to do (a command-line run, a test): a window never waits.
    void Wait() {
        std::unique_lock<std::mutex> lock(state_->mu);
        state_->changed.wait(lock, [&] { return state_->open.empty(); });
    }

private:
    struct Waiting {
        uint64_t serial = 0;
        uint64_t generation = 0;
        std::shared_ptr<const Context> context;
        Job job;
        std::shared_ptr<std::atomic<bool>> cancelled;  // its generation's
    };
    // A job of the current generation not yet delivered.
    struct Slot {
        bool made = false;  // its result waits in `result` for an earlier job (ordered)
        Done result;
    };

    struct State {
        // Guarded by mu: everything below but the cancel flags' values, which are atomic
        // (a job reads its own flag without the lock; relaxed: it only stops work early, and
        // what a job made is handed over under mu).
        mutable std::mutex mu;
        std::condition_variable jobsWake;  // a job waits, or the end
        std::condition_variable changed;   // a thread ended, or a job left `open`
        std::deque<Waiting> waiting;
        // The current generation's jobs not yet delivered, by serial (submission order).
        std::map<uint64_t, Slot> open;
        std::vector<Done> inbox;
        uint64_t generation = 0;
        uint64_t serial = 0;
        std::shared_ptr<std::atomic<bool>> cancelled = std::make_shared<std::atomic<bool>>(false);
        uint64_t delivered = 0;  // the last serial delivered: serials only grow in the inbox
        int running = 0;         // jobs being run, cancelled ones included
        int made = 0;            // slots of `open` whose result waits for an earlier one
        int live = 0;            // threads not yet ended
        bool ordered = true;
        bool stop = false;             // the owner has begun to end
        std::function<void()> wake;    // empty once the owner has begun to end
    };

    // Moves the results that may go into the inbox: in order, those made at the front of
    // `open`; otherwise the one just made (`made`). Wakes the owner if the inbox was empty.
    static void Flush(State& s, typename std::map<uint64_t, Slot>::iterator made) {
        const bool wasEmpty = s.inbox.empty();
        auto deliver = [&](typename std::map<uint64_t, Slot>::iterator it) {
            // A result is delivered once, of the current generation, and (ordered) after
            // every one submitted before it.
            MORVENIC_ASSERT(it->second.made && it->second.result.Generation == s.generation);
            MORVENIC_ASSERT(!s.ordered || it->first > s.delivered);
            s.delivered = it->first;
            s.inbox.push_back(std::move(it->second.result));
            --s.made;
            MORVENIC_ASSERT(s.made >= 0);
            s.open.erase(it);
        };
        if (s.ordered) {
            while (!s.open.empty() && s.open.begin()->second.made) deliver(s.open.begin());
        } else if (made != s.open.end()) {
            deliver(made);
        }
        if (s.open.empty()) s.changed.notify_all();
        if (wasEmpty && !s.inbox.empty() && s.wake) s.wake();
    }

    // Runs one job outside the lock and hands its result over under it (`lock` is unlocked
    // on entry and locked on return).
    static void Run(State& s, Waiting w, std::unique_lock<std::mutex>& lock) {
        Done done;
        done.Generation = w.generation;
        done.Serial = w.serial;
        try {
            done.Value = w.job(*w.context, *w.cancelled);
        } catch (...) {
            done.Error = std::current_exception();
        }
        // What the job owned goes before the lock is taken: its destructors may take time.
        w.job = nullptr;
        w.context.reset();
        lock.lock();
        const auto slot = s.open.find(w.serial);
        if (slot == s.open.end()) return;  // cancelled, or the owner is ending: never delivered
        MORVENIC_ASSERT(!slot->second.made);
        slot->second.made = true;
        slot->second.result = std::move(done);
        ++s.made;
        Flush(s, slot);
    }

    static void Work(std::shared_ptr<State> state) {
        State& s = *state;
        std::unique_lock<std::mutex> lock(s.mu);
        for (;;) {
            s.jobsWake.wait(lock, [&] { return s.stop || !s.waiting.empty(); });
            if (s.stop) break;
            Waiting w = std::move(s.waiting.front());
            s.waiting.pop_front();
            ++s.running;
            lock.unlock();
            Run(s, std::move(w), lock);
            --s.running;
            MORVENIC_ASSERT(s.running >= 0);
        }
        --s.live;
        MORVENIC_ASSERT(s.live >= 0);
        s.changed.notify_all();
    }

    std::shared_ptr<State> state_;
    int threads_ = 0;
};

}  // namespace platform
