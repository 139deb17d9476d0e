#pragma once
#include <memory>

#include "framework/dsp/VLMAudioBuffer.h"
#include "framework/dsp/VLMCircularBuffer.h"
#include "framework/dsp/VLMMutex.h"

// The audio-thread side of a scope (goniometer, stereoscope): a two-channel
// sliding window over the latest samples and the position in it where the
// drawing side reads next. The window and the read position are shared under
// one lock: the audio thread only try-locks it and drops the block when the
// drawing side holds it, the main thread holds it while it copies.
class VLMScopeFeed {
public:
    VLMScopeFeed() = default;
    VLMScopeFeed(const VLMScopeFeed&) = delete;
    VLMScopeFeed& operator=(const VLMScopeFeed&) = delete;

    // Main thread, set-up (allocates): a window of `windowFrames` frames of
    // zeros fed by blocks of at most `maxFrames` frames, read position 0. The
    // new window is swapped in under the lock, so a feed that the DSP is
    // writing may be set up again. When a window cannot be made the feed drops
    // every block until the next set-up.
    void configure(unsigned windowFrames, unsigned maxFrames);

    // Main thread, as set up (0 before).
    unsigned windowFrames() const noexcept { return windowFrames_; }
    unsigned maxFrames() const noexcept { return maxFrames_; }

    // Main thread (locks). Copies `frames` frames of both channels from window
    // position `start`; false, copying nothing, when they do not lie inside
    // the window.
    bool copy(unsigned start, unsigned frames, float* left, float* right) const;
    // Main thread (locks once). Copies `frames` frames from the read position
    // and advances it by `advance`; false, with the position kept, when the
    // window does not hold them (the display is ahead of the audio).
    bool take(unsigned frames, unsigned advance, float* left, float* right);
    unsigned readPosition() const;

protected:
    // Audio thread: no allocation, no wait. Appends the block's first two
    // channels (a mono block to both; with `msEncoded`, channel 0 as mid and 1
    // as side, stored as left = mid + side and right = mid - side); the window
    // slides by the block and the read position follows the samples it
    // pointed at. A block longer than maxFrames keeps its newest part.
    void append(const VLMAudioBuffer<float>* buffer, unsigned frames, bool msEncoded) noexcept;

private:
    bool holds(unsigned start, unsigned frames) const noexcept;

    mutable VLMMutex lock_;  // the one lock the audio thread touches, and only by tryLock
    // Guarded by lock_:
    std::unique_ptr<VLMCircularBuffer<float>> history_;
    std::unique_ptr<VLMAudioBuffer<float>> decoded_;  // left/right of a mid/side block
    unsigned blockLimit_ = 0;
    unsigned readPosition_ = 0;
    // Main thread only:
    unsigned windowFrames_ = 0;
    unsigned maxFrames_ = 0;
};
