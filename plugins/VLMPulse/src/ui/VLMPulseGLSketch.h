#pragma once
#include <vector>

#include "plugins/VLMPulse/src/VLMPulseSketchFeed.h"

// Pulse Engine's sketch: one canvas (sid 0) in the power strip. It draws one
// LFO cycle per channel as a gain curve from the displayed parameter values,
// a glow at the phase the DSP writes once per block, a dashed floor line and,
// in note mode, the beat and half-cycle lines. It also performs the two
// static conversions of Rate Mode. The arrays are computed without GL
// (init, calcTremWaveform, prepareForDrawing); only glDraw draws.
class VLMPulseGLSketch final : public VLMPulseSketchFeed {
public:
    // Note lengths in whole notes, by the value of Note.
    static constexpr float notes[16] = {1.0f,    0.75f,     2.0f / 3,  0.5f,    0.375f,   1.0f / 3,
                                        0.25f,   0.1875f,   1.0f / 6,  0.125f,  0.09375f, 1.0f / 12,
                                        0.0625f, 0.046875f, 1.0f / 24, 0.03125f};

    void init(QKGLCanvas canvas, float sampleRate, unsigned maxFrames) override;
    void prepareForDrawing(QKGLCanvas canvas, float dt) override;
    void glDraw(QKGLCanvas canvas) override;
    void performStaticConversion(unsigned conversion, float* values) override;
    ~VLMPulseGLSketch() override;

    // The displayed gain curve of channel 0 (left) or 1 (right).
    void calcTremWaveform(int channel);
    // The colour of the curves: the sketch colour's hue at full saturation and value 0.66.
    static VLMRGBColor curveColorFor(VLMRGBColor color);
    // The x of the beat line and of the half-cycle line, in clip space.
    float beatLineX() const { return 2.0f * alignmentOffset - 1.0f; }
    float halfCycleLineX() const;

    int pointCount = 0;  // N; 0 while the canvas is too small for curves
    bool noteMode = false;
    float alignmentOffset = 0;
    float xExtent = 0;
    float yExtent = 0;
    std::vector<float> phases, xPositions, shape, yLeft, yRight, gainLeft, gainRight, glow, ramp;
    VLMRGBColor sketchColor{}, curveColor{}, white{1, 1, 1};
    bool framebufferReady = false;
    unsigned texture = 0, framebuffer = 0, depthBuffer = 0;

private:
    float interpolated(unsigned pid) const;
    float received(unsigned pid) const;
};
