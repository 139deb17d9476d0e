#pragma once

#include "framework/visual/feed/QKGLSketchAbstract.h"
#include "framework/visual/feed/VLMLevelMeterFeed.h"
#include "framework/visual/feed/VLMRelaxed.h"

// What Drift's DSP writes into the product's sketch on the audio thread: the
// levels of the drive, input and output meters (meter channel 0 each), the wow
// phase and the two random positions. The drawing sketch (VLMDriftGLSketch)
// derives from this, so the DSP reaches these words without linking GL; the
// main thread reads them with relaxed atomic loads.
class VLMDriftSketchFeed : public QKGLSketchAbstract {
public:
    // dB ranges of the meter writes.
    static constexpr VLMFloat32Range kDriveRange{-60, 0};
    static constexpr VLMFloat32Range kGainRange{-24, 12};

    // Audio thread: relaxed atomic stores (the main thread loads them relaxed).
    void setWowPhase(float cycles) noexcept { vlmStoreRelaxed(wowPhase, cycles); }
    void setRandomPosition(int slot, float position) noexcept {  // slot 0 or 1; others ignored
        if (slot == 0 || slot == 1)
            vlmStoreRelaxed(randomPosition[slot], position);
    }

    VLMLevelMeterFeed driveFeed{1, kDriveRange.min};
    VLMLevelMeterFeed inputFeed{1, kGainRange.min};
    VLMLevelMeterFeed outputFeed{1, kGainRange.min};
    float wowPhase = 0;            // cycles, 0 to 1
    float randomPosition[2] = {};  // 0 to 1
};
