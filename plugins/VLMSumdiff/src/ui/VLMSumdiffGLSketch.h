#pragma once
#include <array>
#include <memory>
#include <vector>

#include "framework/visual/VLMFreqResp.h"
#include "framework/visual/VLMMidSideMeters.h"
#include "plugins/VLMSumdiff/src/VLMSumdiffSketchFeed.h"

// Sumdiff's sketch: one object behind the product's five areas. Area 0 is a
// goniometer of the output; areas 1 and 2 are two-bar meters of the mid and
// the side over the gain sliders (bar 0 the level entering the mid/side
// stages, bar 1 the level leaving them), on the sliders' own taper; areas 3
// and 4 draw the mid and the side tilt curves from the displayed parameter
// values with the DSP's own design.
class VLMSumdiffGLSketch final : public VLMSumdiffSketchFeed {
public:
    enum Area : std::uint32_t { Goniometer = 0, MidLevel = 1, SideLevel = 2, MidTilt = 3, SideTilt = 4 };

    VLMSumdiffGLSketch();
    void init(QKGLCanvas canvas, float sampleRate, unsigned maxFrames) override;
    void prepareForDrawing(QKGLCanvas canvas, float dt) override;
    void glDraw(QKGLCanvas canvas) override;
    ~VLMSumdiffGLSketch() override;

    // The tilt curve in dB (loudness offset included) of plot `index` (0 mid,
    // 1 side) at its frequencies, from the displayed values of its
    // parameters. `out` holds the plot's point count.
    void calcRespWithFreqs(const float* freqs, int index, float* out);
    // The dB half-range of a tilt plot for a displayed tilt gain.
    static float tiltPlotRange(float tiltGainDb) noexcept;

    VLMMidSideMeters meters;

    // One plot per tilt curve, each with arrays of its own point count.
    struct TiltPlot {
        std::unique_ptr<VLMFreqResp> plot;
        std::vector<float> curveDB, curveScratch, curveWeighting;
    };
    std::array<TiltPlot, 2> tiltCurveDisplay;
};
