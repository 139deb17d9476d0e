#pragma once
#include "framework/visual/feed/VLMScopeFeed.h"

// What a product DSP writes into a goniometer (VLMGoniometer reads it): the
// output blocks, into a history of one 30-per-second frame of samples rounded
// up to whole blocks. The product's sketch owns it apart from anything GL.
class VLMGoniometerFeed : public VLMScopeFeed {
public:
    // Main thread, set-up (the goniometer's init calls it).
    void init(float sampleRate, unsigned maxFrames);
    unsigned historyLength() const noexcept { return windowFrames(); }

    // Audio thread: never waits; a block arriving while the drawing side holds
    // the lock is dropped. With `msEncoded` the block holds mid and side.
    void processAudio(const VLMAudioBuffer<float>* buffer, unsigned frames, bool msEncoded) noexcept {
        append(buffer, frames, msEncoded);
    }
};
