/*
 * Turns the product's parameter states into the curves and meter display of two areas, each call
 * picking its area by `canvas.sid`. `init` makes an area's display once and, for the plot, fills
 * tables that depend on frequency alone. Each frame `prepareForDrawing` runs `calcRespWithFreqs`,
 * which leaves the main curve in `responseCurve` and the listened band in `listenCurve`, then
 * hands them to the plot as floats; `glDraw` draws what was prepared. The vectors share the length
 * `pointCount`, set in `init`, so a frame before that does nothing.
 */
#include "plugins/VLMSlant/src/ui/VLMSlantGLSketch.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "VLMSlantDescription.h"
#include "framework/dsp/VLMTiltEQ.h"
#include "framework/model/VLMProductTables.h"
#include "framework/visual/QKProduct.h"

// Nothing here keeps the pointer, so the caller owns the new sketch.
QKGLSketchAbstract* QKCreateProductSketch() { return new VLMSlantGLSketch(); }

namespace {
using D = VLMSlantDescription;
constexpr VLMFloat32Range kFrequencyRange{4, 24000};
constexpr float kDimmed = 0.35f;
// The peaks are evaluated at this fixed rate whatever the host runs at. `kPiOverResoRate` is
// derived from it, so the two must change together.
constexpr double kResoRate = 48000;
// 0.99 of half the rate. At 24000 Hz itself sin(w0) would be 0, numerator and denominator would be
// equal, and the peak would vanish.
constexpr double kResoTop = 23760;                        // peaks above are drawn here
constexpr float kPiOverResoRate = 6.54498435324058e-05f;  // pi / 48000 in single precision

// 1 / sqrt(1 + ratio^(2n)): an ideal Butterworth magnitude.
double butterworth(double ratio, double order) { return 1 / std::sqrt(1 + std::pow(ratio, 2 * order)); }
}  // namespace

VLMSlantGLSketch::~VLMSlantGLSketch() = default;

// Used for on/off decisions, which flip at once, where `display` gives the gliding values that
// shape the curves. Without parameter states both fall back to the defaults.
float VLMSlantGLSketch::value(int pid) const {
    return parameterStates ? VLMParameterState::load(parameterStates[pid]).value : D::kDefaults[pid];
}

float VLMSlantGLSketch::display(int pid) const {
    return parameterStates ? VLMParameterState::load(parameterStates[pid]).interpolated : D::kDefaults[pid];
}

void VLMSlantGLSketch::init(QKGLCanvas canvas, float, unsigned) {
    switch (canvas.sid) {
    case kResponse: {
        // A second `init` for the same area keeps the existing plot and its tables.
        if (freqResp)
            break;
        freqResp = std::make_unique<VLMFreqResp>();
        freqResp->init(canvas, 0.5f, kFrequencyRange, {-kMinDbRange, kMinDbRange}, 2);
        freqResp->showGrid = true;
        pointCount = freqResp->pointCount;
        const std::size_t n = static_cast<std::size_t>(pointCount);
        // The calculations index these by `pointCount` without checking, so a new per-point table
        // belongs in this list.
        for (std::vector<double>* v :
             {&frequencies, &responseCurve, &lowCutMagnitude, &passMagnitude, &listenCurve, &sinSquared,
              &sinSquaredSquared, &resoCurve, &loudnessWeights})
            v->assign(n, 0.0);
        drawCurve.assign(n, 0.0f);
        for (std::size_t k = 0; k < n; ++k) {
            const float f = freqResp->frequencies[k];
            frequencies[k] = f;
            // sin²(w/2) for w = 2 pi f / 48000, the variable `calcReso` works in: 12000 Hz gives
            // 0.5 and 24000 Hz gives 1. Storing it with its square spares a sine per point and
            // frame.
            const float s = std::sin(f * kPiOverResoRate);
            sinSquared[k] = s * s;
            sinSquaredSquared[k] = sinSquared[k] * sinSquared[k];
            loudnessWeights[k] = VLMTiltEQ<float>::loudnessWeight(f);
        }
        break;
    }
    case kMeter: {
        if (levelMeter)
            break;
        levelMeter = std::make_unique<VLMLevelMeter>(canvas, meterFeed);
        const float half = 0.5f * canvas.indicator().w;
        const float alpha[2] = {0.25f, 0.5f};
        for (int bar : {kInputBar, kOutputBar}) {
            VLMLevelMeter::Channel& c = levelMeter->channel[static_cast<std::size_t>(bar)];
            c.offset[0] = bar == kInputBar ? -half : half;
            c.lowColor = c.highColor = {0, 0, 0, alpha[bar]};
            c.clipColor = {1, 0, 0, alpha[bar]};
        }
        // Published last, once the display and its bars are set up; the release store pairs with
        // the acquire load in `meter()`.
        publishMeter();
        break;
    }
    default:
        break;
    }
}

void VLMSlantGLSketch::prepareForDrawing(QKGLCanvas canvas, float dt) {
    switch (canvas.sid) {
    case kMeter:
        if (levelMeter)
            levelMeter->prepareForDrawing(dt, &ParameterFloatValueToPercentage, D::kOutputGain);
        break;
    case kResponse: {
        if (!freqResp || pointCount == 0)
            break;
        // Leaves 1.5 dB of room beyond the gain: 18 dB gives a range of ±19.5, and up to 6 dB the
        // range stays at ±7.5.
        const float y = std::max(std::fabs(display(D::kTiltGain)) + 1.5f, kMinDbRange);
        freqResp->dbRange = {-y, y};
        // Taken from `value`, because a gliding value would equal 1 only at the end of its glide.
        const bool lowListen = value(D::kFilterListenLow) == 1.0f;
        const bool highListen = value(D::kFilterListenHigh) == 1.0f;
        // Has to run before `listenCurve` is copied below, since it fills that too.
        calcRespWithFreqs(frequencies.data(), lowListen, highListen, responseCurve.data());
        std::copy(responseCurve.begin(), responseCurve.end(), drawCurve.begin());
        freqResp->prepareForDrawing(drawCurve.data(), dt, 0);
        const VLMRGBColor color = canvas.sketch.color;
        const bool listening = lowListen || highListen;
        freqResp->curves[1].hidden = !listening;
        if (listening) {
            std::copy(listenCurve.begin(), listenCurve.end(), drawCurve.begin());
            freqResp->prepareForDrawing(drawCurve.data(), dt, 1);
            freqResp->curveColors[1] = {color.r, color.g, color.b, 1};
            // While a listen is on, the full response steps back behind the listened band.
            freqResp->curveColors[0] = {color.r * kDimmed, color.g * kDimmed, color.b * kDimmed, kDimmed};
        } else {
            freqResp->curveColors[0] = {color.r, color.g, color.b, 1};
        }
        break;
    }
    default:
        break;
    }
}

void VLMSlantGLSketch::glDraw(QKGLCanvas canvas) {
    switch (canvas.sid) {
    case kMeter:
        if (levelMeter)
            levelMeter->glDraw(canvas);
        break;
    case kResponse:
        if (freqResp)
            freqResp->glDraw();
        break;
    default:
        break;
    }
}

void VLMSlantGLSketch::calcRespWithFreqs(const double* freqs, bool lowListen, bool highListen, double* out) {
    const std::size_t n = static_cast<std::size_t>(pointCount);
    // An order is worth 6 dB per octave: 24 gives 4, and 27 gives the fractional order 4.5.
    const double highOrder = display(D::kFilterSlopeHigh) / 6.0;
    const double lowOrder = display(D::kFilterSlopeLow) / 6.0;
    const bool highOn = value(D::kFilterRangeHigh) < 24000;
    const bool lowOn = value(D::kFilterRangeLow) > 4;
    const double highFreq = display(D::kFilterRangeHigh), lowFreq = display(D::kFilterRangeLow);
    for (std::size_t k = 0; k < n; ++k) {
        // The low cut is the mirror image, with the ratio turned over. At the cut frequency the
        // ratio is 1 and the magnitude 0.707 (-3 dB) for any order.
        passMagnitude[k] = highOn ? butterworth(freqs[k] / highFreq, highOrder) : 1.0;
        lowCutMagnitude[k] = lowOn ? butterworth(lowFreq / freqs[k], lowOrder) : 1.0;
    }
    // The band listened to, and the band passed (both cuts).
    for (std::size_t k = 0; k < n; ++k) {
        // `passMagnitude` still holds the high cut alone here, so the single-listen case below
        // must read it before the low cut is multiplied in. At the cut frequency a single listen
        // gives 1 - 0.707 = 0.293, about -10.7 dB.
        if (lowListen && highListen) {
            passMagnitude[k] *= lowCutMagnitude[k];
            listenCurve[k] = 1 - passMagnitude[k];
        } else {
            listenCurve[k] = highListen ? 1 - passMagnitude[k] : lowListen ? 1 - lowCutMagnitude[k] : 1.0;
            passMagnitude[k] *= lowCutMagnitude[k];
        }
    }

    const float gain = display(D::kTiltGain);
    // Clamped because the number is cast straight to the enum.
    const int mode = std::clamp(static_cast<int>(display(D::kTiltLoudnessMode)), 0, 3);
    // Weighs the tilt's loudness over the band both cuts pass, so `passMagnitude` must still be
    // linear; it turns into dB further down.
    double loudness = VLMTiltEQ<float>::calcRespForParams(
        freqs, gain, display(D::kTiltRangeLow), display(D::kTiltRangeHigh),
        static_cast<VLMTiltEQ_LoudnessMode>(mode), loudnessWeights.data(), passMagnitude.data(),
        lowCutMagnitude.data(), out, pointCount);
    // Cuts that pass (next to) nothing leave no level to compare: no offset.
    if (!std::isfinite(loudness))
        loudness = 0;
    // The curve is lowered by the gain in the loop below, so its reference moves with it: a
    // loudness of -2 at a gain of 6 puts it at 2 - 6 = -4 dB.
    freqResp->referenceDb = static_cast<float>(-loudness - gain);

    for (std::size_t k = 0; k < n; ++k) {
        out[k] -= gain;
        passMagnitude[k] = 20 * std::log10(passMagnitude[k]);
        // Read before the cuts are added to `out`, so the listen curve is the tilt plus the
        // removed band. Where nothing is removed the magnitude is 0 and the level minus infinity.
        if (lowListen || highListen)
            listenCurve[k] = 20 * std::log10(listenCurve[k]) + out[k];
        out[k] += passMagnitude[k];
    }
    const double highReso = display(D::kFilterResonanceHigh), lowReso = display(D::kFilterResonanceLow);
    // The peaks go on the main curve alone, after `listenCurve` is finished. Both cuts use
    // `resoCurve` in turn.
    if (highOn && highReso > 0) {
        calcReso(resoCurve.data(), highFreq, highReso, highOrder);
        for (std::size_t k = 0; k < n; ++k)
            out[k] += resoCurve[k];
    }
    if (lowOn && lowReso > 0) {
        calcReso(resoCurve.data(), lowFreq, lowReso, lowOrder);
        for (std::size_t k = 0; k < n; ++k)
            out[k] += resoCurve[k];
    }
}

void VLMSlantGLSketch::calcReso(double* out, double frequency, double gainDb, double order) const {
    // The Q is 1 + 2 / order, so the floor holds it at 2 for gentle slopes; order 8 gives 1.25, a
    // broader peak.
    order = std::max(order, 2.0);
    // The square root of the peak's linear gain, as it enters once above and once below the
    // fraction: 12 dB gives about 2, and 2² = 4 at the centre.
    const double a = std::pow(10.0, gainDb / 40);
    const double w0 = 2 * std::numbers::pi * std::min(frequency, kResoTop) / kResoRate;
    const double alpha = std::sin(w0) / (2 * (1 + 2 / order));
    const double b0 = 1 + alpha * a, b1 = -2 * std::cos(w0), b2 = 1 - alpha * a;
    const double a0 = 1 + alpha / a, a1 = -2 * std::cos(w0), a2 = 1 - alpha / a;
    for (int k = 0; k < pointCount; ++k) {
        const double phi = sinSquared[static_cast<std::size_t>(k)],
                     phi2 = sinSquaredSquared[static_cast<std::size_t>(k)];
        // The squared magnitude written in sin²(w/2), so no complex arithmetic is needed. At phi =
        // 0 it is the squared sum of the coefficients, the response at 0 Hz.
        const double num = (b0 + b1 + b2) * (b0 + b1 + b2) - 4 * (b0 * b1 + 4 * b0 * b2 + b1 * b2) * phi +
                           16 * b0 * b2 * phi2;
        const double den = (a0 + a1 + a2) * (a0 + a1 + a2) - 4 * (a0 * a1 + 4 * a0 * a2 + a1 * a2) * phi +
                           16 * a0 * a2 * phi2;
        // 10 rather than 20, since both terms are already squares.
        out[k] = 10 * std::log10(num) - 10 * std::log10(den);
    }
}
