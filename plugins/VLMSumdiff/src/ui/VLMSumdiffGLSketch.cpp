/*
 * Draws the level and goniometer areas through the shared meters object and the two tilt curves
 * through a plot of their own. Each canvas call is offered to the meters first, and only a canvas
 * they decline reaches the tilt code. A tilt area needs init once, then prepareForDrawing to
 * compute its curve and scale, then glDraw. The curves come from the displayed parameter values,
 * or from the defaults while no parameter states are attached.
 */
#include "plugins/VLMSumdiff/src/ui/VLMSumdiffGLSketch.h"

#include <algorithm>
#include <cmath>

#include "VLMSumdiffDescription.h"
#include "framework/dsp/VLMTiltEQ.h"
#include "framework/model/VLMProductTables.h"
#include "framework/visual/QKProduct.h"

// No other reference is kept here, so the object lives until the caller deletes it.
QKGLSketchAbstract* QKCreateProductSketch() { return new VLMSumdiffGLSketch(); }

namespace {
using D = VLMSumdiffDescription;

// {tilt gain, range low, range high, loudness mode} of the mid and the side.
constexpr int kTiltPids[2][4] = {
    {D::kMidTiltGain, D::kMidTiltRangeLow, D::kMidTiltRangeHigh, D::kMidTiltLoudnessMode},
    {D::kSideTiltGain, D::kSideTiltRangeLow, D::kSideTiltRangeHigh, D::kSideTiltLoudnessMode},
};
}  // namespace

// The base feed is already built when the meters receive *this, but tiltCurveDisplay is declared
// after them and is not, so their constructor must not reach for it.
VLMSumdiffGLSketch::VLMSumdiffGLSketch()
    : meters({Goniometer, MidLevel, SideLevel, D::kMidGain, D::kSideGain, ParameterFloatValueToPercentage},
             *this) {}

// The side plot goes before the mid one, both while the meters still exist.
VLMSumdiffGLSketch::~VLMSumdiffGLSketch() {
    tiltCurveDisplay[1].plot.reset();
    tiltCurveDisplay[0].plot.reset();
}

// The curve can run to twice the tilt gain, hence the factor 2 plus a margin: 12 dB gives 25.5. Up
// to 2.2 dB the floor of 5.9 holds, so a flat curve is not magnified.
float VLMSumdiffGLSketch::tiltPlotRange(float tiltGainDb) noexcept {
    return std::max(2.0f * std::fabs(tiltGainDb) + 1.5f, 5.9f);
}

void VLMSumdiffGLSketch::init(QKGLCanvas canvas, float sampleRate, unsigned maxFrames) {
    if (meters.init(canvas, sampleRate, maxFrames))
        return;
    switch (canvas.sid) {
    case MidTilt:
    case SideTilt: {
        TiltPlot& t = tiltCurveDisplay[canvas.sid - MidTilt];
        // A repeated init of the same area keeps the existing plot and its arrays.
        if (t.plot)
            break;
        t.plot = std::make_unique<VLMFreqResp>();
        t.plot->init(canvas, 0.25f, {10, 24000}, {-5.9f, 5.9f}, 1);
        t.plot->showGrid = true;
        // Sized by this plot's own point count, so a plot of another
        // width never writes past the arrays.
        const std::size_t n = static_cast<std::size_t>(t.plot->pointCount);
        t.curveDB.assign(n, 0.0f);
        t.curveScratch.assign(n, 0.0f);
        // The weights depend on the plot's frequencies alone, so they are worked out once here and
        // reused for each curve.
        t.curveWeighting.resize(n);
        for (std::size_t i = 0; i < n; ++i)
            t.curveWeighting[i] =
                static_cast<float>(VLMTiltEQ<float>::loudnessWeight(t.plot->frequencies[i]));
        break;
    }
    default:
        break;
    }
}

// Needs init to have sized the arrays of this index; freqs and out must hold as many points as
// curveDB, and out must not be curveScratch, which serves as work space.
void VLMSumdiffGLSketch::calcRespWithFreqs(const float* freqs, int index, float* out) {
    TiltPlot& t = tiltCurveDisplay[static_cast<std::size_t>(index)];
    const int* pids = kTiltPids[index];
    auto shown = [&](int pid) {
        return parameterStates ? VLMParameterState::load(parameterStates[pid]).interpolated
                               : D::kDefaults[pid];
    };
    const float gain = shown(pids[0]);
    const int mode = static_cast<int>(shown(pids[3]));
    // A displayed mode outside the four is drawn as "Auto".
    const auto loudness = mode >= 0 && mode <= 3 ? static_cast<VLMTiltEQ_LoudnessMode>(mode)
                                                 : VLMTiltEQ_LoudnessMode::weightedRMS;
    const int n = static_cast<int>(t.curveDB.size());
    const double offset =
        VLMTiltEQ<float>::calcRespForParams(freqs, gain, shown(pids[1]), shown(pids[2]), loudness,
                                            t.curveWeighting.data(), nullptr, t.curveScratch.data(), out, n);
    // The difference is taken in double and rounded to float before the gain is added back, so the
    // sum is the offset to within float rounding: offset -12 and gain 12 give -24 + 12 = -12.
    const float add = static_cast<float>(offset - gain) + gain;
    for (int i = 0; i < n; ++i)
        out[i] += add;
}

void VLMSumdiffGLSketch::prepareForDrawing(QKGLCanvas canvas, float dt) {
    if (meters.prepareForDrawing(canvas, dt))
        return;
    switch (canvas.sid) {
    case MidTilt:
    case SideTilt: {
        const int index = static_cast<int>(canvas.sid - MidTilt);
        TiltPlot& t = tiltCurveDisplay[static_cast<std::size_t>(index)];
        if (!t.plot || t.curveDB.empty())
            break;
        calcRespWithFreqs(t.plot->frequencies.data(), index, t.curveDB.data());
        const int gainPid = kTiltPids[index][0];
        const float shownGain = parameterStates
                                    ? VLMParameterState::load(parameterStates[gainPid]).interpolated
                                    : D::kDefaults[gainPid];
        // Follows the displayed gain on each call, so the scale moves with the curve and stays
        // symmetric about 0 dB.
        const float r = tiltPlotRange(shownGain);
        t.plot->dbRange = {-r, r};
        t.plot->prepareForDrawing(t.curveDB.data(), dt, 0);
        break;
    }
    default:
        break;
    }
}

void VLMSumdiffGLSketch::glDraw(QKGLCanvas canvas) {
    if (meters.glDraw(canvas))
        return;
    switch (canvas.sid) {
    case MidTilt:
    case SideTilt:
        if (auto& plot = tiltCurveDisplay[canvas.sid - MidTilt].plot)
            plot->glDraw();
        break;
    default:
        break;
    }
}
