/*
 * Draws the six areas of the sketch, chosen by canvas.sid, in three stages: init makes an area's
 * objects and buffers, prepareForDrawing computes what is to be shown, and glDraw renders that
 * result. The response curve and the three signed indicators are worked out from the gliding
 * parameter values, while the output meter and the FIR taps come from the base class's feed, which
 * the audio thread writes. Later stages skip an area that init has not set up, so its pointer, or
 * a filled m_irX for the impulse response, doubles as its ready flag. Buffers are sized in init
 * and then indexed without resizing.
 */
#include "plugins/VLMShade/src/ui/VLMShadeGLSketch.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "framework/model/VLMProductTables.h"
#include "framework/visual/QKProduct.h"
#include "platform/gl/renderer.h"
#include "VLMShadeDescription.h"

QKGLSketchAbstract* QKCreateProductSketch() { return new VLMShadeGLSketch(); }

using D = VLMShadeDescription;

// Neighbouring entries are joined by straight lines in calcRespWithFreqs. The last entry, k = 63,
// lies at about 21705 Hz, and its -45 dB is held from there to the top of the plot.
const float VLMShadeGLSketch::m_airRespTable[kAirTableCount] = {
    -0.8221f,  -1.2477f,  -1.3521f,  -1.3742f,  -1.3859f,  -1.4071f,  -1.4400f,  -1.4756f,
    -1.5056f,  -1.5387f,  -1.5628f,  -1.5592f,  -1.5257f,  -1.5007f,  -1.4939f,  -1.4951f,
    -1.5036f,  -1.5336f,  -1.5921f,  -1.6587f,  -1.7018f,  -1.7219f,  -1.7441f,  -1.7709f,
    -1.7864f,  -1.8020f,  -1.8461f,  -1.9276f,  -2.0297f,  -2.1378f,  -2.2557f,  -2.3800f,
    -2.5099f,  -2.6175f,  -2.7215f,  -2.8464f,  -3.0009f,  -3.1815f,  -3.3950f,  -3.6484f,
    -3.9363f,  -4.2425f,  -4.5614f,  -4.8781f,  -5.2159f,  -5.5802f,  -5.9866f,  -6.4548f,
    -6.9876f,  -7.5837f,  -8.2491f,  -8.9892f,  -9.7831f,  -10.6172f, -11.5330f, -12.6065f,
    -13.9049f, -15.4640f, -17.4526f, -20.2374f, -24.3952f, -30.6241f, -38.8869f, -45.0000f,
};

namespace {

// 20 / ln 10, which turns a natural logarithm of a gain into dB.
constexpr float kDbPerNeper = 8.685889f;
// 6 / ln 2, so that a shelf gain of 6 dB gives a factor of exactly 2 rather than 1.995.
constexpr float kNepersPerSixDb = 8.656170245333781f;
constexpr float kFloorGain = 1.584893e-5f;  // -96 dB
constexpr float kAirLift = 1.32f;
constexpr float kAirKnee = 15.0f;

// A shelf's linear gain at f; reciprocal for a cut.
float shelf(float f, float fc, float gain, float slope, bool treble) {
    // Slope 0 gives the exponent 1, slope 50 about 2.83 and slope 100 gives 8.
    const float k = std::exp2(0.03f * slope);
    const float a = std::exp(std::abs(gain) / kNepersPerSixDb);
    // Falls from 1 far below fc to 0 far above it and is 0.707 at fc. With a gain of 6 the bass
    // shelf therefore reaches 1.707 (4.6 dB) at its corner, but the treble shelf, which uses 1 -
    // shape, reaches 1.293 (2.2 dB).
    const float shape = 1.0f / std::sqrt(1.0f + std::pow(f / fc, k));
    const float g = std::max(1.0f + (a - 1.0f) * (treble ? 1.0f - shape : shape), kFloorGain);
    // Using the reciprocal makes a cut the exact mirror image in dB of the boost of the same size.
    return gain < 0 ? 1.0f / g : g;
}

VLMRGBAColor withAlpha(VLMRGBColor c, float a) { return {c.r, c.g, c.b, a}; }

}  // namespace

VLMShadeGLSketch::~VLMShadeGLSketch() = default;

float VLMShadeGLSketch::value(unsigned pid) const noexcept {
    // Before the states are handed over the description's default stands in, and a pid beyond the
    // description reads as 0.
    if (parameterStates == nullptr || pid >= paramCount)
        return pid < D::kParameterCount ? D::kDefaults[pid] : 0.0f;
    return VLMParameterState::load(parameterStates[pid]).interpolated;
}

// Builds a triangle fan: the centre, then segments + 1 rim points, the last repeating the first to
// close the circle. 20 segments give 22 points, or 44 floats.
std::vector<float> VLMShadeGLSketch::glCircle(float aspect, int segments) {
    std::vector<float> vertices{0.0f, 0.0f};
    for (int i = 0; i <= segments; ++i) {
        const float angle = 2.0f * std::numbers::pi_v<float> * float(i) / float(segments);
        vertices.push_back(std::cos(angle));
        vertices.push_back(aspect * std::sin(angle));
    }
    return vertices;
}

void VLMShadeGLSketch::init(QKGLCanvas canvas, float rate, unsigned) {
    switch (canvas.sid) {
    case Response:
        // A repeated init for the same area keeps the existing object and its buffers; the other
        // areas have the same guard.
        if (m_freqResp)
            break;
        m_freqResp = std::make_unique<VLMFreqResp>();
        m_freqResp->init(canvas, 0.5f, {10, 24000}, {-7.5f, 7.5f}, 1);
        m_freqResp->showGrid = true;
        // The point count is known once the plot is initialised. The curve and both work buffers
        // must have this length, because calcRespWithFreqs writes m_respCount values to them.
        m_respCount = m_freqResp->pointCount;
        m_respCurve.assign(std::size_t(m_respCount), 0.0f);
        for (auto& work : m_respWork)
            work.assign(std::size_t(m_respCount), 0.0f);
        break;
    case BassIndicator:
    case TrebleIndicator:
    case AirIndicator: {
        // A reference to the member pointer, so the meter made below lands in the right member.
        // The feed is chosen by the same test and must stay paired with it, since
        // prepareForDrawing sets the level on that feed.
        auto& meter = canvas.sid == BassIndicator     ? m_bassIndicator
                      : canvas.sid == TrebleIndicator ? m_trebleIndicator
                                                      : m_airIndicator;
        if (meter)
            break;
        VLMLevelMeterFeed& feed = canvas.sid == BassIndicator     ? bassFeed_
                                  : canvas.sid == TrebleIndicator ? trebleFeed_
                                                                  : airFeed_;
        meter = std::make_unique<VLMLevelMeter>(canvas, feed);
        VLMLevelMeter::Channel& c = meter->channel[0];
        c.ballistics = false;
        c.clampDisplay = false;
        c.lowColor = c.highColor = c.clipColor = withAlpha(canvas.sketch.color, 0.5f);
        // The level is signed, so its zero is moved by half the indicator's height, rounded up to
        // a whole number: 21 for a height of 41.
        c.offset[0] = std::ceil(0.5f * canvas.indicator().h);
        c.offset[1] = 0;
        break;
    }
    case OutputLevel: {
        if (m_outputLevel)
            break;
        m_outputLevel = std::make_unique<VLMLevelMeter>(canvas, m_outputMeter);
        VLMLevelMeter::Channel& c = m_outputLevel->channel[0];
        c.lowColor = c.highColor = withAlpha(canvas.sketch.color, 0.5f);
        c.clipColor = {1, 0, 0, 0.5f};
        break;
    }
    case ImpulseResponse:
        if (!m_irX.empty())
            break;
        m_irPadded.assign(m_irConvLength, 0.0f);
        m_irConv.assign(m_irConvLength, 0.0f);
        m_irX.resize(m_irLength);
        // Spreads the 27 taps over -1 to 1: tap 0 at -1, tap 13 at 0, tap 26 at 1.
        for (int i = 0; i < m_irLength; ++i)
            m_irX[std::size_t(i)] = float(i) * (1.0f / 13.0f) - 1.0f;
        m_irDisplay.assign(m_irLength, 0.0f);
        // The rim's y is stretched by width / height, so that the dots come out round although x
        // and y are scaled alike when they are drawn.
        m_dotVertices = glCircle(canvas.height > 0 ? canvas.width / canvas.height : 1.0f, 20);
        break;
    default:
        break;
    }
    (void)rate;
}

// The display curve, in single precision: shelves times the mix, the air
// (64-point table, a symmetric knee towards +-18 dB) and the cuts as ideal
// Butterworth magnitudes of fractional order, each blended with 0 dB by its
// switch's gliding value.
const float* VLMShadeGLSketch::calcRespWithFreqs(const float* f) noexcept {
    static constexpr float scale = 0.0029024943f;  // 1 / 344.53125
    static constexpr float zero = 0.0f;
    const int n = m_respCount;
    float* curve = m_respCurve.data();
    float* work = m_respWork[0].data();
    float* high = m_respWork[1].data();
    const float mix = value(D::kMasterMix);
    for (int i = 0; i < n; ++i) {
        const float treble =
            shelf(f[i], value(D::kTrebleFreq), value(D::kTrebleGain), value(D::kTrebleSlope), true);
        const float bass = shelf(f[i], value(D::kBassFreq), value(D::kBassGain), value(D::kBassSlope), false);
        // The shelves multiply as gains, so their dB values add. The mix scales the dB sum, and a
        // negative mix turns boosts into cuts.
        curve[i] = kDbPerNeper * std::log(treble * bass) * mix / 100.0f;
    }
    // The table holds losses, so positive air and mix need a negative weight to become a lift: 100
    // and 100 give w = -1, and -45 dB turns into +45 dB before the knee.
    const float w = value(D::kMasterAir) * -0.01f * mix * 0.01f;
    for (int i = 0; i < n; ++i) {
        const float p = f[i] * scale + zero;
        float v;
        if (p < 0) {
            v = m_airRespTable[0];
        } else if (p >= kAirTableCount - 1) {
            v = m_airRespTable[kAirTableCount - 1];
        } else {
            // At 1000 Hz p is 2.90, so the value lies nine tenths of the way from entry 2 to entry
            // 3, about -1.372 dB. The branch above keeps k + 1 within the table.
            const int k = int(p);
            v = m_airRespTable[k] + (p - float(k)) * (m_airRespTable[k + 1] - m_airRespTable[k]);
        }
        v *= w;
        // When air and mix have opposite signs the air darkens, and this offset brings the mids
        // back near 0 dB: at w = 1 about -1.5 becomes -0.18.
        if (w > 0)
            v += kAirLift * w;
        if (std::abs(v) > kAirKnee) {
            const float over = std::abs(v) - kAirKnee;
            // The knee joins at 15 dB with slope 1 and approaches 18 dB without reaching it: 45 dB
            // gives 15 + 3 x 30 / 33 = 17.7.
            v = std::copysign(kAirKnee + 3.0f * over / (over + 3.0f), v);
        }
        curve[i] += v;
    }
    const float lowOn = value(D::kLowCutOnOff), highOn = value(D::kHighCutOnOff);
    const auto butterworth = [&](float* out, float on, float fc, float slope, bool lowCut) {
        // A slope of 24 dB per octave is order 4: about -3 dB at the corner and -24.1 dB one
        // octave beyond it.
        const float order = slope / 6.0f;
        for (int i = 0; i < n; ++i) {
            const float ratio = lowCut ? fc / f[i] : f[i] / fc;
            const float x = 1.0f / std::sqrt(1.0f + std::pow(ratio, 2.0f * order));
            // The blend is made on the gain, not in dB: at the corner with the switch half way,
            // 0.707 becomes 0.854, or -1.4 dB.
            out[i] = x * on + (1.0f - on);
        }
    };
    if (lowOn != 0)
        butterworth(work, lowOn, value(D::kLowCutFreq), value(D::kLowCutSlope), true);
    else
        std::fill(work, work + n, 1.0f);
    if (highOn != 0)
        butterworth(high, highOn, value(D::kHighCutFreq), value(D::kHighCutSlope), false);
    else
        std::fill(high, high + n, 1.0f);
    if (lowOn == 0 && highOn == 0)
        return curve;
    // The cuts are added after the mix was applied, so Master Mix does not weaken them.
    for (int i = 0; i < n; ++i)
        curve[i] += kDbPerNeper * std::log(work[i] * high[i]);
    return curve;
}

float VLMShadeGLSketch::plotRange() const noexcept {
    const float shelves = std::max(std::abs(value(D::kBassGain)), std::abs(value(D::kTrebleGain)));
    // Shelf gains of 6 and -3, a mix of 100 and an air of 50 give 6 + 1.5 + 1.5 = 9 dB. The cuts
    // do not widen the range.
    return std::max(7.5f, shelves * std::abs(value(D::kMasterMix)) / 100.0f +
                              std::abs(3.0f * value(D::kMasterAir) / 100.0f) + 1.5f);
}

// An indicator's level: the pid's travel position about its centre, times
// the mix, within -0.5 .. 0.5.
void VLMShadeGLSketch::prepareScalarIndicator(unsigned pid, unsigned mixPid, VLMLevelMeter& meter,
                                              VLMLevelMeterFeed& feed, float dt) {
    // A travel position of 0.75 at a mix of 50 gives 0.125; a negative mix moves the indicator to
    // the other side of its centre.
    const float s = ParameterFloatValueToPercentage(pid, value(pid));
    feed.setLevel(0, std::clamp((s - 0.5f) * value(mixPid) / 100.0f, -0.5f, 0.5f));
    meter.prepareForDrawing(dt);
}

// The taps as drawn, the main tap at the centre: in the HQ instance the
// minimum-phase taps convolved with the linear-phase centre taps; scaled so
// the largest magnitude is 0.9.
void VLMShadeGLSketch::prepareImpulseResponse() {
    float minimum[m_irLength], linear[m_irLength];
    for (int i = 0; i < m_irLength; ++i) {
        minimum[i] = m_firTaps[0][i].load(std::memory_order_relaxed);
        linear[i] = m_firTaps[1][i].load(std::memory_order_relaxed);
    }
    if (m_isOversampled.load(std::memory_order_relaxed)) {
        std::fill(m_irPadded.begin(), m_irPadded.end(), 0.0f);
        // 26 zeros on either side of the 27 taps make up the 79 entries.
        std::copy(minimum, minimum + m_irLength, m_irPadded.begin() + 26);
        // Full convolution of the 27 padded taps with the 27 linear ones: 53 values.
        std::fill(m_irConv.begin(), m_irConv.end(), 0.0f);
        for (int i = 0; i < 2 * m_irLength - 1; ++i)
            for (int k = 0; k < m_irLength; ++k)
                if (i - k >= 0 && i - k < m_irLength)
                    m_irConv[std::size_t(i)] += m_irPadded[std::size_t(26 + i - k)] * linear[k];
        // The linear-phase FIR's main tap is at 13 and so is the minimum-phase one, so their
        // product lands at 26. Starting the copy at 13 puts it back at 13, the centre of the plot.
        std::copy(m_irConv.begin() + 13, m_irConv.begin() + 13 + m_irLength, m_irDisplay.begin());
    } else {
        std::copy(minimum, minimum + m_irLength, m_irDisplay.begin());
    }
    float largest = 0;
    for (float v : m_irDisplay)
        largest = std::max(largest, std::abs(v));
    // Until taps have arrived they are all zero, and the check avoids a division by zero. A peak
    // of -0.6 gives the factor 1.5 and keeps its sign.
    if (largest > 0)
        for (float& v : m_irDisplay)
            v *= 0.9f / largest;
}

void VLMShadeGLSketch::prepareForDrawing(QKGLCanvas canvas, float dt) {
    switch (canvas.sid) {
    case Response:
        if (!m_freqResp)
            break;
        // The curve and the range have to be set before the plot is prepared, as it takes both
        // from here.
        calcRespWithFreqs(m_freqResp->frequencies.data());
        m_freqResp->dbRange = {-plotRange(), plotRange()};
        m_freqResp->prepareForDrawing(m_respCurve.data(), dt, 0);
        break;
    case BassIndicator:
        if (m_bassIndicator)
            prepareScalarIndicator(D::kBassGain, D::kMasterMix, *m_bassIndicator, bassFeed_, dt);
        break;
    case TrebleIndicator:
        if (m_trebleIndicator)
            prepareScalarIndicator(D::kTrebleGain, D::kMasterMix, *m_trebleIndicator, trebleFeed_, dt);
        break;
    case AirIndicator:
        if (m_airIndicator)
            prepareScalarIndicator(D::kMasterAir, D::kMasterMix, *m_airIndicator, airFeed_, dt);
        break;
    case OutputLevel:
        if (m_outputLevel)
            m_outputLevel->prepareForDrawing(dt, ParameterFloatValueToPercentage, D::kMasterGain);
        break;
    case ImpulseResponse:
        if (!m_irX.empty())
            prepareImpulseResponse();
        break;
    default:
        break;
    }
}

void VLMShadeGLSketch::drawImpulseResponse(const QKGLCanvas& canvas) {
    // If the buffer cannot be opened nothing is drawn, and end is not called either.
    if (!irSurface_.begin(canvas))
        return;
    using namespace vlm::gl;
    Renderer& r = current();
    const VLMRGBColor c = canvas.sketch.color;
    r.color(c.r, c.g, c.b, 1);
    r.lineWidth(canvas.scale);
    r.begin(Primitive::Lines);
    for (int i = 0; i < m_irLength; ++i) {
        r.vertex(m_irX[std::size_t(i)], 0);
        r.vertex(m_irX[std::size_t(i)], m_irDisplay[std::size_t(i)]);
    }
    r.end();
    r.color(0.17568628f, 0.17568628f, 0.17568628f, 0.35f);
    // The baseline is drawn over the stems, and the dots come last so that they cover both.
    r.begin(Primitive::Lines);
    r.vertex(-1, 0);
    r.vertex(1, 0);
    r.end();
    r.color(c.r, c.g, c.b, 1);
    // With x running from -1 to 1 this radius makes a dot 6 canvas units wide: 0.02 at a width of
    // 300.
    const float dot = canvas.width > 0 ? 6.0f / canvas.width : 0.0f;
    for (int i = 0; i < m_irLength; ++i) {
        r.pushMatrix();
        r.translate(m_irX[std::size_t(i)], m_irDisplay[std::size_t(i)]);
        r.scale(dot, dot);
        r.begin(Primitive::TriangleFan);
        for (std::size_t v = 0; v + 1 < m_dotVertices.size(); v += 2)
            r.vertex(m_dotVertices[v], m_dotVertices[v + 1]);
        r.end();
        r.popMatrix();
    }
    irSurface_.end();
}

// Computes nothing itself: it shows what the last prepareForDrawing left for the area.
void VLMShadeGLSketch::glDraw(QKGLCanvas canvas) {
    switch (canvas.sid) {
    case Response:
        if (m_freqResp)
            m_freqResp->glDraw();
        break;
    case BassIndicator:
        if (m_bassIndicator)
            m_bassIndicator->glDraw(canvas);
        break;
    case TrebleIndicator:
        if (m_trebleIndicator)
            m_trebleIndicator->glDraw(canvas);
        break;
    case AirIndicator:
        if (m_airIndicator)
            m_airIndicator->glDraw(canvas);
        break;
    case OutputLevel:
        if (m_outputLevel)
            m_outputLevel->glDraw(canvas);
        break;
    case ImpulseResponse:
        if (!m_irX.empty())
            drawImpulseResponse(canvas);
        break;
    default:
        break;
    }
}
