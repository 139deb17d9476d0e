#pragma once
#include <memory>
#include <vector>

#include "framework/visual/VLMFreqResp.h"
#include "framework/visual/VLMLevelMeter.h"
#include "plugins/VLMGrain/src/VLMGrainSketchFeed.h"
#include "plugins/VLMGrain/src/ui/VLMGrainSketchMath.h"

// Grain Floor's sketch: one object for the product's three areas. Area 0
// plots the noise-shaping curve the settings give (hidden at "32 Bit" and
// "Pass Thru"); area 1 is the bit scope, one column of 32 bars per output
// channel (left of the centre channel 0, right of it channel 1), each bar as
// long as often its bit is set; area 2 is a dot, green while dither reaches
// the output and crimson while it does not. What the DSP writes (the
// indicator, the captured output) lives in the GL-free base.
class VLMGrainGLSketch final : public VLMGrainSketchFeed {
public:
    enum Area : std::uint32_t { Curve = 0, BitScope = 1, Blanking = 2 };

    void init(QKGLCanvas canvas, float sampleRate, unsigned maxFrames) override;
    void prepareForDrawing(QKGLCanvas canvas, float dt) override;
    void glDraw(QKGLCanvas canvas) override;
    void backgroundDraw(QKGLCanvas canvas, vlm::kit::Canvas* context) override;
    ~VLMGrainGLSketch() override = default;

    // Canvas 0: the curve of the current settings; hidden at 32 Bit and Pass Thru.
    void updateShapingCurve();

    std::unique_ptr<VLMLevelMeter> blankingMeter;
    std::unique_ptr<VLMFreqResp> shapingPlot;
    std::vector<float> plotValues;
    VLMGrainBarGeometry bars;
    float curveSampleRate = 44100;

private:
    float interpolated(unsigned pid) const;
    float received(unsigned pid) const;
    void drawBits(const QKGLCanvas& canvas) const;
};
