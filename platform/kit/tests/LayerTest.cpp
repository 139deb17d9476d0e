/*
 * Checks how a layer's model values part from what is on screen while animations run, and how
 * layer trees are drawn. The animation tests change a property or add an explicit animation, step
 * the clock with advance(), then compare the model getter with its presentation counterpart. Where
 * a starting state must hold at once, it is set inside a transaction with actions disabled, since
 * a plain setter would start an animation of its own. The drawing tests then look at recorded
 * canvas operations or at real pixels.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "platform/kit/CairoCanvas.h"
#include "platform/kit/Image.h"
#include "platform/kit/Layer.h"
#include "platform/kit/RecordingCanvas.h"
#include "platform/kit/RunLoop.h"
#include "platform/kit/tests/VirtualClockTest.h"

using namespace vlm::kit;

using LayerTest = VirtualClockTest;

TEST_F(LayerTest, ImplicitChangeAnimatesForTheDefaultQuarterSecond) {
    auto layer = Layer::make();
    layer->setOpacity(0);
    EXPECT_EQ(layer->opacity(), 0) << "the model changes at once";
    EXPECT_EQ(layer->presentationOpacity(), 1) << "the screen starts from the old value";
    // Half of the quarter second. Only the open range between 0 and 1 is checked, so the test does
    // not depend on the default timing curve.
    advance(0.125);
    double mid = layer->presentationOpacity();
    EXPECT_GT(mid, 0);
    EXPECT_LT(mid, 1);
    // 0.125 + 0.13 = 0.255 s, just past the 0.25 s end, so the screen must show exactly the model
    // value.
    advance(0.13);
    EXPECT_EQ(layer->presentationOpacity(), 0);
    advance(1.0 / 60);  // ended animations leave on the next frame
    EXPECT_FALSE(layer->hasAnimations());
}

TEST_F(LayerTest, TransactionDurationAndDisabledActionsApply) {
    auto layer = Layer::make();
    Transaction::begin();
    Transaction::setAnimationDuration(1.0);
    layer->setPosition({100, 0});
    Transaction::commit();
    // Halfway through the one second. With the default quarter second the move would be over by
    // now and x would already be 100.
    advance(0.5);
    EXPECT_GT(layer->presentationPosition().x, 0);
    EXPECT_LT(layer->presentationPosition().x, 100);
    advance(0.6);
    EXPECT_EQ(layer->presentationPosition().x, 100);

    // nullopt leaves the duration unset. The clock is not advanced before the check, so any
    // animation at all would still show x near 100.
    Transaction::run([&] { layer->setPosition({0, 0}); }, std::nullopt, /*disableActions=*/true);
    EXPECT_EQ(layer->presentationPosition().x, 0) << "a change with actions disabled jumps";
    EXPECT_FALSE(layer->hasAnimations());

    // This switches off animation for one property of one layer, so the next setter jumps even
    // without a transaction around it.
    layer->setActionEnabled("opacity", false);
    layer->setOpacity(0.5);
    EXPECT_EQ(layer->presentationOpacity(), 0.5) << "a null action never animates";
}

TEST_F(LayerTest, ExplicitAnimationDiffersFromModelUntilItsEndThenCompletes) {
    auto layer = Layer::make();
    int completions = 0;
    bool finished = false;
    BasicAnimation fade;
    fade.keyPath = "opacity";
    fade.from = 0.0;
    fade.to = 1.0;
    fade.duration = 0.3;
    fade.timing = TimingFunction::EaseInEaseOut;
    // The calls are counted as well as the flag kept, so a completion that ran twice would be
    // noticed. Both locals are captured by reference and must outlive the animation.
    fade.completion = [&](bool f) {
        ++completions;
        finished = f;
    };
    layer->addAnimation(fade, "fade");
    // Adding the animation leaves the model at 1; only the presentation value takes the
    // animation's starting 0.
    EXPECT_EQ(layer->opacity(), 1);
    EXPECT_EQ(layer->presentationOpacity(), 0);
    advance(0.15);
    EXPECT_NEAR(layer->presentationOpacity(), 0.5, 1e-6) << "ease in/out is symmetric about the middle";
    EXPECT_EQ(completions, 0);
    // 0.15 + 0.2 = 0.35 s passes the 0.3 s end: the completion has run once with true, and the key
    // no longer finds an animation.
    advance(0.2);
    EXPECT_EQ(layer->presentationOpacity(), 1);
    EXPECT_EQ(completions, 1);
    EXPECT_TRUE(finished);
    EXPECT_EQ(layer->animationForKey("fade"), nullptr);
}

TEST_F(LayerTest, AddingUnderTheSameKeyReplacesAndTellsTheOldOne) {
    auto layer = Layer::make();
    std::vector<std::string> log;
    BasicAnimation a;
    a.keyPath = "opacity";
    a.from = 0.0;
    a.duration = 1;
    a.completion = [&](bool f) { log.push_back(f ? "a finished" : "a stopped"); };
    // The copy takes over the key path, start value and duration, but also a's completion, which
    // must be replaced or both would log as "a".
    BasicAnimation b = a;
    b.completion = [&](bool f) { log.push_back(f ? "b finished" : "b stopped"); };
    layer->addAnimation(a, "k");
    // The second add ends the first animation early, so a's completion gets false. Then b runs its
    // full second and gets true; the order of the log shows that a was told first.
    layer->addAnimation(b, "k");
    EXPECT_EQ(layer->animationKeys(), (std::vector<std::string>{"k"}));
    advance(1.1);
    EXPECT_EQ(log, (std::vector<std::string>{"a stopped", "b finished"}));
}

TEST_F(LayerTest, AutoreverseAndRepeatCount) {
    auto layer = Layer::make();
    BasicAnimation a;
    a.keyPath = "transform.translation.x";
    a.from = 0.0;
    a.to = 10.0;
    a.duration = 1;
    // One cycle is a second out and a second back, so two cycles last 4 s.
    a.autoreverses = true;
    a.repeatCount = 2;
    layer->addAnimation(a, "wiggle");
    auto x = [&] { return std::get<double>(layer->presentationValue("transform.translation.x")); };
    advance(1.0);
    EXPECT_NEAR(x(), 10, 1e-9);
    // At 1.5 s the value is halfway back from 10, which is 5.
    advance(0.5);
    EXPECT_NEAR(x(), 5, 1e-9) << "on the way back";
    // At 2.5 s the second cycle is half a second old, so x is 5 again, this time rising.
    advance(1.0);
    EXPECT_NEAR(x(), 5, 1e-9) << "second cycle, on the way out";
    EXPECT_TRUE(layer->hasAnimations());
    // At 4.1 s both cycles are over. The animation is gone and leaves nothing behind, so x falls
    // back to the model's 0.
    advance(1.6);
    EXPECT_FALSE(layer->hasAnimations());
    EXPECT_EQ(x(), 0) << "back to the model";
}

TEST_F(LayerTest, TransformScaleAnimatesOnTopOfTheModelTransform) {
    auto layer = Layer::make();
    Transaction::run([&] { layer->setTransform(Transform3D::translation(5, 0, 0)); }, std::nullopt, true);
    BasicAnimation zoom;
    zoom.keyPath = "transform.scale";
    zoom.from = 0.5;
    zoom.to = 1.0;
    zoom.duration = 1;
    layer->addAnimation(zoom, "zoom");
    Transform3D t = layer->presentationTransform();
    // The scale sits on the diagonal and the x translation in m[3][0]. At time zero the scale is
    // 0.5 while the translation is still 5; scaling the translation too would give 2.5.
    EXPECT_NEAR(t.m[0][0], 0.5, 1e-12);
    EXPECT_NEAR(t.m[3][0], 5, 1e-12) << "the translation stays";
    EXPECT_EQ(layer->transform(), Transform3D::translation(5, 0, 0));
}

TEST_F(LayerTest, ShapeLayerDashPhaseIsAnimatable) {
    auto shape = ShapeLayer::make();
    shape->setPath(Path::rect({0, 0, 10, 10}));
    shape->setStrokeColor(Color::white(0));
    shape->setLineDashPattern({4, 2});
    BasicAnimation march;
    march.keyPath = "lineDashPhase";
    march.from = 0.0;
    // 6 is one whole period of the dash pattern, 4 on and 2 off, so the last frame of the march
    // looks like the first.
    march.to = 6.0;
    march.duration = 1;
    shape->addAnimation(march, "march");
    advance(0.5);
    RecordingCanvas canvas;
    // The layer is drawn directly, halfway through the second, so the recorded stroke must carry
    // the animated phase 3 and not the model's phase.
    shape->drawInContext(canvas);
    auto strokes = canvas.ops(RecordingCanvas::Kind::Stroke);
    ASSERT_EQ(strokes.size(), 1u);
    EXPECT_NEAR(strokes[0].state.dashPhase, 3, 1e-9);
    EXPECT_EQ(strokes[0].state.dash, (std::vector<double>{4, 2}));
}

TEST_F(LayerTest, SublayersArePlacedInTheirSuperlayersBounds) {
    auto root = Layer::make();
    auto child = Layer::make();
    Transaction::run(
        [&] {
            root->setFrame({0, 0, 200, 100});
            // The bounds keep the frame's size and move only their origin, so the root shows x
            // from 50 to 250 of its own coordinates.
            root->setBounds({50, 0, 200, 100});  // scrolled by 50
            child->setFrame({60, 10, 20, 20});
            child->setBackgroundColor(Color::rgb(1, 0, 0));
        },
        std::nullopt, true);
    root->addSublayer(child);
    EXPECT_EQ(child->frame(), (Rect{60, 10, 20, 20}));
    // The result is in the root's own coordinates, where the scroll offset is not subtracted: the
    // child's corner stays at (60, 10).
    Point p = child->convertPointToLayer({0, 0}, root.get());
    EXPECT_EQ(p, (Point{60, 10}));

    RecordingCanvas canvas;
    renderLayer(*root, canvas);
    auto fills = canvas.ops(RecordingCanvas::Kind::Fill);
    // Only the child has a background, so one fill is expected and it must be the child's.
    ASSERT_EQ(fills.size(), 1u);
    // On the device the bounds origin does count: 60 - 50 = 10 for x, while y stays 10.
    EXPECT_EQ(fills[0].deviceRect(), (Rect{10, 10, 20, 20})) << "bounds origin 50 shifts sublayers left";
}

namespace {
// Fills its bounds, then clears a box inside them.
struct ClearingDelegate : LayerDelegate {
    // The box is in the layer's own coordinates. In a layer of 30 by 30 it leaves blue on every
    // side, so one drawing gives both a filled and a cleared place to sample.
    void drawLayerInContext(Layer& layer, Canvas& c) override {
        c.setFillColor(Color::rgb(0, 0, 1));
        c.fillRect(layer.bounds());
        c.clearRect({10, 10, 10, 10});
    }
};
}  // namespace

TEST_F(LayerTest, ClearingInItsOwnSurfaceErasesOnlyTheLayersOwnDrawing) {
    // Declared outside the loop so that it outlives the layers of both rounds, which are handed
    // only its address.
    ClearingDelegate clearing;
    for (bool own : {false, true}) {
        auto root = Layer::make();
        auto child = Layer::make();
        Transaction::run(
            [&] {
                root->setFrame({0, 0, 60, 60});
                root->setBackgroundColor(Color::rgb(1, 0, 0));
                child->setFrame({10, 10, 30, 30});
                child->setDelegate(&clearing);
                child->setDrawsInOwnSurface(own);
            },
            std::nullopt, true);
        root->addSublayer(child);
        // At scale 1 a point is a pixel, so layer coordinates can be turned into pixel positions
        // by flipping y: pixel row 25 lies at height 34.5 of 60, inside the child but above the
        // cleared box.
        ImageCanvas canvas({60, 60}, 1);
        renderLayer(*root, canvas);
        auto image = canvas.image();
        // The cleared box is (20..30) in the root: rows from the top 30..40.
        const Image::RGBA hole = image->pixel(25, 35), drawn = image->pixel(35, 25),
                          outside = image->pixel(5, 5);
        EXPECT_EQ(outside.r, 255) << own;
        EXPECT_EQ(drawn.b, 255) << own;
        if (own) {
            // Its own drawing is gone there; the root's red shows through.
            EXPECT_EQ(hole.a, 255);
            EXPECT_EQ(hole.r, 255);
            EXPECT_EQ(hole.b, 0);
        } else {
            EXPECT_EQ(hole.a, 0) << "straight into the canvas, the clear reaches the root";
        }
    }
}
