#pragma once
// Multichannel sample buffer, the one type in which audio passes between the
// processing classes. A buffer either owns one zeroed channel-major block
// (after `alloc`) or is a view whose channel pointers its owner aims at foreign
// memory (`numFrames` 0). Copies between buffers follow one channel policy:
//   equal counts       channel i -> channel i
//   mono source        copied into every destination channel
//   anything else      channels 0 .. min - 1 pairwise; extra destination
//                      channels keep their samples, extra source channels are
//                      ignored.
// The copy operations run on the audio thread: no allocation, no bounds checks
// (the caller guarantees that every named range lies inside the channels).

#include <algorithm>
#include <cstdint>
#include <type_traits>

#include "platform/vdsp/vdsp.h"

template <class T>
class VLMAudioBuffer {
    static_assert(std::is_same_v<T, float> || std::is_same_v<T, double>);

public:
    std::uint32_t numChannels;
    T** channels;
    std::uint32_t numFrames;  // 0: a view that owns no samples
    T* block;

    // A view of `channelCount` channels (at least 1); its pointers are unset.
    explicit VLMAudioBuffer(unsigned channelCount)
        : numChannels(channelCount == 0 ? 1u : channelCount),
          channels(new T*[numChannels]()),
          numFrames(0),
          block(nullptr) {}

    VLMAudioBuffer(const VLMAudioBuffer&) = delete;
    VLMAudioBuffer& operator=(const VLMAudioBuffer&) = delete;

    ~VLMAudioBuffer() { dealloc(); }

    // Makes the buffer own `frames` zeroed frames per channel. Set-up time only.
    void alloc(unsigned frames) {
        if (channels == nullptr)
            channels = new T*[numChannels]();
        releaseBlock();
        if (frames == 0)
            return;
        block = new T[static_cast<std::size_t>(numChannels) * frames]();
        numFrames = frames;
        for (std::uint32_t c = 0; c < numChannels; ++c)
            channels[c] = block + static_cast<std::size_t>(c) * frames;
    }

    // Frees the owned block (if any) and the pointer array. Safe to repeat.
    void dealloc() {
        releaseBlock();
        delete[] channels;
        channels = nullptr;
    }

    // Zeroes the owned block; a view's foreign memory is left untouched.
    void clear() noexcept {
        if (numFrames != 0)
            vlm::vdsp::clear(block, static_cast<std::size_t>(numChannels) * numFrames);
    }

    // First n frames of the source into the first n frames of this buffer.
    template <class S>
    void fill(const VLMAudioBuffer<S>* source, unsigned n) noexcept {
        copyChannels(source, n, 0, 0);
    }

    // Source frames offset .. offset + n - 1 into frames 0 .. n - 1.
    template <class S>
    void fillFromTap(const VLMAudioBuffer<S>* source, unsigned n, unsigned offset) noexcept {
        copyChannels(source, n, offset, 0);
    }

    // Source frames 0 .. n - 1 into frames offset .. offset + n - 1.
    template <class S>
    void fillAtTap(const VLMAudioBuffer<S>* source, unsigned n, unsigned offset) noexcept {
        copyChannels(source, n, 0, offset);
    }

private:
    void releaseBlock() noexcept {
        if (numFrames != 0)
            delete[] block;
        block = nullptr;
        numFrames = 0;
    }

    template <class S>
    void copyChannels(const VLMAudioBuffer<S>* source, unsigned n, unsigned sourceOffset,
                      unsigned destinationOffset) noexcept {
        if (n == 0)
            return;
        const std::uint32_t sourceCount = source->numChannels;
        const std::uint32_t pairs = sourceCount == 1 ? numChannels : std::min(sourceCount, numChannels);
        for (std::uint32_t c = 0; c < pairs; ++c) {
            const S* from = source->channels[sourceCount == 1 ? 0 : c] + sourceOffset;
            T* to = channels[c] + destinationOffset;
            if constexpr (std::is_same_v<S, T>) {
                vlm::vdsp::copy(from, to, n);
            } else {
                vlm::vdsp::convert(from, to, n);
            }
        }
    }
};

extern template class VLMAudioBuffer<float>;
extern template class VLMAudioBuffer<double>;
