/*
 * Feeds synthetic stereo audio to a VLMStereoscopeFeed and checks what VLMStereoscope derives from
 * it: the bin range, pan, width and level per bin, and the pictures it draws. The tests share one
 * helper for a 120 by 200 canvas and one that pushes blocks of sines into the feed. Each scope is
 * built on a feed and set up by init before audio is fed; processAudioData or prepareForDrawing
 * then runs the analysis. Drawing is checked through recorders that keep the issued operations,
 * and once on an offscreen target.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "framework/visual/VLMStereoscope.h"

#include "framework/controls/VLMUITheme.h"
#include "platform/gl/context.h"
#include "platform/gl/offscreen.h"
#include "platform/gl/recording_renderer.h"
#include "platform/kit/RecordingCanvas.h"

namespace {

QKGLCanvas scopeCanvas(VLMRGBColor color = {0.4f, 0.6f, 0.8f}) {
    QKGLCanvas c{};
    c.sketch.pid = -1;
    c.sketch.color = color;
    c.width = 120;
    c.height = 200;
    c.scale = 1;
    return c;
}

// Blocks of a few sines through the scope, left and right scaled as given.
void feed(VLMStereoscopeFeed& s, float l, float r, int blocks, unsigned frames = 512) {
    VLMAudioBuffer<float> block(2);
    block.alloc(frames);
    // The phase counter is static, so the sines run on without a jump from one call to the next.
    // Sample values therefore depend on earlier calls, and the tests check ratios and bounds
    // instead of exact samples.
    static unsigned t = 0;
    for (int b = 0; b < blocks; ++b) {
        for (unsigned i = 0; i < frames; ++i, ++t) {
            const float x =
                0.3f * std::sin(t * 0.031f) + 0.2f * std::sin(t * 0.17f) + 0.1f * std::sin(t * 0.9f);
            block.channels[0][i] = l * x;
            block.channels[1][i] = r * x;
        }
        s.processAudio(&block, frames);
    }
}

}  // namespace

// The expected bins follow from the bin spacing, rounded down: at 44100 Hz it is 44100 / 4096 =
// 10.77 Hz, so 40 Hz gives 3.7, bin 3, and 20 kHz gives 1857.6, bin 1857. Doubling the transform
// with the rate keeps the spacing at 11.72 Hz from 48 kHz upwards.
TEST(Stereoscope, TransformSizeAndShownBinsByRate) {
    struct Case {
        float rate;
        unsigned fft;
        int first, last;
    } cases[] = {
        {44100, 4096, 3, 1857}, {48000, 4096, 3, 1706}, {96000, 8192, 3, 1706}, {192000, 16384, 3, 1706}};
    for (const Case& k : cases) {
        VLMStereoscopeFeed sf;
        VLMStereoscope s(sf);
        s.init(scopeCanvas(), k.rate, 512);
        EXPECT_EQ(s.fftSize, k.fft) << k.rate;
        EXPECT_EQ(s.binCount, k.fft / 2);
        EXPECT_EQ(s.firstBin, k.first) << k.rate;
        EXPECT_EQ(s.lastBin, k.last) << k.rate;
    }
    EXPECT_EQ(VLMStereoscope::positionOf(40), -1.0f);
    EXPECT_NEAR(VLMStereoscope::positionOf(20000), 1.0f, 1e-6f);
}

TEST(Stereoscope, PanAndWidthOfStereoPictures) {
    struct Case {
        float l, r;
        float pan, width;
    } cases[] = {
        {1, 1, 0, 0}, {1, 0, -1, 0.5f}, {0, 1, 1, 0.5f}, {1, -1, 0, 1}};  // one side only: mid = side
    for (const Case& k : cases) {
        VLMStereoscopeFeed sf;
        VLMStereoscope s(sf);
        s.init(scopeCanvas(), 44100, 512);
        // Twelve blocks of 512 are 6144 samples, more than the 4096 of the transform at this rate.
        feed(sf, k.l, k.r, 12);
        s.processAudioData(512);
        int checked = 0;
        for (unsigned b = 0; b < s.binCount; ++b) {
            if (s.levelDb[b] < -60)
                continue;  // bins with signal
            EXPECT_NEAR(s.pan[b], k.pan, 1e-3f) << k.l << " " << k.r << " bin " << b;
            EXPECT_NEAR(s.width[b], k.width, 1e-3f) << k.l << " " << k.r << " bin " << b;
            ++checked;
        }
        // Without this the test would pass when every bin fell below the -60 dB limit.
        EXPECT_GT(checked, 3);
    }
}

TEST(Stereoscope, SilenceSettlesAndDrawsNothingVisible) {
    VLMStereoscopeFeed sf;
    VLMStereoscope s(sf);
    s.init(scopeCanvas(), 44100, 512);
    for (int frame = 0; frame < 1200; ++frame) {
        // 735 samples are 1/60 s at 44100 Hz, so audio and display advance in step for 20 seconds.
        feed(sf, 0, 0, 1, 735);
        s.prepareForDrawing(1 / 60.0f);
    }
    EXPECT_NEAR(s.levelDb[100], -128.0f, 0.01f);
    EXPECT_NEAR(s.referenceDb, 32.0f, 0.01f);
    EXPECT_EQ(s.normalized[100], 0.0f);
    EXPECT_EQ(s.firstShownRank, s.binCount);
    vlm::gl::RecordingRenderer recorder;
    vlm::gl::ScopedRenderer scope(recorder);
    s.glDraw();
    for (const auto& v : recorder.of(vlm::gl::Primitive::TriangleStrip)[0]->vertices)
        EXPECT_EQ(v.color[3], 0.0f);
    EXPECT_TRUE(recorder.of(vlm::gl::Primitive::TriangleFan).empty());
}

TEST(Stereoscope, ReadPositionSaturatesAndAheadFramesSkipAnalysis) {
    VLMStereoscopeFeed sf;
    VLMStereoscope s(sf);
    s.init(scopeCanvas(), 44100, 512);
    feed(sf, 1, 1, 1, 300);
    EXPECT_EQ(sf.readPosition(), 0u);  // 0 - 300 stays 0
    s.prepareForDrawing(1 / 60.0f);
    s.prepareForDrawing(1 / 60.0f);  // 1470 > 512: the display is ahead of the audio
    const float before = s.levelDb[200];
    feed(sf, 0, 0, 1, 10);  // 1470 - 10 still ahead
    s.prepareForDrawing(1 / 60.0f);
    // Exact equality shows that no analysis ran, since the silence just fed must not have moved
    // the level.
    EXPECT_EQ(s.levelDb[200], before);
    feed(sf, 1, 1, 3, 512);  // caught up
    EXPECT_LE(sf.readPosition(), 512u);
}

// The expected colours keep the HSL hue and lightness and raise saturation to 1: {0.2, 0.4, 0.3}
// has lightness 0.3 and becomes {0, 0.6, 0.3}. Grey has no hue and comes out red; white stays
// white.
TEST(Stereoscope, AccentColours) {
    struct Case {
        VLMRGBColor in, out;
    } cases[] = {
        {{0.5f, 0.5f, 0.5f}, {1, 0, 0}}, {{1, 1, 1}, {1, 1, 1}}, {{0.2f, 0.4f, 0.3f}, {0, 0.6f, 0.3f}}};
    for (const Case& k : cases) {
        const VLMRGBColor c = VLMStereoscope::saturated(k.in);
        EXPECT_NEAR(c.r, k.out.r, 1e-5f);
        EXPECT_NEAR(c.g, k.out.g, 1e-5f);
        EXPECT_NEAR(c.b, k.out.b, 1e-5f);
    }
    const auto circle = VLMStereoscope::glCircle(0.5f, 4);
    ASSERT_EQ(circle.size(), 2u * 6u);
    EXPECT_NEAR(circle[5], 0.5f, 1e-6f);  // top point stretched by the aspect
}

TEST(StereoscopeOnMesa, DrawsACentredPictureForMono) {
    ASSERT_TRUE(vlm::gl::Context::shared());
    VLMStereoscopeFeed sf;
    VLMStereoscope s(sf);
    s.init(scopeCanvas(), 44100, 512);
    for (int frame = 0; frame < 60; ++frame) {
        // Two blocks of 368 make 736 samples per frame, one more than the 735 the display
        // consumes, so the audio does not fall behind.
        feed(sf, 1, 1, 2, 368);
        s.prepareForDrawing(1 / 60.0f);
    }
    auto target = vlm::gl::Offscreen::create(120, 200);
    ASSERT_TRUE(target);
    target->bind();
    s.glDraw();
    const auto image = target->read();
    int centre = 0, edges = 0;
    for (int y = 0; y < 200; ++y) {
        centre += image.atGL(60, y)[3] > 0;
        edges += image.atGL(2, y)[3] > 0 || image.atGL(117, y)[3] > 0;
    }
    EXPECT_GT(centre, 10);
    EXPECT_EQ(edges, 0);
}

TEST(Stereoscope, BackgroundGridAndLabels) {
    VLMStereoscopeFeed sf;
    VLMStereoscope s(sf);
    QKGLCanvas c = scopeCanvas();
    c.sketch.outer = {0, 0, 120, 200};
    s.init(c, 44100, 512);
    vlm::kit::RecordingCanvas recording;
    s.drawBackground(&recording);
    const auto texts = recording.ops(vlm::kit::RecordingCanvas::Kind::Text);
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[0].text, "100 Hz");
    EXPECT_EQ(texts[2].text, "10 kHz");
    // 1 kHz sits at ln(25) / ln(500) of the height.
    EXPECT_NEAR(texts[1].rect.origin.y, (VLMStereoscope::positionOf(1000) + 1) * 0.5 * 200, 1e-4);
    EXPECT_EQ(texts[1].rect.size.width, 40);
    // The labels follow the theme so that they read on the dark panel too.
    for (const auto& t : texts)
        EXPECT_EQ(t.string.runs().front().attributes.foreground, VLMUITheme::theme().symbolColor());
    VLMUITheme::toggleThemeForWindow(nullptr);
    vlm::kit::RecordingCanvas dark;
    s.drawBackground(&dark);
    VLMUITheme::toggleThemeForWindow(nullptr);
    EXPECT_EQ(dark.ops(vlm::kit::RecordingCanvas::Kind::Text)[0].string.runs().front().attributes.foreground,
              VLMUITheme::dark().symbolColor());
    const auto strokes = recording.ops(vlm::kit::RecordingCanvas::Kind::Stroke);
    // The count fits 50 to 90 Hz in tens (5), 100 to 900 Hz (9), 1 to 9 kHz (9) and 10 kHz (1).
    // The three stronger lines match the three labels.
    ASSERT_EQ(strokes.size(), 24u);
    int strong = 0;
    for (const auto& op : strokes)
        strong += op.state.stroke.a == 0.4;
    EXPECT_EQ(strong, 3);
    EXPECT_EQ(strokes[0].state.lineWidth, 0.5);
    // 50 Hz lies at 7.18 of 200, which rounds to 7 and gives 6.75 after taking off half the line
    // width.
    const double y50 = std::round((VLMStereoscope::positionOf(50) + 1) * 0.5 * 200) - 0.25;
    EXPECT_NEAR(strokes[0].rect.origin.y, y50, 1e-9);
}
