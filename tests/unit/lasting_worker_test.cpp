// The window's run thread: every run on the same thread, which does not end between runs (a
// thread that ends runs its libraries' thread-exit destructors), one run at a time, and waiting
// returns only when the run has returned.
#include "app/lasting_worker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace {

constexpr std::chrono::seconds hang_limit{20};

// A job that runs until the test lets it go.
struct HeldJob {
    std::promise<void> started;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> returned{false};

    auto body()
    {
        return [this] {
            started.set_value();
            released.wait();
            returned = true;
        };
    }
};

TEST(LastingWorker, EveryJob_RunsOnOneThreadThatIsNotTheCaller)
{
    LastingWorker worker;
    std::thread::id first;
    std::thread::id second;
    ASSERT_TRUE(worker.start([&] { first = std::this_thread::get_id(); }));
    worker.wait();
    ASSERT_TRUE(worker.start([&] { second = std::this_thread::get_id(); }));
    worker.wait();
    EXPECT_NE(first, std::thread::id());
    EXPECT_NE(first, std::this_thread::get_id());
    EXPECT_EQ(second, first);
}

TEST(LastingWorker, JobRunning_AnotherIsRefusedAndNotRun)
{
    LastingWorker worker;
    HeldJob held;
    ASSERT_TRUE(worker.start(held.body()));
    ASSERT_EQ(held.started.get_future().wait_for(hang_limit), std::future_status::ready);
    std::atomic<bool> second_ran{false};
    EXPECT_FALSE(worker.start([&] { second_ran = true; }));
    held.release.set_value();
    worker.wait();
    EXPECT_TRUE(held.returned);
    EXPECT_FALSE(second_ran);
    // Once the first has returned, the next is taken.
    EXPECT_TRUE(worker.start([&] { second_ran = true; }));
    worker.wait();
    EXPECT_TRUE(second_ran);
}

TEST(LastingWorker, Wait_ReturnsOnlyWhenTheJobHasReturned)
{
    LastingWorker worker;
    HeldJob held;
    ASSERT_TRUE(worker.start(held.body()));
    ASSERT_EQ(held.started.get_future().wait_for(hang_limit), std::future_status::ready);
    auto waited = std::async(std::launch::async, [&] {
        worker.wait();
        return held.returned.load();
    });
    EXPECT_EQ(waited.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    held.release.set_value();
    ASSERT_EQ(waited.wait_for(hang_limit), std::future_status::ready);
    EXPECT_TRUE(waited.get());
}

TEST(LastingWorker, Destroyed_WaitsForTheJobInProgress)
{
    HeldJob held;
    auto destroyed = std::async(std::launch::async, [&] {
        LastingWorker worker;
        EXPECT_TRUE(worker.start(held.body()));
        held.started.get_future().wait();
        return true; // the worker goes here
    });
    EXPECT_EQ(destroyed.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    held.release.set_value();
    ASSERT_EQ(destroyed.wait_for(hang_limit), std::future_status::ready);
    EXPECT_TRUE(held.returned);
}

TEST(LastingWorker, NoJob_WaitReturnsAtOnce)
{
    LastingWorker worker;
    auto waited = std::async(std::launch::async, [&] { worker.wait(); });
    EXPECT_EQ(waited.wait_for(hang_limit), std::future_status::ready);
}

} // namespace
