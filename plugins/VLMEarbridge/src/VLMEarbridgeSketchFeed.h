#pragma once

#include "framework/dsp/VLMAudioBuffer.h"
#include "framework/visual/feed/QKGLSketchAbstract.h"
#include "framework/visual/feed/VLMGoniometerFeed.h"
#include "framework/visual/feed/VLMLevelMeterFeed.h"
#include "framework/visual/feed/VLMStereoscopeFeed.h"

// What Earbridge's DSP writes into the product's sketch on the audio thread:
// the final output of every block, for the stereoscope, the goniometer and the
// output meter (range -36..12 dB, meter channel 0). The drawing sketch
// (VLMEarbridgeGLSketch) derives from this, so the DSP reaches the displays
// without linking GL.
class VLMEarbridgeSketchFeed : public QKGLSketchAbstract {
public:
    static constexpr VLMFloat32Range kOutputRange{-36, 12};

    // Audio thread: never allocates, locks or waits; a scope whose display
    // has not been set up yet takes nothing.
    virtual void feedOutput(const VLMAudioBuffer<float>* output, unsigned frames) noexcept {
        stereoscopeFeed.processAudio(output, frames);
        goniometerFeed.processAudio(output, frames, false);
        outputFeed.processAudio(output, frames, kOutputRange, 0);
    }

    VLMGoniometerFeed goniometerFeed;    // set up by the goniometer's init
    VLMStereoscopeFeed stereoscopeFeed;  // set up by the stereoscope's init
    VLMLevelMeterFeed outputFeed{1, kOutputRange.min};
};
