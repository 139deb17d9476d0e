/*
 * Keeps, for each channel, a contiguous view of the newest samples on a mirrored ring. The filling
 * methods all end in append, which optionally drops old samples, writes the new ones and then has
 * updateWindow read the pointer and length back from the ring. The length is one field shared by
 * the channels, so it describes them all only while they are filled equally. init must succeed
 * before any filling, reading or clearing.
 */
#include "framework/dsp/VLMCircularBuffer.h"

#include <algorithm>

#include "framework/dsp/VLMAssert.h"

template <class T>
VLMCircularBuffer<T>::VLMCircularBuffer(unsigned channels, unsigned maxFrames, bool prefillWindow)
    : numChannels(channels),
      mMaxFrames(maxFrames),
      tapIndex(new std::uint32_t[channels]()),
      readPointers(new T*[channels]()),
      rings(new vlm::ring::MirroredRing[channels]),
      prefill(prefillWindow) {}

template <class T>
VLMCircularBuffer<T>::~VLMCircularBuffer() {
    delete[] rings;
    delete[] readPointers;
    delete[] tapIndex;
}

template <class T>
bool VLMCircularBuffer<T>::init() {
    // At least one sample is requested, so that a maxFrames of 0 does not ask for a ring of 0
    // bytes.
    const std::size_t bytes = std::max<std::size_t>(mMaxFrames, 1) * sizeof(T);
    for (std::uint32_t c = 0; c < numChannels; ++c)
        if (!rings[c].init(bytes))
            return false;
    clear();
    return true;
}

template <class T>
void VLMCircularBuffer<T>::updateWindow(unsigned channel) noexcept {
    std::size_t filled = 0;
    readPointers[channel] = static_cast<T*>(rings[channel].tail(&filled));
    mAvailFrames = static_cast<std::uint32_t>(filled / sizeof(T));
}

template <class T>
unsigned VLMCircularBuffer<T>::clear() noexcept {
    mAvailFrames = 0;
    for (std::uint32_t c = 0; c < numChannels; ++c) {
        rings[c].clear();
        // With a full window of zeros, the very first block can already be added with
        // consumeFirst, because there are samples to drop.
        if (prefill)
            rings[c].produceBytes(nullptr, static_cast<std::size_t>(mMaxFrames) * sizeof(T));
        tapIndex[c] = 0;
        updateWindow(c);
    }
    return mAvailFrames;
}

template <class T>
void VLMCircularBuffer<T>::append(unsigned channel, const T* samples, unsigned n, bool consumeFirst,
                                  Tap tap) noexcept {
    vlm::ring::MirroredRing& ring = rings[channel];
    const std::size_t bytes = static_cast<std::size_t>(n) * sizeof(T);
    // Dropping comes first because a full ring has no room. With 512 frames held and n = 64, the
    // window shrinks to 448, grows back to 512, and the tap lands at 448.
    if (consumeFirst)
        ring.consume(bytes);
    ring.produceBytes(samples, bytes);  // without room, nothing is written
    updateWindow(channel);
    // The comparison keeps the unsigned difference from wrapping around when the window holds
    // fewer than n frames.
    if (tap == Tap::kMove)
        tapIndex[channel] = mAvailFrames >= n ? mAvailFrames - n : 0;
}

template <class T>
void VLMCircularBuffer<T>::fillAndTap(const VLMAudioBuffer<T>* source, unsigned frames,
                                      bool consumeFirst) noexcept {
    if (!consumeFirst) {
        // Widened to 64 bits so that the sum below cannot wrap around and pass the check.
        const std::uint64_t nSampleFrames = frames;
        VLM_ASSERT(nSampleFrames + mAvailFrames <= mMaxFrames);
    }
    const bool mono = source->numChannels == 1;
    if (!mono && source->numChannels != numChannels)
        return;
    for (std::uint32_t c = 0; c < numChannels; ++c)
        append(c, source->channels[mono ? 0 : c], frames, consumeFirst, Tap::kMove);
}

template <class T>
void VLMCircularBuffer<T>::fillAndTap(const T* samples, unsigned n, unsigned channel,
                                      bool consumeFirst) noexcept {
    VLM_ASSERT(channel < numChannels);
    append(channel, samples, n, consumeFirst, Tap::kMove);
}

template <class T>
void VLMCircularBuffer<T>::fillWithZeros(unsigned n) noexcept {
    for (std::uint32_t c = 0; c < numChannels; ++c)
        append(c, nullptr, n, false, Tap::kKeep);
}

template <class T>
void VLMCircularBuffer<T>::fillWithZerosAndTap(unsigned n, bool consumeFirst) noexcept {
    for (std::uint32_t c = 0; c < numChannels; ++c)
        append(c, nullptr, n, consumeFirst, Tap::kMove);
}

template <class T>
void VLMCircularBuffer<T>::consume(unsigned n) noexcept {
    for (std::uint32_t c = 0; c < numChannels; ++c) {
        rings[c].consume(static_cast<std::size_t>(n) * sizeof(T));
        updateWindow(c);
    }
}

template class VLMCircularBuffer<float>;
template class VLMCircularBuffer<double>;
