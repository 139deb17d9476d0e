#pragma once
#include <memory>

#include "framework/visual/VLMGRHistory.h"
#include "framework/visual/VLMLevelMeter.h"
#include "plugins/VLMCrumple/src/VLMCrumpleSketchFeed.h"

// Crumple Box's sketch: one object for the three canvases. Canvas 0 (the small
// sketch in the power box) scrolls the compressor's gain reduction over
// -36..0 dB; canvases 1 and 2 are the input and output level meters behind
// the Input Gain and Output Gain sliders, on the sliders' scale. Any other
// canvas builds and draws nothing.
class VLMCrumpleGLSketch final : public VLMCrumpleSketchFeed {
public:
    enum Canvas : std::uint32_t { GainReduction = 0, InputMeter = 1, OutputMeter = 2 };
    static constexpr VLMFloat32Range kGainReductionRange{-36, 0};

    void init(QKGLCanvas canvas, float sampleRate, unsigned maxFrames) override;
    void prepareForDrawing(QKGLCanvas canvas, float dt) override;
    void glDraw(QKGLCanvas canvas) override;
    ~VLMCrumpleGLSketch() override;

    // Made the first time their canvas is initialised and kept until the
    // sketch goes; each reads the feed the DSP writes.
    std::unique_ptr<VLMGRHistory> grDisplay;
    std::unique_ptr<VLMLevelMeter> outputMeter, inputMeter;
};
