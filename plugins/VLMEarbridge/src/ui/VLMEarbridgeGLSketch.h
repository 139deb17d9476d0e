#pragma once
#include <memory>

#include "framework/visual/VLMGoniometer.h"
#include "framework/visual/VLMLevelMeter.h"
#include "framework/visual/VLMStereoscope.h"
#include "plugins/VLMEarbridge/src/VLMEarbridgeSketchFeed.h"

// Earbridge Studio's sketch: one object behind the product's three areas.
// Area 0 is a small goniometer in the power strip, area 1 the stereoscope
// (stereo field over frequency, its grid and labels drawn as background),
// area 2 the output level meter beside Output Gain (range -36..12 dB). Each
// display appears when the editor calls `init` for its area; any other area
// id does nothing.
class VLMEarbridgeGLSketch final : public VLMEarbridgeSketchFeed {
public:
    void init(QKGLCanvas canvas, float sampleRate, unsigned maxFrames) override;
    void prepareForDrawing(QKGLCanvas canvas, float dt) override;
    void glDraw(QKGLCanvas canvas) override;
    void backgroundDraw(QKGLCanvas canvas, vlm::kit::Canvas* context) override;
    ~VLMEarbridgeGLSketch() override;

    // Main thread: made when the editor sets up their areas.
    std::unique_ptr<VLMGoniometer> mGoniometer;
    std::unique_ptr<VLMStereoscope> mStereoscope;
    std::unique_ptr<VLMLevelMeter> mOutputMeter;
};
