// The monitor must see what it is meant to forbid, and only on the marked
// thread: otherwise every "clean" verdict of the engine tests means nothing.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "framework/testing/VLMAudioThreadMonitor.h"

namespace {

using vlm::testing::AudioThreadMonitor;

// Keeps the optimiser from removing an allocation whose result is unused.
void* volatile gSink = nullptr;

// Runs each small job under a monitor and compares which kinds of event were seen, not how many.
TEST(AudioThreadMonitor, CountsAllocationsFreesAndLocksOnTheMarkedThread) {
    struct Case {
        const char* what;
        void (*work)();
        bool allocates, frees, locks;
        bool cAllocator = false;  // counted only outside sanitizer builds
    };
    // Static, so the lambda can use it without a capture; a capturing lambda would not convert to
    // the plain function pointer in Case.
    static std::mutex mutex;
    // The order matters: the delete row frees the int that the new row left in gSink.
    const Case cases[] = {
        {"operator new", [] { gSink = new int(1); }, true, false, false},
        {"operator delete", [] { delete static_cast<int*>(gSink); }, false, true, false},
        {"vector growth",
         [] {
             // Allocates on construction and frees at the end of the scope, hence both flags.
             std::vector<float> v(64);
             gSink = v.data();
         },
         true, true, false},
        {"malloc and free",
         [] {
             gSink = std::malloc(16);
             std::free(gSink);
         },
         true, true, false, true},
        {"mutex", [] { std::lock_guard<std::mutex> lock(mutex); }, false, false, true},
        {"nothing", [] { gSink = nullptr; }, false, false, false},
    };
    for (const Case& c : cases) {
        if (c.cAllocator && !vlm::testing::kMonitorCountsMalloc)
            continue;
        // One monitor per row, so that a row's verdict rests on its own counts.
        AudioThreadMonitor monitor;
        monitor.run(c.work);
        const auto counts = monitor.counts();
        EXPECT_EQ(counts.allocations > 0, c.allocates) << c.what;
        EXPECT_EQ(counts.frees > 0, c.frees) << c.what;
        EXPECT_EQ(counts.locks > 0, c.locks) << c.what;
        EXPECT_EQ(monitor.clean(), !(c.allocates || c.frees || c.locks)) << c.what;
    }
}

TEST(AudioThreadMonitor, IgnoresOtherThreadsWhileTheMarkedOneRuns) {
    AudioThreadMonitor monitor;
    std::mutex mutex;
    std::atomic<bool> go{false}, done{false};
    std::thread other([&] {
        // Waits for a flag set inside run(), so the allocation and the lock below can't happen
        // before monitoring has begun, which would make the test pass without proving anything.
        while (!go.load())
            std::this_thread::yield();
        auto p = std::make_unique<std::vector<int>>(100);
        std::lock_guard<std::mutex> lock(mutex);
        gSink = p.get();
        done.store(true);
    });
    monitor.run([&] {
        go.store(true);
        // Spins on the atomic alone: the marked thread must itself neither allocate nor lock. It
        // stays inside run() until the other thread has done both.
        while (!done.load()) {
        }
    });
    other.join();
    EXPECT_TRUE(monitor.clean());
}

}  // namespace
