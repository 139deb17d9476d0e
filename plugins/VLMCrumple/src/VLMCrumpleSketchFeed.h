#pragma once

#include "framework/visual/feed/QKGLSketchAbstract.h"
#include "framework/visual/feed/VLMGRHistoryFeed.h"
#include "framework/visual/feed/VLMLevelMeterFeed.h"

// What Crumple Box's DSP writes into the product's sketch on the audio thread:
// the compressor's gain reduction of every block and the peak levels after the
// input gain and at the output. The drawing sketch (VLMCrumpleGLSketch)
// derives from this, so the DSP reaches it without linking GL.
class VLMCrumpleSketchFeed : public QKGLSketchAbstract {
public:
    // The meters' dB range: the gain sliders' range.
    static constexpr VLMFloat32Range kMeterRange{-24, 12};

    VLMGRHistoryFeed grFeed;
    VLMLevelMeterFeed inputFeed{1, kMeterRange.min};
    VLMLevelMeterFeed outputFeed{1, kMeterRange.min};
};
