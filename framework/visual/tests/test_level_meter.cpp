/*
 * Checks the level meter in two halves: the feed, which turns audio blocks into clamped dB peaks,
 * and the meter, which smooths those levels and draws them. Most drawing tests set levels or
 * channel fields directly and inspect the vertices a recording renderer collected, so no GL
 * context is involved. The expected numbers follow from the canvas and parameter row built by
 * meterCanvas.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "framework/visual/VLMLevelMeter.h"
#include "platform/gl/recording_renderer.h"

using vlm::gl::Primitive;

namespace {

// A 20 x 60 canvas. A pid of 0 or more gets a row with the range -24 to 12 and an indicator
// rectangle from (2, 3) to (18, 57); a negative pid gets no row, which sends the meter to its
// floor level.
QKGLCanvas meterCanvas(int pid, bool horizontal = false) {
    QKGLCanvas c{};
    c.sketch.pid = pid;
    c.sketch.color = {0.8f, 0.2f, 0.2f};
    c.width = 20;
    c.height = 60;
    c.scale = 1;
    if (pid >= 0) {
        QKParameterRow row{};
        row.minimum = -24;
        row.maximum = 12;
        row.flags[0] = horizontal;
        row.indicatorX = 2;
        row.indicatorY = 3;
        row.indicatorW = 16;
        row.indicatorH = 54;
        c.setParameterRow(row);
    }
    return c;
}

// Lets a test store a display position in the feed as if it were a level.
float identity(unsigned, float v) { return v; }
// Maps the row's range to 0..1: -24 dB gives 0, 12 dB gives 1.
float dbToPosition(unsigned, float db) { return (db + 24) / 36; }

}  // namespace

TEST(LevelMeter, StartsAtTheRowMinimumOrAFloorWithoutParameter) {
    // No floor is passed here, yet the level must read -24 once the meter has been built on the
    // feed.
    VLMLevelMeterFeed withParamFeed(2);
    VLMLevelMeter withParam(meterCanvas(14), withParamFeed);
    EXPECT_EQ(withParamFeed.level(1), -24.0f);
    EXPECT_EQ(withParam.channel[1].smoothedLevel, -24.0f);
    VLMLevelMeterFeed withoutFeed(1);
    VLMLevelMeter without(meterCanvas(-1), withoutFeed);
    EXPECT_EQ(withoutFeed.level(0), VLMLevelMeter::kFloorDb);
    without.prepareForDrawing(1 / 60.0f);
    EXPECT_EQ(without.channel[0].clipLight, 0.0f);  // no clip light before any audio
}

TEST(LevelMeterFeed, StoresBlockPeaksInDbClampedToTheRange) {
    // The feed covers one channel, so index 3 further down is out of range.
    VLMLevelMeterFeed feed(1, -24);
    const VLMFloat32Range range{-24, 12};
    struct Case {
        float peak;
        // 20 * log10(0.5) is -6.0206. A peak of 10 would be 20 dB and is cut to 12, while zero and
        // NaN both end at the lower bound.
        float db;
    } cases[] = {{0.0f, -24.0f}, {1.0f, 0.0f}, {0.5f, -6.0206f}, {10.0f, 12.0f}, {NAN, -24.0f}};
    for (const Case& k : cases) {
        // The largest magnitude sits in a negative sample, so the case passes only when the feed
        // takes absolute values.
        float block[4] = {0, -k.peak, k.peak * 0.5f, 0};
        feed.processAudio(block, 4, range, 0);
        EXPECT_NEAR(feed.level(0), k.db, 1e-3f) << k.peak;
        double blockD[4] = {0, -double(k.peak), 0, 0};
        feed.processAudio(blockD, 4, range, 0);
        EXPECT_NEAR(feed.level(0), k.db, 1e-3f) << k.peak;
    }
    VLMAudioBuffer<float> stereo(2);
    stereo.alloc(8);
    // Only the second channel carries a signal; 20 * log10(0.25) is -12.0412, so the peak has to
    // span both channels of the buffer.
    stereo.channels[1][5] = -0.25f;
    feed.processAudio(&stereo, 8, range, 0);
    EXPECT_NEAR(feed.level(0), -12.0412f, 1e-3f);
    feed.processAudio(&stereo, 8, range, 3);  // no such channel: ignored
    EXPECT_NEAR(feed.level(0), -12.0412f, 1e-3f);
    // Reading a channel that does not exist yields minus infinity instead of a stored level.
    EXPECT_EQ(feed.level(3), -INFINITY);
}

TEST(LevelMeter, BallisticsAndClipLight) {
    VLMLevelMeterFeed meterFeed(1);
    VLMLevelMeter meter(meterCanvas(14), meterFeed);
    VLMLevelMeter::Channel& c = meter.channel[0];
    meterFeed.setLevel(0, 0);
    // Smoothing starts 10 dB below the target, so the expression below is the fraction covered in
    // one frame: 1 - exp(-(1/60) / 0.010) = 0.811.
    c.smoothedLevel = -10;
    meter.slew(1 / 60.0f, 0);
    EXPECT_NEAR((c.smoothedLevel + 10) / 10, 0.811f, 5e-4f);  // attack 10 ms
    EXPECT_GT(c.clipLight, 0.8f);                             // 0 dB lights the clip
    meterFeed.setLevel(0, -20);
    // Now the target lies 10 dB lower, and the fraction is 1 - exp(-(1/60) / 0.250) = 0.0645.
    c.smoothedLevel = -10;
    const float light = c.clipLight;
    meter.slew(1 / 60.0f, 0);
    EXPECT_NEAR((-10 - c.smoothedLevel) / 10, 0.0645f, 5e-4f);  // release 250 ms
    // The clip light fades with a time constant of 1 s, about 1.7 % per frame.
    EXPECT_NEAR(c.clipLight, light * std::exp(-1 / 60.0f), 1e-6f);
}

TEST(LevelMeter, FadingOutMakesTheChannelAndLaterOnesIdle) {
    VLMLevelMeterFeed meterFeed(2);
    VLMLevelMeter meter(meterCanvas(14), meterFeed);
    meter.channel[0].fadeTarget = 0;
    int frames = 0;
    // The frame bound ends the loop even if the channel never becomes idle.
    while (!meter.channel[0].idle && frames < 1000) {
        meter.prepareForDrawing(1 / 60.0f, dbToPosition, 14);
        ++frames;
    }
    EXPECT_EQ(meter.channel[0].fade, 0.0f);
    // ln(100) * 0.25 s is 1.151 s, or 69 frames at 60 per second.
    EXPECT_NEAR(frames, 69, 2);  // 0.25 s time constant down to 1 %
    vlm::gl::RecordingRenderer recorder;
    vlm::gl::ScopedRenderer scope(recorder);
    meter.glDraw(meterCanvas(14));
    EXPECT_TRUE(recorder.of(Primitive::Quads).empty());  // channel 1 is not drawn either
}

TEST(LevelMeter, BarGeometryFollowsTheIndicatorRectangle) {
    vlm::gl::RecordingRenderer recorder;
    vlm::gl::ScopedRenderer scope(recorder);
    // x1 and y1 are the far corner of the bar. Vertical at 0.5 gives y1 = 3 + 54 * 0.5 = 30,
    // horizontal at 0.5 gives x1 = 2 + 16 * 0.5 = 10. Position 1.5 reaches 3 + 81 = 84 unclamped
    // and stops at 57 when clamped.
    struct Case {
        bool horizontal;
        bool clamp;
        float position;
        float x1, y1;
    } cases[] = {{false, true, 0.5f, 18, 30},
                 {true, true, 0.5f, 10, 57},
                 {false, false, 1.5f, 18, 84},
                 {false, true, 1.5f, 18, 57},
                 {false, true, 0.0f, 18, 3}};
    for (const Case& k : cases) {
        // Drops the previous case's quads, so that exactly one is expected each time.
        recorder.reset();
        VLMLevelMeterFeed meterFeed(1);
        VLMLevelMeter meter(meterCanvas(14, k.horizontal), meterFeed);
        // Without ballistics the bar takes the feed's value at once, so a single frame is enough.
        meter.channel[0].ballistics = false;
        meter.channel[0].clampDisplay = k.clamp;
        meterFeed.setLevel(0, k.position);
        meter.prepareForDrawing(1 / 60.0f, identity, 14);
        meter.glDraw(meterCanvas(14, k.horizontal));
        const auto quads = recorder.of(Primitive::Quads);
        ASSERT_EQ(quads.size(), 1u);
        const auto& v = quads[0]->vertices;
        EXPECT_EQ(v[0].x, 2.0f);
        EXPECT_EQ(v[0].y, 3.0f);
        EXPECT_FLOAT_EQ(v[2].x, k.x1);
        EXPECT_FLOAT_EQ(v[2].y, k.y1);
    }
}

TEST(LevelMeter, ColourBlendsByPositionAndClipLight) {
    vlm::gl::RecordingRenderer recorder;
    vlm::gl::ScopedRenderer scope(recorder);
    VLMLevelMeterFeed meterFeed(1);
    VLMLevelMeter meter(meterCanvas(14), meterFeed);
    VLMLevelMeter::Channel& c = meter.channel[0];
    c.lowColor = {0, 0, 1, 1};
    c.highColor = {0, 1, 0, 0.5f};
    // Setting the display value and clip light by hand, with no prepareForDrawing, keeps smoothing
    // out of the blend.
    c.displayValue = 0.5f;
    c.clipLight = 0.5f;
    meter.glDraw(meterCanvas(14));
    // col = 0.5 clip (1,0,0,0.5) + 0.5 (0.5 low + 0.5 high) -> (0.5, 0.25, 0.25, 0.625), premultiplied.
    const auto color = recorder.of(Primitive::Quads)[0]->vertices[0].color;
    EXPECT_FLOAT_EQ(color[3], 0.625f);
    EXPECT_FLOAT_EQ(color[0], 0.5f * 0.625f);
    EXPECT_FLOAT_EQ(color[1], 0.25f * 0.625f);
}

TEST(LevelMeter, PointerAndDotStyles) {
    vlm::gl::RecordingRenderer recorder;
    vlm::gl::ScopedRenderer scope(recorder);
    VLMLevelMeterFeed meterFeed(2);
    VLMLevelMeter meter(meterCanvas(14), meterFeed);
    // One channel per style, so each primitive type must show up exactly once in the recording.
    meter.channel[0].style = VLMLevelMeter::PointerLeft;
    meter.channel[0].displayValue = 0.5f;
    meter.channel[1].style = VLMLevelMeter::Dot;
    meter.glDraw(meterCanvas(14));
    const auto triangles = recorder.of(Primitive::Triangles);
    ASSERT_EQ(triangles.size(), 1u);
    EXPECT_FLOAT_EQ(triangles[0]->vertices[1].x, 9.899495f);
    // The vertex follows the display value along the indicator: half of 54, plus the offset 3,
    // plus 1, is 31.
    EXPECT_FLOAT_EQ(triangles[0]->vertices[1].y, 0.5f * 54 + 3 + 1);
    const auto points = recorder.of(Primitive::Points);
    ASSERT_EQ(points.size(), 1u);
    EXPECT_EQ(points[0]->vertices[0].x, 8.0f);  // width - 12
    EXPECT_EQ(points[0]->pointSize, 10.0f);
}
