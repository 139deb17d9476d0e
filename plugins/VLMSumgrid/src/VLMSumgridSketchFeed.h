#pragma once

#include "framework/dsp/VLMAudioBuffer.h"
#include "framework/visual/feed/QKGLSketchAbstract.h"
#include "framework/visual/feed/VLMGoniometerFeed.h"
#include "framework/visual/feed/VLMLevelMeterFeed.h"

// What Sumdiff Grid's DSP writes into the product's sketch on the audio
// thread: the mid and side meters (bar 0 before the gains, bar 1 after them)
// and every output block for the goniometer. The drawing sketch
// (VLMSumgridGLSketch) derives from this, so the DSP reaches it without
// linking GL.
class VLMSumgridSketchFeed : public QKGLSketchAbstract {
public:
    // The meters' dB range: the gain sliders' range.
    static constexpr VLMFloat32Range kMeterRange{-96, 12};
    enum Bar : int { kBeforeGains = 0, kAfterGains = 1 };

    VLMGoniometerFeed goniometerFeed;  // set up by the goniometer's init
    VLMLevelMeterFeed midFeed{2, kMeterRange.min};
    VLMLevelMeterFeed sideFeed{2, kMeterRange.min};
};
