#pragma once
#include <vector>

#include "framework/audio/VLMAudioBuffer.h"
#include "framework/visual/QKGLSketchAbstract.h"

// Peak meter of one or more channels: the audio thread stores each block's
// peak in dB, the main thread smooths it with attack/release ballistics, maps
// it to a 0..1 position and draws a bar, a dot or a pointer whose colour
// blends from low to high by position and towards the clip colour by the
// clip light. The product sets a channel's configurable fields right after
// construction.
class VLMLevelMeter {
public:
    enum Style : unsigned { Bar = 0, Dot = 1, PointerLeft = 2, PointerRight = 3 };

    struct Channel {
        bool clampDisplay = true;
        bool ballistics = true;
        bool idle = false;
        float offset[2] = {0, 0};  // points
        float level = 0;           // dB; written by the audio thread (relaxed atomic)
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

    VLMLevelMeter(QKGLCanvas canvas, int channels);

    int channelCount;
    std::vector<Channel> channel;
    float indicatorValue = 0;

    // Audio thread: peak over all channels of `frames` frames -> dB clamped to `range`.
    void processAudio(const VLMAudioBuffer<float>* buffer, unsigned frames, VLMFloat32Range range, int ch) noexcept;
    void processAudio(const VLMAudioBuffer<double>* buffer, unsigned frames, VLMFloat32Range range, int ch) noexcept;
    void processAudio(const float* samples, unsigned frames, VLMFloat32Range range, int ch) noexcept;
    void processAudio(const double* samples, unsigned frames, VLMFloat32Range range, int ch) noexcept;

    // Main thread.
    void slew(float dt, int ch);
    void prepareForDrawing(float dt);
    void prepareForDrawing(float dt, float (*map)(unsigned pid, float value), unsigned pid);
    void prepareForDrawingWithParameterValue(float dt, float value, float (*map)(unsigned pid, float value),
                                             unsigned pid);
    void prepareForDrawingWithMapping(float dt, float (*map)(float));
    void glDraw(QKGLCanvas canvas);

private:
    void store(int ch, float db, VLMFloat32Range range) noexcept;
    // The channel's colour by position and clip light, alpha times its fade.
    VLMRGBAColor blendedColor(const Channel& c) const;
};
