#pragma once
// Per-channel sliding window over the latest samples of a stream, on mirrored
// rings: window index k of channel c is readPointers[c][k] for
// 0 <= k < mAvailFrames, contiguous in memory, no wrap handling. The frames
// added last start at tapIndex[c].
//
// Typical uses: a fixed window (prefill, then every block fillAndTap(block, n,
// true): the newest n frames at tapIndex, d samples older at tapIndex - d), or
// a queue (no prefill, append, read, consume).
//
// Single producer and single consumer per ring; the class adds no locking.
// Nothing allocates after `init`. Overfilling the window or dropping more than
// it holds stops the program.

#include <cstdint>

#include "framework/dsp/VLMAudioBuffer.h"
#include "platform/ring/ring.h"

template <class T>
class VLMCircularBuffer {
    static_assert(std::is_same_v<T, float> || std::is_same_v<T, double>);

public:
    std::uint32_t numChannels;
    std::uint32_t mMaxFrames;
    std::uint32_t mAvailFrames = 0;  // frames in the window (of the channel handled last)
    std::uint32_t* tapIndex;
    T** readPointers;  // null while a channel's window is empty
    vlm::ring::MirroredRing* rings;
    bool prefill;

    // The rings do not exist until `init`.
    VLMCircularBuffer(unsigned channels, unsigned maxFrames, bool prefill);
    ~VLMCircularBuffer();
    VLMCircularBuffer(const VLMCircularBuffer&) = delete;
    VLMCircularBuffer& operator=(const VLMCircularBuffer&) = delete;

    // Creates the rings (set-up time) and clears; false when a ring cannot be
    // made, and the buffer must not be used then.
    bool init();
    // Back to the state after `init`: empty, or a full window of zeros with
    // prefill. Returns mAvailFrames.
    unsigned clear() noexcept;

    // Appends nSampleFrames of every channel, first dropping as many of the
    // oldest when consumeFirst. Equal channel counts map channel to channel, a
    // mono source feeds every channel, any other mismatch changes nothing.
    // Without consumeFirst the window must have room for them.
    void fillAndTap(const VLMAudioBuffer<T>* source, unsigned nSampleFrames, bool consumeFirst) noexcept;
    // The same for one channel from one array.
    void fillAndTap(const T* samples, unsigned n, unsigned channel, bool consumeFirst) noexcept;
    // Appends zeros to every channel; tapIndex unchanged.
    void fillWithZeros(unsigned n) noexcept;
    void fillWithZerosAndTap(unsigned n, bool consumeFirst) noexcept;
    // Drops the n oldest frames of every channel.
    void consume(unsigned n) noexcept;

private:
    enum class Tap { kKeep, kMove };
    // samples null appends zeros.
    void append(unsigned channel, const T* samples, unsigned n, bool consumeFirst, Tap tap) noexcept;
    void updateWindow(unsigned channel) noexcept;
};

extern template class VLMCircularBuffer<float>;
extern template class VLMCircularBuffer<double>;
