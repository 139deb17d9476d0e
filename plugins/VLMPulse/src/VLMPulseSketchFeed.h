#pragma once

#include "framework/visual/feed/QKGLSketchAbstract.h"
#include "framework/visual/feed/VLMRelaxed.h"

// What Pulse's DSP writes into the product's sketch on the audio thread: the
// LFO phase of lane 0 at the first sample of the block, after Swing and
// before the alignment offset, in [0, 1). The drawing sketch (VLMPulseGLSketch)
// derives from this, so the DSP reaches it without linking GL; the main
// thread reads it with a relaxed atomic load.
class VLMPulseSketchFeed : public QKGLSketchAbstract {
public:
    void setPhase(float cycles) noexcept { vlmStoreRelaxed(phase, cycles); }
    float currentPhase() const noexcept { return vlmLoadRelaxed(phase); }

    float phase = 0;
};
