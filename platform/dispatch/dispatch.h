#pragma once
// Background work queue and wait groups.
//
// A Queue runs jobs in order on one worker thread. Jobs live in a fixed array
// of slots made when the queue is built; `async` claims a slot with a
// compare-and-swap, constructs the job in place and wakes the worker with an
// atomic notify, so it never allocates and never takes a lock: the audio
// thread may enqueue (the engine hands instance creation and destruction to
// the global queue this way). When every slot is taken `async` refuses the job
// and reports it.
//
// A Group counts jobs in flight; `wait` blocks until the count is zero, with
// no time-out. Entering and leaving are lock-free.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <thread>
#include <type_traits>
#include <utility>

namespace vlm::dispatch {

class Group {
public:
    void enter() noexcept { count_.fetch_add(1, std::memory_order_acq_rel); }
    void leave() noexcept;
    // Blocks until every entered job has left; never times out.
    void wait() const noexcept;
    std::int32_t pending() const noexcept { return count_.load(std::memory_order_acquire); }

private:
    std::atomic<std::int32_t> count_{0};
};

class Queue {
public:
    using Function = void (*)(void* context);
    // Room for a lambda capturing a few pointers and values.
    static constexpr std::size_t kInlineBytes = 48;

    // `slots` is rounded up to a power of two (at least 2). Starts the worker.
    explicit Queue(std::size_t slots = 256);
    // Runs every job already queued, then stops the worker.
    ~Queue();
    Queue(const Queue&) = delete;
    Queue& operator=(const Queue&) = delete;

    // Queues fn(context), counted in group (may be null). Real-time safe.
    // Returns false, running nothing and leaving the group as it was, when
    // every slot is taken.
    bool async(Group* group, Function fn, void* context) noexcept {
        return async(group, [fn, context] { fn(context); });
    }

    // Queues a callable stored in the slot itself. Real-time safe as long as
    // moving F is (a lambda capturing pointers and numbers is).
    template <class F>
    bool async(Group* group, F&& job) noexcept {
        using Job = std::decay_t<F>;
        static_assert(sizeof(Job) <= kInlineBytes, "job too large for a queue slot");
        static_assert(alignof(Job) <= alignof(std::max_align_t));
        static_assert(std::is_nothrow_move_constructible_v<Job> || std::is_nothrow_copy_constructible_v<Job>);
        Slot* slot = claim();
        if (slot == nullptr)
            return false;
        ::new (static_cast<void*>(slot->storage)) Job(std::forward<F>(job));
        slot->run = [](void* storage) {
            Job* stored = std::launder(static_cast<Job*>(storage));
            (*stored)();
            stored->~Job();
        };
        slot->group = group;
        if (group != nullptr)
            group->enter();
        publish(slot);
        return true;
    }

private:
    struct Slot {
        std::atomic<std::size_t> sequence{0};
        std::size_t position = 0;
        Group* group = nullptr;
        void (*run)(void* storage) = nullptr;
        alignas(std::max_align_t) unsigned char storage[kInlineBytes];
    };

    Slot* claim() noexcept;
    void publish(Slot* slot) noexcept;
    bool runOne() noexcept;
    void workerLoop() noexcept;

    std::unique_ptr<Slot[]> slots_;
    std::size_t mask_;
    alignas(64) std::atomic<std::size_t> enqueuePosition_{0};
    alignas(64) std::size_t dequeuePosition_ = 0;  // worker only
    alignas(64) std::atomic<std::uint32_t> wake_{0};
    std::atomic<bool> stopping_{false};
    std::thread worker_;
};

// The process's queue of default priority, shared by every engine. Created on
// first use: make that first call outside the audio thread.
Queue& globalQueue();

}  // namespace vlm::dispatch
