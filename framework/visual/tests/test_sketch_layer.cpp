/*
 * Tests the views around one shared sketch object: a main view that creates it, auxiliary views
 * that draw further areas of it, and the frame loop that prepares the areas and marks their layers
 * for display. Frames come from a display link, from a virtual clock or from direct calls with a
 * chosen time. A view that was never in a window prepares nothing, so tests that drive frames by
 * hand first enter a window and leave it again. Drawing is checked through the calls that the
 * recording sketch logs and through pixels read back from the layers.
 */
#include <gtest/gtest.h>

#include <thread>

#include "recording_sketch.h"
#include "framework/controls/VLMSymbolButton.h"
#include "framework/visual/VLMParameterSketch.h"
#include "platform/gl/context.h"
#include "platform/dispatch/main_queue.h"
#include "platform/gl/recording_renderer.h"
#include "platform/kit/Image.h"
#include "platform/kit/Offscreen.h"
#include "platform/kit/RunLoop.h"

namespace {

// The cast is unchecked, so the reference must come from a view whose sketch really is a
// RecordingSketch.
RecordingSketch& recording(void* ref) { return *static_cast<RecordingSketch*>(ref); }

// Counts the frames reported to it and keeps the pointer it was given, so a test can tell whether
// the sketch's own states were passed or a copy.
struct Delegate : VLMEditorSketchDelegate {
    int frames = 0;
    const VLMParameterState* states = nullptr;
    void sketchHasUpdatedParameterStates(VLMEditorSketch&, const VLMParameterState* s) override {
        ++frames;
        states = s;
    }
};

// Builds the set of views an editor would have: row 0 of QK_Sketches becomes the main view and
// each further row an auxiliary one.
struct Editor {
    std::shared_ptr<VLMParameterSketch> main = std::make_shared<VLMParameterSketch>(
        VLMSketchFrame(QK_Sketches[0].outer), 48000, 512, 2.0, 2, 2, kParamCount);
    vlm::kit::Window window{{0, 0, 100, 80}, 2};
    Editor() {
        for (unsigned row = 1; row < QK_SketchCount; ++row)
            main->auxiliarySketches().push_back(std::make_shared<VLMAuxiliarySketch>(
                VLMSketchFrame(QK_Sketches[row].outer), 48000, 512, QK_Sketches[row], kParamCount,
                main->getVizRef(), 2.0, 2, 2));
    }
    void enterWindow() {
        window.contentView()->addSubview(main);
        for (auto& aux : main->auxiliarySketches())
            window.contentView()->addSubview(aux);
    }
    // Only the main view leaves. It is the one that drives the frames, so this is enough to stop
    // them, while the auxiliary views stay in the window.
    void leaveWindow() { main->removeFromSuperview(); }
};

}  // namespace

TEST(SketchLayer, CreatesOneSharedSketchInitialisedPerArea) {
    // The counter is static and keeps its value between tests, so it is reset before the views are
    // built.
    RecordingSketch::destroyed = 0;
    {
        Editor editor;
        RecordingSketch& s = recording(editor.main->getVizRef());
        // One reference for the main view and one for each of the two auxiliary views.
        EXPECT_EQ(s.refCount, 3);
        EXPECT_EQ(s.chanIn, 2u);
        EXPECT_EQ(s.sampleRate, 48000.0);
        EXPECT_EQ(s.paramCount, kParamCount);
        // One set-up of the numeric meter and one init for each of the three areas. The meter
        // comes first, so area 1 is found at index 2.
        ASSERT_EQ(s.calls.size(), 4u);
        EXPECT_EQ(s.calls[0].what, "initNumericMeter");
        EXPECT_EQ(s.count("init", 0), 1);
        EXPECT_EQ(s.count("init", 1), 1);
        EXPECT_EQ(s.count("init", 2), 1);
        EXPECT_EQ(s.calls[2].width, 20.0f);  // canvas of area 1 carries its own size

        QKGLCanvas c = editor.main->auxiliarySketches()[0]->glSketch().canvas();
        EXPECT_EQ(c.paramMinimum(), -24.0f);
        EXPECT_TRUE(c.paramHorizontal());
        EXPECT_EQ(c.indicator().h, 54.0f);
        EXPECT_EQ(c.scale, 2.0f);
        EXPECT_EQ(editor.main->glSketch().canvas().param[1], 0.0f);  // pid -1: all zero

        // Dropping one view gives back its reference and nothing more; the sketch lives until the
        // last view has gone at the end of the block.
        editor.main->auxiliarySketches().pop_back();
        EXPECT_EQ(s.refCount, 2);
        EXPECT_EQ(RecordingSketch::destroyed, 0);
    }
    EXPECT_EQ(RecordingSketch::destroyed, 1);
}

TEST(SketchLayer, FrameLoopPreparesParameterSketchesOnlyWhileInterpolating) {
    // Frame work is expected on the main queue's thread, so the test's thread takes that role.
    vlm::dispatch::mainQueue().bindToCurrentThread();
    Editor editor;
    Delegate delegate;
    editor.main->setDelegate(&delegate);
    RecordingSketch& s = recording(editor.main->getVizRef());

    editor.main->getFrameWithDurationAndTime(1 / 60.0, 100.0);  // not in a window yet
    EXPECT_EQ(s.count("prepare", 0), 0);
    EXPECT_EQ(delegate.frames, 0);

    editor.enterWindow();
    editor.leaveWindow();  // stops the link; the editor drives frames by hand below
    VLMParameterValue values[kParamCount] = {};
    values[1] = {0.5f, 0.0f, true, false};
    // This is the first hand-over, so the values arrive in a single step and area 2 has just one
    // frame in which to be prepared. Areas 0 and 1 are prepared in each of the four frames
    // regardless.
    s.setParameterStatesWithValues(values);
    for (int frame = 0; frame < 4; ++frame)
        editor.main->getFrameWithDurationAndTime(1 / 60.0, 100.0 + frame / 60.0);
    EXPECT_EQ(s.count("prepare", 0), 4);
    EXPECT_EQ(s.count("prepare", 1), 4);
    EXPECT_EQ(s.count("prepare", 2), 1);  // the first step arrives; the flag drops one frame later
    EXPECT_EQ(delegate.frames, 4);
    // Compares addresses: the delegate sees the sketch's own array and not a copy, so what it
    // reads later can already have moved on.
    EXPECT_EQ(delegate.states, s.parameterStates);
    EXPECT_EQ(delegate.states[1].interpolated, 0.5f);
}

TEST(SketchLayer, DrawsOnlyAfterPreparationAndWhileVisible) {
    ASSERT_TRUE(vlm::gl::Context::shared());
    vlm::dispatch::mainQueue().bindToCurrentThread();
    Editor editor;
    VLMSketchGLLayer& layer = editor.main->glSketch();
    ASSERT_TRUE(layer.display());
    EXPECT_EQ(layer.readPixels().at(10, 10)[3], 0);  // before any preparation: transparent clear only
    editor.enterWindow();
    editor.leaveWindow();
    // One frame prepares the area, which allows the layer to render and marks it as needing
    // display. Before that, display() works but shows only the cleared background.
    editor.main->getFrameWithDurationAndTime(1 / 60.0, 100.0);
    EXPECT_TRUE(layer.canRender());
    EXPECT_TRUE(layer.needsDisplay());
    ASSERT_TRUE(layer.display());
    vlm::gl::Image pixels = layer.readPixels();
    EXPECT_EQ(pixels.width, 80);  // 40 points at scale 2
    EXPECT_EQ(pixels.at(10, 10), (std::array<std::uint8_t, 4>{0, 255, 0, 255}));

    // Hiding reaches the auxiliary areas too, although the call goes to the main view alone.
    editor.main->toggleVisible();
    EXPECT_FALSE(editor.main->vizVisible());
    EXPECT_FALSE(editor.main->auxiliarySketches()[0]->glSketch().shouldRender());
    editor.main->getFrameWithDurationAndTime(1 / 60.0, 101.0);  // the loop keeps running while hidden
    layer.display();
    EXPECT_EQ(layer.readPixels().at(10, 10)[3], 0);
    editor.main->setVizVisible(true);
    EXPECT_TRUE(layer.shouldRender());
    // Switched off directly, behind the view's back, to make a second setVizVisible(true) visible:
    // if it did any work, it would turn rendering on again.
    layer.setShouldRender(false);
    editor.main->setVizVisible(true);  // already fully opaque: nothing changes
    EXPECT_FALSE(layer.shouldRender());
    layer.setShouldRender(true);
    editor.main->setFrame({0, 0, 30, 25});  // the layer follows the view; the next canvas sees it
    EXPECT_EQ(layer.canvas().width, 30.0f);
    EXPECT_EQ(layer.canvas().height, 25.0f);
}

// Times are passed in by hand. A refresh needs at least half a second since the last one and a
// value that differs from the one shown: 1000.3 fails the first condition and 1001.2 the second.
// The view never enters a window here, so the meter's text does not depend on that.
TEST(SketchLayer, NumericMeterRefreshesTwiceASecondAtMostAndOnlyOnChange) {
    Editor editor;
    auto meter = VLMSymbolButton::make<VLMMeterButton>(vlm::kit::Rect{0, 0, 40, 16}, "", 10.0,
                                                       vlm::kit::Color::white(1, 1));
    editor.main->setNumericMeter(meter.get());
    QKGLSketchAbstract& s = recording(editor.main->getVizRef());
    s.numericMeterFormat = "%0.1f";
    s.numericMeterSuffix = "dB";
    // A frame that refreshes the meter replaces the marker text.
    auto refreshed = [&](double time) {
        meter->resetGlyphColor("marker", nullptr);
        editor.main->getFrameWithDurationAndTime(1 / 60.0, time);
        return meter->text() != "marker";
    };
    EXPECT_TRUE(refreshed(1000.0));  // the first frame always shows
    EXPECT_EQ(meter->suffix(), "dB");
    s.numericMeterValue = -3.25f;
    EXPECT_FALSE(refreshed(1000.3));  // too soon
    EXPECT_TRUE(refreshed(1000.6));
    // -3.25 is held exactly in a float and lies halfway between two results; printf rounding to
    // even gives -3.2 and not -3.3.
    EXPECT_EQ(meter->text(), "-3.2");
    EXPECT_FALSE(refreshed(1001.2));  // unchanged value
    s.numericMeterValue = std::numeric_limits<float>::quiet_NaN();
    EXPECT_TRUE(refreshed(1001.8));
    // NaN is unequal to itself, so the comparison with the last value reports a change each time
    // and only the half-second limit holds it back.
    EXPECT_TRUE(refreshed(1002.4));  // NaN is shown again
}

// The toolkit's clock in a mode for the length of a test.
struct ClockMode {
    // Read by the member initialiser, before the constructor's body changes the mode. The
    // destructor puts it back even when a failed assertion leaves the test early.
    vlm::kit::Clock::Mode before = vlm::kit::Clock::shared().mode();
    explicit ClockMode(vlm::kit::Clock::Mode mode) { vlm::kit::Clock::shared().setMode(mode); }
    ~ClockMode() { vlm::kit::Clock::shared().setMode(before); }
};

TEST(SketchLayer, DisplayLinkQueuesFramesOnTheMainQueueUntilRemoved) {
    const ClockMode wall(vlm::kit::Clock::Mode::Wall);
    vlm::dispatch::MainQueue& queue = vlm::dispatch::mainQueue();
    queue.bindToCurrentThread();
    // Runs whatever is still queued before the editor exists, so that the frames counted later
    // come from its own link.
    queue.drain();
    Editor editor;
    Delegate delegate;
    editor.main->setDelegate(&delegate);
    editor.enterWindow();
    ASSERT_TRUE(editor.main->displayLink());
    // The link puts frames on the queue, and this thread must drain it for them to run. The wait
    // returns after 50 ms at the latest, and the loop ends only once three frames have arrived.
    while (delegate.frames < 3) {
        queue.waitForTasks(std::chrono::steady_clock::now() + std::chrono::milliseconds(50));
        queue.drain();
    }
    editor.leaveWindow();
    EXPECT_EQ(editor.main->displayLink(), nullptr);
    const int seen = delegate.frames;
    // Long enough for two more frames at 60 a second, so a link that was still running would show
    // up in the count.
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    queue.drain();  // frames queued before the stop are dropped
    EXPECT_EQ(delegate.frames, seen);
    editor.enterWindow();  // back in a window: a new link
    ASSERT_TRUE(editor.main->displayLink());
    EXPECT_TRUE(editor.main->displayLink()->isRunning());
    editor.leaveWindow();
}

// On a virtual clock the frames are the clock's, not the machine's: one per
// period of the time the clock moves, however fast it moves, each with that
// time's stamp, and none once the view has left its window.
TEST(SketchLayer, OnAVirtualClockFramesFollowThatClock) {
    // Declared before the editor, so the views are gone again when the old clock mode comes back.
    const ClockMode virtualClock(vlm::kit::Clock::Mode::Virtual);
    Editor editor;
    Delegate delegate;
    editor.main->setDelegate(&delegate);
    auto meter = VLMSymbolButton::make<VLMMeterButton>(vlm::kit::Rect{0, 0, 40, 16}, "", 10.0,
                                                       vlm::kit::Color::white(1, 1));
    editor.main->setNumericMeter(meter.get());
    QKGLSketchAbstract& s = recording(editor.main->getVizRef());
    s.numericMeterFormat = "%0.1f";
    s.numericMeterValue = -6.0f;
    editor.enterWindow();
    // No link is made on a virtual clock; frames are due by that clock and run when the run loop
    // gets to them.
    EXPECT_EQ(editor.main->displayLink(), nullptr);
    EXPECT_EQ(delegate.frames, 0);
    vlm::kit::RunLoop::main().runFor(1.0);
    // One virtual second holds 60 periods. No real time has to pass for it.
    EXPECT_EQ(delegate.frames, 60);
    EXPECT_EQ(meter->text(), "-6.0");  // the first frame's stamp lies long after 0
    // Moves the clock one period at a time and runs what has become due, which must give one frame
    // per step just as the single long run did: 60 + 30 = 90.
    for (int frame = 0; frame < 30; ++frame) {
        vlm::kit::Clock::shared().advance(1.0 / 60.0);
        vlm::kit::RunLoop::main().runDue();
    }
    EXPECT_EQ(delegate.frames, 90);
    editor.leaveWindow();
    vlm::kit::RunLoop::main().runFor(1.0);
    EXPECT_EQ(delegate.frames, 90);
}

TEST(SketchLayer, InitFBOTruncatesThePixelSize) {
    vlm::gl::RecordingRenderer recorder;
    vlm::gl::ScopedRenderer scope(recorder);
    QKGLCanvas canvas{};
    // 100.7 * 2 = 201.4 becomes 201 and 50.3 * 2 = 100.6 becomes 100. The height tells truncation
    // from rounding, which would give 101.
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
    // The function returns bare names, so they are gathered into a target with the size worked out
    // above in order to be deleted together.
    vlm::gl::RenderTarget target{fb, tex, depth, 201, 40, 0, 0};
    // The new framebuffer is still bound after its creation, so it is released before it is
    // deleted.
    vlm::gl::current().bindFramebuffer(0);
    vlm::gl::current().deleteTarget(target);
}

namespace {
// The editor's backing-scale pass over a layer-backed view: every layer of
// the view's tree takes the window's scale.
void setBackingScaleOnLayerRecursively(vlm::kit::Layer& layer, double scale) {
    layer.setContentsScale(scale);
    for (auto& sublayer : layer.sublayers())
        setBackingScaleOnLayerRecursively(*sublayer, scale);
}
}  // namespace

TEST(SketchViews, SketchLayersJoinTheirViewsInAWindowFollowTheBackingScaleAndComposite) {
    ASSERT_TRUE(vlm::gl::Context::shared());
    vlm::dispatch::mainQueue().bindToCurrentThread();
    Editor editor;
    VLMSketchGLLayer& layer = editor.main->glSketch();
    VLMSketchGLLayer& aux = editor.main->auxiliarySketches()[0]->glSketch();
    // The layer joins its view's layer when the view enters a window, and its frame then equals
    // the view's bounds.
    EXPECT_EQ(layer.superlayer(), nullptr);  // out of a window the layer stands alone
    EXPECT_EQ(editor.main->getPathBounds(&layer), editor.main->bounds());

    editor.enterWindow();
    ASSERT_EQ(layer.superlayer(), editor.main->layer().get());
    ASSERT_EQ(aux.superlayer(), editor.main->auxiliarySketches()[0]->layer().get());
    EXPECT_EQ(editor.main->getPathBounds(&layer), (vlm::kit::Rect{0, 0, 40, 30}));
    EXPECT_EQ(layer.frame(), (vlm::kit::Rect{0, 0, 40, 30}));
    EXPECT_EQ(aux.frame(), (vlm::kit::Rect{0, 0, 20, 60}));

    // The window moves to another screen: the pass reaches the sketch layers,
    // and the next canvas and frame carry the new scale.
    editor.window.setBackingScaleFactor(1);
    // Run by hand here, in place of the editor, so that the sketch layers are reached as sublayers
    // of their views.
    setBackingScaleOnLayerRecursively(*editor.window.contentView()->layer(), 1);
    EXPECT_EQ(layer.canvas().scale, 1.0f);
    EXPECT_EQ(aux.canvas().scale, 1.0f);
    editor.leaveWindow();
    // The view has been in a window by now, so this frame prepares the area and marks its layer,
    // although no window shows it at the moment.
    editor.main->getFrameWithDurationAndTime(1 / 60.0, 100.0);
    EXPECT_TRUE(layer.needsDisplay());  // prepared: marked for the next composite

    // Composited in a window, a prepared layer draws its frame: the recording
    // green fills the main area's 40 x 30 points at the lower left.
    vlm::kit::Window window({0, 0, 60, 40}, 1);
    // The main view moves to a second window at scale 1, whose 60 x 40 points leave a margin to
    // the right of the area for the outside probe.
    window.contentView()->addSubview(editor.main);
    auto image = vlm::kit::renderWindow(window);
    EXPECT_FALSE(layer.needsDisplay());
    // 40 points at scale 1. The layer draws with the new scale; at the earlier scale of 2 it would
    // be 80 pixels wide.
    EXPECT_EQ(layer.readPixels().width, 40);
    const auto inside = image->pixel(20, 25), outside = image->pixel(50, 25);
    EXPECT_EQ((std::array<int, 3>{inside.g, inside.r, inside.a}), (std::array<int, 3>{255, 0, 255}));
    EXPECT_EQ(outside.a, 0);

    // A click into the area hides the visualisation (the view's layer goes
    // transparent, no area draws); another shows it again.
    window.sendEvent(vlm::kit::Event::mouse(vlm::kit::EventType::LeftMouseDown, {20, 15}));
    window.sendEvent(vlm::kit::Event::mouse(vlm::kit::EventType::LeftMouseUp, {20, 15}));
    EXPECT_FALSE(editor.main->vizVisible());
    EXPECT_EQ(editor.main->layer()->opacity(), 0.0);
    EXPECT_FALSE(aux.shouldRender());
    // The view has opacity 0 by now but must still receive the click, or the visualisation could
    // not be brought back this way.
    window.sendEvent(vlm::kit::Event::mouse(vlm::kit::EventType::LeftMouseDown, {20, 15}));
    window.sendEvent(vlm::kit::Event::mouse(vlm::kit::EventType::LeftMouseUp, {20, 15}));
    EXPECT_TRUE(editor.main->vizVisible());
    EXPECT_TRUE(aux.shouldRender());
    editor.main->removeFromSuperview();
}

namespace {
// An auxiliary view that has no sketch behind it, used to check that such a view is passed over
// when the areas are taken on.
struct PlainArea : VLMEditorAuxiliarySketch {
    using VLMEditorAuxiliarySketch::VLMEditorAuxiliarySketch;
    void backgroundDrawWithContext(vlm::kit::Canvas&) override {}
};
}  // namespace

TEST(SketchViews, TheEditorsFactoryMakesViewsOverOneSketchAndTheFrameLoopDrivesTheAreasItWasGiven) {
    vlm::dispatch::mainQueue().bindToCurrentThread();
    RecordingSketch::destroyed = 0;
    {
        VLMSketchViewFactory factory;
        VLMEditorSketchSetup setup;
        setup.sampleRate = 44100;
        setup.maxFrames = 256;
        setup.scale = 2;
        setup.chanIn = 1;
        setup.paramCount = kParamCount;
        // The factory returns the editor's base type, so the test works through the same interface
        // as the editor and casts only where it looks inside.
        std::shared_ptr<VLMEditorSketch> main = factory.makeSketch({0, 0, 40, 30}, setup);
        RecordingSketch& s = recording(main->getVizRef());
        EXPECT_EQ(s.sampleRate, 44100.0);
        EXPECT_EQ(s.chanIn, 1u);
        std::vector<std::shared_ptr<VLMEditorAuxiliarySketch>> areas{
            factory.makeAuxiliarySketch({0, 0, 20, 60}, QK_Sketches[1], main->getVizRef(), setup),
            std::make_shared<PlainArea>(vlm::kit::Rect{0, 0, 5, 5})};
        // The main view and one auxiliary area hold references; the plain view holds none.
        EXPECT_EQ(s.refCount, 2);
        EXPECT_EQ(s.count("init", 1), 1);
        main->setAuxiliarySketches(areas);
        // This cast is unchecked and relies on the factory making its main views as
        // VLMParameterSketch.
        auto& view = static_cast<VLMParameterSketch&>(*main);
        ASSERT_EQ(view.auxiliarySketches().size(), 1u);  // the plain view is no sketch area
        EXPECT_EQ(view.auxiliarySketches()[0]->glSketch().canvas().scale, 2.0f);
        vlm::kit::Window window(main->frame());
        // Entering and leaving the window makes the view accept frames; the one frame below is
        // then driven by hand.
        window.contentView()->addSubview(main);
        main->removeFromSuperview();
        view.getFrameWithDurationAndTime(1 / 60.0, 10.0);
        // Only the main view was ever put into a window, so area 1 is prepared because it was
        // handed over and not because of a window of its own.
        EXPECT_EQ(s.count("prepare", 1), 1);
        main->setFocusedPid(2);
        EXPECT_EQ(view.focusedPid(), 2);
    }
    // Views, list and factory have gone with the block, and the shared sketch must have been
    // destroyed exactly once.
    EXPECT_EQ(RecordingSketch::destroyed, 1);
}
