/*
 * Checks from a second thread that tryLock fails while the mutex is held and succeeds after
 * unlock; a tryLock that waited would hang the first join.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "framework/dsp/VLMMutex.h"

namespace {

TEST(Mutex, TryLockReturnsAtOnceWhenAnotherThreadHoldsIt) {
    VLMMutex mutex;
    mutex.lock();
    std::atomic<bool> taken{true};
    std::thread audio([&] { taken = mutex.tryLock(); });
    audio.join();
    EXPECT_FALSE(taken.load());
    mutex.unlock();
    std::thread again([&] {
        taken = mutex.tryLock();
        if (taken)
            mutex.unlock();
    });
    again.join();
    EXPECT_TRUE(taken.load());
}

}  // namespace
