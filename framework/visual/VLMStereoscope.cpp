/*
 * Shows where the sound sits between left and right at each frequency. Samples come from the feed;
 * analyse turns them into pan, width and level per bin, prepareForDrawing smooths these over time
 * and derives brightness, circle size and drawing order, and glDraw paints a wide band with
 * circles on top through the multisampled buffer. init sizes the arrays and tables that the other
 * steps index, so it has to run first. drawBackground draws the matching frequency grid separately
 * on a kit canvas.
 */
#include "framework/visual/VLMStereoscope.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "framework/controls/VLMUITheme.h"
#include "platform/kit/Canvas.h"

using namespace vlm::gl;

namespace {
constexpr float kPi = 3.14159265358979f;
constexpr float kGrid[24] = {50,  60,  70,   80,   90,   100,  200,  300,  400,  500,  600,  700,
                             800, 900, 1000, 2000, 3000, 4000, 5000, 6000, 7000, 8000, 9000, 10000};
}  // namespace

VLMStereoscope::VLMStereoscope(VLMStereoscopeFeed& scopeFeed) : feed(scopeFeed) {
    std::copy(std::begin(kGrid), std::end(kGrid), gridFrequencies);
}

// Maps frequency to a logarithmic height from -1 at 40 Hz to 1 at 20 kHz, which is 40 * 500. 1 kHz
// gives 2 * ln(25) / ln(500) - 1, about 0.04. Bin 0 has a logarithm of minus infinity, which the
// clamp turns into -1.
float VLMStereoscope::positionOf(float hertz) {
    return 2 * std::clamp(std::log(hertz / 40) / std::log(500.0f), 0.0f, 1.0f) - 1;
}

// Converts to hue and lightness and back with full saturation. {0.5, 0.25, 0.25} has lightness
// 0.375 and hue 0, so chroma is 0.75 and the result {0.75, 0, 0}. Black and white have a chroma of
// 0 and stay as they are.
VLMRGBColor VLMStereoscope::saturated(VLMRGBColor c) {
    const float mx = std::max({c.r, c.g, c.b});
    const float mn = std::min({c.r, c.g, c.b});
    const float l = (mx + mn) / 2;
    float hue = 0;
    if (mx != mn) {
        const float d = mx - mn;
        if (mx == c.r)
            hue = 60 * std::fmod((c.g - c.b) / d, 6.0f);
        else if (mx == c.g)
            hue = 60 * ((c.b - c.r) / d + 2);
        else
            hue = 60 * ((c.r - c.g) / d + 4);
        if (hue < 0)
            hue += 360;
    }
    const float chroma = 1 - std::fabs(2 * l - 1);
    const float x = chroma * (1 - std::fabs(std::fmod(hue / 60, 2.0f) - 1));
    const float m = l - chroma / 2;
    switch (static_cast<int>(hue / 60) % 6) {
    case 0:
        return {chroma + m, x + m, m};
    case 1:
        return {x + m, chroma + m, m};
    case 2:
        return {m, chroma + m, x + m};
    case 3:
        return {m, x + m, chroma + m};
    case 4:
        return {x + m, m, chroma + m};
    default:
        return {chroma + m, m, x + m};
    }
}

// Returns x, y pairs for a triangle fan: the centre, then segments + 1 rim points, the last
// repeating the first angle to close the circle. Scaling y by width / height makes it look round
// where both axes run from -1 to 1.
std::vector<float> VLMStereoscope::glCircle(float aspect, int segments) {
    std::vector<float> v{0, 0};
    for (int i = 0; i <= segments; ++i) {
        const float a = 2 * kPi * static_cast<float>(i) / static_cast<float>(segments);
        v.push_back(std::cos(a));
        v.push_back(std::sin(a) * aspect);
    }
    return v;
}

void VLMStereoscope::init(QKGLCanvas c, float rate, unsigned frames) {
    canvas = c;
    accentColor = saturated(canvas.sketch.color);
    sampleRate = rate;
    feed.init(rate, frames);
    maxFrames = feed.maxFrames();
    fftSize = feed.fftSize();
    binCount = fftSize / 2;
    const std::size_t bins = binCount;
    for (auto* array : {&pan, &width, &levelDb, &smoothedDb, &fastPan, &slowPan, &slowWidth, &normalized,
                        &brightness, &circleRadius, &binY})
        array->assign(bins, 0.0f);
    std::fill(smoothedDb.begin(), smoothedDb.end(), -120.0f);
    sortedBins.resize(bins);
    identityBins.resize(bins);
    std::iota(identityBins.begin(), identityBins.end(), 0);
    sortedBins = identityBins;
    firstShownRank = binCount;
    for (auto& channel : analysisInput)
        channel.assign(fftSize, 0.0f);
    windowed.assign(fftSize, 0.0f);
    window.resize(fftSize);
    // A Hann window, which fades both ends of the block to limit leakage between bins.
    for (unsigned i = 0; i < fftSize; ++i)
        window[i] = 0.5f - 0.5f * std::cos(2 * kPi * static_cast<float>(i) / static_cast<float>(fftSize));
    spectrumReal.assign(bins, 0.0f);
    spectrumImag.assign(bins, 0.0f);
    for (auto& m : magnitudes)
        m.assign(bins, 0.0f);
    transform = std::make_unique<VLMDFT2<float>>(fftSize, VLMDFT2Type::realForwardInterleaved);
    // A bin is sampleRate / (2 * binCount) wide, so 80 and 40000 stand for 40 Hz and 20 kHz. With
    // 2048 bins at 48 kHz the range is 3 to 1706.
    firstBin = static_cast<int>(80.0 * binCount / sampleRate);
    lastBin = static_cast<int>(40000.0 * binCount / sampleRate);
    for (unsigned k = 0; k < binCount; ++k)
        binY[k] = positionOf(static_cast<float>(k * sampleRate / fftSize));
    for (float& f : gridFrequencies)
        f = positionOf(f);
    referenceDb = 0;
    circle = glCircle(canvas.height > 0 ? canvas.width / canvas.height : 1.0f, 50);
}

// Analyses the block at a given position without smoothing; the result reaches the picture at the
// next prepareForDrawing.
void VLMStereoscope::processAudioData(unsigned start) {
    if (feed.copy(start, fftSize, analysisInput[0].data(), analysisInput[1].data()))
        analyse();
}

void VLMStereoscope::analyse() {
    // The four passes transform left, right, their sum and their difference, in the order in which
    // magnitudes is read below.
    for (int s = 0; s < 4; ++s) {
        const float* l = analysisInput[0].data();
        const float* r = analysisInput[1].data();
        for (unsigned i = 0; i < fftSize; ++i) {
            const float v = s == 0 ? l[i] : s == 1 ? r[i] : s == 2 ? l[i] + r[i] : l[i] - r[i];
            windowed[i] = v * window[i];
        }
        transform->process(windowed.data(), nullptr, spectrumReal.data(), spectrumImag.data());
        spectrumImag[0] = 0;  // it carries the packed Nyquist value
        for (unsigned k = 0; k < binCount; ++k)
            magnitudes[s][k] = std::hypot(spectrumReal[k], spectrumImag[k]);
    }
    const float floor = std::exp(-14.736545f);
    for (unsigned k = 0; k < binCount; ++k) {
        const float left = magnitudes[0][k], right = magnitudes[1][k], mid = magnitudes[2][k],
                    side = magnitudes[3][k];
        // Pan runs from -1 (left only) through 0 (equal) to 1 (right only). Width is 0 when both
        // channels are the same, 0.5 when just one sounds and 1 when they are exact opposites.
        pan[k] = 4 / kPi * std::atan2(right, left) - 1;
        width[k] = 2 / kPi * std::atan2(side, mid);
        const float level = std::max(left, right) * 0.5f / static_cast<float>(binCount);
        // For a silent bin atan2(0, 0) is 0, which would read as hard left; it is put in the
        // centre instead.
        if (level == 0)
            pan[k] = width[k] = 0;
        // 8.685889 is 20 / ln(10), so this is decibels, limited to about -128..0. The lower limit
        // also keeps zero out of the logarithm.
        levelDb[k] = std::log(std::clamp(level, floor, 1.0f)) * 8.685889f;
    }
}

void VLMStereoscope::prepareForDrawing(float dt) {
    if (binCount == 0)
        return;
    // The display ahead of the audio skips the analysis and keeps the
    // previous results.
    const unsigned step = static_cast<unsigned>(std::floor(sampleRate * dt));
    if (feed.take(fftSize, step, analysisInput[0].data(), analysisInput[1].data()))
        analyse();
    // Shares of the old value kept over dt, with time constants of 0.03 s, 0.25 s and 0.5 s, so
    // the speed does not depend on the frame rate. A rising bin uses d and, for the slow pair, c;
    // a falling one uses c and e. At 1/60 s, d is about 0.57 and c about 0.94.
    const float d = std::exp(-33.333333f * dt), c = std::exp(-4 * dt), e = std::exp(-2 * dt);
    float loudest = -1e30f;
    for (unsigned k = 0; k < binCount; ++k) {
        // Decided before smoothedDb changes, since pan and width follow the same choice: they move
        // faster while the bin gets louder.
        const bool rising = levelDb[k] > smoothedDb[k];
        const float level = rising ? d : c;
        const float slow = rising ? c : e;
        smoothedDb[k] = smoothedDb[k] * level + levelDb[k] * (1 - level);
        fastPan[k] = fastPan[k] * level + pan[k] * (1 - level);
        slowPan[k] = slowPan[k] * slow + pan[k] * (1 - slow);
        slowWidth[k] = slowWidth[k] * slow + width[k] * (1 - slow);
        loudest = std::max(loudest, smoothedDb[k]);
    }
    const float r = std::exp(-0.5f * dt);
    // Drifts over about 2 s towards the loudest level with its sign turned, within 0..32. A steady
    // peak at -20 dB gives 20 and is normalised to 96 / 96 = 1; one at -50 dB gets just 32 and
    // ends at 78 / 96, about 0.81.
    referenceDb = referenceDb * r - std::clamp(loudest, -32.0f, 0.0f) * (1 - r);
    for (unsigned k = 0; k < binCount; ++k) {
        normalized[k] = std::clamp((smoothedDb[k] + referenceDb + 96) / 96, 0.0f, 1.0f);
        brightness[k] = std::pow(normalized[k], 1.5f);
        circleRadius[k] = normalized[k] * normalized[k] * normalized[k] * 0.1f;
    }
    // Sorting from quiet to loud draws the loudest circles last, on top. Starting from the
    // identity order makes the stable sort leave equal bins in frequency order, whatever the
    // previous frame's order was.
    sortedBins = identityBins;
    std::stable_sort(sortedBins.begin(), sortedBins.end(), [&](int a, int b) {
        return normalized[static_cast<std::size_t>(a)] < normalized[static_cast<std::size_t>(b)];
    });
    // Stays at binCount, which means no circles, unless a bin exceeds 0.4. As the order is
    // ascending, the bins after the first such one exceed it too.
    firstShownRank = binCount;
    for (unsigned i = 0; i < binCount; ++i)
        if (normalized[static_cast<std::size_t>(sortedBins[i])] > 0.4f) {
            firstShownRank = i;
            break;
        }
}

void VLMStereoscope::glDraw() {
    if (!framebuffer.begin(canvas))
        return;
    Renderer& r = current();
    const VLMRGBColor a = accentColor;
    r.begin(Primitive::TriangleStrip);
    // The second bound matters at low sample rates: at 32 kHz with 2048 bins lastBin is 2560, past
    // the end of the arrays.
    for (int k = firstBin; k <= lastBin && k < static_cast<int>(binCount); ++k) {
        const std::size_t i = static_cast<std::size_t>(k);
        const float b = brightness[i];
        r.color(a.r * 0.25f * b, a.g * 0.25f * b, a.b * 0.25f * b, 0.5f * b);
        r.vertex(slowPan[i] - slowWidth[i], binY[i]);
        r.vertex(slowPan[i] + slowWidth[i], binY[i]);
    }
    r.end();
    for (unsigned rank = firstShownRank; rank < binCount; ++rank) {
        const int k = sortedBins[rank];
        if (k <= firstBin || k >= lastBin)
            continue;
        const std::size_t i = static_cast<std::size_t>(k);
        const float b = brightness[i];
        r.pushMatrix();
        // Translation is set before scaling, so the radius shrinks the unit circle but not its
        // distance from the origin.
        r.translate(fastPan[i], binY[i]);
        r.scale(circleRadius[i], circleRadius[i]);
        r.color(a.r * b, a.g * b, a.b * b, b);
        r.begin(Primitive::TriangleFan);
        for (std::size_t v = 0; v + 1 < circle.size(); v += 2)
            r.vertex(circle[v], circle[v + 1]);
        r.end();
        r.popMatrix();
    }
    framebuffer.end();
}

void VLMStereoscope::drawBackground(vlm::kit::Canvas* context) const {
    using namespace vlm::kit;
    if (!context)
        return;
    const double w = canvas.sketch.outer.w;
    const double h = canvas.sketch.outer.h;
    // Indices of 100, 1000 and 10000 Hz in kGrid. A change to that table must be followed here, in
    // the labels and in the test in the line loop.
    constexpr int kLabelled[3] = {5, 14, 23};
    const char* labels[3] = {"100 Hz", "1 kHz", "10 kHz"};
    context->save();
    context->setLineWidth(0.5);
    TextAttributes attributes;
    attributes.font = Font::named("HelveticaNeue-Light", 10);
    attributes.foreground = VLMUITheme::theme().symbolColor();
    attributes.alignment = TextAlignment::Center;
    for (int i = 0; i < 3; ++i) {
        const double y = (gridFrequencies[kLabelled[i]] + 1) * 0.5 * h;
        context->drawString(AttributedString(labels[i], attributes), Rect(0, y, 40, 14));
    }
    for (int i = 0; i < 24; ++i) {
        const bool labelled = i == 5 || i == 14 || i == 23;
        const double y = std::round((gridFrequencies[i] + 1) * 0.5 * h) - 0.25;
        Path line;
        line.moveTo({0, y});
        line.lineTo({w, y});
        if (labelled) {
            const double x = std::round(w / 2) - 0.25;
            line.moveTo({x, y - 4});
            line.lineTo({x, y + 4});
        }
        context->setStrokeColor(Color::white(0, labelled ? 0.4 : 0.125));
        context->strokePath(line);
    }
    context->restore();
}
