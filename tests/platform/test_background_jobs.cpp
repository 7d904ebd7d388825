// The background-job component: a cancelled generation is never delivered, a job held in a
// read that does not answer lets its owner end within EndWaitMs, results come in submission
// order within a generation, and a job sees the context it was handed, whatever is published
// meanwhile.
// CTest label: threads
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "TestSupport.h"
#include "platform/core/BackgroundJobs.h"
#include "platform/core/Drives.h"
#include "platform/core/TestHooks.h"

namespace {

using testsupport::Drive;
using testsupport::TDriveMapping;
using testsupport::TTempDir;

struct Context {
    std::shared_ptr<const platform::TDriveTable> Drives;
    int Tag = 0;
};
using Jobs = platform::TBackgroundJobs<Context, std::string>;

std::shared_ptr<const Context> Tagged(int tag) {
    auto c = std::make_shared<Context>();
    c->Tag = tag;
    return c;
}

// A gate jobs wait at until it opens; shared with the jobs, so that one left behind by its
// owner's end still has it. It also counts the jobs that reached it and those that left.
struct Gate {
    std::mutex mu;
    std::condition_variable changed;
    bool open = false;
    int entered = 0, left = 0;

    void Pass() {
        std::unique_lock<std::mutex> lock(mu);
        ++entered;
        changed.notify_all();
        changed.wait(lock, [&] { return open; });
        ++left;
        changed.notify_all();
    }
    void Open() {
        std::lock_guard<std::mutex> lock(mu);
        open = true;
        changed.notify_all();
    }
    bool WaitEntered(int n) {
        std::unique_lock<std::mutex> lock(mu);
        return changed.wait_for(lock, std::chrono::seconds(20), [&] { return entered >= n; });
    }
    bool WaitLeft(int n) {
        std::unique_lock<std::mutex> lock(mu);
        return changed.wait_for(lock, std::chrono::seconds(20), [&] { return left >= n; });
    }
};

// Counts the owner's wakes.
struct Wakes {
    std::mutex mu;
    std::condition_variable changed;
    int count = 0;
    std::function<void()> Fn() {
        return [this] {
            std::lock_guard<std::mutex> lock(mu);
            ++count;
            changed.notify_all();
        };
    }
    int Count() {
        std::lock_guard<std::mutex> lock(mu);
        return count;
    }
};

std::vector<std::string> Values(const std::vector<Jobs::Done>& done) {
    std::vector<std::string> v;
    for (const auto& d : done) v.push_back(d.Value);
    return v;
}

}  // namespace

TEST(BackgroundJobs, ACancelledGenerationIsNeverDelivered) {
    auto gate = std::make_shared<Gate>();
    Jobs jobs(Jobs::Options{2, true, {}});
    const uint64_t first = jobs.Generation();
    // Two running (held at the gate), two waiting; and one made already, waiting in the inbox.
    jobs.Submit(Tagged(0), [](const Context&, const std::atomic<bool>&) { return std::string("made"); });
    jobs.Wait();
    for (int i = 0; i < 4; ++i)
        jobs.Submit(Tagged(i), [gate](const Context& c, const std::atomic<bool>& cancelled) {
            gate->Pass();
            return std::string(cancelled.load() ? "saw its cancel " : "old ") + std::to_string(c.Tag);
        });
    ASSERT_TRUE(gate->WaitEntered(2));
    const uint64_t second = jobs.Cancel();
    EXPECT_NE(second, first);
    EXPECT_EQ(jobs.Generation(), second);
    EXPECT_EQ(jobs.Pending(), 2u);  // the two running until they end; nothing waits any more
    jobs.Submit(Tagged(9), [](const Context& c, const std::atomic<bool>& cancelled) {
        return std::string(cancelled.load() ? "cancelled " : "new ") + std::to_string(c.Tag);
    });
    gate->Open();
    ASSERT_TRUE(gate->WaitLeft(2));
    jobs.Wait();
    // The old generation's two end after the gate opens, and hand in what they made: it is
    // thrown away (only the new result stays pending).
    while (jobs.Pending() > 1) std::this_thread::yield();
    const auto done = jobs.Take();
    ASSERT_EQ(Values(done), std::vector<std::string>{"new 9"});
    EXPECT_EQ(done[0].Generation, second);
    EXPECT_EQ(gate->entered, 2);  // the waiting ones of the cancelled generation never ran
    EXPECT_EQ(jobs.Pending(), 0u);
}

TEST(BackgroundJobs, DroppedJobsAreNeverRunAndResultsComeInSubmissionOrder) {
    // Four threads, each job slower the earlier it was asked: still delivered first to last.
    Wakes wakes;
    {
        Jobs jobs(Jobs::Options{4, true, wakes.Fn()});
        std::vector<uint64_t> serials;
        for (int i = 0; i < 8; ++i)
            serials.push_back(jobs.Submit(Tagged(i), [](const Context& c, const std::atomic<bool>&) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5 * (8 - c.Tag)));
                return std::to_string(c.Tag);
            }));
        jobs.Wait();
        const auto done = jobs.Take();
        EXPECT_EQ(Values(done), (std::vector<std::string>{"0", "1", "2", "3", "4", "5", "6", "7"}));
        for (size_t k = 0; k < done.size(); ++k) EXPECT_EQ(done[k].Serial, serials[k]);
        EXPECT_GE(wakes.Count(), 1);
    }
    // One thread held: what waits behind it is dropped, and an order kept for a dropped job
    // does not hold up the result after it.
    auto gate = std::make_shared<Gate>();
    Jobs jobs(Jobs::Options{1, true, {}});
    std::atomic<int> ran{0};
    auto job = [&ran, gate](const Context& c, const std::atomic<bool>&) {
        ++ran;
        if (c.Tag == 0) gate->Pass();
        return std::to_string(c.Tag);
    };
    jobs.Submit(Tagged(0), job);
    ASSERT_TRUE(gate->WaitEntered(1));
    const uint64_t one = jobs.Submit(Tagged(1), job), two = jobs.Submit(Tagged(2), job);
    EXPECT_EQ(jobs.DropWaiting(), (std::vector<uint64_t>{one, two}));
    jobs.Submit(Tagged(3), job);
    gate->Open();
    jobs.Wait();
    EXPECT_EQ(Values(jobs.Take()), (std::vector<std::string>{"0", "3"}));
    EXPECT_EQ(ran.load(), 2);
}

TEST(BackgroundJobs, UnorderedResultsComeAsTheyAreMadeAndAThrowIsDeliveredAsSuch) {
    auto gate = std::make_shared<Gate>();
    Wakes wakes;
    Jobs jobs(Jobs::Options{2, false, wakes.Fn()});
    jobs.Submit(Tagged(0), [gate](const Context&, const std::atomic<bool>&) {
        gate->Pass();
        return std::string("slow");
    });
    ASSERT_TRUE(gate->WaitEntered(1));
    jobs.Submit(Tagged(1), [](const Context&, const std::atomic<bool>&) -> std::string {
        throw std::runtime_error("no picture");
    });
    {
        std::unique_lock<std::mutex> lock(wakes.mu);
        ASSERT_TRUE(wakes.changed.wait_for(lock, std::chrono::seconds(20), [&] { return wakes.count > 0; }));
    }
    auto done = jobs.Take();
    ASSERT_EQ(done.size(), 1u);  // the slow one is still held
    ASSERT_TRUE(done[0].Error);
    EXPECT_THROW(std::rethrow_exception(done[0].Error), std::runtime_error);
    gate->Open();
    jobs.Wait();
    EXPECT_EQ(Values(jobs.Take()), std::vector<std::string>{"slow"});
    EXPECT_EQ(wakes.Count(), 2);  // one for each time the inbox was empty
}

TEST(BackgroundJobs, AJobHeldInAReadEndsItsOwnerWithinEndWaitMsAndIsLetGo) {
    auto gate = std::make_shared<Gate>();
    Wakes wakes;
    auto jobs = std::make_unique<Jobs>(Jobs::Options{2, true, wakes.Fn()});
    // A job that watches its cancel flag ends at once; one held by a read that does not
    // answer is let go.
    auto watcher = std::make_shared<std::atomic<bool>>(false);
    jobs->Submit(Tagged(0), [watcher](const Context&, const std::atomic<bool>& cancelled) {
        while (!cancelled.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        watcher->store(true);
        return std::string();
    });
    jobs->Submit(Tagged(1), [gate](const Context&, const std::atomic<bool>&) {
        gate->Pass();
        return std::string("too late");
    });
    ASSERT_TRUE(gate->WaitEntered(1));
    const auto t0 = std::chrono::steady_clock::now();
    jobs.reset();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_GE(ms, Jobs::EndWaitMs - 50);  // it did wait for the held one
    EXPECT_LT(ms, Jobs::EndWaitMs + 1000);
    EXPECT_TRUE(watcher->load());
    // The job let go ends later, touching only what it shares, and wakes no one.
    gate->Open();
    ASSERT_TRUE(gate->WaitLeft(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(wakes.Count(), 0);
}

TEST(BackgroundJobs, AJobSeesTheContextItWasHandedWhateverIsPublishedMeanwhile) {
    TTempDir first, second;
    TDriveMapping mapped({Drive('C', first.Path())});
    auto gate = std::make_shared<Gate>();
    Jobs jobs(Jobs::Options{1, true, {}});
    auto context = std::make_shared<Context>();
    context->Drives = platform::TDriveTable::Current();
    const platform::TDriveTable* handed = context->Drives.get();
    jobs.Submit(context, [gate, handed](const Context& c, const std::atomic<bool>&) {
        gate->Pass();
        // Read after the republishing below.
        EXPECT_EQ(c.Drives.get(), handed);
        return c.Drives->Find('C')->HostRoot;
    });
    context.reset();  // the job's context is its own from now on
    ASSERT_TRUE(gate->WaitEntered(1));
    std::ostringstream err;
    platform::testhooks::SetDriveTable(platform::TDriveTable::FromDosDrives("C=" + second.Path(), err));
    ASSERT_NE(platform::TDriveTable::Current().get(), handed);
    gate->Open();
    jobs.Wait();
    EXPECT_EQ(Values(jobs.Take()), std::vector<std::string>{first.Path()});
}
