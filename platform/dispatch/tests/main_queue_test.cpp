/*
 * Tests the main thread's task queue with the test thread acting as main thread. A second thread
 * calls sync while the test pumps waitForTasks and drain like a run loop; the other tests check
 * drain order and rebinding.
 */
#include "platform/dispatch/main_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using vlm::dispatch::MainQueue;

TEST(MainQueue, SyncRunsInlineOnTheMainThreadAndWaitsElsewhere) {
    MainQueue queue;  // this thread is its main thread
    ASSERT_TRUE(queue.isMainThread());
    bool inline_ran = false;
    queue.sync([&] { inline_ran = true; });
    EXPECT_TRUE(inline_ran);

    std::thread::id ranOn;
    std::atomic<bool> returned{false};
    std::thread other([&] {
        EXPECT_FALSE(queue.isMainThread());
        queue.sync([&] { ranOn = std::this_thread::get_id(); });
        returned = true;
    });
    // Pump like a run loop until the other thread's sync has come back.
    while (!returned.load()) {
        // The short deadline matters: the other thread sets the flag after its task has run and
        // queues nothing more, so an endless sleep here could miss it.
        queue.waitForTasks(std::chrono::steady_clock::now() + std::chrono::milliseconds(10));
        queue.drain();
    }
    other.join();
    EXPECT_EQ(ranOn, std::this_thread::get_id());
}

TEST(MainQueue, DrainRunsQueuedTasksInOrderAndDefersTheirFollowUps) {
    MainQueue queue;
    std::vector<int> order;
    queue.async([&] { order.push_back(1); });
    queue.async([&] {
        order.push_back(2);
        queue.async([&] { order.push_back(3); });
    });
    // The third task is queued while the batch runs, so this drain counts 2 and the next one 1.
    EXPECT_EQ(queue.drain(), 2u);
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    EXPECT_EQ(queue.drain(), 1u);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    // A deadline of now turns the wait into a plain check for waiting tasks.
    EXPECT_FALSE(queue.waitForTasks(std::chrono::steady_clock::now()));
}

TEST(MainQueue, BindingMovesTheMainThread) {
    MainQueue queue;
    std::thread other([&] {
        // Binding on the other thread takes the role away from the thread that built the queue.
        queue.bindToCurrentThread();
        EXPECT_TRUE(queue.isMainThread());
    });
    other.join();
    EXPECT_FALSE(queue.isMainThread());
}

}  // namespace
