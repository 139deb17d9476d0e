/*
 * Checks delayed performs and timers on the main run loop, then notification delivery and one-time
 * creation across threads. The loop tests queue work and move the clock with runFor, so order and
 * times can be checked exactly. Performs and observers are identified by address, so plain local
 * ints serve as targets, senders and observers; their values do not matter.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/kit/RunLoop.h"
#include "platform/kit/tests/VirtualClockTest.h"

using namespace vlm::kit;

using RunLoopTest = VirtualClockTest;

TEST_F(RunLoopTest, DelayedPerformsFireInClockOrderAndNeverInline) {
    std::vector<std::string> fired;
    int a = 0, b = 0;
    auto& loop = RunLoop::main();
    loop.performAfterDelay(&a, "late", 0.3, [&] { fired.push_back("a.late"); });
    loop.performAfterDelay(&b, "early", 0.1, [&] { fired.push_back("b.early"); });
    loop.performAfterDelay(&a, "now", 0, [&] { fired.push_back("a.now"); });
    // Due at the same moment as "early" but queued after it, so it must also fire after it.
    loop.performAfterDelay(&b, "tie", 0.1, [&] { fired.push_back("b.tie"); });
    EXPECT_TRUE(fired.empty()) << "a zero delay still waits for the loop";
    // Runs what is due at the current time without moving the clock on, so only the zero delay
    // fires.
    loop.runDue();
    EXPECT_EQ(fired, (std::vector<std::string>{"a.now"}));
    loop.runFor(0.2);
    EXPECT_EQ(fired, (std::vector<std::string>{"a.now", "b.early", "b.tie"}));
    // Brings the total to 0.4 s, past the 0.3 s of the perform that was queued first and fires
    // last.
    loop.runFor(0.2);
    EXPECT_EQ(fired.back(), "a.late");
}

TEST_F(RunLoopTest, CancelByTargetAndSelectorOrByTarget) {
    std::vector<std::string> fired;
    int a = 0, b = 0;
    auto& loop = RunLoop::main();
    loop.performAfterDelay(&a, "retry", 0.1, [&] { fired.push_back("a.retry"); });
    loop.performAfterDelay(&a, "other", 0.1, [&] { fired.push_back("a.other"); });
    loop.performAfterDelay(&b, "retry", 0.1, [&] { fired.push_back("b.retry"); });
    loop.performAfterDelay(&b, "x", 0.1, [&] { fired.push_back("b.x"); });
    // Target and selector must both match: a's "other" and b's "retry" stay queued. The next call
    // names only the target and drops both of b's.
    loop.cancelPreviousPerformRequests(&a, "retry");
    loop.cancelPreviousPerformRequests(&b);
    loop.runFor(1);
    EXPECT_EQ(fired, (std::vector<std::string>{"a.other"}));
}

TEST_F(RunLoopTest, PerformScheduledFromAPerformRunsAtItsOwnTime) {
    std::vector<double> times;
    int t = 0;
    auto& loop = RunLoop::main();
    const double start = Clock::shared().now();
    // The clock must stand at each perform's due time while it runs. If it jumped straight to the
    // end of runFor, the times would read 0.15 and 0.25 instead of 0.1 and 0.2.
    loop.performAfterDelay(&t, "first", 0.1, [&] {
        times.push_back(Clock::shared().now() - start);
        loop.performAfterDelay(&t, "second", 0.1, [&] { times.push_back(Clock::shared().now() - start); });
    });
    loop.runFor(0.15);
    ASSERT_EQ(times.size(), 1u);
    // 0.15 + 0.1 = 0.25 s passes the second perform, which is due 0.1 s after the first one ran,
    // at 0.2 s.
    loop.runFor(0.1);
    ASSERT_EQ(times.size(), 2u);
    EXPECT_NEAR(times[0], 0.1, 1e-9);
    EXPECT_NEAR(times[1], 0.2, 1e-9);
}

TEST_F(RunLoopTest, RepeatingTimerFiresOncePerIntervalUntilInvalidated) {
    int count = 0;
    auto id = RunLoop::main().scheduleTimer(0.25, true, [&] { ++count; });
    // Fires at 0.25, 0.5, 0.75 and 1.0: a timer due exactly at the end of the run still counts.
    RunLoop::main().runFor(1.0);
    EXPECT_EQ(count, 4);
    RunLoop::main().invalidateTimer(id);
    RunLoop::main().runFor(1.0);
    EXPECT_EQ(count, 4);
}

TEST(NotificationCenter, ObserversByNameAndSender) {
    NotificationCenter center;
    int window1 = 0, window2 = 0, observer = 0;
    std::vector<std::string> got;
    // A null sender matches a post from any sender, while the next observer hears only window1. Of
    // the four posts below, the second has the wrong sender and the fourth a name that nobody
    // observes.
    center.addObserver(&observer, "ThemeUpdated", nullptr,
                       [&](const auto& n) { got.push_back("any:" + n.name); });
    center.addObserver(&observer, "KeyChanged", &window1, [&](const auto&) { got.push_back("w1"); });
    center.post("ThemeUpdated", &window2);
    center.post("KeyChanged", &window2);
    center.post("KeyChanged", &window1);
    center.post("Other", &window1);
    EXPECT_EQ(got, (std::vector<std::string>{"any:ThemeUpdated", "w1"}));

    // Removes only this name, so the ThemeUpdated observer stays and the post without a sender
    // brings the total to three.
    center.removeObserver(&observer, "KeyChanged");
    center.post("KeyChanged", &window1);
    center.post("ThemeUpdated");
    EXPECT_EQ(got.size(), 3u);
    // Without a name, everything registered for this observer goes.
    center.removeObserver(&observer);
    center.post("ThemeUpdated");
    EXPECT_EQ(got.size(), 3u);
}

TEST(NotificationCenter, AnObserverMayRemoveAnotherWhileBeingTold) {
    NotificationCenter center;
    int a = 0, b = 0, calls = 0;
    center.addObserver(&a, "N", nullptr, [&](const auto&) {
        ++calls;
        // The removal must count within the post already under way: b was added later, has not
        // been told yet and must now be skipped. Delivery therefore has to cope with the list
        // changing under it.
        center.removeObserver(&b);
    });
    center.addObserver(&b, "N", nullptr, [&](const auto&) { ++calls; });
    center.post("N");
    EXPECT_EQ(calls, 1);
}

TEST(Once, MakesTheSingletonOnceAcrossThreads) {
    struct Thing {};
    // Atomic because a faulty guard would let several threads into the maker at once, and the
    // count must still be right to show it.
    std::atomic<int> made{0};
    auto get = [&]() -> Thing& {
        return onceInitialised<Thing>([&] {
            ++made;
            return new Thing();
        });
    };
    std::vector<std::thread> threads;
    // Sized before the threads use it, so each writes its own slot and needs no lock; the slots
    // are read only after the joins.
    std::vector<Thing*> seen(8);
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&, i] { seen[static_cast<size_t>(i)] = &get(); });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(made.load(), 1);
    for (auto* p : seen)
        EXPECT_EQ(p, seen[0]);
}
