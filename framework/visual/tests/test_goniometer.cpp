/*
 * Checks the goniometer from audio block to pixels. Sine blocks go into a feed, prepareForDrawing
 * turns them into points and a gain, and glDraw sends the result either to a recorder or to an
 * offscreen image. init has to come before the first block, because it sizes the feed's window.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "framework/visual/VLMGoniometer.h"
#include "platform/gl/context.h"
#include "platform/gl/offscreen.h"
#include "platform/gl/recording_renderer.h"

namespace {

QKGLCanvas scopeCanvas() {
    QKGLCanvas c{};
    c.sketch.pid = -1;
    c.width = 100;
    c.height = 100;
    c.scale = 1;
    return c;
}

// Writes the same 512-frame block `blocks` times. Both channels carry one sine scaled by l and r,
// so their ratio is constant and the trace is a straight line.
void feed(VLMGoniometerFeed& g, float l, float r, int blocks) {
    VLMAudioBuffer<float> block(2);
    block.alloc(512);
    for (int i = 0; i < 512; ++i) {
        const float s = std::sin(i * 0.05f);
        block.channels[0][i] = l * s;
        block.channels[1][i] = r * s;
    }
    for (int b = 0; b < blocks; ++b)
        g.processAudio(&block, 512, false);
}

}  // namespace

TEST(Goniometer, HistoryAndFrameShare) {
    VLMGoniometerFeed gf;
    VLMGoniometer g(gf);
    g.init(scopeCanvas(), 44100, 512);
    // 44100 / 30 is 1470 frames, rounded up to three blocks of 512.
    EXPECT_EQ(g.historyLength, 1536u);
    feed(gf, 0, 0, 3);  // silence
    // 44100 / 60 gives 735 samples for this frame.
    g.prepareForDrawing(1 / 60.0f);
    EXPECT_EQ(g.pointCount, 735);
    EXPECT_EQ(gf.readPosition(), 735u);
    // Silence: the gain heads for 0.68 / 0.0056234132 (about 120.9), nothing is drawn.
    EXPECT_GT(g.autoGain, 0.5f);
    vlm::gl::RecordingRenderer recorder;
    vlm::gl::ScopedRenderer scope(recorder);
    g.glDraw({1, 1, 1});
    // The fan and the quads are still begun during silence, so element 0 exists; only their vertex
    // lists are empty.
    EXPECT_TRUE(recorder.of(vlm::gl::Primitive::TriangleFan)[0]->vertices.empty());
    EXPECT_TRUE(recorder.of(vlm::gl::Primitive::Quads)[0]->vertices.empty());

    const int before = g.pointCount;
    // 0.00001 s is 0.44 of a sample at 44100 Hz.
    g.prepareForDrawing(0.00001f);  // below one sample: unchanged
    EXPECT_EQ(g.pointCount, before);
    EXPECT_EQ(gf.readPosition(), 735u);
    // This frame moves the position from 735 to 1470. The next would need samples up to 2205,
    // beyond the 1536 held, so the position stays.
    g.prepareForDrawing(1 / 60.0f);
    g.prepareForDrawing(1 / 60.0f);  // would read past the history: previous points stay
    EXPECT_EQ(gf.readPosition(), 1470u);
}

TEST(Goniometer, SilenceTargetsTheFloorGain) {
    VLMGoniometerFeed gf;
    VLMGoniometer g(gf);
    g.init(scopeCanvas(), 44100, 512);
    // Each pass adds 512 frames and draws 512 frames' worth of time, so the reader keeps pace with
    // the window. 600 passes are about 7 s, enough for the gain to settle.
    for (int frame = 0; frame < 600; ++frame) {
        feed(gf, 0, 0, 1);
        g.prepareForDrawing(512 / 44100.0f);
    }
    EXPECT_NEAR(g.autoGain, 0.68f / 0.0056234132f, 0.5f);
}

TEST(Goniometer, StereoPositions) {
    // Equal channels give a vertical line, right alone the diagonal x = y, left alone the diagonal
    // x = -y.
    struct Case {
        float l, r;
        float xPerY;  // x / y of every point
    } cases[] = {{1, 1, 0}, {0, 1, 1}, {1, 0, -1}};
    for (const Case& k : cases) {
        VLMGoniometerFeed gf;
        VLMGoniometer g(gf);
        g.init(scopeCanvas(), 44100, 512);
        feed(gf, k.l * 0.5f, k.r * 0.5f, 3);
        g.prepareForDrawing(1 / 60.0f);
        for (int i = 0; i < g.pointCount; ++i) {
            // After prepareForDrawing, `right` holds the y coordinates and `left` the x
            // coordinates.
            const float y = g.right[static_cast<std::size_t>(i)];
            // Dividing by a y near zero would magnify rounding errors, so those points are left
            // out, as are the ones close to the edge.
            if (std::fabs(y) > 0.01f && std::fabs(y) < 0.99f) {
                EXPECT_NEAR(g.left[static_cast<std::size_t>(i)] / y, k.xPerY, 1e-4f) << k.l << " " << k.r;
            }
        }
    }
}

TEST(GoniometerOnMesa, DrawsTraceAndCrosshair) {
    ASSERT_TRUE(vlm::gl::Context::shared());
    VLMGoniometerFeed gf;
    VLMGoniometer g(gf);
    g.init(scopeCanvas(), 44100, 512);
    feed(gf, 0.5f, 0.5f, 3);
    g.prepareForDrawing(1 / 60.0f);
    auto target = vlm::gl::Offscreen::create(100, 100);
    ASSERT_TRUE(target);
    target->bind();
    g.glDraw({1, 0.5f, 0});
    const auto image = target->read();
    EXPECT_GT(image.atGL(50, 75)[3], 100);  // mono: the trace runs up the vertical axis
    EXPECT_GT(image.atGL(90, 50)[3], 0);    // crosshair
    // Off both the vertical trace and the crosshair, so the pixel must stay fully transparent.
    EXPECT_EQ(image.atGL(80, 80)[3], 0);
}
