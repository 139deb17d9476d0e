#pragma once
#include <vector>

#include "framework/visual/feed/QKGLSketchAbstract.h"
#include "framework/visual/feed/VLMLevelMeterFeed.h"

// Peak meter of one or more channels, the main-thread side: it reads the
// levels that the audio thread stores into its feed (VLMLevelMeterFeed, which
// the product's sketch owns apart from anything GL, so the DSP can write it),
// smooths them with attack/release ballistics, maps them to a 0..1 position
// and draws a bar, a dot or a pointer whose colour blends from low to high by
// position and towards the clip colour by the clip light. The product sets a
// channel's configurable fields right after construction.
class VLMLevelMeter {
public:
    enum Style : unsigned { Bar = 0, Dot = 1, PointerLeft = 2, PointerRight = 3 };

    struct Channel {
        bool clampDisplay = true;
        bool ballistics = true;
        bool idle = false;
        float offset[2] = {0, 0};  // points
        float smoothedLevel = 0;
        float clipLight = 0;
        float displayValue = 0;
        float fadeTarget = 1;
        float fade = 1;
        VLMRGBAColor lowColor{0, 0, 0, 0.5f};
        VLMRGBAColor highColor{0, 0, 0, 0.5f};
        VLMRGBAColor clipColor{1, 0, 0, 0.5f};
        float attackMs = 10;
        float releaseMs = 250;
        unsigned style = Bar;
    };

    // Where an area without a parameter starts, so no clip light shows
    // before any audio (its parameter row's minimum would be 0 dB).
    static constexpr float kFloorDb = -120.0f;

    // One meter channel per channel of `feed`, which must outlive the meter.
    // Sets the feed's levels to the start: the canvas row's minimum, or
    // kFloorDb for an area without a parameter.
    VLMLevelMeter(QKGLCanvas canvas, VLMLevelMeterFeed& feed);

    VLMLevelMeterFeed& feed;
    int channelCount;
    std::vector<Channel> channel;
    float indicatorValue = 0;

    // Main thread.
    void slew(float dt, int ch);
    void prepareForDrawing(float dt);
    void prepareForDrawing(float dt, float (*map)(unsigned pid, float value), unsigned pid);
    void prepareForDrawingWithParameterValue(float dt, float value, float (*map)(unsigned pid, float value),
                                             unsigned pid);
    void prepareForDrawingWithMapping(float dt, float (*map)(float));
    void glDraw(QKGLCanvas canvas);

private:
    // The channel's colour by position and clip light, alpha times its fade.
    VLMRGBAColor blendedColor(const Channel& c) const;
};
