#pragma once
#include <memory>

#include "framework/visual/VLMGRHistory.h"
#include "framework/visual/VLMLevelMeter.h"
#include "plugins/VLMIronclad/src/VLMIroncladSketchFeed.h"

// Ironclad Limiter's sketch: one object for the product's three areas.
// Area 0 (the power strip) is the gain-reduction history, -12..0 dB with the
// automatic floor and the grid; area 1 is the side-chain meter over the
// Threshold slider (the detector level as a bar, its recent peak as a pointer
// that shows only while Threshold lies above it); area 2 is the in/out meter
// over the Output Gain slider (input and output bars side by side, and the
// pointer at the Output Gain that would match the output peaks to the input
// peaks).
class VLMIroncladGLSketch final : public VLMIroncladSketchFeed {
public:
    enum Area : std::uint32_t { History = 0, SidechainMeter = 1, InOutMeter = 2 };

    void init(QKGLCanvas canvas, float sampleRate, unsigned maxFrames) override;
    void prepareForDrawing(QKGLCanvas canvas, float dt) override;
    void glDraw(QKGLCanvas canvas) override;
    ~VLMIroncladGLSketch() override;

    // Made the first time its area is initialised and kept until the sketch
    // goes; each reads the feed the DSP writes.
    std::unique_ptr<VLMGRHistory> history;
    std::unique_ptr<VLMLevelMeter> sidechainMeter, inOutMeter;
};
