#pragma once
// Designs too costly for one block (long FIRs from a curve, large tables),
// made on the background dispatch queue and handed to the audio thread.
//
// The owner (a product DSP) describes a design by a small Request (the
// settings it depends on: trivially copyable) and keeps the result in a
// Design (the taps, a table: memory made once at `init`). Per block, on the
// audio thread:
//   1. on a change of the settings: request(settings)
//   2. if (const Design* fresh = adopt()) start the crossfade to *fresh
//   3. process with current() (and previous() while the crossfade runs)
// `init` makes the first design itself, before the first block, so the first
// block runs with it.
//
// Design memory: the Designs the audio thread reads (current, and previous
// when it keeps one) plus two, all made at `init`: one for the background to
// write and one waiting in the mailbox for adoption. Each belongs to one side
// at a time and moves between them by atomic exchanges, so neither side ever
// waits for the other. `request` and `adopt` never allocate, lock or wait;
// `request` queues at most one job into a preallocated slot of the dispatch
// queue. A request made while a design runs is kept, replacing any earlier one
// that has not started, and is designed right after it: the latest request
// wins. A finished design waits in the mailbox until the audio thread adopts
// it or a newer one replaces it, so designs keep arriving while the settings
// change every block.
//
// `make` runs on the queue's worker, one design at a time (never two at once,
// never during `init`), while blocks go on: it may use scratch memory of its
// owner that nothing else touches, and writes only into the Design it is given.
// `init` and `cleanup` wait for a design in flight (no time-out); the owner
// calls them where no block runs (its init and cleanup). The destructor waits
// the same way, so declare the designer after the scratch that `make` uses
// (members go in reverse order) or clean it up first.

#include <atomic>
#include <bit>
#include <functional>
#include <memory>
#include <thread>
#include <type_traits>
#include <utility>

#include "platform/dispatch/dispatch.h"

// What the audio thread keeps reading after an adoption.
enum class VLMDesignRetention {
    // The current design only; the one it replaces goes back to the background
    // at once: for owners whose crossfade copies the design (into a convolver's
    // own partitions, say) at the adopting block. Three Designs.
    kCurrent,
    // The replaced design stays readable as previous() until the next
    // adoption: for a crossfade that reads both. Adopt again only once it is
    // over. Four Designs.
    kCurrentAndPrevious,
};

template <class Request, class Design>
class VLMBackgroundDesigner {
    static_assert(std::is_trivially_copyable_v<Request>, "a request is copied on the audio thread");

public:
    // Set-up time; may allocate. Once per Design.
    using Prepare = std::function<void(Design& design)>;
    // On the queue's worker (and once in `init`): the design for `request`.
    using Make = std::function<void(const Request& request, Design& design)>;

    VLMBackgroundDesigner() = default;
    ~VLMBackgroundDesigner() { cleanup(); }
    VLMBackgroundDesigner(const VLMBackgroundDesigner&) = delete;
    VLMBackgroundDesigner& operator=(const VLMBackgroundDesigner&) = delete;

    // Set-up thread, no block running. Waits for a design in flight, makes the
    // design memory (prepare on each Design), keeps `make` and makes the first
    // design from `first` on the calling thread: current() is valid on return
    // and no adoption is pending. `queue` must outlive this object (and is made
    // here, never first on the audio thread).
    void init(VLMDesignRetention retention, Prepare prepare, Make make, const Request& first,
              vlm::dispatch::Queue& queue = vlm::dispatch::globalQueue());
    // Set-up thread, no block running: waits for a design in flight, then
    // frees the memory. Harmless when not set up.
    void cleanup();
    // Set-up thread: waits (no time-out) until no design is queued or running.
    // A finished design waits for adoption.
    void wait() const noexcept { group_.wait(); }

    // Audio thread. Keeps `request` as the latest and queues a design of it
    // unless one is queued or running (that one picks it up when it ends).
    // False when the queue had no free slot: nothing is lost, the next
    // adopt() queues it again.
    bool request(const Request& request) noexcept;
    // Audio thread, at a block start: the design finished since the last
    // adoption, now current() (the one it replaces becomes previous() with
    // kCurrentAndPrevious), or null when none is waiting.
    const Design* adopt() noexcept;
    // Audio thread, after `init`.
    const Design& current() const noexcept { return designs_[current_]; }
    // Audio thread: the design current() replaced at the last adoption
    // (kCurrentAndPrevious only); null before the first adoption and with
    // kCurrent.
    const Design* previous() const noexcept { return previous_ >= 0 ? &designs_[previous_] : nullptr; }

private:
    static constexpr int kDirty = 4;  // in middle_: a request not yet taken by the background

    // The background's loop: takes the latest request, designs it into a
    // Design it owns, posts it, and goes on while newer requests came.
    void run() noexcept;
    int claimFree() noexcept;
    bool queueJob() noexcept;

    vlm::dispatch::Queue* queue_ = nullptr;
    mutable vlm::dispatch::Group group_;
    Make make_;
    std::unique_ptr<Design[]> designs_;
    int designCount_ = 0;
    bool keepPrevious_ = false;

    // Requests: a triple buffer (the audio thread writes back_, the background
    // reads front_, middle_ is exchanged between them).
    Request requests_[3]{};
    int back_ = 0;                // audio thread
    std::atomic<int> middle_{1};  // index | kDirty
    int front_ = 2;               // background

    std::atomic<bool> busy_{false};  // a job is queued or running
    std::atomic<int> mailbox_{-1};   // a finished design waiting for adoption
    std::atomic<unsigned> free_{0};  // bit i: Design i is free
    int current_ = 0;                // audio thread
    int previous_ = -1;              // audio thread (kCurrentAndPrevious)
    bool queueAgain_ = false;        // audio thread: the last queueing failed
};

template <class Request, class Design>
void VLMBackgroundDesigner<Request, Design>::init(VLMDesignRetention retention, Prepare prepare, Make make,
                                                  const Request& first, vlm::dispatch::Queue& queue) {
    cleanup();
    queue_ = &queue;
    make_ = std::move(make);
    keepPrevious_ = retention == VLMDesignRetention::kCurrentAndPrevious;
    designCount_ = keepPrevious_ ? 4 : 3;
    designs_ = std::make_unique<Design[]>(static_cast<std::size_t>(designCount_));
    for (int i = 0; i < designCount_; ++i)
        prepare(designs_[i]);
    requests_[0] = requests_[1] = requests_[2] = first;
    back_ = 0;
    middle_.store(1, std::memory_order_relaxed);
    front_ = 2;
    busy_.store(false, std::memory_order_relaxed);
    mailbox_.store(-1, std::memory_order_relaxed);
    current_ = 0;
    previous_ = -1;
    queueAgain_ = false;
    make_(first, designs_[0]);
    free_.store(((1u << designCount_) - 1u) & ~1u, std::memory_order_release);
}

template <class Request, class Design>
void VLMBackgroundDesigner<Request, Design>::cleanup() {
    group_.wait();
    designs_.reset();
    designCount_ = 0;
    make_ = nullptr;
    queue_ = nullptr;
}

template <class Request, class Design>
bool VLMBackgroundDesigner<Request, Design>::request(const Request& request) noexcept {
    if (!designs_)
        return false;
    requests_[back_] = request;
    back_ = middle_.exchange(back_ | kDirty, std::memory_order_acq_rel) & 3;
    queueAgain_ = false;
    // Sequentially consistent with the background's end of a design: either it
    // sees this request, or this sees it idle and queues a job.
    if (busy_.exchange(true, std::memory_order_seq_cst))
        return true;
    return queueJob();
}

template <class Request, class Design>
bool VLMBackgroundDesigner<Request, Design>::queueJob() noexcept {
    if (queue_->async(&group_, [this] { run(); }))
        return true;
    busy_.store(false, std::memory_order_seq_cst);
    queueAgain_ = true;
    return false;
}

template <class Request, class Design>
const Design* VLMBackgroundDesigner<Request, Design>::adopt() noexcept {
    if (!designs_)
        return nullptr;
    if (queueAgain_ && !busy_.exchange(true, std::memory_order_seq_cst)) {
        queueAgain_ = false;
        queueJob();
    }
    const int fresh = mailbox_.exchange(-1, std::memory_order_acq_rel);
    if (fresh < 0)
        return nullptr;
    const int released = keepPrevious_ ? previous_ : current_;
    if (keepPrevious_)
        previous_ = current_;
    current_ = fresh;
    if (released >= 0)
        free_.fetch_or(1u << released, std::memory_order_release);
    return &designs_[current_];
}

template <class Request, class Design>
int VLMBackgroundDesigner<Request, Design>::claimFree() noexcept {
    // The audio thread holds at most designCount_ - 2 Designs, and one more
    // while it adopts; the mailbox one: so one is free whenever a design
    // starts, and the loop never goes round waiting.
    for (;;) {
        unsigned mask = free_.load(std::memory_order_acquire);
        while (mask != 0) {
            const unsigned bit = mask & (~mask + 1u);
            if (free_.compare_exchange_weak(mask, mask & ~bit, std::memory_order_acq_rel))
                return std::countr_zero(bit);
        }
        std::this_thread::yield();
    }
}

template <class Request, class Design>
void VLMBackgroundDesigner<Request, Design>::run() noexcept {
    for (;;) {
        if (middle_.load(std::memory_order_acquire) & kDirty) {
            front_ = middle_.exchange(front_, std::memory_order_acq_rel) & 3;
            const int target = claimFree();
            make_(requests_[front_], designs_[target]);
            // A finished design the audio thread has not adopted is out of date now.
            const int stale = mailbox_.exchange(target, std::memory_order_acq_rel);
            if (stale >= 0)
                free_.fetch_or(1u << stale, std::memory_order_release);
        }
        busy_.store(false, std::memory_order_seq_cst);
        // A request that came while designing found the job busy and queued
        // nothing: go on with it, unless the audio thread has queued a job since.
        if (!(middle_.load(std::memory_order_seq_cst) & kDirty))
            return;
        if (busy_.exchange(true, std::memory_order_seq_cst))
            return;
    }
}
