/*
 * Hands closures from other threads to one designated thread, which runs them in the order they
 * were queued. One mutex guards both the task list and the main thread's identity, and a condition
 * variable wakes a main thread waiting for work.
 */
#include "platform/gl/main_queue.h"

#include <chrono>

namespace vlm::gl {

MainQueue::MainQueue() : mainThread_(std::this_thread::get_id()) {}

MainQueue& MainQueue::instance() {
    static MainQueue queue;
    return queue;
}

void MainQueue::adoptCurrentThread() {
    std::lock_guard lock(mutex_);
    mainThread_ = std::this_thread::get_id();
}

bool MainQueue::isMainThread() const {
    std::lock_guard lock(mutex_);
    return mainThread_ == std::this_thread::get_id();
}

void MainQueue::async(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    available_.notify_all();
}

void MainQueue::sync(const std::function<void()>& task) {
    if (isMainThread()) {
        task();
        return;
    }
    std::mutex doneMutex;
    std::condition_variable doneSignal;
    bool done = false;
    async([&] {
        task();
        std::lock_guard lock(doneMutex);
        done = true;
        // Notifying with doneMutex held keeps the waiter from returning, and so destroying these
        // locals, before the notification is finished.
        doneSignal.notify_all();
    });
    std::unique_lock lock(doneMutex);
    doneSignal.wait(lock, [&] { return done; });
}

int MainQueue::drain() {
    int count = 0;
    for (;;) {
        std::function<void()> task;
        {
            std::lock_guard lock(mutex_);
            if (tasks_.empty()) return count;
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        // Runs with mutex_ released, so a task may itself call async or isMainThread without
        // deadlock.
        task();
        ++count;
    }
}

int MainQueue::waitAndDrain(double seconds) {
    {
        std::unique_lock lock(mutex_);
        // The predicate returns at once if work is already queued and ignores spurious wake-ups.
        // After a timeout, drain simply finds nothing and returns 0.
        available_.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return !tasks_.empty(); });
    }
    return drain();
}

}  // namespace vlm::gl
