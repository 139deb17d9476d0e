#pragma once

#include <atomic>

#include "framework/dsp/VLMAudioBuffer.h"
#include "framework/visual/feed/QKGLSketchAbstract.h"
#include "framework/visual/feed/VLMLevelMeterFeed.h"

// What Slantwise's DSP writes into the product's sketch on the audio thread:
// the input and output levels of every block for the two-bar meter over
// Output Gain (range -96..12 dB, the slider's own). The meter exists only
// once the sketch has set up its area; until then `meter()` is null and the
// DSP feeds nothing. The drawing sketch (VLMSlantGLSketch) derives from this,
// so the DSP reaches the meter without linking GL.
class VLMSlantSketchFeed : public QKGLSketchAbstract {
public:
    static constexpr VLMFloat32Range kMeterRange{-96, 12};
    enum Bar : int { kInputBar = 0, kOutputBar = 1 };

    // Audio thread: the meter to feed, or null while it is not set up.
    VLMLevelMeterFeed* meter() const noexcept { return meter_.load(std::memory_order_acquire); }

protected:
    // Main thread, once the meter's area is set up: from the next block on
    // the DSP feeds it.
    void publishMeter() noexcept { meter_.store(&meterFeed, std::memory_order_release); }

    VLMLevelMeterFeed meterFeed{2, kMeterRange.min};

private:
    std::atomic<VLMLevelMeterFeed*> meter_{nullptr};
};
