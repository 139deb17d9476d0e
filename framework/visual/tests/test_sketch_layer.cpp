#include <gtest/gtest.h>

#include <thread>

#include "fixture_product.h"
#include "framework/visual/VLMParameterSketch.h"
#include "platform/gl/context.h"
#include "platform/dispatch/main_queue.h"
#include "platform/gl/recording_renderer.h"

namespace {

FixtureSketch& fixture(void* ref) { return *static_cast<FixtureSketch*>(ref); }

struct Delegate : VLMParameterSketchDelegate {
    int frames = 0;
    VLMParameterState* states = nullptr;
    void sketchHasUpdatedParameterStates(VLMParameterSketch*, VLMParameterState* s) override {
        ++frames;
        states = s;
    }
};

struct Meter : VLMNumericMeterDisplay {
    std::vector<std::string> glyphs;
    std::string suffix;
    void setSuffix(const std::string& s) override { suffix = s; }
    void resetGlyph(const std::string& t) override { glyphs.push_back(t); }
};

struct Editor {
    VLMParameterSketch main{QK_Sketches[0].outer, 48000, 512, 2.0, 2, 2, kFixtureParamCount};
    Editor() {
        for (unsigned row = 1; row < QK_SketchCount; ++row)
            main.auxiliarySketches().push_back(
                std::make_unique<VLMAuxiliarySketch>(QK_Sketches[row].outer, 48000, 512, QK_Sketches[row],
                                                     kFixtureParamCount, main.getVizRef(), 2.0, 2, 2));
    }
};

}  // namespace

TEST(SketchLayer, CreatesOneSharedSketchInitialisedPerArea) {
    FixtureSketch::destroyed = 0;
    {
        Editor editor;
        FixtureSketch& s = fixture(editor.main.getVizRef());
        EXPECT_EQ(s.refCount, 3);
        EXPECT_EQ(s.chanIn, 2u);
        EXPECT_EQ(s.sampleRate, 48000.0);
        EXPECT_EQ(s.paramCount, kFixtureParamCount);
        ASSERT_EQ(s.calls.size(), 4u);
        EXPECT_EQ(s.calls[0].what, "initNumericMeter");
        EXPECT_EQ(s.count("init", 0), 1);
        EXPECT_EQ(s.count("init", 1), 1);
        EXPECT_EQ(s.count("init", 2), 1);
        EXPECT_EQ(s.calls[2].width, 20.0f);  // canvas of area 1 carries its own size

        QKGLCanvas c = editor.main.auxiliarySketches()[0]->glSketch().canvas();
        EXPECT_EQ(c.paramMinimum(), -24.0f);
        EXPECT_TRUE(c.paramHorizontal());
        EXPECT_EQ(c.indicator().h, 54.0f);
        EXPECT_EQ(c.scale, 2.0f);
        EXPECT_EQ(editor.main.glSketch().canvas().param[1], 0.0f);  // pid -1: all zero

        editor.main.auxiliarySketches().pop_back();
        EXPECT_EQ(s.refCount, 2);
        EXPECT_EQ(FixtureSketch::destroyed, 0);
    }
    EXPECT_EQ(FixtureSketch::destroyed, 1);
}

TEST(SketchLayer, FrameLoopPreparesParameterSketchesOnlyWhileInterpolating) {
    vlm::dispatch::mainQueue().bindToCurrentThread();
    Editor editor;
    Delegate delegate;
    editor.main.setDelegate(&delegate);
    FixtureSketch& s = fixture(editor.main.getVizRef());

    editor.main.getFrameWithDurationAndTime(1 / 60.0, 100.0);  // not in a window yet
    EXPECT_EQ(s.count("prepare", 0), 0);
    EXPECT_EQ(delegate.frames, 0);

    editor.main.viewDidMoveToWindow(true);
    editor.main.viewDidMoveToWindow(false);  // stops the link; the editor drives frames by hand below
    FixtureParameterValue values[kFixtureParamCount] = {};
    values[1] = {0.5f, 0.0f, true, false};
    s.setParameterStatesWithValues(values);
    for (int frame = 0; frame < 4; ++frame)
        editor.main.getFrameWithDurationAndTime(1 / 60.0, 100.0 + frame / 60.0);
    EXPECT_EQ(s.count("prepare", 0), 4);
    EXPECT_EQ(s.count("prepare", 1), 4);
    EXPECT_EQ(s.count("prepare", 2), 1);  // the first step arrives; the flag drops one frame later
    EXPECT_EQ(delegate.frames, 4);
    EXPECT_EQ(delegate.states, s.parameterStates);
    EXPECT_EQ(delegate.states[1].interpolated, 0.5f);
}

TEST(SketchLayer, DrawsOnlyAfterPreparationAndWhileVisible) {
    ASSERT_TRUE(vlm::gl::Context::shared());
    vlm::dispatch::mainQueue().bindToCurrentThread();
    Editor editor;
    VLMSketchGLLayer& layer = editor.main.glSketch();
    ASSERT_TRUE(layer.display());
    EXPECT_EQ(layer.readPixels().at(10, 10)[3], 0);  // before any preparation: transparent clear only
    editor.main.viewDidMoveToWindow(true);
    editor.main.viewDidMoveToWindow(false);
    editor.main.getFrameWithDurationAndTime(1 / 60.0, 100.0);
    EXPECT_TRUE(layer.canRender());
    EXPECT_TRUE(layer.needsDisplay());
    ASSERT_TRUE(layer.display());
    vlm::gl::Image pixels = layer.readPixels();
    EXPECT_EQ(pixels.width, 80);  // 40 points at scale 2
    EXPECT_EQ(pixels.at(10, 10), (std::array<std::uint8_t, 4>{0, 255, 0, 255}));

    editor.main.toggleVisible();
    EXPECT_FALSE(editor.main.vizVisible());
    EXPECT_FALSE(editor.main.auxiliarySketches()[0]->glSketch().shouldRender());
    editor.main.getFrameWithDurationAndTime(1 / 60.0, 101.0);  // the loop keeps running while hidden
    layer.display();
    EXPECT_EQ(layer.readPixels().at(10, 10)[3], 0);
    editor.main.setVizVisible(true);
    EXPECT_TRUE(layer.shouldRender());
    layer.setShouldRender(false);
    editor.main.setVizVisible(true);  // already fully opaque: nothing changes
    EXPECT_FALSE(layer.shouldRender());
    layer.setShouldRender(true);
    layer.setBounds(30, 30);  // a resized layer is seen by the next canvas
    EXPECT_EQ(layer.canvas().width, 30.0f);
}

TEST(SketchLayer, NumericMeterRefreshesTwiceASecondAtMostAndOnlyOnChange) {
    Editor editor;
    Meter meter;
    editor.main.setNumericMeter(&meter);
    QKGLSketchAbstract& s = fixture(editor.main.getVizRef());
    s.numericMeterFormat = "%0.1f";
    s.numericMeterSuffix = "dB";
    editor.main.getFrameWithDurationAndTime(1 / 60.0, 1000.0);  // first frame always shows
    ASSERT_EQ(meter.glyphs.size(), 1u);
    EXPECT_EQ(meter.glyphs[0], "0.0");
    EXPECT_EQ(meter.suffix, "dB");
    s.numericMeterValue = -3.25f;
    editor.main.getFrameWithDurationAndTime(1 / 60.0, 1000.3);  // too soon
    EXPECT_EQ(meter.glyphs.size(), 1u);
    editor.main.getFrameWithDurationAndTime(1 / 60.0, 1000.6);
    EXPECT_EQ(meter.glyphs.back(), "-3.2");
    editor.main.getFrameWithDurationAndTime(1 / 60.0, 1001.2);  // unchanged value
    EXPECT_EQ(meter.glyphs.size(), 2u);
    s.numericMeterValue = std::numeric_limits<float>::quiet_NaN();
    editor.main.getFrameWithDurationAndTime(1 / 60.0, 1001.8);
    editor.main.getFrameWithDurationAndTime(1 / 60.0, 1002.4);  // NaN is shown again
    EXPECT_EQ(meter.glyphs.size(), 4u);
}

TEST(SketchLayer, DisplayLinkQueuesFramesOnTheMainQueueUntilRemoved) {
    vlm::dispatch::MainQueue& queue = vlm::dispatch::mainQueue();
    queue.bindToCurrentThread();
    queue.drain();
    Editor editor;
    Delegate delegate;
    editor.main.setDelegate(&delegate);
    editor.main.viewDidMoveToWindow(true);
    ASSERT_TRUE(editor.main.displayLink());
    while (delegate.frames < 3) {
        queue.waitForTasks(std::chrono::steady_clock::now() + std::chrono::milliseconds(50));
        queue.drain();
    }
    editor.main.viewDidMoveToWindow(false);
    EXPECT_EQ(editor.main.displayLink(), nullptr);
    const int seen = delegate.frames;
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    queue.drain();  // frames queued before the stop are dropped
    EXPECT_EQ(delegate.frames, seen);
    editor.main.viewDidMoveToWindow(true);  // back in a window: a new link
    ASSERT_TRUE(editor.main.displayLink());
    EXPECT_TRUE(editor.main.displayLink()->isRunning());
    editor.main.viewDidMoveToWindow(false);
}

TEST(SketchLayer, InitFBOTruncatesThePixelSize) {
    vlm::gl::RecordingRenderer recorder;
    vlm::gl::ScopedRenderer scope(recorder);
    QKGLCanvas canvas{};
    canvas.width = 100.7f;
    canvas.height = 50.3f;
    canvas.scale = 2.0f;
    unsigned fb = 0, tex = 0, depth = 0;
    EXPECT_EQ(VLMGL_initFBO(canvas, fb, tex, depth), vlm::gl::kFramebufferComplete);
    EXPECT_NE(fb, 0u);
    EXPECT_NE(tex, 0u);
    ASSERT_EQ(recorder.count(vlm::gl::RecordingRenderer::Call::CreateTarget), 1);
    EXPECT_EQ(recorder.log.front().args[0], 201.0);
    EXPECT_EQ(recorder.log.front().args[1], 100.0);
    EXPECT_EQ(recorder.currentFramebuffer(), fb);  // left bound
}

TEST(SketchLayer, InitFBOOnMesaIsComplete) {
    ASSERT_TRUE(vlm::gl::Context::shared());
    QKGLCanvas canvas{};
    canvas.width = 100.7f;
    canvas.height = 20.0f;
    canvas.scale = 2.0f;
    unsigned fb = 0, tex = 0, depth = 0;
    EXPECT_EQ(VLMGL_initFBO(canvas, fb, tex, depth), vlm::gl::kFramebufferComplete);
    vlm::gl::RenderTarget target{fb, tex, depth, 201, 40, 0, 0};
    vlm::gl::current().bindFramebuffer(0);
    vlm::gl::current().deleteTarget(target);
}
