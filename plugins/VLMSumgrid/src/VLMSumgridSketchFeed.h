#pragma once

#include "framework/dsp/VLMAudioBuffer.h"
#include "framework/visual/feed/VLMMidSideSketchFeed.h"

// What Sumdiff Grid's DSP writes into the product's sketch on the audio
// thread: the mid and side meters (bar 0 before the gains, bar 1 after them)
// and every output block for the goniometer. The drawing sketch
// (VLMSumgridGLSketch) derives from this, so the DSP reaches it without
// linking GL.
class VLMSumgridSketchFeed : public VLMMidSideSketchFeed {
public:
    // The meters' dB range: the gain sliders' range.
    static constexpr VLMFloat32Range kMeterRange{-96, 12};
    enum Bar : int { kBeforeGains = 0, kAfterGains = 1 };

    VLMSumgridSketchFeed() : VLMMidSideSketchFeed(kMeterRange.min) {}
};
