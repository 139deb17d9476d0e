#pragma once

#include "framework/visual/feed/QKGLSketchAbstract.h"
#include "framework/visual/feed/VLMGRHistoryFeed.h"
#include "framework/visual/feed/VLMLevelMeterFeed.h"

// What Swoopline's DSP writes into the product's sketch on the audio thread:
// the gain-reduction history (the sum of both limiters' deepest reduction of
// each block) and the in/out level meter over the Output clump. The drawing
// sketch derives from this, so the DSP reaches it without linking GL.
class VLMSwoopSketchFeed : public QKGLSketchAbstract {
public:
    static constexpr VLMFloat32Range kHistoryRange{-36, 0};
    static constexpr VLMFloat32Range kLevelRange{-24, 12};
    enum LevelValue : int { kInputLevel = 0, kOutputLevel = 1 };

    VLMSwoopSketchFeed() { historyFeed.setRange(kHistoryRange); }

    VLMGRHistoryFeed historyFeed;
    VLMLevelMeterFeed levelFeed{2, kLevelRange.min};
};
