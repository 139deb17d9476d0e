#pragma once

#include "framework/dsp/VLMAudioBuffer.h"
#include "framework/visual/feed/VLMMidSideSketchFeed.h"

// What Sumdiff's DSP writes into the product's sketch on the audio thread:
// the mid and side meters (bar 0 the level entering the mid/side stages,
// bar 1 the level leaving them, before the decode) and every output block for
// the goniometer. The drawing sketch (VLMSumdiffGLSketch) derives from this,
// so the DSP reaches it without linking GL.
class VLMSumdiffSketchFeed : public VLMMidSideSketchFeed {
public:
    // The meters' dB range: the gain sliders' range.
    static constexpr VLMFloat32Range kMeterRange{-96, 12};
    enum Bar : int { kInputLevel = 0, kOutputLevel = 1 };

    VLMSumdiffSketchFeed() : VLMMidSideSketchFeed(kMeterRange.min) {}
};
