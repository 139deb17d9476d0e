/*
 * Tests the frequency-response plot, the gain-reduction history and the histogram through their
 * numbers and the shapes they record, without a real GL target. Each follows the same path: init()
 * fixes the size and ranges, a feed or an array supplies values, prepareForDrawing() turns them
 * into draw positions, and glDraw() emits shapes. Most history tests replace the feed's clock with
 * a fake one, so the age of an update is set by hand, while the frame duration is passed in
 * separately.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "framework/visual/VLMFreqResp.h"
#include "framework/visual/VLMGRHistory.h"
#include "platform/gl/recording_renderer.h"

using vlm::gl::Primitive;

namespace {

// The pid of -1 marks an area that belongs to no parameter.
QKGLCanvas area(float w, float h, float scale) {
    QKGLCanvas c{};
    c.sketch.pid = -1;
    c.sketch.color = {0.8f, 0.4f, 0.2f};
    c.width = w;
    c.height = h;
    c.scale = scale;
    return c;
}

// The clock is a plain function and can't carry state of its own, so the time lives here. It
// stands still until a test sets it and keeps its value from one test to the next, so a test that
// depends on the time must set it first.
double fakeNow = 0;
double fakeClock() noexcept { return fakeNow; }

}  // namespace

TEST(FreqResp, PointsFrequenciesAndKernel) {
    VLMFreqResp plot;
    // The lower limit of 0.5 Hz is there to trigger the clamp: the first frequency comes out as 1
    // Hz while the upper end stays at 20000.
    plot.init(area(200, 100, 2), 0.25f, {0.5f, 20000}, {-24, 24}, 2);
    EXPECT_EQ(plot.pointCount, 200);
    EXPECT_EQ(plot.smoothingWidth, 2);
    ASSERT_EQ(plot.kernel.size(), 3u);
    // The weights add up to 1, so smoothing leaves a flat curve at its level.
    EXPECT_FLOAT_EQ(plot.kernel[0], 0.25f);
    EXPECT_FLOAT_EQ(plot.kernel[1], 0.5f);
    EXPECT_FLOAT_EQ(plot.kernel[2], 0.25f);
    EXPECT_EQ(plot.frequencies.front(), 1.0f);  // never below 1 Hz
    EXPECT_NEAR(plot.frequencies.back(), 20000.0f, 0.1f);
    EXPECT_EQ(plot.xPositions.front(), -1.0f);
    EXPECT_EQ(plot.curveColors[1].a, 1.0f);

    VLMFreqResp coarse;
    coarse.init(area(200, 100, 1), 0.2f, {20, 20000}, {-24, 24}, 1);  // 2 * 0.2 rounds to 0
    EXPECT_EQ(coarse.smoothingWidth, 1);
    // Alternating -12 and 12 shows whether smoothing took place: weights of 1/4, 1/2 and 1/4 would
    // turn an inner sample into -6 + 3 + 3 = 0. Unsmoothed, 12 dB of 24 gives 0.5.
    std::vector<float> db(static_cast<std::size_t>(coarse.pointCount));
    for (std::size_t i = 0; i < db.size(); ++i)
        db[i] = i % 2 ? 12.0f : -12.0f;
    coarse.prepareForDrawing(db.data(), 0, 0);
    EXPECT_EQ(coarse.curves[0].drawY[0], -0.5f);  // unsmoothed
    EXPECT_EQ(coarse.curves[0].drawY[1], 0.5f);
}

TEST(FreqResp, StraightCurvesThinAndFarValuesClip) {
    VLMFreqResp plot;
    plot.init(area(200, 100, 2), 0.25f, {20, 20000}, {-24, 24}, 1);
    std::vector<float> flat(200, 6.0f);
    plot.prepareForDrawing(flat.data(), 0, 0);
    // The 200 equal values collapse to three points. The last is still at x = 1, so thinning
    // doesn't shorten the curve.
    EXPECT_EQ(plot.curves[0].drawCount, 3);
    EXPECT_EQ(plot.curves[0].drawX[2], 1.0f);
    std::vector<float> far(200, 200.0f);
    plot.prepareForDrawing(far.data(), 0, 0);
    // 200 dB would lie at 200 / 24 = 8.3. It is held at 2, which is still outside the visible
    // -1..1, so the curve leaves the picture and does not run along its edge.
    EXPECT_EQ(plot.curves[0].drawY[0], 2.0f);
    plot.prepareForDrawing(far.data(), 0, 5);  // no such curve: ignored
}

// A curve the DSP writes into the plot's feed is prepared as one handed over
// directly; a feed set up for other points is not read.
TEST(FreqResp, ReadsTheCurveTheDspWroteIntoItsFeed) {
    // Both plots get the same init() arguments, so a difference between their curves could come
    // just from the way the values were handed over.
    VLMFreqResp plot, direct;
    plot.init(area(200, 100, 2), 0.25f, {20, 20000}, {-24, 24}, 2);
    direct.init(area(200, 100, 2), 0.25f, {20, 20000}, {-24, 24}, 2);
    VLMFreqRespFeed feed;
    // The feed takes the plot's own frequencies, which is what lets the plot recognise it as
    // matching later.
    feed.init(plot.curveCount, plot.frequencies.data(), plot.pointCount);
    // A slope of 3 dB per octave around 1 kHz: 2000 Hz gives 3 and 500 Hz gives -3.
    auto tilt = [](const float* hz, float* db, int n) {
        for (int i = 0; i < n; ++i)
            db[i] = 3 * std::log2(hz[i] / 1000);
    };
    ASSERT_TRUE(feed.update(1, tilt));
    std::vector<float> expected(200);
    tilt(plot.frequencies.data(), expected.data(), 200);
    plot.prepareForDrawing(feed, 0, 1);
    direct.prepareForDrawing(expected.data(), 0, 1);
    EXPECT_EQ(plot.curves[1].drawCount, direct.curves[1].drawCount);
    EXPECT_EQ(plot.curves[1].drawY, direct.curves[1].drawY);

    VLMFreqResp wider;
    wider.init(area(300, 100, 2), 0.25f, {20, 20000}, {-24, 24}, 2);
    wider.prepareForDrawing(feed, 0, 1);
    // The wider area has more points than the feed was set up for, so its curve stays empty and
    // nothing of the wrong length is read.
    EXPECT_EQ(wider.curves[1].drawCount, 0);
}

TEST(FreqResp, DrawsReferenceGridAndVisibleCurves) {
    vlm::gl::RecordingRenderer recorder;
    vlm::gl::ScopedRenderer scope(recorder);
    VLMFreqResp plot;
    plot.init(area(200, 100, 2), 0.25f, {20, 20000}, {-24, 24}, 2);
    std::vector<float> ramp(200);
    for (int i = 0; i < 200; ++i)
        ramp[static_cast<std::size_t>(i)] = std::sin(i * 0.1f) * 20;
    plot.prepareForDrawing(ramp.data(), 0, 0);
    plot.prepareForDrawing(ramp.data(), 0, 1);
    // Both curves are prepared, but the hidden one must add no strips: the total is 102 for the
    // dashed reference line plus 3 for curve 0.
    plot.curves[1].hidden = true;
    plot.showGrid = true;
    plot.glDraw();
    const auto lines = recorder.of(Primitive::Lines);
    ASSERT_EQ(lines.size(), 1u);
    // The eight levels are -24, -18, -12, -6, 6, 12, 18 and 24, with two vertices each. 0 dB is
    // left to the dashed reference line.
    EXPECT_EQ(lines[0]->vertices.size(), 2u * 8u);  // -24 .. 24 in 6 dB steps without 0
    // 34 dashes of 3 strips, then one curve of 3 strips.
    EXPECT_EQ(recorder.of(Primitive::TriangleStrip).size(), 34u * 3u + 3u);

    VLMFreqResp degenerate;  // a zero-width area: no points, nothing drawn, no division by zero
    degenerate.init(area(0, 100, 2), 0.25f, {20, 20000}, {-24, 24}, 1);
    recorder.reset();
    degenerate.prepareForDrawing(ramp.data(), 0, 0);
    degenerate.glDraw();
    EXPECT_TRUE(recorder.shapes.empty());
}

// The 300 points span 1.5 seconds, so a frame of 1/60 s is worth 3.33 points. Whole points are
// moved and the rest is carried over: 3, 3, then 4 when the carry has grown to a full point, 20
// points in six frames.
TEST(GRHistory, ScrollsByTheFrameShareWithCarry) {
    VLMGRHistoryFeed feed;
    feed.clock = fakeClock;
    VLMGRHistory gr(feed);
    gr.init(area(300, 50, 1), {-24, 0}, false, false);
    fakeNow = 10;
    int scrolled[6];
    for (int& s : scrolled) {
        feed.processAudio(-6, true);
        gr.history[0] = 1000;  // marker: how far it moves tells the scroll
        // The search returns the first marker. The newest one is at index 0 and older ones have
        // moved further right, so they don't disturb the measurement.
        const auto before = std::find(gr.history.begin(), gr.history.end(), 1000.0f) - gr.history.begin();
        gr.prepareForDrawing(1 / 60.0f);
        s = static_cast<int>(std::find(gr.history.begin(), gr.history.end(), 1000.0f) - gr.history.begin() -
                             before);
    }
    EXPECT_EQ(std::vector<int>(scrolled, scrolled + 6), (std::vector<int>{3, 3, 4, 3, 3, 4}));
}

TEST(GRHistory, LongFrameRampsTheWholeHistoryWithinBounds) {
    VLMGRHistoryFeed feed;
    feed.clock = fakeClock;
    VLMGRHistory gr(feed);
    gr.init(area(100, 50, 1), {-24, 0}, false, false);
    fakeNow = 10;
    gr.history[0] = -12;
    feed.processAudio(-6, true);
    gr.prepareForDrawing(2.0f);  // longer than 1.5 s: every point is new
    EXPECT_NEAR(gr.history[0], gr.smoothedValue, 1e-6f);
    // New points form a ramp from the newest value at index 0 back to the old front value. Index
    // 99 has 1 part of the new value and 99 of -12, about -11.94 once the smoothed value is close
    // to -6.
    EXPECT_NEAR(gr.history[99], 0.01f * gr.smoothedValue + 0.99f * -12, 1e-4f);
}

TEST(GRHistory, IdleMovesFiveTimesSlowerAndFloorFollows) {
    VLMGRHistoryFeed liveFeed, idleFeed;
    VLMGRHistory live(liveFeed), idle(idleFeed);
    for (VLMGRHistory* g : {&live, &idle}) {
        g->feed.clock = fakeClock;
        g->init(area(100, 50, 1), {-24, 0}, false, false);
        g->idleValue = 0;
    }
    // The time is moved between the two calls so that, at 10, one feed is 0.2 s old and the other
    // was updated just now.
    fakeNow = 9.8;
    idleFeed.processAudio(-10, false);  // 0.2 s without an update
    fakeNow = 10;
    liveFeed.processAudio(-10, false);
    live.prepareForDrawing(1 / 60.0f);
    const float liveStep = live.smoothedValue;  // from 0 towards -10
    idle.smoothedValue = -10;
    idle.prepareForDrawing(1 / 60.0f);  // from -10 towards the idle value 0
    // A live step covers 1 - exp(-0.5) = 0.393 of the distance, from 0 to about -3.93. The idle
    // step has a fifth of the exponent and covers 0.095, from -10 to about -9.05.
    EXPECT_NEAR(-liveStep / 10, 1 - std::exp(-30.003f / 60), 1e-5f);
    EXPECT_NEAR((idle.smoothedValue + 10) / 10, 1 - std::exp(-30.003f / 60 * 0.2f), 1e-5f);

    // The floor starts at -24 and moves with the signal, but only within limits: -60 takes it down
    // no further than -48, and -5 brings it up no higher than -12.
    struct Case {
        float value;
        float floor;
    } cases[] = {{-60, -48}, {-5, -12}};
    for (const Case& k : cases) {
        VLMGRHistoryFeed feed;
        feed.clock = fakeClock;
        VLMGRHistory gr(feed);
        gr.init(area(100, 50, 1), {-24, 0}, true, true);
        // History and smoothed value start at the level under test, so the floor is the one thing
        // that still has to move. The 1200 frames are 20 seconds, enough for it to settle within
        // 0.001.
        std::fill(gr.history.begin(), gr.history.end(), k.value);
        gr.smoothedValue = k.value;
        for (int frame = 0; frame < 1200; ++frame) {
            feed.processAudio(k.value, false);
            gr.prepareForDrawing(1 / 60.0f);
        }
        EXPECT_NEAR(gr.dbRange.min, k.floor, 1e-3f) << k.value;
    }
}

TEST(GRHistory, DrawingAndDegenerateAreas) {
    vlm::gl::RecordingRenderer recorder;
    vlm::gl::ScopedRenderer scope(recorder);
    VLMGRHistoryFeed feed;
    feed.clock = fakeClock;
    VLMGRHistory gr(feed);
    gr.init(area(100, 50, 2), {-48, 0}, false, true);
    gr.showBorder = true;
    gr.filled = true;
    gr.prepareForDrawing(1 / 60.0f);
    gr.glDraw();
    const auto lines = recorder.of(Primitive::Lines);
    ASSERT_EQ(lines.size(), 1u);
    // Four grid lines at -12, -24, -36 and -48 plus two borders, with two vertices each, make 12.
    EXPECT_EQ(lines[0]->vertices.size(), 2u * (4u + 2u));  // -12 .. -48 and two borders
    // The filled area uses two vertices for each drawn point of the history.
    EXPECT_EQ(recorder.of(Primitive::TriangleStrip)[0]->vertices.size(), 2u * gr.drawCount);

    // One point of width or no height leaves nothing to plot, and preparing and drawing such an
    // area must still be possible.
    for (QKGLCanvas c : {area(1, 50, 1), area(100, 0, 1)}) {
        recorder.reset();
        VLMGRHistory g(feed);
        g.init(c, {-24, 0}, true, true);
        g.prepareForDrawing(1 / 60.0f);
        g.glDraw();
        EXPECT_TRUE(recorder.shapes.empty());
    }
}

TEST(Histogram, SilenceDrawsAlongTheBottom) {
    vlm::gl::RecordingRenderer recorder;
    vlm::gl::ScopedRenderer scope(recorder);
    VLMHistogramFeed feed;
    VLMHistogram h(feed);
    h.init(0, 0);
    float values[30];
    // -90 stands in for silence; it has to land exactly on the lower edge at -1 and not below it.
    std::fill(std::begin(values), std::end(values), -90.0f);
    feed.setValues(values);
    h.prepareForDrawing(0);
    h.glDraw();
    const auto strip = recorder.of(Primitive::LineStrip);
    ASSERT_EQ(strip.size(), 1u);
    // One starting vertex and three for each of the 30 bars make 91.
    EXPECT_EQ(strip[0]->vertices.size(), 1u + 3u * 30u);
    for (const auto& v : strip[0]->vertices)
        EXPECT_EQ(v.y, -1.0f);
    EXPECT_EQ(strip[0]->vertices.back().x, 1.0f);
}
