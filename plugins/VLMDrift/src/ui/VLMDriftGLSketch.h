#pragma once
#include <memory>
#include <vector>

#include "framework/visual/VLMLevelMeter.h"
#include "plugins/VLMDrift/src/VLMDriftSketchFeed.h"

// Drift Engine's sketch: one object for the product's nine areas. Area 0 shows
// one period of the wow modulation of both channels with a highlight at the
// current phase; areas over Speed, Amount, Shape, StereoPhase and PhaseOffset
// show the random modulation's range and position; areas 4, 5 and 6 are the
// drive, input and output meters. What the DSP writes (the meters' levels,
// the wow phase, the random positions) lives in the GL-free base.
class VLMDriftGLSketch final : public VLMDriftSketchFeed {
public:
    void init(QKGLCanvas canvas, float sampleRate, unsigned maxFrames) override;
    void prepareForDrawing(QKGLCanvas canvas, float dt) override;
    void glDraw(QKGLCanvas canvas) override;
    void performStaticConversion(unsigned conversion, float* values) override;
    ~VLMDriftGLSketch() override;

    void calcWowWaveform(int channel);
    void drawRandomLFOVizForSketch(QKGLCanvas canvas);
    static float driveValueToDisplayValue(unsigned pid, float value);

    std::unique_ptr<VLMLevelMeter> driveMeter, inputMeter, outputMeter;
    int pointCount = 0;
    std::vector<float> wowPhases, flutterPhases, xCoords, flutterCurve, highlight, ramp;
    std::vector<float> waveforms[2];
    float xExtent = 0;
    float yExtent = 0;
    VLMRGBColor sketchColor{}, darkColor{}, whiteColor{1, 1, 1};
    bool fboReady = false;
    unsigned fbo = 0, fboTexture = 0, fboDepth = 0;

private:
    float interpolated(unsigned pid) const;
    float received(unsigned pid) const;
    void drawWow(const QKGLCanvas& canvas);
};
