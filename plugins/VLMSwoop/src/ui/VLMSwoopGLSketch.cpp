/*
 * Shows four canvases, told apart by canvas.sid: the filter response, the effective mix, the
 * gain-reduction history and the in/out levels. For each, init() builds a widget once,
 * prepareForDrawing() feeds it and glDraw() renders it; the last two skip a canvas whose widget
 * does not exist yet. Parameters come from parameterStates, or from the defaults while that
 * pointer is null. The response is computed here from closed formulas, on tables that init()
 * fills.
 */
#include "plugins/VLMSwoop/src/ui/VLMSwoopGLSketch.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "VLMSwoopDescription.h"
#include "framework/model/VLMProductTables.h"
#include "framework/visual/QKProduct.h"

// The new sketch leaves as a raw pointer; nothing here keeps or deletes it.
QKGLSketchAbstract* QKCreateProductSketch() { return new VLMSwoopGLSketch(); }

namespace {
using D = VLMSwoopDescription;
constexpr VLMFloat32Range kFrequencyRange{10, 24000};
constexpr VLMFloat32Range kDbRange{-12, 18};
constexpr float kPiOverPeakRate = 6.544984e-05f;  // pi / 48000 in single precision
constexpr double kPeakRate = 48000;
constexpr double kPeakTop = 23760;               // peaks above are drawn here
constexpr double kMaxDenominator = 3.9810716e9;  // 96 dB

// The colour with its HSL lightness scaled.
VLMRGBAColor darker(VLMRGBColor c, float factor, float alpha) {
    const float hi = std::max({c.r, c.g, c.b}), lo = std::min({c.r, c.g, c.b});
    const float l = (hi + lo) / 2;
    float h = 0, s = 0;
    if (hi != lo) {
        const float d = hi - lo;
        s = l > 0.5f ? d / (2 - hi - lo) : d / (hi + lo);
        if (hi == c.r)
            h = (c.g - c.b) / d + (c.g < c.b ? 6 : 0);
        else if (hi == c.g)
            h = (c.b - c.r) / d + 2;
        else
            h = (c.r - c.g) / d + 4;
        // Until here h counts sixths of the colour circle; the channel lookup below wants 0..1.
        h /= 6;
    }
    // Only the lightness changes; hue and saturation go back in as they were found.
    const float L = l * factor;
    if (s == 0)
        return {L, L, L, alpha};
    const float q = L < 0.5f ? L * (1 + s) : L + s - L * s;
    const float p = 2 * L - q;
    // Red and blue read the hue a third of a turn either side of green, so t can leave 0..1 and is
    // wrapped first.
    auto channel = [&](float t) {
        if (t < 0)
            t += 1;
        if (t > 1)
            t -= 1;
        if (t < 1.0f / 6)
            return p + (q - p) * 6 * t;
        if (t < 0.5f)
            return q;
        if (t < 2.0f / 3)
            return p + (q - p) * (2.0f / 3 - t) * 6;
        return p;
    };
    return {channel(h + 1.0f / 3), channel(h), channel(h - 1.0f / 3), alpha};
}
}  // namespace

// The widgets go first, while the feeds they were built on still exist, whatever the order of
// declaration.
VLMSwoopGLSketch::~VLMSwoopGLSketch() {
    ioMeter.reset();
    grHistory.reset();
    mixMeter.reset();
    freqResp.reset();
}

float VLMSwoopGLSketch::value(int pid) const {
    return parameterStates ? VLMParameterState::load(parameterStates[pid]).value : D::kDefaults[pid];
}

// The interpolated reading, for quantities that may glide. A choice such as the filter type needs
// value(): a reading between two types would match neither comparison.
float VLMSwoopGLSketch::display(int pid) const {
    return parameterStates ? VLMParameterState::load(parameterStates[pid]).interpolated : D::kDefaults[pid];
}

void VLMSwoopGLSketch::init(QKGLCanvas canvas, float, unsigned) {
    switch (canvas.sid) {
    case kResponse: {
        if (freqResp)
            break;
        freqResp = std::make_unique<VLMFreqResp>();
        freqResp->init(canvas, 1.0f, kFrequencyRange, kDbRange, 1);
        pointCount = freqResp->pointCount;
        const std::size_t n = static_cast<std::size_t>(pointCount);
        // Zeros make a flat 0 dB line, which is what shows if the filter is "Off" from the start.
        for (auto* v : {&responseCurve, &responseWork, &sinSquared, &sinFourth})
            v->assign(n, 0.0f);
        // sin^2(w/2) and its square for each grid frequency, at the 48 kHz rate the peak is
        // computed for; 24000 Hz gives 1.
        for (std::size_t k = 0; k < n; ++k) {
            const float s = std::sin(freqResp->frequencies[k] * kPiOverPeakRate);
            sinSquared[k] = s * s;
            sinFourth[k] = sinSquared[k] * sinSquared[k];
        }
        break;
    }
    case kMix: {
        if (mixMeter)
            break;
        mixMeter = std::make_unique<VLMLevelMeter>(canvas, mixFeed);
        VLMLevelMeter::Channel& c = mixMeter->channel[0];
        c.ballistics = false;
        c.lowColor = c.highColor = c.clipColor = darker(canvas.paramColor(), 0.6f, 0.5f);
        break;
    }
    case kHistory:
        if (grHistory)
            break;
        grHistory = std::make_unique<VLMGRHistory>(historyFeed);
        grHistory->init(canvas, kHistoryRange, false, false);
        grHistory->duration = 2.0f;
        break;
    case kLevels: {
        if (ioMeter)
            break;
        ioMeter = std::make_unique<VLMLevelMeter>(canvas, levelFeed);
        const float half = 0.5f * canvas.indicator().w;
        const float alpha[2] = {0.25f, 0.5f};
        for (int bar : {kInputLevel, kOutputLevel}) {
            VLMLevelMeter::Channel& c = ioMeter->channel[static_cast<std::size_t>(bar)];
            c.offset[0] = bar == kInputLevel ? -half : half;
            c.lowColor = c.highColor = {0, 0, 0, alpha[bar]};
            c.clipColor = {1, 0, 0, alpha[bar]};
        }
        break;
    }
    default:
        break;
    }
}

// Returns the curve in dB, one value per grid point. `freqs` must be the grid init() used, because
// the sine tables are read by the same index.
const std::vector<float>& VLMSwoopGLSketch::calcRespWithFreqs(const float* freqs) {
    const float type = value(D::kFilterType);  // a whole number 0..3, compared as stored
    if (type == 3)
        return responseCurve;  // "Off" keeps what was drawn
    const double fc = display(D::kFilterFreq);
    const float m = display(D::kFilterMix) * 0.01f * display(D::kMasterMix) * 0.01f;
    // With both mixes full this is slope / 6: 24 dB/Oct gives (13 - 1) / 3 = 4. At an effective
    // mix of 0.5 it falls to (3.61 - 1) / 3 = 0.87, and at 0 to 0.
    const double order = (std::pow(display(D::kFilterSlope) * 0.5 + 1, double(m)) - 1) * 2 / 6;
    // The exponent stops at one pole; a lower order is reached by blending in the loop.
    const double e = 2 * std::max(order, 1.0);

    double gain, q;
    const double mixes = double(display(D::kMasterMix)) * display(D::kFilterMix);
    if (type == 2) {
        // The two-sided type gets 3 dB more than the resonance asks for. Resonance 3 at full mixes
        // gives gain 6 and q = 10^(-3/20) = 0.71.
        gain = mixes * (display(D::kFilterResonance) + 3.0) / 10000;
        q = std::pow(10.0, ((gain - 6) / 2 - 3) / 20);
    } else {
        gain = mixes * display(D::kFilterResonance) / 10000;
        // q shrinks as the order grows: 2 up to order 2, 1.5 at order 4.
        q = 2 / std::max(order, 2.0) + 1;
    }
    // Peaking biquad coefficients. At gain 0, A is 1, numerator and denominator agree and the peak
    // adds 0 dB.
    const double A = std::pow(10.0, gain / 40);
    // The cap keeps w0 under pi, where the sine and with it the peak's width would be 0. The
    // slopes below use the uncapped fc.
    const double w0 = 2 * std::numbers::pi * std::min(fc, kPeakTop) / kPeakRate;
    const double alpha = std::sin(w0) / (2 * q);
    const double b0 = 1 + alpha * A, b1 = -2 * std::cos(w0), b2 = 1 - alpha * A;
    const double a0 = 1 + alpha / A, a1 = b1, a2 = 1 - alpha / A;

    for (int k = 0; k < pointCount; ++k) {
        // Butterworth power response: d is 2 at fc, so -3 dB. An octave above, the low-pass of
        // order 4 has d = 2^8 + 1 = 257, or -24 dB. The last case multiplies both slopes.
        const double ratio = freqs[k] / fc;
        double d;
        if (type == 0)
            d = std::pow(ratio, e) + 1;
        else if (type == 1)
            d = std::pow(1 / ratio, e) + 1;
        else
            d = (std::pow(1 / ratio, e) + 1) * (std::pow(ratio, e) + 1);
        // The limit puts a floor at -96 dB and also catches a power that overflowed to infinity.
        double magnitude = 1 / std::sqrt(std::min(d, kMaxDenominator));
        // Under one pole the first-order curve is mixed with the dry signal, so order 0 ends at
        // exactly 1, a flat line.
        if (order < 1)
            magnitude = order * magnitude + (1 - order);
        const double phi = sinSquared[k], phi2 = sinFourth[k];
        // Squared magnitudes of numerator and denominator, written in sin^2(w/2) so that no cosine
        // is needed per point. Dividing by a0 is unnecessary, as it would cancel in the
        // difference.
        const double peak =
            10 * std::log10((b0 + b1 + b2) * (b0 + b1 + b2) - 4 * (b0 * b1 + 4 * b0 * b2 + b1 * b2) * phi +
                            16 * b0 * b2 * phi2) -
            10 * std::log10((a0 + a1 + a2) * (a0 + a1 + a2) - 4 * (a0 * a1 + 4 * a0 * a2 + a1 * a2) * phi +
                            16 * a0 * a2 * phi2);
        responseWork[k] = float(peak);
        responseCurve[k] = float(20 * std::log10(magnitude) + peak);
    }
    return responseCurve;
}

void VLMSwoopGLSketch::prepareForDrawing(QKGLCanvas canvas, float dt) {
    switch (canvas.sid) {
    case kResponse:
        if (freqResp)
            freqResp->prepareForDrawing(calcRespWithFreqs(freqResp->frequencies.data()).data(), dt, 0);
        break;
    case kMix:
        if (mixMeter) {
            // The same product that sets the filter order: 50 % of 50 % shows as 0.25. It is
            // already a fraction, hence the identity mapping.
            mixFeed.setLevel(0, display(D::kFilterMix) / 100 * display(D::kMasterMix) / 100);
            mixMeter->prepareForDrawingWithMapping(dt, [](float v) { return v; });
        }
        break;
    case kHistory:
        if (grHistory)
            grHistory->prepareForDrawing(dt);
        break;
    case kLevels:
        if (ioMeter)
            ioMeter->prepareForDrawing(dt, &ParameterFloatValueToPercentage, D::kOutputGain);
        break;
    default:
        break;
    }
}

// Computes nothing: it shows what prepareForDrawing() last supplied.
void VLMSwoopGLSketch::glDraw(QKGLCanvas canvas) {
    switch (canvas.sid) {
    case kResponse:
        if (freqResp)
            freqResp->glDraw();
        break;
    case kMix:
        if (mixMeter)
            mixMeter->glDraw(canvas);
        break;
    case kHistory:
        if (grHistory)
            grHistory->glDraw();
        break;
    case kLevels:
        if (ioMeter)
            ioMeter->glDraw(canvas);
        break;
    default:
        break;
    }
}
