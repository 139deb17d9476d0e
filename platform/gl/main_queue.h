#pragma once
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace vlm::gl {

// Stand-in for the main dispatch queue: other threads (the frame clock's,
// tests' workers) queue work that the main thread runs when it drains the
// queue from its run loop. Never used from the audio thread (queuing allocates).
class MainQueue {
public:
    // The process's queue. Its main thread is the thread that first calls
    // `instance()` unless `adoptCurrentThread` names another.
    static MainQueue& instance();

    void adoptCurrentThread();
    bool isMainThread() const;

    void async(std::function<void()> task);
    // Queues `task` and waits until the main thread has run it. Called on the
    // main thread it would wait for itself, so it runs the task at once.
    void sync(const std::function<void()>& task);

    // Main thread: runs every task queued so far (and those they queue).
    // Returns the number of tasks run.
    int drain();
    // Main thread: waits up to `seconds` for a task, then drains.
    int waitAndDrain(double seconds);

private:
    MainQueue();
    mutable std::mutex mutex_;
    std::condition_variable available_;
    std::deque<std::function<void()>> tasks_;
    std::thread::id mainThread_;
};

}  // namespace vlm::gl
