#pragma once
// The main thread's task queue: other threads (the display link's thread, host
// threads) hand work to the main thread, whose run loop drains it. Not for the
// audio thread: queuing takes a lock and may allocate.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace vlm::dispatch {

class MainQueue {
public:
    using Task = std::function<void()>;

    // The constructing thread is the main thread until `bindToCurrentThread`.
    MainQueue();

    void bindToCurrentThread();
    bool isMainThread() const;

    // Queues the task for the main thread's next `drain`.
    void async(Task task);
    // On the main thread runs the task at once (queuing it would deadlock);
    // elsewhere queues it and returns when the main thread has run it.
    void sync(const Task& task);

    // Main thread: runs the tasks queued before this call, in order; tasks they
    // queue wait for the next drain. Returns how many ran.
    std::size_t drain();
    // Main thread: sleeps until a task is queued or the deadline passes;
    // returns whether tasks are waiting.
    bool waitForTasks(std::chrono::steady_clock::time_point deadline);

private:
    mutable std::mutex mutex_;
    std::condition_variable queued_;
    std::condition_variable ran_;
    std::deque<Task> tasks_;
    std::thread::id mainThread_;
    std::size_t started_ = 0;   // tasks taken by a drain
    std::size_t finished_ = 0;  // tasks run to the end
};

// The process's main queue.
MainQueue& mainQueue();

}  // namespace vlm::dispatch
