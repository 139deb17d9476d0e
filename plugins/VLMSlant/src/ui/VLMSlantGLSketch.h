#pragma once
#include <memory>
#include <vector>

#include "framework/visual/VLMFreqResp.h"
#include "framework/visual/VLMLevelMeter.h"
#include "plugins/VLMSlant/src/VLMSlantSketchFeed.h"

// Slantwise's sketch: one object behind two areas. Area 0 is the
// frequency-response plot (4 Hz to 24 kHz) in the power box: the tilt with
// its loudness compensation, both cuts with their resonance peaks, and while
// a listen is on, the band being listened to. Area 1 is the two-bar
// input/output meter over Output Gain, on that slider's own scale. Each
// display appears when the editor calls `init` for its area; the meter is
// handed to the DSP only then.
//
// The curves are computed from the parameter states on the main thread, once
// per frame, in double precision: steep cuts at the far ends of the range
// would overflow single precision and turn the loudness reference into 0/0.
class VLMSlantGLSketch final : public VLMSlantSketchFeed {
public:
    enum Area : std::uint32_t { kResponse = 0, kMeter = 1 };
    static constexpr float kMinDbRange = 7.5f;

    void init(QKGLCanvas canvas, float sampleRate, unsigned maxFrames) override;
    void prepareForDrawing(QKGLCanvas canvas, float dt) override;
    void glDraw(QKGLCanvas canvas) override;
    ~VLMSlantGLSketch() override;

    // Curve 0 (tilt, cuts and resonance peaks, dB relative to the loudness
    // reference) into `out`, and the listen curve into `listenCurve` while a
    // listen flag is set; sets the plot's reference level.
    void calcRespWithFreqs(const double* freqs, bool lowListen, bool highListen, double* out);
    // The dB magnitude of the resonance peak (a peaking biquad at 48 kHz with
    // the DSP's Q) at every plot frequency.
    void calcReso(double* out, double frequency, double gainDb, double order) const;

    // Main thread: made when the editor sets up their areas.
    std::unique_ptr<VLMFreqResp> freqResp;
    std::unique_ptr<VLMLevelMeter> levelMeter;
    int pointCount = 0;
    std::vector<double> frequencies, responseCurve, lowCutMagnitude, passMagnitude, listenCurve, sinSquared,
        sinSquaredSquared, resoCurve, loudnessWeights;
    std::vector<float> drawCurve;  // a curve handed to the plot

private:
    // The newest value the DSP sent, and the value the display has reached.
    float value(int pid) const;
    float display(int pid) const;
};
