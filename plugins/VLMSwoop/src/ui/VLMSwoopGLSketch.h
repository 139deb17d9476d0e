#pragma once
#include <memory>
#include <vector>

#include "framework/visual/VLMFreqResp.h"
#include "framework/visual/VLMGRHistory.h"
#include "framework/visual/VLMLevelMeter.h"
#include "plugins/VLMSwoop/src/VLMSwoopSketchFeed.h"

// Swoopline's sketch: four canvases. 0 the filter's magnitude response in
// the power column (the ideal Butterworth of the fractional order plus the
// resonance peak at 48 kHz; "Off" keeps the last curve), 1 a bar over Filter
// Mix showing Filter Mix x Master Mix, 2 the limiters' gain-reduction history
// (2 s, -36..0 dB), 3 the input/output meter over Output Gain. Each object is
// made when the editor calls `init` for its canvas.
class VLMSwoopGLSketch final : public VLMSwoopSketchFeed {
public:
    enum Canvas : std::uint32_t { kResponse = 0, kMix = 1, kHistory = 2, kLevels = 3 };

    void init(QKGLCanvas canvas, float sampleRate, unsigned maxFrames) override;
    void prepareForDrawing(QKGLCanvas canvas, float dt) override;
    void glDraw(QKGLCanvas canvas) override;
    ~VLMSwoopGLSketch() override;

    // The response (dB) at `freqs` (pointCount of them), from the parameter
    // states; with the filter "Off" the last curve.
    const std::vector<float>& calcRespWithFreqs(const float* freqs);

    std::unique_ptr<VLMFreqResp> freqResp;
    int pointCount = 0;
    std::vector<float> responseCurve, responseWork, sinSquared, sinFourth;
    VLMLevelMeterFeed mixFeed{1, 0.0f};
    std::unique_ptr<VLMLevelMeter> mixMeter, ioMeter;
    std::unique_ptr<VLMGRHistory> grHistory;

private:
    float value(int pid) const;
    float display(int pid) const;
};
