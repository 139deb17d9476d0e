#pragma once
#include "framework/visual/feed/VLMScopeFeed.h"

// What a product DSP writes into a stereoscope (VLMStereoscope reads it): the
// blocks, into a window of maxFrames + fftSize samples that starts as zeros,
// so one transform window always lies inside it. The product's sketch owns
// it apart from anything GL.
class VLMStereoscopeFeed : public VLMScopeFeed {
public:
    // The transform size for a sample rate: 4096 up to 48 kHz, 8192 up to
    // 96 kHz, 16384 above.
    static unsigned fftSizeFor(double sampleRate) noexcept {
        return sampleRate <= 48000 ? 4096 : (sampleRate <= 96000 ? 8192 : 16384);
    }

    // Main thread, set-up (the stereoscope's init calls it).
    void init(float sampleRate, unsigned maxFrames) {
        fftSize_ = fftSizeFor(sampleRate);
        const unsigned frames = maxFrames > 0 ? maxFrames : 1;
        configure(frames + fftSize_, frames);
    }
    unsigned fftSize() const noexcept { return fftSize_; }

    // Audio thread: never waits; a block arriving while the drawing side holds
    // the lock is dropped.
    void processAudio(const VLMAudioBuffer<float>* buffer, unsigned frames) noexcept {
        append(buffer, frames, false);
    }

private:
    unsigned fftSize_ = 0;
};
