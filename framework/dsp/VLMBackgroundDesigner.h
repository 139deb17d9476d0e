#pragma once
// Designs too costly for one block (long FIRs from a curve, large tables),
// made on the background dispatch queue and taken up by the audio thread at a
// block start fixed in samples, so that what a render outputs never depends
// on thread timing.
//
// The owner (a product DSP) describes a design by a small Request (the
// settings it depends on: trivially copyable and comparable) and keeps the
// result in a Design (the taps, a prepared convolver, a table: memory made
// once at `init`). Per block, on the audio thread:
//   1. beginBlock(frames, context.offline)
//   2. request(settings): a no-op while they equal the latest request
//   3. if (const Design* fresh = adopt()) start the crossfade to *fresh
//      (an owner whose crossfade still runs leaves adopt() for a later block)
//   4. process with current() (and previous() while the crossfade runs)
// `init` makes the first design itself, before the first block.
//
// The adoption rule. A design requested in the block that starts at sample
// position s (samples since `init`) is due at the first block start at or
// after s + latency, where `latency` is fixed at `init` and long enough for
// the design under normal load; a request in a block at position 0 (the
// settings a host restored after `init`) is due at once. One design is in
// flight at a time: a request made meanwhile waits (the latest replaces an
// earlier waiting one) and is sent when the one in flight is adopted, as a
// request of that block. So the block that adopts a design depends only on
// the requests, the block lengths and the owner's own calls, never on the
// queue. When the design is not ready at its due block:
//   - real time (the default): the audio thread never waits. It keeps the
//     design it has, adopts the new one at the first block start where it is
//     ready, and counts a late adoption (`lateAdoptions`);
//   - offline (the host renders faster or slower than real time and says so):
//     the block waits for the design, so the output is exact and the same on
//     every run. A design the queue had no room for is then made on the
//     calling thread.
//
// Design memory: the Designs the audio thread reads (current, and previous
// with kCurrentAndPrevious) plus the one the background writes, all made at
// `init`. The background writes only the Design it was given, and hands it
// back through one atomic flag. `beginBlock`, `request` and `adopt` never
// allocate or lock, and wait only offline at a due block.
//
// `make` runs on the queue's worker, one design at a time (never during
// `init`), while blocks go on (offline: on the audio thread when the queue
// refused it): it may use scratch memory of its owner that nothing else
// touches, and writes only into the Design it is given. `init` and `cleanup`
// wait for a design in flight (no time-out); the owner calls them where no
// block runs (its init and cleanup). The destructor waits the same way, so
// declare the designer after the scratch that `make` uses (members go in
// reverse order) or clean it up first.

#include <atomic>
#include <cmath>
#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

#include "platform/dispatch/dispatch.h"

// What the audio thread keeps reading after an adoption.
enum class VLMDesignRetention {
    // The current design only: for owners whose crossfade copies the design
    // at the adopting block, or that swap it whole. Two Designs.
    kCurrent,
    // The replaced design stays readable as previous() until the next
    // adoption: for a crossfade that reads both. Adopt again only once it is
    // over. Three Designs.
    kCurrentAndPrevious,
};

template <class Request, class Design>
class VLMBackgroundDesigner {
    static_assert(std::is_trivially_copyable_v<Request>, "a request is copied on the audio thread");
    static_assert(std::equality_comparable<Request>, "an unchanged request is not designed again");

public:
    // Set-up time; may allocate. Once per Design.
    using Prepare = std::function<void(Design& design)>;
    // On the queue's worker (and once in `init`): the design for `request`.
    using Make = std::function<void(const Request& request, Design& design)>;

    // The adoption latency owners use: 50 ms at `sampleRate`, in samples.
    // Long FIRs (32768 taps at 192 kHz) take a few ms to design, so this
    // leaves room for a loaded machine and designs of other instances queued
    // ahead, and is short against a knob's travel.
    static constexpr double kLatencyMs = 50.0;
    static std::int64_t latencyFor(double sampleRate) noexcept {
        return static_cast<std::int64_t>(std::ceil(kLatencyMs * 0.001 * sampleRate));
    }

    VLMBackgroundDesigner() = default;
    ~VLMBackgroundDesigner() { cleanup(); }
    VLMBackgroundDesigner(const VLMBackgroundDesigner&) = delete;
    VLMBackgroundDesigner& operator=(const VLMBackgroundDesigner&) = delete;

    // Set-up thread, no block running. Waits for a design in flight, makes the
    // design memory (prepare on each Design), keeps `make` and makes the first
    // design from `first` on the calling thread: current() is valid on return,
    // nothing is in flight and the position is 0. `latency`: the adoption
    // latency in samples. `queue` must outlive this object (and is made here,
    // never first on the audio thread).
    void init(VLMDesignRetention retention, Prepare prepare, Make make, const Request& first,
              std::int64_t latency, vlm::dispatch::Queue& queue = vlm::dispatch::globalQueue());
    // Set-up thread, no block running: waits for a design in flight, then
    // frees the memory. Harmless when not set up.
    void cleanup();
    // Set-up thread: waits (no time-out) until no design is queued or running.
    void wait() const noexcept { group_.wait(); }

    // Audio thread, first in every block (also one of 0 frames): the block's
    // length, and whether the host renders it offline.
    void beginBlock(unsigned frames, bool offline) noexcept;
    // Audio thread, after beginBlock: a design of `request`, due as the rule
    // above says. Ignored while it equals the latest request.
    void request(const Request& request) noexcept;
    // Audio thread, after beginBlock: the design due at this block start, now
    // current() (the one it replaces becomes previous() with
    // kCurrentAndPrevious), or null when none is due and ready.
    const Design* adopt() noexcept;
    // Audio thread, after `init`.
    const Design& current() const noexcept { return designs_[current_]; }
    // Audio thread: the design current() replaced at the last adoption
    // (kCurrentAndPrevious only); null before the first adoption and with
    // kCurrent.
    const Design* previous() const noexcept { return previous_ >= 0 ? &designs_[previous_] : nullptr; }

    // Any thread: designs adopted after their due block (real time only)
    // since `init`.
    std::uint64_t lateAdoptions() const noexcept { return late_.load(std::memory_order_relaxed); }
    // Audio thread: the start of the current block in samples since `init`.
    std::int64_t position() const noexcept { return position_; }
    // Audio thread: a design is requested and not yet adopted.
    bool pending() const noexcept { return inFlight_ || waiting_; }

private:
    // Sends `request` to the background as a request of this block.
    void send(const Request& request) noexcept;
    bool queueJob() noexcept;

    vlm::dispatch::Queue* queue_ = nullptr;
    mutable vlm::dispatch::Group group_;
    Make make_;
    std::unique_ptr<Design[]> designs_;
    bool keepPrevious_ = false;
    std::int64_t latency_ = 0;

    // Audio thread.
    int current_ = 0;
    int previous_ = -1;
    int target_ = 1;  // the Design in flight is made into
    std::int64_t position_ = 0, next_ = 0;
    bool offline_ = false;
    Request latest_{};  // the waiting request, else the one in flight, else the current design's
    bool inFlight_ = false, queued_ = false, lateCounted_ = false;
    std::int64_t due_ = 0;
    bool waiting_ = false;
    Request waitingRequest_{};

    // The job: written by the audio thread while nothing is in flight, read by
    // the background until it raises done_.
    Request job_{};
    Design* jobDesign_ = nullptr;
    std::atomic<int> done_{0};  // 1: the job's design is made
    std::atomic<std::uint64_t> late_{0};
};

template <class Request, class Design>
void VLMBackgroundDesigner<Request, Design>::init(VLMDesignRetention retention, Prepare prepare, Make make,
                                                  const Request& first, std::int64_t latency,
                                                  vlm::dispatch::Queue& queue) {
    cleanup();
    queue_ = &queue;
    make_ = std::move(make);
    keepPrevious_ = retention == VLMDesignRetention::kCurrentAndPrevious;
    const int count = keepPrevious_ ? 3 : 2;
    designs_ = std::make_unique<Design[]>(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        prepare(designs_[i]);
    latency_ = latency > 0 ? latency : 0;
    current_ = 0;
    previous_ = -1;
    target_ = 1;
    position_ = next_ = 0;
    offline_ = false;
    latest_ = first;
    inFlight_ = queued_ = lateCounted_ = waiting_ = false;
    due_ = 0;
    jobDesign_ = nullptr;
    done_.store(0, std::memory_order_relaxed);
    late_.store(0, std::memory_order_relaxed);
    make_(first, designs_[0]);
}

template <class Request, class Design>
void VLMBackgroundDesigner<Request, Design>::cleanup() {
    group_.wait();
    designs_.reset();
    make_ = nullptr;
    queue_ = nullptr;
    inFlight_ = waiting_ = false;
}

template <class Request, class Design>
void VLMBackgroundDesigner<Request, Design>::beginBlock(unsigned frames, bool offline) noexcept {
    position_ = next_;
    next_ += frames;
    offline_ = offline;
    // A job the queue had no room for: offer it again.
    if (inFlight_ && !queued_)
        queued_ = queueJob();
}

template <class Request, class Design>
void VLMBackgroundDesigner<Request, Design>::request(const Request& request) noexcept {
    if (!designs_ || request == latest_)
        return;
    latest_ = request;
    if (inFlight_) {
        waiting_ = true;
        waitingRequest_ = request;
        return;
    }
    send(request);
}

template <class Request, class Design>
void VLMBackgroundDesigner<Request, Design>::send(const Request& request) noexcept {
    job_ = request;
    jobDesign_ = &designs_[target_];
    done_.store(0, std::memory_order_relaxed);
    inFlight_ = true;
    lateCounted_ = false;
    // Position 0: the first block, with settings restored after init.
    due_ = position_ == 0 ? 0 : position_ + latency_;
    queued_ = queueJob();
}

template <class Request, class Design>
bool VLMBackgroundDesigner<Request, Design>::queueJob() noexcept {
    return queue_->async(&group_, [this] {
        make_(job_, *jobDesign_);
        done_.store(1, std::memory_order_release);
        done_.notify_all();
    });
}

template <class Request, class Design>
const Design* VLMBackgroundDesigner<Request, Design>::adopt() noexcept {
    if (!inFlight_ || position_ < due_)
        return nullptr;
    if (!done_.load(std::memory_order_acquire)) {
        if (!offline_) {
            if (!lateCounted_) {
                lateCounted_ = true;
                late_.fetch_add(1, std::memory_order_relaxed);
            }
            return nullptr;
        }
        if (queued_) {
            done_.wait(0, std::memory_order_acquire);
        } else {
            // Never queued: nothing else touches the job.
            make_(job_, *jobDesign_);
        }
    }
    inFlight_ = false;
    const int fresh = target_;
    if (keepPrevious_) {
        // The owner reads previous() no more once it adopts again.
        target_ = previous_ >= 0 ? previous_ : 3 - current_ - fresh;
        previous_ = current_;
    } else {
        target_ = current_;
    }
    current_ = fresh;
    if (waiting_) {
        waiting_ = false;
        send(waitingRequest_);
    }
    return &designs_[current_];
}
