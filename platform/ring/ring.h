#pragma once
// Single-producer single-consumer byte ring whose storage is mapped twice in a
// row (one memfd, two adjacent shared mappings), so that the readable window
// from the tail and the writable window from the head are always contiguous:
// no reader or writer ever handles a wrap.
//
// Threads: `head`/`produce` belong to the producer, `tail`/`consume` to the
// consumer; they meet only in the atomic fill count (full barrier, as the
// classic design of this ring does). `init`, `clear` and `release` are for one
// thread while nobody else uses the ring. `init` maps and touches every page,
// so it belongs outside the audio thread; the other calls never allocate, lock
// or make a system call.
//
// Overdrawing (consuming more than is filled, producing more than fits) is a
// broken invariant of the caller and stops the program.

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace vlm::ring {

class MirroredRing {
public:
    MirroredRing() = default;
    ~MirroredRing() { release(); }
    MirroredRing(const MirroredRing&) = delete;
    MirroredRing& operator=(const MirroredRing&) = delete;

    // Capacity of at least minimumBytes, rounded up to whole pages. Returns
    // false (and leaves the ring unusable) when the mapping cannot be made or
    // the size is 0 or above 1 GiB. Re-initialising releases the old storage.
    bool init(std::size_t minimumBytes);
    void release();
    bool valid() const { return buffer_ != nullptr; }

    std::size_t length() const { return length_; }
    std::int32_t fillCount() const { return fillCount_.load(std::memory_order_seq_cst); }

    // Consumer: the readable window (null when empty) and its size.
    void* tail(std::size_t* availableBytes) const;
    void consume(std::size_t bytes);

    // Producer: the writable window (null when full) and its size.
    void* head(std::size_t* availableBytes) const;
    void produce(std::size_t bytes);
    // Copies `bytes` from src (or zeros when src is null) to the head when they
    // fit as a whole; returns false and writes nothing otherwise.
    bool produceBytes(const void* src, std::size_t bytes);

    // Drops everything filled (consumer side).
    void clear();

private:
    // Moves one position by `bytes` and the fill count by sign * bytes;
    // returns the new fill count.
    std::int32_t advance(std::size_t& offset, std::size_t bytes, std::int32_t sign);

    std::uint8_t* buffer_ = nullptr;
    std::size_t length_ = 0;
    std::size_t tailOffset_ = 0;  // consumer-owned
    std::size_t headOffset_ = 0;  // producer-owned
    std::atomic<std::int32_t> fillCount_{0};
};

}  // namespace vlm::ring
