#pragma once

#include <atomic>
#include <cstdint>

#include "framework/visual/feed/QKGLSketchAbstract.h"
#include "framework/visual/feed/VLMLevelMeterFeed.h"

// What Shade Engine's DSP writes into the product's sketch on the audio
// thread: the output level and the leading taps of the FIR equaliser with the
// design stamp of the FIR they were copied from (entry 0 the minimum-phase
// FIR, entry 1 the linear-phase FIR of the HQ instance). Every word is a
// relaxed atomic: the drawing side reads at any time and may see taps of two
// successive designs for one frame, which the next copy corrects. The drawing
// sketch (VLMShadeGLSketch) derives from this, so the DSP links no GL.
class VLMShadeSketchFeed : public QKGLSketchAbstract {
public:
    // The output meter's range: Master Gain's.
    static constexpr VLMFloat32Range kMeterRange{-96, 12};
    static constexpr int m_irLength = 27;
    static constexpr int kCentre = m_irLength / 2;  // 13: where the main tap lands

    std::atomic<bool> m_isOversampled{false};
    std::atomic<std::uint64_t> m_firStamps[2] = {0, 0};
    std::atomic<float> m_firTaps[2][m_irLength] = {};
    VLMLevelMeterFeed m_outputMeter{1, kMeterRange.min};
};
