/*
 * Feeds parameter values, meter audio and phases into the sketch and checks the curves,
 * highlights, random views and pictures that result. Values are collected first, handed over as
 * one array, and reach the curves through performInterp() and prepareForDrawing(); glDraw() then
 * draws one area at a time. Most tests inspect the prepared data or a recording renderer, while
 * one renders real pixels. The last test writes from a second thread while frames are drawn, since
 * the meters, phases and parameter hand-over are shared between the two sides.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <thread>

#include "platform/dispatch/main_queue.h"
#include "platform/gl/context.h"
#include "platform/gl/offscreen.h"
#include "platform/gl/recording_renderer.h"
#include "framework/audio/VLMAbstractDSP.h"
#include "framework/audio/VLMEngineTable.h"
#include "framework/testing/VLMSketchViewsTestKit.h"
#include "framework/visual/VLMParameterSketch.h"
#include "plugins/VLMDrift/src/ui/VLMDriftGLSketch.h"
#include "plugins/VLMDrift/src/ui/VLMDriftSketchMath.h"
#include "VLMDriftDescription.h"

namespace {

using P = VLMDriftDescription;

constexpr unsigned kDriftParams = 25;

struct Drift {
    VLMDriftGLSketch sketch;
    VLMParameterValue values[kDriftParams] = {};
    // Each of the nine areas is initialised with its own canvas, and the parameter count is set
    // before any values are handed over.
    explicit Drift(float scale = 1) {
        for (std::uint32_t sid = 0; sid < 9; ++sid)
            sketch.init(VLMAreaCanvas(sid, scale), 44100, 512);
        sketch.addParamCount(kDriftParams);
    }
    // Keeps the current value as the previous one and marks the parameter as changed for the next
    // hand-over.
    void set(unsigned pid, float v) { values[pid] = {v, values[pid].value, true, false}; }
    // The changed flags are cleared after the hand-over, so the next one reports only what was set
    // since. Eight frames then give the interpolated values time to arrive before a test reads the
    // curves.
    void handOverAndSettle() {
        sketch.setParameterStatesWithValues(values);
        for (auto& v : values)
            v.changed = false;
        for (int frame = 0; frame < 8; ++frame) {
            sketch.performInterp();
            sketch.prepareForDrawing(VLMAreaCanvas(0, 1), 1 / 60.0f);
        }
    }
};

}  // namespace

TEST(DriftSketch, StaticConversions) {
    struct Case {
        int conversion;
        float speed, bpm, note;
        float rateMode, expectSpeed, expectNote;
    } cases[] = {
        {0, 0.5f, 120, 9, 1, 0.5f, 0}, {0, 2, 120, 9, 1, 2, 6},        {0, 0, 120, 9, 1, 0, 0},
        {0, 1, 0, 9, 1, 1, 15},        {1, 3, 300, 15, 0, 20, 15},     {1, 3, 120, 6, 0, 2, 6},
        {1, 3, 120, 99, 0, 16, 99},    {1, 3, 120, NAN, 0, 0.5f, NAN}, {7, 3, 120, 6, 5, 3, 6},
    };
    // At 120 BPM, two beats per second, note 6 and speed 2 convert into each other. Zero BPM ends
    // at note 15, and speed 0 at note 0. Going the other way, note 99 still gives a finite speed
    // of 16, and a NaN note gives 0.5, the speed that belongs to note 0.
    for (const Case& k : cases) {
        float values[kDriftParams] = {};
        // A start value that neither conversion produces, so an untouched slot can be told from a
        // written one: the unknown conversion 7 leaves the 5 in place.
        values[1] = 5;
        values[2] = k.speed;
        values[3] = k.note;
        values[4] = k.bpm;
        VLMDriftGLSketch sketch;
        sketch.performStaticConversion(static_cast<unsigned>(k.conversion), values);
        EXPECT_EQ(values[1], k.rateMode) << k.conversion << " " << k.speed << " " << k.note;
        EXPECT_FLOAT_EQ(values[2], k.expectSpeed) << k.conversion << " " << k.note;
        // NaN is not equal to itself, so that case could never pass an equality check.
        if (!std::isnan(k.expectNote)) {
            EXPECT_EQ(values[3], k.expectNote) << k.conversion << " " << k.speed;
        }
    }
}

TEST(DriftSketch, PercentagesAndColours) {
    EXPECT_EQ(ParameterFloatValueToPercentage(P::kInputGain, -24), 0.0f);
    EXPECT_EQ(ParameterFloatValueToPercentage(P::kInputGain, 12), 1.0f);
    // kParameterCount is not a parameter, and the function answers 0 for it instead of failing.
    EXPECT_EQ(ParameterFloatValueToPercentage(P::kParameterCount, 7), 0.0f);
    EXPECT_EQ(ParameterFloatValueToPercentage(P::kRandomSpeed, 0.0f), 0.0f);  // not NaN below 0.1
    EXPECT_NEAR(ParameterFloatValueToPercentage(P::kRandomSpeed, 10.0f), 1.0f, 1e-6f);
    EXPECT_EQ(VLMDriftGLSketch::driveValueToDisplayValue(P::kAnalogSaturation, -60), 0.0f);
    // Each channel is scaled by 0.7: 0.819608 becomes 0.573725.
    const VLMRGBColor dark = VLMDriftDarkColor({0.819608f, 0.180392f, 0.215686f});
    EXPECT_NEAR(dark.r, 0.573725f, 1e-5f);
    EXPECT_NEAR(dark.g, 0.126274f, 1e-5f);
    EXPECT_NEAR(dark.b, 0.150980f, 1e-5f);
}

TEST(DriftSketch, CurvePointCountsAndMeterStarts) {
    struct Case {
        float scale;
        int points;
    } cases[] = {{1, 108}, {2, 108}, {3, 162}};
    // The counts fit 54 points per unit of scale with a scale of at least 2: scales 1 and 2 both
    // give 108, and scale 3 gives 162.
    for (const Case& k : cases) {
        VLMDriftGLSketch sketch;
        sketch.init(VLMAreaCanvas(0, k.scale), 44100, 512);
        EXPECT_EQ(sketch.pointCount, k.points);
    }
    Drift drift;
    // Before any audio arrives the meters rest at the bottom of their ranges, -60 for drive and
    // -24 for input, and not at 0, which would read as a high level.
    EXPECT_EQ(drift.sketch.driveFeed.level(0), -60.0f);
    EXPECT_EQ(drift.sketch.inputFeed.level(0), -24.0f);
    EXPECT_FLOAT_EQ(drift.sketch.driveMeter->channel[0].lowColor.a, 0.25f);
    EXPECT_FLOAT_EQ(drift.sketch.outputMeter->channel[0].clipColor.r, 0.635294f);
    VLMDriftGLSketch tiny;  // a canvas too small for a curve: no points, no division by zero
    QKGLCanvas c = VLMAreaCanvas(0, 1);
    c.width = 0.5f;
    tiny.init(c, 44100, 512);
    EXPECT_EQ(tiny.pointCount, 0);
    // Nothing is compared here: the call only has to return with zero points.
    tiny.prepareForDrawing(c, 1 / 60.0f);
}

TEST(DriftSketch, WowCurvesFollowTheParameters) {
    Drift drift;
    for (float y : drift.sketch.waveforms[0])
        ASSERT_EQ(y, 0.0f);  // flat before any hand-over

    drift.set(P::kAmount, 100);
    drift.set(P::kShape, 0);  // triangle
    drift.handOverAndSettle();
    // A reference into the sketch, so after each later hand-over it shows the new curve without
    // being fetched again.
    const auto& left = drift.sketch.waveforms[0];
    const int n = drift.sketch.pointCount;
    EXPECT_EQ(left.front(), 0.0f);  // PhaseOffset 0: both ends forced to the centre
    EXPECT_EQ(left.back(), 0.0f);
    const float top = *std::max_element(left.begin(), left.end());
    // Full Amount reaches 1 / 1.3, about 77 percent, of the vertical extent, which leaves room
    // above the peak.
    EXPECT_NEAR(top, 1.0f / 1.3f * drift.sketch.yExtent, 0.02f);
    // A triangle: equal steps between neighbours away from the corners.
    EXPECT_NEAR(left[10] - left[9], left[11] - left[10], 1e-4f);

    drift.set(P::kShape, 100);       // square
    drift.set(P::kPhaseOffset, 90);  // ends not forced
    drift.handOverAndSettle();
    // Counts jumps of more than 0.1 between neighbours. The test allows two, so a smooth or noisy
    // curve with many large steps would fail.
    int levels = 0;
    for (int i = 1; i < n; ++i)
        levels += std::fabs(left[static_cast<std::size_t>(i)] - left[static_cast<std::size_t>(i - 1)]) > 0.1f;
    EXPECT_LE(levels, 2);  // jumps only at the edges of the square
    EXPECT_NE(left.front(), 0.0f);

    drift.set(P::kAmount, 0);  // flat line
    drift.handOverAndSettle();
    // The loop leaves out both end points and checks the inner ones only.
    for (int i = 1; i < n - 1; ++i)
        EXPECT_NEAR(left[static_cast<std::size_t>(i)], 0.0f, 1e-6f);
}

TEST(DriftSketch, HighlightFollowsThePhase) {
    Drift drift;
    drift.sketch.setWowPhase(0.5f);
    drift.sketch.prepareForDrawing(VLMAreaCanvas(0, 1), 1 / 60.0f);
    const auto& h = drift.sketch.highlight;
    const int n = drift.sketch.pointCount;
    // The phase 0.5 lies between points 53 and 54 of 108: both close to 1.
    const auto peak = std::max_element(h.begin(), h.end()) - h.begin();
    // 108 points have 107 gaps, and 0.5 * 107 = 53.5, so both neighbours are equally near and
    // rounding decides which one wins.
    EXPECT_TRUE(peak == 53 || peak == 54) << peak;
    EXPECT_GT(h[static_cast<std::size_t>(peak)], 0.93f);
    // The highlight is local: points far from the phase are exactly zero, not just dim.
    EXPECT_EQ(h[0], 0.0f);
    EXPECT_EQ(h[static_cast<std::size_t>(n - 1)], 0.0f);
}

TEST(DriftSketch, RandomViewsByMode) {
    const float positions[2] = {0.25f, 0.75f};
    struct Case {
        int pid;
        float mode;
        bool visible;
        float position;
    } cases[] = {{2, 1, true, 0.25f}, {2, 6, true, 0.75f},  {6, 6, true, 0.25f},  {6, 2, true, 0.25f},
                 {8, 3, true, 0.25f}, {16, 4, true, 0.25f}, {17, 5, true, 0.25f}, {2, 0, false, 0},
                 {6, 0, false, 0},    {8, 1, false, 0},     {12, 6, false, 0}};
    // Each single mode moves one parameter with the first position, though Amount (6) shows in
    // mode 2 and in mode 6. In mode 6 Speed (2) moves as well and takes the second position, 0.75.
    for (const Case& k : cases) {
        const VLMDriftRandomView v = VLMDriftRandomViewFor(k.pid, k.mode, 50, 40, positions);
        EXPECT_EQ(v.visible, k.visible) << k.pid << " " << k.mode;
        if (v.visible) {
            EXPECT_EQ(v.position, k.position) << k.pid << " " << k.mode;
        }
    }
    // The band reaches half the random amount to either side of the value: 90 - 20 gives 0.7, and
    // 90 + 20 would give 1.1, which is cut to 1.
    const VLMDriftRandomView amount = VLMDriftRandomViewFor(6, 2, 90, 40, positions);
    EXPECT_FLOAT_EQ(amount.lo, 0.7f);
    EXPECT_EQ(amount.hi, 1.0f);  // clamped

    vlm::gl::RecordingRenderer recorder;
    // Declared after the recorder, so it is destroyed first and the recorder outlives its use as
    // the current renderer.
    vlm::gl::ScopedRenderer scope(recorder);
    Drift drift;
    drift.set(P::kRandomMode, 6);
    drift.set(P::kAmount, 50);
    drift.handOverAndSettle();
    drift.sketch.glDraw(VLMAreaCanvas(2, 1));  // Amount, vertical: band spans the width
    const auto strips = recorder.of(vlm::gl::Primitive::TriangleStrip);
    ASSERT_EQ(strips.size(), 2u);
    EXPECT_EQ(strips[0]->vertices.size(), 6u);
    EXPECT_EQ(strips[0]->vertices[1].x, 64.0f);
    // Clears the Amount area's shapes, so the emptiness check below sees the Shape area alone.
    recorder.reset();
    drift.sketch.glDraw(VLMAreaCanvas(3, 1));  // Shape in mode 6: nothing
    EXPECT_TRUE(recorder.shapes.empty());
}

// Runs the editor's sketch views over the product's tables for two seconds of
// frames with moving inputs, renders every area on Mesa, probes the pixels,
// and leaves a PNG per area under the build tree for a person to look at.
TEST(DriftSketchOnMesa, EditorViewsRenderEveryAreaAndWritePNGs) {
    ASSERT_TRUE(vlm::gl::Context::shared());
    // The test has no running main loop, so its own thread takes the role of the main queue.
    vlm::dispatch::mainQueue().bindToCurrentThread();
    ASSERT_EQ(QK_SketchCount, 9u);
    const VLMProductEngineTable& engine = GetEngineTable();
    ASSERT_EQ(engine.parameterCount, kDriftParams);
    VLMSketchViews<VLMDriftGLSketch> views(44100, 512, 2.0,
                                           kDriftParams);  // frames are driven here, on a virtual clock
    VLMParameterSketch& main = *views.main;
    auto& sketch = views.sketch();

    VLMParameterValue values[kDriftParams];
    for (unsigned pid = 0; pid < kDriftParams; ++pid)
        values[pid] = {engine.defaultValues[pid], 0, false, false};
    // The defaults go in with no parameter marked as changed, so the sketch has a full starting
    // state before the edits.
    sketch.setParameterStatesWithValues(values);  // the engine's first hand-over
    // Captures the array by reference: the edits gather in it and take effect together at the
    // hand-over in frame 3.
    auto change = [&](unsigned pid, float v) { values[pid] = {v, values[pid].value, true, false}; };
    change(6, 60);   // Amount
    change(8, 35);   // Shape
    change(16, 45);  // StereoPhase
    change(18, 40);  // FlutterAmount
    change(21, 6);   // RandomMode: Amount + Speed
    change(23, 50);  // RandomAmount
    for (int frame = 0; frame < 120; ++frame) {
        const float t = frame / 60.0f;
        // Three frames are drawn from the defaults first, so the edits arrive as a change to a
        // running sketch.
        if (frame == 3) {
            sketch.setParameterStatesWithValues(values);
            for (auto& v : values)
                v.changed = false;
        }
        // Swings between 0 and 1, so the meters and random positions keep moving during the two
        // seconds.
        const float level = std::sin(t * 3) * 0.5f + 0.5f;
        const float block[1] = {level};
        sketch.inputFeed.processAudio(block, 1, {-24, 12}, 0);
        sketch.outputFeed.processAudio(block, 1, {-24, 12}, 0);
        const float drive[1] = {level * 0.3f};
        sketch.driveFeed.processAudio(drive, 1, {-60, 0}, 0);
        // fmod wraps the phase into 0 to 1, as at 0.7 cycles per second it passes 1 within the
        // run.
        sketch.setWowPhase(std::fmod(t * 0.7f, 1.0f));
        sketch.setRandomPosition(0, level);
        // The two positions mirror each other, so swapping them would change the picture.
        sketch.setRandomPosition(1, 1 - level);
        main.getFrameWithDurationAndTime(1 / 60.0, 100.0 + t);
    }
    // Random mode 6 shows the Speed and Amount views only.
    views.expectAreasDrawnAndWritePNGs(std::filesystem::current_path() / "drift-sketch", "area", 50, 232, 226,
                                       214, {3, 7, 8});
}

// The audio-thread writes (meters, wow phase, random positions, parameter
// hand-over) race with frames being prepared and drawn; run under the tsan
// preset this must report nothing.
TEST(DriftSketch, AudioThreadWritesRaceFreeWithFrames) {
    vlm::gl::RecordingRenderer recorder;
    vlm::gl::ScopedRenderer scope(recorder);
    Drift drift;
    std::atomic<bool> stop{false};
    std::thread audio([&] {
        // The thread fills an array of its own. The shared data is reached only through the
        // sketch's entry points.
        VLMParameterValue values[kDriftParams] = {};
        float block[64];
        for (int i = 0; !stop.load(); ++i) {
            for (float& s : block)
                s = static_cast<float>(i % 7) / 7.0f;
            drift.sketch.inputFeed.processAudio(block, 64, {-24, 12}, 0);
            drift.sketch.outputFeed.processAudio(block, 64, {-24, 12}, 0);
            drift.sketch.driveFeed.processAudio(block, 64, {-60, 0}, 0);
            drift.sketch.setWowPhase(static_cast<float>(i % 100) / 100.0f);
            drift.sketch.setRandomPosition(i % 2, 0.5f);
            values[6] = {static_cast<float>(i % 100), 0, true, false};
            drift.sketch.setParameterStatesWithValues(values);
            // Relaxed order is enough for a single number that no other data depends on.
            drift.sketch.numericMeterValue.store(static_cast<float>(i), std::memory_order_relaxed);
        }
    });
    for (int frame = 0; frame < 300; ++frame) {
        // Drops the shapes of the previous frame, so the recording does not grow over the 300
        // frames.
        recorder.reset();
        // Runs once per frame, before the nine areas are prepared and drawn.
        drift.sketch.performInterp();
        for (std::uint32_t sid = 0; sid < 9; ++sid) {
            drift.sketch.prepareForDrawing(VLMAreaCanvas(sid, 1), 1 / 60.0f);
            drift.sketch.glDraw(VLMAreaCanvas(sid, 1));
        }
    }
    // The thread uses drift and stop by reference, so it has to be joined before either goes out
    // of scope.
    stop = true;
    audio.join();
    // No values are compared. The outcome that counts is the thread sanitizer's report.
    SUCCEED();
}
