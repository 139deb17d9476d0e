#pragma once

#include "framework/visual/feed/QKGLSketchAbstract.h"
#include "framework/visual/feed/VLMGRHistoryFeed.h"
#include "framework/visual/feed/VLMLevelMeterFeed.h"

// What Ironclad Limiter's DSP writes into the product's sketch on the audio
// thread: the gain-reduction history, the side-chain meter over the Threshold
// slider (level and peak pointer), the in/out meter over the Output Gain
// slider (input, output and the match pointer) and the numeric meter (the
// base class's value, format and suffix). The drawing sketch
// (VLMIroncladGLSketch) derives from this, so the DSP reaches it without
// linking GL.
class VLMIroncladSketchFeed : public QKGLSketchAbstract {
public:
    // The gain-reduction history's scale (dB).
    static constexpr VLMFloat32Range kHistoryRange{-12, 0};
    // The meters' scales: the Threshold and Output Gain ranges (dB).
    static constexpr VLMFloat32Range kSidechainRange{-36, 0};
    static constexpr VLMFloat32Range kInOutRange{-36, 18};
    enum SidechainValue : int { kDetectorLevel = 0, kPeakPointer = 1 };
    enum InOutValue : int { kInputLevel = 0, kOutputLevel = 1, kMatchPointer = 2 };

    static constexpr const char* kNumericMeterFormat = "%0.1f";
    static constexpr const char* kNumericMeterSuffix = "dB";

    VLMIroncladSketchFeed() {
        numericMeterFormat = kNumericMeterFormat;
        numericMeterSuffix = kNumericMeterSuffix;
        inOutFeed.setLevel(kMatchPointer, 0.0f);  // the match pointer starts at 0 dB
        historyFeed.setRange(kHistoryRange);      // until the history sets its own
    }
    void initNumericMeter() override {
        numericMeterValue.store(0.0f, std::memory_order_relaxed);
        numericMeterFormat = kNumericMeterFormat;
        numericMeterSuffix = kNumericMeterSuffix;
    }

    VLMGRHistoryFeed historyFeed;
    VLMLevelMeterFeed sidechainFeed{2, kSidechainRange.min};
    VLMLevelMeterFeed inOutFeed{3, kInOutRange.min};
};
