#pragma once
#include <atomic>
#include <memory>

#include "framework/visual/VLMGoniometer.h"
#include "framework/visual/VLMLevelMeter.h"
#include "framework/visual/VLMStereoscope.h"
#include "framework/visual/feed/VLMLevelMeterFeed.h"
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

    // Audio thread: the stereoscope, the goniometer (left/right input) and
    // the output meter (channel 0), each when it exists.
    void feedOutput(const VLMAudioBuffer<float>* output, unsigned frames) noexcept override;

    // Made on the main thread; published to the audio thread on creation.
    std::atomic<VLMGoniometer*> mGoniometer{nullptr};
    std::atomic<VLMStereoscope*> mStereoscope{nullptr};
    std::unique_ptr<VLMLevelMeter> mOutputMeter;
    VLMLevelMeterFeed outputFeed{1, kOutputRange.min};
};
