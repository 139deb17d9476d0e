#pragma once
#include <memory>

#include "framework/visual/VLMGoniometer.h"
#include "framework/visual/VLMLevelMeter.h"
#include "plugins/VLMSway/src/VLMSwayDSP.h"
#include "plugins/VLMSway/src/VLMSwaySketchFeed.h"

// Swayfield's sketch: one object for the product's canvases. Canvas 0 is a
// goniometer of the output in the power box; canvases 1 to 4 are the signed
// pan indicators of the level, delay, spectral and phase stages, each a bar
// over its amount slider's track whose height is the stage's share of the pan
// (amount x on/off x |master pan|), right of the track's centre line for a
// rightward pan and left of it for a leftward one. The indicators follow the
// display-interpolated parameter states; only the goniometer gets audio.
class VLMSwayGLSketch final : public VLMSwaySketchFeed {
public:
    enum Canvas : std::uint32_t {
        Goniometer = 0,
        LevelIndicator = 1,
        DelayIndicator = 2,
        SpectralIndicator = 3,
        PhaseIndicator = 4
    };
    // The pids an indicator reads.
    struct IndicatorPids {
        VLMSwayDSP::Pid amount, flip, masterPan, onOff;
    };
    // An indicator's bar: level 0..1 of the track height and horizontal
    // offset in points (half the track width toward the pan's side, 0 at the
    // centre).
    struct IndicatorBar {
        float level;
        float offset;
    };
    static IndicatorPids indicatorPids(std::uint32_t sid);
    // The bar of canvas `sid` (1 to 4) from the interpolated parameter values.
    static IndicatorBar indicatorBar(std::uint32_t sid, const VLMParameterState* states,
                                     float indicatorWidth);

    void init(QKGLCanvas canvas, float sampleRate, unsigned maxFrames) override;
    void prepareForDrawing(QKGLCanvas canvas, float dt) override;
    void glDraw(QKGLCanvas canvas) override;
    ~VLMSwayGLSketch() override;

    // Each made the first time its canvas is initialised and kept until the
    // sketch goes.
    std::unique_ptr<VLMGoniometer> goniometer;
    std::unique_ptr<VLMLevelMeter> indicators[4];

private:
    // The level each indicator shows (the meters read it as their feed).
    VLMLevelMeterFeed indicatorFeeds_[4] = {VLMLevelMeterFeed(1), VLMLevelMeterFeed(1), VLMLevelMeterFeed(1),
                                            VLMLevelMeterFeed(1)};
    void prepareScalarIndicator(const QKGLCanvas& canvas, VLMLevelMeter& meter, float dt);
};
