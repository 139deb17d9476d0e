#include "platform/dispatch/dispatch.h"

#include <bit>

namespace vlm::dispatch {

void Group::leave() noexcept {
    if (count_.fetch_sub(1, std::memory_order_acq_rel) == 1)
        count_.notify_all();
}

void Group::wait() const noexcept {
    for (;;) {
        const std::int32_t pending = count_.load(std::memory_order_acquire);
        if (pending == 0)
            return;
        count_.wait(pending, std::memory_order_acquire);
    }
}

// The slot array is a bounded multi-producer queue in the manner of D. Vyukov:
// each slot's sequence says whose turn it is. A producer owns slot p once the
// slot's sequence equals p and it wins the position; it hands the slot to the
// worker by storing p + 1; the worker returns it for the next lap by storing
// p + slot count.
Queue::Queue(std::size_t slots)
    : slots_(std::make_unique<Slot[]>(std::bit_ceil(slots < 2 ? std::size_t{2} : slots))),
      mask_(std::bit_ceil(slots < 2 ? std::size_t{2} : slots) - 1) {
    for (std::size_t i = 0; i <= mask_; ++i)
        slots_[i].sequence.store(i, std::memory_order_relaxed);
    worker_ = std::thread([this] { workerLoop(); });
}

Queue::~Queue() {
    stopping_.store(true, std::memory_order_release);
    wake_.fetch_add(1, std::memory_order_release);
    wake_.notify_one();
    worker_.join();
}

Queue::Slot* Queue::claim() noexcept {
    std::size_t position = enqueuePosition_.load(std::memory_order_relaxed);
    for (;;) {
        Slot* slot = &slots_[position & mask_];
        const std::size_t sequence = slot->sequence.load(std::memory_order_acquire);
        const auto lead = static_cast<std::ptrdiff_t>(sequence - position);
        if (lead == 0) {
            if (enqueuePosition_.compare_exchange_weak(position, position + 1, std::memory_order_relaxed)) {
                slot->position = position;
                return slot;
            }
        } else if (lead < 0) {
            return nullptr;  // the worker has not yet freed this slot: full
        } else {
            position = enqueuePosition_.load(std::memory_order_relaxed);
        }
    }
}

void Queue::publish(Slot* slot) noexcept {
    slot->sequence.store(slot->position + 1, std::memory_order_release);
    wake_.fetch_add(1, std::memory_order_release);
    wake_.notify_one();
}

bool Queue::runOne() noexcept {
    Slot* slot = &slots_[dequeuePosition_ & mask_];
    if (slot->sequence.load(std::memory_order_acquire) != dequeuePosition_ + 1)
        return false;
    Group* group = slot->group;
    slot->run(slot->storage);
    slot->sequence.store(dequeuePosition_ + mask_ + 1, std::memory_order_release);
    ++dequeuePosition_;
    if (group != nullptr)
        group->leave();
    return true;
}

void Queue::workerLoop() noexcept {
    for (;;) {
        // Read the wake counter before looking for work: a job published after
        // this read has bumped it, so the wait below cannot miss it.
        const std::uint32_t seen = wake_.load(std::memory_order_acquire);
        bool ran = false;
        while (runOne())
            ran = true;
        if (ran)
            continue;
        if (stopping_.load(std::memory_order_acquire))
            return;
        wake_.wait(seen, std::memory_order_acquire);
    }
}

Queue& globalQueue() {
    static Queue queue;
    return queue;
}

}  // namespace vlm::dispatch
