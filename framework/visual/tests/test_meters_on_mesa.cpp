// One rendered frame of each meter on Mesa, probed at a few pixels. Runs with
// no display; with GALLIUM_DRIVER=softpipe there is no multisampling and the
// same pictures come out of the single-sampled fallback.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "framework/visual/VLMFreqResp.h"
#include "framework/visual/VLMProjection.h"
#include "framework/visual/VLMGRHistory.h"
#include "framework/visual/VLMLevelMeter.h"
#include "platform/gl/context.h"
#include "platform/gl/offscreen.h"
#include "platform/gl/renderer.h"

namespace {

// Builds a canvas at scale 1 whose points equal the target's pixels. A pid of 0 or more also gets
// a parameter row, with a minimum of -24 and an indicator inset by 4 on each side.
QKGLCanvas canvasOf(float w, float h, int pid) {
    QKGLCanvas c{};
    c.sketch.pid = pid;
    c.sketch.color = {0.9f, 0.3f, 0.1f};
    c.width = w;
    c.height = h;
    c.scale = 1;
    // A negative pid leaves the parameter values as the empty initialiser made them.
    if (pid >= 0) {
        QKParameterRow row{};
        row.minimum = -24;
        row.indicatorX = 4;
        row.indicatorY = 4;
        row.indicatorW = w - 8;
        row.indicatorH = h - 8;
        c.setParameterRow(row);
    }
    return c;
}

// Maps -24..12 dB linearly to 0..1, the same range the level bar's case gives its feed; -6 dB
// becomes 18 / 36 = 0.5.
float toPosition(unsigned, float db) { return (db + 24) / 36; }

struct Probe {
    int x, y;  // GL pixel coordinates, origin bottom left
    bool lit;
};

// One picture to test: the size of the target, the code that draws into it and the pixels to look
// at. The draw function gets the canvas by reference so that a case can change it, such as its
// pid, before setting up its meter.
struct MeterCase {
    const char* name;
    int width, height;
    std::function<void(QKGLCanvas&)> draw;
    std::vector<Probe> probes;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's name; without
// it the parameter would show up as raw bytes.
void PrintTo(const MeterCase& c, std::ostream* os) { *os << c.name; }

class MeterOnMesa : public ::testing::TestWithParam<MeterCase> {};

}  // namespace

// Runs once per MeterCase. It clears a target of the case's size, sets a common starting state,
// lets the case draw, then reads the image back and compares the alpha at each probe.
TEST_P(MeterOnMesa, RendersWhereItShould) {
    ASSERT_TRUE(vlm::gl::Context::shared());
    const MeterCase& k = GetParam();
    auto target = vlm::gl::Offscreen::create(k.width, k.height);
    ASSERT_TRUE(target);
    target->bind();
    auto& r = vlm::gl::current();
    // Clearing to alpha 0 is what gives the probes their meaning: a pixel with alpha above 0 has
    // been drawn on.
    r.clearColor(0, 0, 0, 0);
    r.clear(vlm::gl::ClearColor | vlm::gl::ClearDepth);
    r.matrixMode(vlm::gl::MatrixMode::Projection);
    r.loadIdentity();
    r.matrixMode(vlm::gl::MatrixMode::ModelView);
    r.loadIdentity();
    r.enable(vlm::gl::Capability::Blend);
    // With these factors a source alpha is multiplied by itself on the empty target, so 0.5 leaves
    // 0.25. Lit probes therefore ask just for more than 0 and not for a certain strength.
    r.blendFunc(vlm::gl::BlendFactor::SrcAlpha, vlm::gl::BlendFactor::OneMinusSrcAlpha);
    // The canvas starts with pid 1 and a filled parameter row; the plot and gain-reduction cases
    // set the pid to -1 themselves.
    QKGLCanvas canvas = canvasOf(static_cast<float>(k.width), static_cast<float>(k.height), 1);
    k.draw(canvas);
    const vlm::gl::Image image = target->read();
    for (const Probe& p : k.probes) {
        const auto pixel = image.atGL(p.x, p.y);
        if (p.lit) {
            EXPECT_GT(pixel[3], 0) << k.name << " at " << p.x << "," << p.y;
        } else {
            EXPECT_EQ(pixel[3], 0) << k.name << " at " << p.x << "," << p.y;
        }
    }
}

// Each MeterCase becomes a test of its own, numbered by its place in this list, so inserting a
// case in the middle renumbers those after it.
INSTANTIATE_TEST_SUITE_P(
    Meters, MeterOnMesa,
    ::testing::Values(MeterCase{"level bar half way",
                                20,
                                60,
                                [](QKGLCanvas& c) {
                                    VLMLevelMeterFeed feed(1);
                                    VLMLevelMeter meter(c, feed);
                                    // Both colours are opaque white, so the probes depend on the
                                    // bar's height and not on where along it they fall.
                                    meter.channel[0].lowColor = {1, 1, 1, 1};
                                    meter.channel[0].highColor = {1, 1, 1, 1};
                                    // Just one frame is prepared below, so the bar has to show the
                                    // level at once and not move towards it over time.
                                    meter.channel[0].ballistics = false;
                                    // The peak is taken by magnitude, so -0.5 counts and not 0.25.
                                    // The indicator runs from 4 to 56, which puts the bar's top
                                    // near 4 + 26 = 30: row 28 is lit and row 34 dark. Column 1
                                    // lies left of the indicator.
                                    const float block[2] = {0.25f, -0.5f};  // -6 dB: (18 / 36) of the way
                                    feed.processAudio(block, 2, {-24, 12}, 0);
                                    meter.prepareForDrawing(1 / 60.0f, toPosition, 1);
                                    meter.glDraw(c);
                                },
                                {{10, 10, true}, {10, 28, true}, {10, 34, false}, {1, 10, false}}},
                      MeterCase{"frequency response curve",
                                200,
                                100,
                                [](QKGLCanvas& c) {
                                    c.sketch.pid = -1;
                                    VLMFreqResp plot;
                                    plot.init(c, 0.25f, {20, 20000}, {-24, 24}, 1);
                                    // 12 dB in a range of -24..24 is three quarters of the way up,
                                    // row 75 of 100. The lit probe at row 50 belongs to the
                                    // reference line at 0 dB.
                                    std::vector<float> db(static_cast<std::size_t>(plot.pointCount), 12.0f);
                                    plot.prepareForDrawing(db.data(), 0, 0);
                                    plot.glDraw();
                                },
                                {{100, 75, true}, {100, 50, true}, {100, 90, false}, {100, 20, false}}},
                      MeterCase{"frequency response curve after an area in points",
                                200,
                                100,
                                [](QKGLCanvas& c) {
                                    c.sketch.pid = -1;
                                    // The probes equal those of the case before, so the plot must
                                    // not depend on the projection it finds loaded.
                                    VLMLoadPointProjection(
                                        c);  // what a level meter drawn before leaves loaded
                                    VLMFreqResp plot;
                                    plot.init(c, 0.25f, {20, 20000}, {-24, 24}, 1);
                                    std::vector<float> db(static_cast<std::size_t>(plot.pointCount), 12.0f);
                                    plot.prepareForDrawing(db.data(), 0, 0);
                                    plot.glDraw();
                                },
                                {{100, 75, true}, {100, 50, true}, {100, 90, false}, {100, 20, false}}},
                      MeterCase{"gain-reduction area",
                                150,
                                60,
                                [](QKGLCanvas& c) {
                                    c.sketch.pid = -1;
                                    VLMGRHistoryFeed feed;
                                    VLMGRHistory gr(feed);
                                    gr.init(c, {-24, 0}, false, false);
                                    gr.filled = true;
                                    feed.processAudio(-12, true);
                                    // 120 frames are two seconds, longer than the 1.5 seconds the
                                    // history spans, so the area has filled the full width. A
                                    // level of -12 in -24..0 puts its top at row 30, between the
                                    // lit probe at 25 and the dark one at 45.
                                    for (int f = 0; f < 120; ++f)
                                        gr.prepareForDrawing(1 / 60.0f);
                                    gr.glDraw();
                                },
                                {{75, 10, true}, {75, 25, true}, {75, 45, false}}},
                      MeterCase{"histogram outline",
                                120,
                                60,
                                [](QKGLCanvas&) {
                                    VLMHistogramFeed feed;
                                    VLMHistogram h(feed);
                                    h.init(0, 0);
                                    // The 30 values are equal, so the outline runs level across
                                    // the middle of the target and column 60 meets it at row 30.
                                    for (int i = 0; i < 30; ++i)
                                        feed.setValue(i, -30);
                                    h.prepareForDrawing(0);
                                    h.glDraw();
                                },
                                {{60, 30, true}, {60, 45, false}}}));
