/*
 * Draws the product's goniometer and its four pan bars, choosing between them by canvas sid. A
 * canvas has to go through init first, which makes its drawable; until then prepareForDrawing and
 * glDraw do nothing for it. For a bar, each prepare turns the current parameter states into a
 * level and a side and writes the level to the feed its meter was built on. The goniometer works
 * from goniometerFeed, inherited from the base that the DSP writes to. A sid outside 0 to 4 is
 * ignored.
 */
#include "plugins/VLMSway/src/ui/VLMSwayGLSketch.h"

#include <cmath>

#include "framework/visual/QKProduct.h"

QKGLSketchAbstract* QKCreateProductSketch() { return new VLMSwayGLSketch(); }

namespace {
// The bar sids must stay consecutive from 1, since sid - 1 indexes both indicators and
// indicatorFeeds_.
bool isIndicator(std::uint32_t sid) {
    return sid >= VLMSwayGLSketch::LevelIndicator && sid <= VLMSwayGLSketch::PhaseIndicator;
}
}  // namespace

VLMSwayGLSketch::IndicatorPids VLMSwayGLSketch::indicatorPids(std::uint32_t sid) {
    using D = VLMSwayDSP;
    switch (sid) {
    case DelayIndicator:
        return {D::kDelayPanAmt, D::kDelayPanFlip, D::kMasterPan, D::kDelayPanOnOff};
    case SpectralIndicator:
        return {D::kSpectralPanAmt, D::kSpectralPanFlip, D::kMasterPan, D::kSpectralPanOnOff};
    case PhaseIndicator:
        return {D::kPhasePanAmt, D::kPhasePanFlip, D::kMasterPan, D::kPhasePanOnOff};
    // LevelIndicator lands here, as does any sid that is not a bar.
    default:
        return {D::kLevelPanAmt, D::kLevelPanFlip, D::kMasterPan, D::kLevelPanOnOff};
    }
}

VLMSwayGLSketch::IndicatorBar VLMSwayGLSketch::indicatorBar(std::uint32_t sid,
                                                            const VLMParameterState* states,
                                                            float indicatorWidth) {
    const IndicatorPids p = indicatorPids(sid);
    auto v = [states](int pid) { return VLMParameterState::load(states[pid]).interpolated; };
    const float amount = v(p.amount) / 100.0f * v(p.onOff);
    // +-master pan / 100, with the flip's sign.
    const float f = (1.0f - 2.0f * v(p.flip)) * ((v(p.masterPan) + 100.0f) / 200.0f - 0.5f) * 2.0f;
    // With the master pan at +50, no flip and an amount of 80 % switched on, f is 0.5, the level
    // 0.4 and the offset plus half the width; a flip changes the offset's sign and leaves the
    // level. At f = 0 the offset is 0.
    const float sign = f > 0.0f ? 1.0f : f < 0.0f ? -1.0f : 0.0f;
    return {amount * std::fabs(f), sign * indicatorWidth / 2.0f};
}

// indicatorFeeds_ is declared after indicators and so would be destroyed first; dropping the
// meters in the body ends them while their feeds still exist.
VLMSwayGLSketch::~VLMSwayGLSketch() {
    for (auto& meter : indicators)
        meter.reset();
    goniometer.reset();
}

void VLMSwayGLSketch::init(QKGLCanvas canvas, float sampleRate, unsigned maxFrames) {
    if (canvas.sid == Goniometer) {
        if (goniometer)
            return;
        goniometer = std::make_unique<VLMGoniometer>(goniometerFeed);
        goniometer->init(canvas, sampleRate, maxFrames);
        return;
    }
    if (!isIndicator(canvas.sid))
        return;
    auto& meter = indicators[canvas.sid - 1];
    if (meter)
        return;
    meter = std::make_unique<VLMLevelMeter>(canvas, indicatorFeeds_[canvas.sid - 1]);
    VLMLevelMeter::Channel& c = meter->channel[0];
    c.ballistics = false;  // the bar shows the set level at once
    const VLMRGBColor color = canvas.sketch.color;
    c.lowColor = c.highColor = c.clipColor = {color.r, color.g, color.b, 0.5f};
    indicatorFeeds_[canvas.sid - 1].setLevel(0, 0.0f);
}

void VLMSwayGLSketch::prepareScalarIndicator(const QKGLCanvas& canvas, VLMLevelMeter& meter, float dt) {
    if (parameterStates == nullptr)
        return;
    const IndicatorBar bar = indicatorBar(canvas.sid, parameterStates, canvas.indicator().w);
    meter.feed.setLevel(0, bar.level);
    meter.channel[0].offset[0] = bar.offset;
    meter.channel[0].offset[1] = 0;
    meter.prepareForDrawing(dt);  // without ballistics: the level clamped to 0..1
}

void VLMSwayGLSketch::prepareForDrawing(QKGLCanvas canvas, float dt) {
    if (canvas.sid == Goniometer) {
        if (goniometer)
            goniometer->prepareForDrawing(dt);
    } else if (isIndicator(canvas.sid) && indicators[canvas.sid - 1]) {
        prepareScalarIndicator(canvas, *indicators[canvas.sid - 1], dt);
    }
}

void VLMSwayGLSketch::glDraw(QKGLCanvas canvas) {
    if (canvas.sid == Goniometer) {
        if (goniometer)
            goniometer->glDraw({1, 1, 1});
    } else if (isIndicator(canvas.sid) && indicators[canvas.sid - 1]) {
        indicators[canvas.sid - 1]->glDraw(canvas);
    }
}
