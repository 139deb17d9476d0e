/*
 * Passes tasks from other threads to the main thread through a deque guarded by one mutex. async
 * and sync append and signal queued_, which wakes waitForTasks; drain takes the batch, runs it
 * unlocked and signals ran_ after each task, which wakes threads blocked in sync. The running
 * totals started_ and finished_ tell a waiting sync when its own task is done.
 */
#include "platform/dispatch/main_queue.h"

#include <utility>

namespace vlm::dispatch {

MainQueue::MainQueue() : mainThread_(std::this_thread::get_id()) {}

void MainQueue::bindToCurrentThread() {
    std::lock_guard lock(mutex_);
    mainThread_ = std::this_thread::get_id();
}

bool MainQueue::isMainThread() const {
    std::lock_guard lock(mutex_);
    return mainThread_ == std::this_thread::get_id();
}

void MainQueue::async(Task task) {
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    queued_.notify_all();
}

void MainQueue::sync(const Task& task) {
    if (isMainThread()) {
        task();
        return;
    }
    std::unique_lock lock(mutex_);
    // The push and the ticket below share one lock, so no other task slips between them. With
    // started_ at 5 and our task second in the deque, the ticket is 7, and sync returns once
    // finished_ reaches 7.
    tasks_.push_back(task);
    // Tasks run in queue order, so ours is done once every task queued up to
    // and including it has finished.
    const std::size_t ticket = started_ + tasks_.size();
    queued_.notify_all();
    ran_.wait(lock, [&] { return finished_ >= ticket; });
}

std::size_t MainQueue::drain() {
    std::deque<Task> batch;
    {
        std::lock_guard lock(mutex_);
        // The swap lets tasks run without the lock, so a task may call async itself; what it
        // queues lands in the emptied deque for the next drain.
        batch.swap(tasks_);
        started_ += batch.size();
    }
    for (Task& task : batch) {
        task();
        {
            // Counted under the mutex so that a sync between its check and its sleep cannot miss
            // the change.
            std::lock_guard lock(mutex_);
            ++finished_;
        }
        ran_.notify_all();
    }
    return batch.size();
}

bool MainQueue::waitForTasks(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    return queued_.wait_until(lock, deadline, [&] { return !tasks_.empty(); });
}

MainQueue& mainQueue() {
    static MainQueue queue;
    return queue;
}

}  // namespace vlm::dispatch
