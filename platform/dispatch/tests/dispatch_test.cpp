/*
 * Tests the background queue and its wait groups: job order, refusal when full, many producers,
 * and draining on destruction. It replaces the program's global operator new with a counting one,
 * to show that queuing a job allocates nothing on the calling thread. Most tests queue jobs under
 * a Group and call wait before reading what the jobs wrote.
 */
#include "platform/dispatch/dispatch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <thread>
#include <vector>

// Allocations made by the calling thread, to show that queuing allocates nothing.
namespace {
// Kept per thread so that allocations on the worker do not disturb the count of the thread under
// test.
thread_local long allocationsOnThisThread = 0;
}

void* operator new(std::size_t size) {
    ++allocationsOnThisThread;
    // malloc may return null for a size of zero, but operator new must return a distinct pointer,
    // so it asks for one byte.
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using vlm::dispatch::Group;
using vlm::dispatch::Queue;

// A job that holds the worker until the test opens the gate.
struct Gate {
    std::atomic<bool> open{false};
    void pass() const {
        // wait sleeps only while the value is still false, so a release between the load and the
        // wait is not lost.
        while (!open.load(std::memory_order_acquire))
            open.wait(false, std::memory_order_acquire);
    }
    void release() {
        open.store(true, std::memory_order_release);
        open.notify_all();
    }
};

TEST(DispatchQueue, RunsJobsInOrderAndTheGroupWaitsForAll) {
    Queue queue(64);
    Group group;
    std::vector<int> order;
    for (int i = 0; i < 50; ++i)
        ASSERT_TRUE(queue.async(&group, [&order, i] { order.push_back(i); }));
    // The vector has no lock: only the worker appends, and wait makes those writes visible here
    // before the test reads them.
    group.wait();
    EXPECT_EQ(group.pending(), 0);
    ASSERT_EQ(order.size(), 50u);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(order[i], i);
    group.wait();  // an empty group returns at once
}

TEST(DispatchQueue, EnqueuingAllocatesNothing) {
    Queue queue(8);
    Group group;
    std::atomic<int> sum{0};
    static std::atomic<int> calls{0};
    // Taken after the queue is built, because its slot array and worker thread do allocate.
    const long before = allocationsOnThisThread;
    for (int i = 1; i <= 4; ++i)
        ASSERT_TRUE(queue.async(&group, [&sum, i] { sum += i; }));
    // The second form takes a plain function pointer. Its lambda may capture nothing, which is why
    // the counter is static.
    ASSERT_TRUE(queue.async(
        &group, [](void*) { ++calls; }, nullptr));
    const long made = allocationsOnThisThread - before;
    group.wait();
    EXPECT_EQ(made, 0);
    EXPECT_EQ(sum.load(), 10);
    EXPECT_EQ(calls.load(), 1);
}

TEST(DispatchQueue, AFullQueueRefusesWithoutTouchingTheGroup) {
    Queue queue(4);
    Group group;
    Gate gate;
    std::atomic<int> ran{0};
    ASSERT_TRUE(queue.async(&group, [&] {
        gate.pass();
        ++ran;
    }));
    // A slot stays taken until its job has run, so the held job keeps its slot.
    int accepted = 1;
    // The held job fills one slot of four, so three more are accepted and the next claim finds the
    // first slot still in use.
    while (queue.async(&group, [&] { ++ran; }))
        ++accepted;
    EXPECT_EQ(accepted, 4);
    EXPECT_EQ(group.pending(), accepted);
    gate.release();
    group.wait();
    EXPECT_EQ(ran.load(), accepted);
    // The worker frees a slot before it leaves the group, so after the wait there is room again.
    EXPECT_TRUE(queue.async(&group, [&] { ++ran; })) << "slots are reused";
    group.wait();
}

TEST(DispatchQueue, ManyProducersKeepTheirOwnOrder) {
    Queue queue(16);
    Group group;
    constexpr int kProducers = 4, kJobs = 2000;
    std::vector<int> last(kProducers, -1);
    std::atomic<bool> inOrder{true};
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
        producers.emplace_back([&, p] {
            for (int j = 0; j < kJobs; ++j) {
                // Jobs run on the one worker, so `last` needs no lock.
                while (!queue.async(&group, [&, p, j] {
                    // Each producer's jobs must arrive as 0, 1, 2 and so on; starting at -1 makes
                    // job 0 pass the same check.
                    if (last[p] != j - 1)
                        inOrder = false;
                    last[p] = j;
                })) {
                    // 8000 jobs go through 16 slots, so refusals are expected; the producer yields
                    // and tries the same job again.
                    std::this_thread::yield();
                }
            }
        });
    }
    for (auto& t : producers)
        t.join();
    group.wait();
    EXPECT_TRUE(inOrder.load());
    for (int p = 0; p < kProducers; ++p)
        EXPECT_EQ(last[p], kJobs - 1);
}

TEST(DispatchQueue, DestructionRunsWhatIsQueued) {
    std::atomic<int> ran{0};
    {
        // The inner scope ends the queue's life while jobs may still be waiting. The counter sits
        // outside it, because those jobs write to it during destruction.
        Queue queue(8);
        for (int i = 0; i < 6; ++i)
            ASSERT_TRUE(queue.async(nullptr, [&] { ++ran; }));
    }
    EXPECT_EQ(ran.load(), 6);
}

TEST(DispatchQueue, GlobalQueueIsOneSharedQueue) {
    EXPECT_EQ(&vlm::dispatch::globalQueue(), &vlm::dispatch::globalQueue());
    Group group;
    std::atomic<bool> ran{false};
    ASSERT_TRUE(vlm::dispatch::globalQueue().async(&group, [&] { ran = true; }));
    group.wait();
    EXPECT_TRUE(ran.load());
}

}  // namespace
