/*
 * Checks the order and lookup of a parameter list, and that tryLock on a held mutex fails in a
 * second thread, then succeeds after the unlock.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "framework/audio/VLMMutex.h"
#include "framework/audio/VLMParameterList.h"

namespace {

TEST(ParameterList, KeepsTheGivenPidsInOrder) {
    const VLMParameterList list(3, 4, 7, 9);
    ASSERT_EQ(list.count, 3);
    EXPECT_EQ(list.pids[0], 4);
    EXPECT_EQ(list.pids[1], 7);
    EXPECT_EQ(list.pids[2], 9);
    EXPECT_TRUE(list.contains(7));
    EXPECT_FALSE(list.contains(5));
    const VLMParameterList empty(-2);
    EXPECT_EQ(empty.count, 0);
    EXPECT_FALSE(empty.contains(0));
}

TEST(Mutex, TryLockReturnsAtOnceWhenAnotherThreadHoldsIt) {
    VLMMutex mutex;
    mutex.lock();
    // Starts as true, so the false expected after the join can only come from tryLock.
    std::atomic<bool> taken{true};
    std::thread audio([&] { taken = mutex.tryLock(); });
    audio.join();
    EXPECT_FALSE(taken.load());
    mutex.unlock();
    std::thread again([&] {
        taken = mutex.tryLock();
        // The thread that got the lock releases it, leaving the mutex free when it is destroyed.
        if (taken)
            mutex.unlock();
    });
    again.join();
    EXPECT_TRUE(taken.load());
}

}  // namespace
