// Controls on the virtual clock and the recording canvas, with the fixture
// product's parameters (one of every control type).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "framework/controls/VLMCycleControl.h"
#include "framework/controls/VLMIndexControls.h"
#include "framework/controls/VLMItemizedControl.h"
#include "framework/controls/VLMNumberControl.h"
#include "framework/controls/VLMPowerBox.h"
#include "framework/controls/VLMRangeSlider.h"
#include "framework/controls/VLMSpeedLim.h"
#include "framework/controls/VLMSymbolButton.h"
#include "framework/controls/VLMUITheme.h"
#include "framework/controls/VLMVerticalSlider.h"
#include "framework/model/VLMProductTables.h"
#include "platform/kit/Image.h"
#include "platform/kit/Menu.h"
#include "platform/kit/RecordingCanvas.h"

using namespace vlm;
using kit::Event;
using kit::EventType;
using kit::Rect;
namespace Mod = kit::Modifier;

namespace {

// These are indexes for GetParameter. The gap after kLow is deliberate to know about: the tests
// reach the high end of that range as kLow + 1, so the two parameters have to stay next to each
// other. Parameters 0 and 1 are used below as plain numbers.
constexpr unsigned kGain = 2, kMode = 3, kMultiplier = 4, kWidth = 5, kCutoff = 6, kNote = 7, kTint = 8,
                   kLow = 9, kShape = 11, kRoute = 12;
// The layout a Rig takes when none is given. The itemized control's test passes {1, 1} instead, to
// see an item that is restricted to stereo become disabled.
constexpr VLMChannelLayout kStereo{2, 2};

// Keeps whether an event came with the report, not the event pointer, so nothing read later
// depends on how long the event lived.
struct Report {
    int state;
    bool withEvent;
};

// Each kind of callback goes into its own vector in order of arrival. The order within one kind
// can be checked, but not the order between, say, a report and a meta action.
class Recorder : public VLMFloatControlDelegate {
public:
    std::vector<Report> reports;
    std::vector<unsigned> conversions;
    std::vector<int> metaActions;
    void floatControlInteractionDidChangeToEvent(VLMFloatControl&, int state, const kit::Event* e) override {
        reports.push_back({state, e != nullptr});
    }
    void floatControlWantsToPerformStaticConversion(VLMFloatControl&, unsigned v) override {
        conversions.push_back(v);
    }
    void floatControlDidPerformMetaActionWithEvent(VLMFloatControl&, int a, const VLMEvent*) override {
        metaActions.push_back(a);
    }
    // Drops the event flag so that a test can compare a whole gesture with one vector. Because the
    // full sequence is compared, a surplus or missing report fails as well as a wrong one.
    std::vector<int> states() const {
        std::vector<int> s;
        for (const Report& r : reports)
            s.push_back(r.state);
        return s;
    }
};

// A control in a window, with its action counted and its delegate recording.
template <class T>
struct Rig {
    kit::Window window{{0, 0, 400, 400}};
    std::shared_ptr<T> control;
    Recorder delegate;
    std::vector<float> sent;

    // The control receives the address of the delegate and an action that captures this, so a Rig
    // must stay where it was built and not be copied or moved. The parameter is passed by pointer
    // too: tests that alter a parameter declare their copy before the rig, and finish checking one
    // rig before changing the copy for the next.
    Rig(const VLMParameter* p, Rect frame, VLMChannelLayout layout = kStereo) {
        control = VLMMakeControl<T>(frame, p, layout);
        window.contentView()->addSubview(control);
        control->setDelegate(&delegate);
        // The value is read when the action fires, so sent holds what a receiver would see at that
        // moment. Its size tells how often the action was sent; setFloatValue from a test is
        // expected to add nothing to it.
        control->setAction([this](kit::Control&) { sent.push_back(control->floatValue()); });
    }
    // Window coordinates of a point in the control.
    kit::Point at(double x, double y) const { return control->convertPointToView({x, y}, nullptr); }
    // Calls the control's handler directly, with no hit testing by the window. Points outside the
    // control therefore still arrive, which the number control's drag from y 15 to y 195 in a
    // 30-point-high control relies on.
    void down(double x, double y, uint32_t mods = 0) {
        control->mouseDown(Event::mouse(EventType::LeftMouseDown, at(x, y), mods));
    }
    void drag(double x, double y, uint32_t mods = 0) {
        control->mouseDragged(Event::mouse(EventType::LeftMouseDragged, at(x, y), mods));
    }
    void up(double x, double y, uint32_t mods = 0) {
        control->mouseUp(Event::mouse(EventType::LeftMouseUp, at(x, y), mods));
    }
};

// Runs the run loop and the animations for `seconds` of virtual time.
void advance(double seconds) {
    // The run loop goes first: callbacks due within the time may start animations, and these are
    // then settled by the next call. In the opposite order they would still be under way when the
    // test looks at the layers.
    kit::RunLoop::main().runFor(seconds);
    kit::settleAllAnimations();
}

// A float control that records the granularities its hooks receive.
class ProbeControl : public VLMFloatControl {
public:
    // The hooks record or count and leave the value alone. A value that changes in a ProbeControl
    // test was therefore changed by the base class itself, for example by an Option-click.
    std::vector<VLMGranularities> drags;
    int downs = 0, ups = 0, abandoned = 0;
    void handleMouseDownWithEventGranularities(const VLMEvent&, VLMGranularities) override { ++downs; }
    void handleMouseDraggedWithEventGranularities(const VLMEvent&, VLMGranularities g) override {
        drags.push_back(g);
    }
    void handleMouseUpWithEventGranularities(const VLMEvent&, VLMGranularities) override { ++ups; }
    void abandonGesture(const VLMEvent&) override { ++abandoned; }

protected:
    using VLMFloatControl::VLMFloatControl;
    // Friendship is not inherited, so a factory that is a friend of the base class gains no access
    // here by that. It has to be named again, as VLMVerticalSlider does.
    template <class T, class... Args>
    friend std::shared_ptr<T> VLMMakeControl(Args&&...);
};

}  // namespace

// ---- base: modifier rules and releases

TEST(FloatControl, GranularityFromModifiers) {
    struct Case {
        uint32_t mods;
        int granularity;
    };
    // Granularity 0 is normal, 1 fine and 2 coarse. With the mouse Command beats Shift, so both
    // together give 1; Option and Control do not affect the result.
    for (Case c : {Case{0, 0}, Case{Mod::Command, 1}, Case{Mod::Shift, 2}, Case{Mod::Command | Mod::Shift, 1},
                   Case{Mod::Option, 0}, Case{Mod::Control, 0}}) {
        EXPECT_EQ(
            VLMFloatControl::granularityFromEvent(Event::mouse(EventType::LeftMouseDragged, {}, c.mods)),
            c.granularity)
            << c.mods;
    }
    // With the arrow keys the precedence is the other way round: Command and Shift together give
    // 2, where the same keys during a drag give 1.
    for (Case c :
         {Case{0, 0}, Case{Mod::Command, 1}, Case{Mod::Shift, 2}, Case{Mod::Command | Mod::Shift, 2}}) {
        EXPECT_EQ(VLMFloatControl::arrowGranularityFromEvent(Event::key(EventType::KeyDown, "", 126, c.mods)),
                  c.granularity)
            << c.mods;
    }
}

// The three fields are the current granularity, the previous one and whether they differ. The
// press at 0 counts as the previous one for the first drag, giving {0, 0, false}. Command then
// gives {1, 0, true} once, {1, 1, false} while it stays down, and letting go gives {0, 1, true}.
TEST(FloatControl, CommandPressedMidDragChangesGranularityOnce) {
    Rig<ProbeControl> rig(GetParameter(kWidth), {10, 10, 80, 200});
    rig.down(40, 50);
    rig.drag(40, 52);
    rig.drag(40, 54, Mod::Command);
    rig.drag(40, 56, Mod::Command);
    rig.drag(40, 58);
    ASSERT_EQ(rig.control->drags.size(), 4u);
    EXPECT_EQ(rig.control->drags[0], (VLMGranularities{0, 0, false}));
    EXPECT_EQ(rig.control->drags[1], (VLMGranularities{1, 0, true}));
    EXPECT_EQ(rig.control->drags[2], (VLMGranularities{1, 1, false}));
    EXPECT_EQ(rig.control->drags[3], (VLMGranularities{0, 1, true}));
}

TEST(FloatControl, OptionClickResetsAndEveryReleaseEndsTheGesture) {
    // The release with Option or Control still held, or after the control was
    // disabled meanwhile, ends the gesture and reports ended.
    struct Case {
        const char* name;
        uint32_t downMods, upMods;
        bool disableMidway;
        bool resets;
    };
    for (Case c :
         {Case{"plain", 0, 0, false, false}, Case{"option click", Mod::Option, Mod::Option, false, true},
          Case{"control click", Mod::Control, Mod::Control, false, false},
          Case{"disabled during the gesture", 0, 0, true, false}}) {
        Rig<ProbeControl> rig(GetParameter(kWidth), {10, 10, 80, 200});
        rig.control->setFloatValue(80);
        rig.down(40, 50, c.downMods);
        // The reset happens on the press, not on the release: Option brings 80 back to the
        // parameter's initial 50 before any mouse-up. A Control-click leaves the value at 80.
        EXPECT_EQ(rig.control->floatValue(), c.resets ? 50.0f : 80.0f) << c.name;
        // Setting 80 from the test sent no action, so the single entry in the Option case comes
        // from the reset.
        EXPECT_EQ(rig.sent.size(), c.resets ? 1u : 0u) << c.name;
        // A press with Option or Control is dealt with before the hook, so subclasses do not see
        // it as the start of a drag.
        EXPECT_EQ(rig.control->downs, c.downMods ? 0 : 1) << c.name;
        if (c.disableMidway)
            rig.control->setPreventInteraction(true);
        rig.up(40, 50, c.upMods);
        // The began and ended reports pair up in all four cases, even where the down hook was
        // skipped or the control was disabled in between. A host that opens an edit on began
        // depends on receiving the ended.
        EXPECT_EQ(rig.delegate.states(), (std::vector<int>{VLMInteractionBegan, VLMInteractionEnded}))
            << c.name;
        // A release that the modifier or disabled rules would ignore goes to abandonGesture in
        // place of the mouse-up hook. Exactly one of the two runs, so a subclass has to clear its
        // drag state in both.
        const bool ignoredByRules = c.upMods != 0 || c.disableMidway;
        EXPECT_EQ(rig.control->ups, ignoredByRules ? 0 : 1) << c.name;
        EXPECT_EQ(rig.control->abandoned, ignoredByRules ? 1 : 0) << c.name;
    }
}

TEST(FloatControl, DisabledControlIgnoresTheMouseAndOptionCommandIsAPlainPress) {
    Rig<ProbeControl> rig(GetParameter(kWidth), {10, 10, 80, 200});
    // Disabled before the press, unlike the case above where it happens during the gesture. Here
    // no gesture was begun, so the release has nothing to end and no report is made.
    rig.control->setPreventInteraction(true);
    rig.down(40, 50);
    rig.drag(40, 60);
    rig.up(40, 60);
    EXPECT_TRUE(rig.delegate.reports.empty());
    EXPECT_EQ(rig.control->downs + int(rig.control->drags.size()) + rig.control->ups, 0);

    rig.control->setPreventInteraction(false);
    rig.control->setFloatValue(80);
    // Option resets when held without Command. With both, the value stays at 80 and the press
    // reaches the hook like an unmodified one.
    rig.down(40, 50, Mod::Option | Mod::Command);
    EXPECT_EQ(rig.control->floatValue(), 80.0f);
    EXPECT_EQ(rig.control->downs, 1);
    // The gesture itself was accepted, yet a drag event with Option held is filtered on its own
    // and does not reach the hook.
    rig.drag(40, 55, Mod::Option);
    EXPECT_TRUE(rig.control->drags.empty()) << "an Option-drag is ignored";
}

TEST(FloatControl, ArrowStepsOnHertzAndCoarseOptionsAndPreround) {
    VLMParameter hz = *GetParameter(kCutoff);
    hz.granularity = 1;
    struct Case {
        float from;
        float to;
    };
    // The arrow step follows the size of the value: with a granularity of 1 it is 100 at 12000, 10
    // at 1500 and 1 at 500. Each key press reports one discrete interaction, without a began and
    // ended pair, and sends the action once.
    for (Case c : {Case{12000, 11900}, Case{1500, 1490}, Case{500, 499}}) {
        Rig<ProbeControl> rig(&hz, {0, 0, 60, 30});
        rig.control->setFloatValue(c.from);
        EXPECT_TRUE(rig.control->incrementWithArrowGranularity(kit::FunctionKey::DownArrow, 0));
        EXPECT_EQ(rig.control->floatValue(), c.to) << c.from;
        EXPECT_EQ(rig.delegate.states(), std::vector<int>{VLMInteractionDiscrete});
        EXPECT_EQ(rig.sent.size(), 1u);
    }

    VLMParameter options = *GetParameter(kWidth);
    // With a list of options, a coarse step moves along the entries instead of adding an amount.
    // 1.1 is nearest to the entry 1, and the results are that entry's neighbours: up gives 2, and
    // down gives 0.5 rather than 1.
    options.coarseGranularityOptions = {0.5f, 1, 2, 4};
    options.coarseGranularityShouldPreround = false;
    options.minValue = 0;
    options.maxValue = 100;
    struct Step {
        float from;
        char32_t key;
        float to;
    };
    for (Step s : {Step{1.1f, kit::FunctionKey::UpArrow, 2}, Step{1.1f, kit::FunctionKey::DownArrow, 0.5f}}) {
        Rig<ProbeControl> rig(&options, {0, 0, 60, 30});
        rig.control->setFloatValue(s.from);
        rig.control->incrementWithArrowGranularity(s.key, 2);
        EXPECT_FLOAT_EQ(rig.control->floatValue(), s.to);
    }

    VLMParameter preround = *GetParameter(kWidth);
    preround.granularity = 1;
    // With this flag a step ends on a multiple of the granularity in the direction of the key: 1.3
    // goes up to 2 and down to 1, not to 2.3 and 0.3. Despite its name the flag is exercised here
    // with granularity 0, the normal step.
    preround.coarseGranularityShouldPreround = true;
    for (Step s : {Step{1.3f, kit::FunctionKey::UpArrow, 2}, Step{1.3f, kit::FunctionKey::DownArrow, 1}}) {
        Rig<ProbeControl> rig(&preround, {0, 0, 60, 30});
        rig.control->setFloatValue(s.from);
        rig.control->incrementWithArrowGranularity(s.key, 0);
        EXPECT_FLOAT_EQ(rig.control->floatValue(), s.to);
    }
}

TEST(FloatControl, LimitStaticConversionAndFocusPlacement) {
    Rig<ProbeControl> low(GetParameter(kLow), {0, 0, 60, 30});  // limit 2000, low end
    Rig<ProbeControl> high(GetParameter(kLow + 1), {0, 0, 60, 30});
    // The same limit of 2000 is a ceiling for the low end and a floor for the high end. So 15000
    // comes down to 2000 and 800 passes on the low control, while 800 is raised to 2000 on the
    // high one.
    EXPECT_EQ(low.control->limitFloat(15000), 2000.0f);
    EXPECT_EQ(low.control->limitFloat(800), 800.0f);
    EXPECT_EQ(high.control->limitFloat(800), 2000.0f);

    // The value is cut towards zero, so -2.7 becomes -2 and not -3. The delegate's argument is
    // unsigned and carries the negative number wrapped round, which is why it is cast back to int.
    // Converting a negative float straight to unsigned would be undefined, so the conversion has
    // to pass through int.
    low.control->setFloatValue(-2.7f);
    low.control->contextMenuDoStaticConversion();
    ASSERT_EQ(low.delegate.conversions.size(), 1u);
    EXPECT_EQ(static_cast<int>(low.delegate.conversions[0]), -2);

    struct Case {
        double rounding;
        bool inset;
        double expected;
    };
    // Roundings of 0.2 and 0.5 both give 10, half the height of 20, so a value below 1 acts as a
    // request for a pill and not as a fraction. 3 is taken as points. The inset adds 3 to the
    // result: 10 becomes 13.
    for (Case c : {Case{0.5, false, 10}, Case{0.2, false, 10}, Case{3, false, 3}, Case{0.5, true, 13}}) {
        low.control->animateHighlightToFramePositionRoundingInset({0, 0, 40, 20}, {}, c.rounding, c.inset);
        EXPECT_DOUBLE_EQ(low.control->highlight()->rounding(), c.expected) << c.rounding << " " << c.inset;
    }
}

// ---- focus ring

TEST(FocusBorder, DashesStretchToTheOutlineAndMarch) {
    auto ring = VLMFocusBorder::make();
    ring->updateWithFrameRounding({0, 0, 40, 20}, 10);
    ring->setOpacityAndAnimate(1);
    // The repeated call checks that showing a visible ring again does not add a second marching
    // animation; the count of keys below has to stay at 1.
    ring->setOpacityAndAnimate(1);
    ASSERT_EQ(ring->lineDashPattern().size(), 2u);
    // The outline is 40 points of straight edge plus a full circle of radius 10, about 102.83.
    // Dash 3 and gap 2 make a period of 5, which fits about 20.6 times; rounded to 21 periods each
    // is 4.897 long, split into 2.938 and 1.959. A whole number of periods avoids a broken dash
    // where the outline closes.
    EXPECT_NEAR(ring->lineDashPattern()[0], 2.938, 5e-4);
    EXPECT_NEAR(ring->lineDashPattern()[1], 1.959, 5e-4);
    const auto keys = ring->animationKeys();
    EXPECT_EQ(std::count(keys.begin(), keys.end(), VLMFocusBorder::PhaseShiftKey), 1);
    const kit::BasicAnimation* march = ring->animationForKey(VLMFocusBorder::PhaseShiftKey);
    ASSERT_NE(march, nullptr);
    EXPECT_EQ(march->keyPath, "lineDashPhase");
    // 9.794 is two stretched periods of 4.897. The phase has to move by whole periods, or the
    // dashes would jump each time the animation starts over.
    EXPECT_NEAR(std::get<double>(*march->to), 9.794, 5e-4);
    EXPECT_EQ(march->duration, 2);
    // Hiding the ring takes the animation off again, so a hidden ring does not go on marching.
    ring->setOpacityAndAnimate(0);
    EXPECT_EQ(ring->animationForKey(VLMFocusBorder::PhaseShiftKey), nullptr);

    ring->updateWithFrameRounding({0, 0, 100, 30}, 0);
    ring->animate(true);
    // The outline of 100 by 30 without rounding is 260 long, exactly 52 periods of 5, so the
    // dashes keep their nominal 3 and 2.
    EXPECT_EQ(ring->lineDashPattern(), (std::vector<double>{3, 2}));

    ring->setStrokeNSColor(kit::Color::rgb(1, 0, 0));
    EXPECT_EQ(ring->strokeNSColor(), kit::Color::rgb(1, 0, 0));
    // The layer strokes with 0.7 of the opacity, while strokeNSColor gives back the colour as it
    // was set. Reading one and writing it to the other would lose the difference.
    EXPECT_EQ(ring->strokeColor(), kit::Color::rgb(1, 0, 0, 0.7));
}

TEST(FocusBorder, OutlinesWithoutRoomForDashesDrawSolidAndStill) {
    struct Case {
        Rect frame;
        double rounding;
    };
    // The first outline is 2.4 long, less than half a period of 5, so its count of periods rounds
    // to zero; the second has no length. In the third the rounding of 15 is more than half the
    // height of 20, so the corners do not fit. Each has to end with an empty pattern and no
    // animation instead of a division by zero or a negative length.
    for (Case c : {Case{{0, 0, 1, 0.2}, 0}, Case{{0, 0, 0, 0}, 0}, Case{{0, 0, 40, 20}, 15}}) {
        auto ring = VLMFocusBorder::make();
        ring->updateWithFrameRounding(c.frame, c.rounding);
        ring->setOpacityAndAnimate(1);
        EXPECT_TRUE(ring->lineDashPattern().empty());
        EXPECT_EQ(ring->animationForKey(VLMFocusBorder::PhaseShiftKey), nullptr);
    }
}

TEST(FocusBorder, OutlineArcsAreTangentQuarterCircles) {
    auto ring = VLMFocusBorder::make();
    ring->updateWithFrameRounding({5, 5, 40, 20}, 10);
    // The frame's origin is (5, 5) but the path starts at 0: the outline is made in the layer's
    // own coordinates, and adding the origin would shift it twice.
    const kit::Rect box = ring->path().bounds();
    EXPECT_NEAR(box.minX(), 0, 1e-9);
    EXPECT_NEAR(box.maxX(), 40, 1e-9);
    EXPECT_NEAR(box.maxY(), 20, 1e-9);
    // Each corner starts with a line to its first tangent point.
    std::vector<kit::Point> lines;
    for (const auto& e : ring->path().elements())
        if (e.op == kit::Path::Op::Line)
            lines.push_back(e.p[0]);
    ASSERT_EQ(lines.size(), 4u);
    // With a radius of 10 on a height of 20 the vertical sides have no length left. Their lines
    // still appear in the path, ending at (40, 10) and (0, 10), where the neighbouring arcs meet,
    // so there are four lines and not two.
    const kit::Point expected[] = {{30, 0}, {40, 10}, {10, 20}, {0, 10}};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_NEAR(lines[i].x, expected[i].x, 1e-9) << i;
        EXPECT_NEAR(lines[i].y, expected[i].y, 1e-9) << i;
    }
}

// ---- rate limiter

TEST(SpeedLim, LeadingAndTrailingCalls) {
    struct Case {
        bool trailing;
        std::vector<double> requests;
        std::vector<double> calls;
    };
    // The limit is 0.2 s. In the first case 0 fires at once, and 0.05 and 0.1 merge into one
    // trailing call at 0.2. Without trailing calls 0.05 is dropped and 0.25, past the limit, fires
    // at once. In the last case 0.3 is late enough to fire directly, and no extra call follows.
    for (const Case& c : {Case{true, {0, 0.05, 0.1}, {0, 0.2}}, Case{false, {0, 0.05, 0.25}, {0, 0.25}},
                          Case{true, {0, 0.3}, {0, 0.3}}}) {
        VLMSpeedLim limiter;
        limiter.setTrailing(c.trailing);
        const double start = kit::Clock::shared().now();
        std::vector<double> calls;
        // The limiter is given the address of this variable together with the selector name to
        // identify the call; its value is not used.
        int target = 0;
        double t = 0;
        for (double at : c.requests) {
            // The requests are times from the start, but advance takes a length, so the difference
            // to the previous request is passed. The times in a case must therefore be in
            // ascending order.
            advance(at - t);
            t = at;
            limiter.fireWithLimitTargetSelector(0.2, &target, "flash",
                                                [&] { calls.push_back(kit::Clock::shared().now() - start); });
        }
        // Long enough for a pending trailing call to arrive, and for an unwanted additional one to
        // show up in the count.
        advance(1);
        ASSERT_EQ(calls.size(), c.calls.size());
        for (std::size_t i = 0; i < calls.size(); ++i)
            EXPECT_NEAR(calls[i], c.calls[i], 1e-6);
    }
}

TEST(SpeedLim, TrailingCallWaitsForTheDelayAndCountsAsLast) {
    VLMSpeedLim limiter;
    int target = 0;
    const double start = kit::Clock::shared().now();
    std::vector<double> calls;
    auto record = [&] { calls.push_back(kit::Clock::shared().now() - start); };
    limiter.fireWithLimitAndDelayTargetSelector(0.2, 0, &target, "s", record);
    advance(0.1);
    // The limit alone would let this call through at 0.2. Its own delay of 0.5, counted from the
    // request at 0.1, ends later, so it runs at 0.6.
    limiter.fireWithLimitAndDelayTargetSelector(0.2, 0.5, &target, "s", record);
    advance(1);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_NEAR(calls[1], 0.6, 1e-6);
}

// ---- theme

TEST(Theme, FontsAndToggles) {
    VLMUITheme& t = VLMUITheme::theme();
    EXPECT_EQ(&t, &VLMUITheme::light());
    // Equality here means the same font object, not an equal one: these three sizes come from
    // fonts the theme keeps. Size 12 below yields a new object on each call, so callers must not
    // compare fonts to tell whether the look changed.
    for (double size : {10.0, 14.0, 16.0})
        EXPECT_EQ(t.appropriateFontForValueSizeIconSize("1", size, 0),
                  t.appropriateFontForValueSizeIconSize("2", size, 0));
    EXPECT_NE(t.appropriateFontForValueSizeIconSize("1", 12, 0),
              t.appropriateFontForValueSizeIconSize("1", 12, 0));
    EXPECT_EQ(t.appropriateFontForValueSizeIconSize("", 12, 0)->name(), "HelveticaNeue-Medium");
    // The literal is split because a hex escape takes in all hex digits that follow it; joined,
    // the 3 would become part of the last escape. This text is set at the icon size of 18, and the
    // next check shows that an icon size of 0 falls back to the value size.
    EXPECT_EQ(t.appropriateFontForValueSizeIconSize("\xe2\x88\x92"
                                                    "3",
                                                    12, 18)
                  ->pointSize(),
              18);
    EXPECT_EQ(t.appropriateFontForValueSizeIconSize("\xe2\x80\x94", 12, 0)->pointSize(), 12);
    EXPECT_EQ(t.iconFontOfSize(22), t.iconFont());
    EXPECT_NE(t.iconFontOfSize(18), t.iconFont());
    EXPECT_EQ(t.unitFontOfSize(12), t.unitFontOfSize(12));

    int posts = 0;
    int observer = 0;
    auto id = kit::NotificationCenter::defaultCenter().addObserver(&observer, VLMUIThemeUpdatedNotification,
                                                                   nullptr, [&](const auto&) { ++posts; });
    // The theme is shared by the whole process. The test starts on light, toggles to dark and back
    // and thus leaves light for the tests after it; both toggles post the notification.
    EXPECT_EQ(&VLMUITheme::toggleThemeForWindow(nullptr), &VLMUITheme::dark());
    EXPECT_TRUE(VLMUITheme::theme().invertLabels());
    EXPECT_EQ(&VLMUITheme::toggleThemeForWindow(nullptr), &VLMUITheme::light());
    EXPECT_EQ(posts, 2);
    // The observer's callback refers to the local counter, so it has to be removed before this
    // scope ends. Otherwise a later toggle would write to a variable that no longer exists.
    kit::NotificationCenter::defaultCenter().removeObserver(id);
    EXPECT_EQ(VLMUITheme::light().foregroundGivenSpecified(kit::Color::rgb(0.6, 0, 0)),
              kit::Color::rgb(0.6, 0, 0));
}

// The grey a theme's background pattern averages to, worked out here from its
// tile (mean, not the theme's median) so that the checks below stand apart.
kit::Color PanelMean(const VLMUITheme& t) {
    // A theme may have a plain colour as its background; there is then no tile to average and the
    // colour is returned as it is.
    const kit::Color& pattern = t.backgroundPattern();
    if (!pattern.pattern)
        return pattern;
    const kit::Image& tile = *pattern.pattern;
    double sum[3] = {0, 0, 0};
    for (int y = 0; y < tile.pixelHeight(); ++y)
        for (int x = 0; x < tile.pixelWidth(); ++x) {
            const kit::Image::RGBA p = tile.pixel(x, y);
            sum[0] += p.r, sum[1] += p.g, sum[2] += p.b;
        }
    // The factor 255 brings the 8-bit channel sums to the range 0 to 1 that Color::rgb takes, and
    // being a double it keeps the divisions below from truncating.
    const double n = 255.0 * tile.pixelWidth() * tile.pixelHeight();
    return kit::Color::rgb(sum[0] / n, sum[1] / n, sum[2] / n);
}

TEST(Theme, ProductColouredTextsReadOnBothPanels) {
    // Parameter colours of the products, dark and light ones.
    const char* colours[] = {"#A21920", "#6A1418", "#483D8B", "#1B5086", "#3F3F4F", "#2F4F4F", "#555555",
                             "#E17B83", "#70B9FF", "#FF69B4", "#30D0E0", "#778899", "#7A7A7A"};
    for (VLMUITheme* t : {&VLMUITheme::light(), &VLMUITheme::dark()}) {
        const kit::Color panel = PanelMean(*t);
        EXPECT_GE(VLMContrastRatio(t->symbolColor(), panel), 3.0) << t->invertLabels();
        for (const char* hex : colours) {
            const kit::Color c = *kit::Color::fromHex(hex);
            // Passed in with an alpha of 0.7 to show that adjusting a colour for contrast changes
            // its hue or lightness but carries the opacity through.
            const kit::Color shown = t->foregroundGivenSpecified(c.withAlpha(0.7));
            EXPECT_EQ(shown.a, 0.7) << hex;
            // Drawn faded (an unselected entry, a switch that is off) it still reads.
            const kit::Color faded = kit::Color::mix(panel, shown, VLMFadedTextAlpha).withAlpha(1);
            // Contrast is measured on the faded colour already mixed into the panel and made
            // opaque, since that is what reaches the eye. The check that follows asks for
            // unchanged colours from 3.5 up, not from 3.0: colours between the two may be adjusted
            // or not, which leaves room for the mean used here to differ from the theme's median.
            EXPECT_GE(VLMContrastRatio(faded, panel), 3.0) << hex << " dark " << t->invertLabels();
            // A colour that reads is the product's own.
            if (VLMContrastRatio(kit::Color::mix(panel, c, VLMFadedTextAlpha), panel) >= 3.5)
                EXPECT_EQ(t->foregroundGivenSpecified(c), c) << hex << " dark " << t->invertLabels();
        }
    }
    // The darkest red reads faded on the light panel and is kept as it is.
    EXPECT_EQ(VLMUITheme::light().foregroundGivenSpecified(*kit::Color::fromHex("#6A1418")),
              *kit::Color::fromHex("#6A1418"));
}

TEST(Theme, ABButtonsTakeTheThemesSymbolColour) {
    // Two toggles visit the dark theme and then the light one, so the loop must run an even number
    // of times to leave the theme as it was. The control is made after each toggle because it is
    // checked for the colours it takes when created.
    for (int i = 0; i < 2; ++i) {
        VLMUITheme& t = VLMUITheme::toggleThemeForWindow(nullptr);
        auto ab = VLMABControl::make({0, 0, 62, 30});
        for (const auto& button : {ab->a(), ab->arrow(), ab->b()})
            EXPECT_EQ(button->color(), t.symbolColor()) << t.invertLabels();
    }
    EXPECT_EQ(&VLMUITheme::theme(), &VLMUITheme::light());
}

// ---- vertical slider

TEST(VerticalSlider, HandleTravelAndAnimations) {
    Rig<VLMVerticalSlider> rig(GetParameter(kWidth), {10, 10, 80, 240});
    VLMVerticalSlider& s = *rig.control;
    // The bulb's layer is 10 points larger than the visible pill on each side. Code that places or
    // measures the handle by the layer's bounds has to take this margin off.
    const Rect pill = s.readoutBulb()->bounds().insetBy(10, 10);
    EXPECT_EQ(pill.size, (kit::Size{72, 20}));
    // Of the 240 points of height 20 are kept free at each end, which leaves a travel of 200 from
    // 20 to 220. The positions in the slider tests below follow from it: 50 % is 20 + 0.5 * 200 =
    // 120.
    EXPECT_EQ(s.lowest(), 20);
    EXPECT_EQ(s.highest(), 220);

    s.setFloatValue(50);
    EXPECT_EQ(s.readoutBulb()->animationForKey("position"), nullptr) << "the first placement jumps";
    EXPECT_EQ(s.handleValue(), 120);
    s.setFloatValue(100);
    const kit::BasicAnimation* glide = s.readoutBulb()->animationForKey("position");
    ASSERT_NE(glide, nullptr);
    EXPECT_DOUBLE_EQ(glide->duration, 0.1);
    // Lets the glide end so that the handle really stands at 220. The press that follows has to
    // hit the handle and not the track, which would start a glide of its own.
    advance(0.2);

    rig.down(40, 220);  // on the handle
    rig.drag(40, 200);
    const kit::BasicAnimation* step = s.readoutBulb()->animationForKey("position");
    ASSERT_NE(step, nullptr);
    EXPECT_DOUBLE_EQ(step->duration, 0.02);
    // Dragging from 220 to 200 gives (200 - 20) / 200 = 0.9 of the travel, hence 90. While
    // dragging, the handle follows in steps of 0.02 s, not with the 0.1 s glide used for values
    // set from outside.
    EXPECT_EQ(s.floatValue(), 90.0f);
    rig.up(40, 200);
    EXPECT_FALSE(s.dragging());
}

TEST(VerticalSlider, FineDragCountsFineSteps) {
    struct Case {
        float fine;
        double steps;
    };
    // Both drags cover 60 points, which at normal speed would be 30 % of the travel. With a fine
    // step of 1 the drag runs at a sixth of that, 5 % or 5 steps. With a step of 0.1 a sixth would
    // rush through 50 steps, so the drag is slower still: 10 steps, 6 points of the mouse for
    // each.
    for (Case c : {Case{0.1f, 10}, Case{1.0f, 5}}) {
        VLMParameter p = *GetParameter(kWidth);  // 0..100 %, linear
        p.fineGranularity = c.fine;
        Rig<VLMVerticalSlider> rig(&p, {10, 10, 80, 240});
        rig.control->setFloatValue(50);
        advance(0.2);
        rig.down(40, 120);
        // A Command-drag without movement comes first, so that the change of granularity is over
        // before the 60 points begin and these are measured entirely at the fine speed.
        rig.drag(40, 120, Mod::Command);
        rig.drag(40, 180, Mod::Command);
        EXPECT_NEAR((rig.control->floatValue() - 50) / c.fine, c.steps, 0.5) << c.fine;
        if (c.fine == 1.0f) {
            EXPECT_EQ(rig.control->floatValue(), 55.0f);
        }
        rig.up(40, 180);
    }
}

TEST(VerticalSlider, FineFactorsStayFinite) {
    VLMParameter zeroStep = *GetParameter(kWidth);
    zeroStep.fineGranularity = 0;
    VLMParameter badLog = *GetParameter(kWidth);
    badLog.logarithmic = true;  // the range starts at 0
    // Each parameter would break a simple formula: a step of 0 gives a factor of 0 or a division
    // by zero, and a logarithmic range starting at 0 brings in the logarithm of 0. The factor must
    // still be finite and above 0, or a fine drag would freeze or make the value NaN.
    for (const VLMParameter* p : {&zeroStep, &badLog}) {
        Rig<VLMVerticalSlider> rig(p, {10, 10, 80, 240});
        const double m = rig.control->diffMultForGranularityFloatValue(1, 0);
        EXPECT_TRUE(std::isfinite(m));
        EXPECT_GT(m, 0);
    }
    // A slider with no travel maps every position to the minimum end.
    Rig<VLMVerticalSlider> flat(GetParameter(kWidth), {10, 10, 80, 40});
    // A height of 40 is used up by the two 20-point margins. The conversion from position to
    // percentage divides by this range, so it has to answer 0 on its own when the range is 0.
    EXPECT_EQ(flat.control->range(), 0);
    EXPECT_EQ(flat.control->percentageFromPositionValue(25), 0);
}

TEST(VerticalSlider, LatentValueIsAppliedAfterTheRelease) {
    Rig<VLMVerticalSlider> rig(GetParameter(kWidth), {10, 10, 80, 240});
    VLMVerticalSlider& s = *rig.control;
    s.setFloatValue(50);
    rig.down(40, 70);  // on the track below the handle: glides there
    EXPECT_EQ(rig.sent.size(), 1u);
    // The press at y 70 means (70 - 20) / 200 = 25 %. The value changes and the action is sent on
    // the press itself, while the handle is still on its way, and writes stay locked until the
    // button is up.
    EXPECT_EQ(s.floatValue(), 25.0f);
    EXPECT_TRUE(s.writeLocked());
    rig.up(40, 70);
    advance(0.5);
    EXPECT_EQ(s.handleValue(), 70);
    // The run loop is shared by the whole test program, so this also asks that nothing else was
    // left pending. A retry that kept rescheduling itself after success would show up here.
    EXPECT_EQ(kit::RunLoop::main().pendingCount(), 0u) << "the retry stops once applied";
}

TEST(VerticalSlider, ReleaseWithOptionHeldClearsTheDrag) {
    Rig<VLMVerticalSlider> rig(GetParameter(kWidth), {10, 10, 80, 240});
    rig.control->setFloatValue(50);
    rig.down(40, 120);
    rig.drag(40, 140);
    // Option on the release sends it through abandonGesture rather than the mouse-up hook. That
    // route must clear the dragging flag and the write lock too; a lock left behind would keep
    // later values from being applied.
    rig.up(40, 140, Mod::Option);
    EXPECT_FALSE(rig.control->dragging());
    EXPECT_FALSE(rig.control->writeLocked());
    EXPECT_EQ(rig.delegate.states().back(), VLMInteractionEnded);
    advance(1);
    EXPECT_EQ(kit::RunLoop::main().pendingCount(), 0u);
}

TEST(VerticalSlider, ReadoutUnitGlyphs) {
    struct Case {
        const char* suffix;
        char32_t glyph;
    };
    for (Case c : {Case{"dB/Oct", 0xE800}, Case{"kHz", 0xE801}, Case{"Hz", 0xE802}, Case{"dB", 0xE803},
                   Case{"%", 0xE804}}) {
        const std::string suffix = c.suffix;
        const kit::AttributedString s =
            VLMVerticalSlider::formattedReadoutStringForValueSuffixFontSize("100", &suffix, 16);
        // The value and its unit are separate runs, so that each can have its own font and colour.
        // The size is asserted first because the lines below index the second run.
        ASSERT_EQ(s.runs().size(), 2u);
        EXPECT_EQ(s.runs()[1].text, kit::utf8(c.glyph)) << c.suffix;
        EXPECT_EQ(s.runs()[1].attributes.foreground, kit::Color::white(1, 0.85));
    }
    const std::string ms = "ms";
    const kit::AttributedString s =
        VLMVerticalSlider::formattedReadoutStringForValueSuffixFontSize("1.5k", &ms, 14);
    EXPECT_EQ(s.runs()[0].attributes.font->pointSize(), 16) << "ASCII values are set at 16 points";
    EXPECT_EQ(s.runs()[1].text, "ms");
    EXPECT_EQ(s.runs()[1].attributes.font->pointSize(), 12);
}

TEST(VerticalSlider, TicksAndCueGlyphsMakeHitAreas) {
    VLMParameter p = *GetParameter(kWidth);
    p.tickmarks = {0};
    Rig<VLMVerticalSlider> ticked(&p, {10, 10, 80, 240});
    // The hit list is a by-product of drawing the track: before the first drawing cueRects returns
    // null and a press can find no mark. The drawing has to come before the checks and before the
    // press below.
    kit::RecordingCanvas canvas;
    ticked.control->drawLayerInContext(*ticked.control->background(), canvas);
    ASSERT_NE(ticked.control->cueRects(), nullptr);
    ASSERT_EQ(ticked.control->cueRects()->size(), 1u);
    // A 10-point tick centred on the spine at the lowest position; its hit area 16 points beyond.
    EXPECT_EQ((*ticked.control->cueRects())[0].rect, (Rect{34.5 - 16, 19 - 16, 10 + 32, 1 + 32}));

    p.tickmarks.clear();
    p.cueSymbols = {kit::utf8(0xE002), kit::utf8(0xE003)};
    Rig<VLMVerticalSlider> rig(&p, {10, 10, 80, 240});
    rig.control->drawLayerInContext(*rig.control->background(), canvas);
    const auto* cues = rig.control->cueRects();
    ASSERT_NE(cues, nullptr);
    ASSERT_EQ(cues->size(), 2u);
    // The parameter gives glyphs but no values for them, so the entry is marked as indexed and its
    // value follows from its place: of two glyphs, index 0 is the bottom of the travel and index 1
    // the top.
    EXPECT_TRUE((*cues)[0].indexed);
    // A press on the upper glyph sets 100 % of the travel.
    const Rect upper = (*cues)[1].rect;
    rig.down(upper.midX(), upper.midY());
    EXPECT_EQ(rig.control->floatValue(), 100.0f);
    rig.up(upper.midX(), upper.midY());
}

// ---- range slider

TEST(RangeSlider, GesturesBecomeMetaActions) {
    Rig<VLMRangeSlider> rig(GetParameter(kLow), {0, 0, 200, 30});
    // The bar's layers exist while the control is interactive; the end of the test sees the slider
    // gone after switching this off. It has to come before the update, which places them.
    rig.control->setInteractive(true);
    rig.control->updateForLowHighAnimation(200, 5000, 0);
    EXPECT_NEAR(rig.control->slider()->opacity(), 0.2, 1e-12);
    rig.down(100, 15);
    rig.drag(110, 15);
    rig.up(110, 15);
    rig.down(100, 15, Mod::Option);
    rig.up(100, 15);
    // This control does not move the value itself but hands the gesture to its delegate. Option on
    // the press turns it into a reset in place of a mouse-down, and the release after it is still
    // passed on, here without any modifier held.
    EXPECT_EQ(rig.delegate.metaActions, (std::vector<int>{VLMMetaMouseDown, VLMMetaMouseDragged,
                                                          VLMMetaMouseUp, VLMMetaReset, VLMMetaMouseUp}));
    rig.control->setInteractive(false);
    EXPECT_EQ(rig.control->slider(), nullptr);
}

// ---- cycle family

TEST(CycleControl, ClickAndArrowsWrap) {
    Rig<VLMCycleControl> rig(GetParameter(kMode), {0, 0, 80, 30});
    rig.control->setFloatValue(3);
    rig.down(40, 15);
    // 3 is the last value, so the click wraps to 0, and it does so on the press. The left arrow
    // then wraps the other way, from 0 back to 3.
    EXPECT_EQ(rig.control->floatValue(), 0.0f);
    rig.up(40, 15);
    rig.control->incrementWithArrowGranularity(kit::FunctionKey::LeftArrow, 0);
    EXPECT_EQ(rig.control->floatValue(), 3.0f);
    EXPECT_EQ(rig.delegate.states(), (std::vector<int>{VLMInteractionDiscrete, VLMInteractionBegan,
                                                       VLMInteractionEnded, VLMInteractionDiscrete}));
}

TEST(CycleControl, IntrinsicSizeAndShrinkingEndWithFineGranularities) {
    VLMParameter p = *GetParameter(kWidth);
    p.granularity = 0.1f;  // int(v + 0.1) never moves on its own
    // Together with the small granularity this covers two loops that could run for ever: stepping
    // through the values to measure the widest text, and shrinking a text that is too long for a
    // control 30 points wide.
    p.stringValues = {"A very long option text"};
    Rig<VLMCycleControl> rig(&p, {0, 0, 30, 20});
    const kit::Size size = rig.control->intrinsicContentSize();
    EXPECT_GT(size.width, 0);
    const kit::AttributedString wide(
        "A very long option text",
        kit::TextAttributes{VLMUITheme::safeFontWithNameSize("HelveticaNeue-Medium", 13)});
    const kit::AttributedString shrunk = rig.control->potentiallyShrunkenVersionOfString(wide);
    // Shrinking stops at the smallest size even if the text still does not fit, so callers have to
    // expect a text that is wider than the control.
    EXPECT_EQ(shrunk.runs()[0].attributes.font->pointSize(), VLMCycleControl::kSmallestShrunkenFontSize);
}

TEST(BooleanControl, ColoursAndGlow) {
    VLMParameter p = *GetParameter(1);
    p.controlScale = 1.3f;
    Rig<VLMBooleanControl> box(&p, {0, 0, 60, 30});
    EXPECT_EQ(box.control->defaultIconFontSize(), 26);
    p.controlStyle = 4;
    Rig<VLMBooleanControl> four(&p, {0, 0, 60, 30});
    // In style 4 the off state is shown by the absence of fill and border, so the background layer
    // carries the whole state. Turned on, it takes the parameter's colour at full opacity.
    four.control->setFloatValue(0);
    EXPECT_TRUE(four.control->bg()->backgroundColor().isClear());
    EXPECT_EQ(four.control->bg()->borderWidth(), 0);
    four.control->setFloatValue(1);
    EXPECT_EQ(four.control->bg()->backgroundColor(), VLMKitColor(p.color).withAlpha(1));

    Rig<VLMGlowingBooleanControl> master(GetParameter(0), {0, 0, 60, 40});
    master.control->setFloatValue(0);
    EXPECT_EQ(master.control->value()->shadowOpacity(), 0);
    EXPECT_EQ(master.control->colorForFloatValue(0), kit::Color::white(1, 0.5));
    master.control->setFloatValue(1);
    EXPECT_EQ(master.control->value()->shadowOpacity(), 1);
}

TEST(NumberControl, DragSweepAndCrementerFade) {
    VLMParameter p = *GetParameter(kWidth);  // linear 0..100
    Rig<VLMNumberControl> rig(&p, {0, 0, 100, 30});
    rig.control->setFloatValue(0);
    rig.down(50, 15);
    rig.drag(50, 105);
    // A sweep over the whole range takes 180 points: 15 to 105 is 90 points, half of 0 to 100. The
    // next drag reaches 195, the full 180, and ends exactly on the maximum.
    EXPECT_NEAR(rig.control->floatValue(), 50, 0.05);
    rig.drag(50, 195);
    EXPECT_EQ(rig.control->floatValue(), 100.0f);
    EXPECT_EQ(kit::CursorStack::shared().depth(), 1u);
    // With Control held the release takes the abandon route. The cursor pushed on the press must
    // be popped there as well, since the cursor stack is shared and would otherwise stay one too
    // deep.
    rig.up(50, 195, Mod::Control);
    EXPECT_EQ(kit::CursorStack::shared().depth(), 0u) << "the release pops the cursor whatever is held";

    rig.control->setFloatValue(100);
    EXPECT_NEAR(rig.control->inc()->opacity(), 0, 1e-6);
    EXPECT_EQ(rig.control->dec()->opacity(), 1);
    // At 83.9 % of the range the increase triangle is still fully opaque, while at the maximum it
    // is gone. Its fade is thus confined to the last sixth or so of the range.
    const float at = p.minValue + 0.839f * (p.maxValue - p.minValue);
    rig.control->setFloatValue(at);
    EXPECT_NEAR(rig.control->inc()->opacity(), 1, 2e-3);
}

TEST(ItemizedControl, MenuArrowsAndRestrictions) {
    // Takes the place of a real popup and always picks the last item, enabled or not. The
    // presenter is shared, so the test sets it back at the end; otherwise later tests would get
    // this choice too.
    kit::MenuPresenter::shared().setSession([](kit::Menu& menu, kit::Point, kit::Window*) {
        kit::MenuChoice c;
        c.index = menu.numberOfItems() - 1;
        return c;
    });
    Rig<VLMItemizedControl> mono(GetParameter(kRoute), {0, 0, 120, 30}, {1, 1});
    kit::Menu& menu = mono.control->menu();
    EXPECT_EQ(menu.title(), "Options");
    ASSERT_EQ(menu.numberOfItems(), 3u);
    // Whether an item is enabled is worked out when the menu updates, so the flags are read after
    // this call.
    menu.update();
    EXPECT_TRUE(menu.itemAt(0).isEnabled());
    EXPECT_FALSE(menu.itemAt(2).isEnabled()) << "restricted to stereo, listed but disabled";
    // Up and down open the menu, where the session chooses the last item; that item is disabled in
    // mono, so the value stays at 0. Left and right step without a menu, as the next call shows.
    mono.control->incrementWithArrowGranularity(kit::FunctionKey::UpArrow, 0);
    EXPECT_EQ(mono.control->floatValue(), 0.0f) << "the disabled last item cannot be chosen";
    mono.control->incrementWithArrowGranularity(kit::FunctionKey::RightArrow, 0);
    EXPECT_EQ(mono.control->floatValue(), 1.0f);

    Rig<VLMItemizedControl> stereo(GetParameter(kRoute), {0, 0, 120, 30});
    stereo.control->incrementWithArrowGranularity(kit::FunctionKey::DownArrow, 0);
    // Down from 0 lands on 2, the session's choice, and not on 1 as a step would. In stereo that
    // item is enabled, and its check mark has to follow the value.
    EXPECT_EQ(stereo.control->floatValue(), 2.0f);
    EXPECT_EQ(stereo.control->menu().itemAt(2).state(), kit::MenuItem::State::On);
    kit::MenuPresenter::shared().setSession({});
}

// ---- toggle, note slider, grid

TEST(ToggleControl, ChoosesUnderThePointer) {
    Rig<VLMToggleControl> rig(GetParameter(kShape), {0, 0, 200, 30});
    const Rect hard = rig.control->values()[2]->frame();
    rig.down(hard.midX(), 15);
    // With three values the selection is made on the press. A parameter with two values behaves
    // differently, see the quick click test further down. The chosen label is opaque, the others
    // are at 0.6.
    EXPECT_EQ(rig.control->floatValue(), 2.0f);
    EXPECT_EQ(rig.control->values()[2]->opacity(), 1);
    EXPECT_EQ(rig.control->values()[0]->opacity(), 0.6);
    rig.up(hard.midX(), 15);
}

TEST(NoteSlider, SelectsGlyphsAndIgnoresValuesWithoutOne) {
    Rig<VLMNoteSlider> rig(GetParameter(kNote), {0, 0, 110, 130});
    // Glyphs exist for 0 to 8. The range has to be checked on the float before it becomes an
    // index: converting NaN or 1e9 first could give any number, and NaN also slips through a test
    // that merely looks for values outside the range. With no glyph selected all stay at 0.6.
    for (float v : {-1.0f, 9.0f, 1e9f, std::nanf("")}) {
        rig.control->setFloatValue(v);
        for (const auto& s : rig.control->symbols())
            EXPECT_EQ(s->opacity(), 0.6);
    }
    // The fraction is cut off, not rounded: 4.7 selects glyph 4.
    rig.control->setFloatValue(4.7f);
    EXPECT_EQ(rig.control->symbols()[4]->opacity(), 1);
    const Rect third = rig.control->symbols()[6]->frame();
    rig.down(third.midX(), third.midY());
    EXPECT_EQ(rig.control->floatValue(), 6.0f);
    rig.up(third.midX(), third.midY());
    // Shift-arrows stop where the coarse step would leave the range.
    rig.control->incrementWithArrowGranularity(kit::FunctionKey::UpArrow, 2);
    // The coarse step is 3. 6 + 3 = 9 has no glyph, so the value stays where it is instead of
    // going to the last one; 6 - 3 = 3 is inside the range and is taken.
    EXPECT_EQ(rig.control->floatValue(), 6.0f);
    rig.control->incrementWithArrowGranularity(kit::FunctionKey::DownArrow, 2);
    EXPECT_EQ(rig.control->floatValue(), 3.0f);
}

TEST(GridControl, CellsRingAndArrows) {
    Rig<VLMGridControl> rig(GetParameter(kTint), {0, 0, 130, 150});
    EXPECT_EQ(rig.control->square(), 3);
    // Set before the first drawing, when the cells are not yet known. The drawing computes them
    // and has to place the ring for the value it finds, since no further change would do it.
    rig.control->setFloatValue(4);
    kit::RecordingCanvas canvas;
    rig.control->drawLayerInContext(*rig.control->bg(), canvas);
    ASSERT_TRUE(rig.control->squares());
    EXPECT_EQ(rig.control->squares()->size(), 9u);
    EXPECT_EQ(rig.control->current()->frame(), (*rig.control->squares())[4]) << "placed by the first drawing";
    // Values without a cell leave the ring on the last good one, cell 4, instead of hiding it or
    // reading outside the nine squares.
    for (float v : {-3.0f, 42.0f, std::nanf("")}) {
        rig.control->setFloatValue(v);
        EXPECT_EQ(rig.control->current()->frame(), (*rig.control->squares())[4]) << v;
    }
    rig.control->setFloatValue(7);
    rig.control->incrementWithArrowGranularity(kit::FunctionKey::DownArrow, 0);
    // Up and down move by a row of three. Down from 7 would be 10, beyond the last cell, and ends
    // on 8; up from 8 then gives 5, the cell above.
    EXPECT_EQ(rig.control->floatValue(), 8.0f);
    rig.control->incrementWithArrowGranularity(kit::FunctionKey::UpArrow, 0);
    EXPECT_EQ(rig.control->floatValue(), 5.0f);
    EXPECT_EQ(rig.control->strValue()->string().string(), "Tilt Down");
}

// ---- buttons, HUD, A/B

TEST(SymbolButton, SpotlightEnablingAndPress) {
    auto b = VLMSymbolButton::make<VLMSymbolButton>(Rect{0, 0, 54, 40}, kit::utf8(0xE118), 22,
                                                    kit::Color::white(1, 0.9));
    // The spotlight is a square of 36 points, centred across the width: (54 - 36) / 2 = 9.
    EXPECT_EQ(b->spotlight()->frame(), (Rect{9, 3, 36, 36}));
    int presses = 0;
    b->setAction([&](kit::Control&) { ++presses; });
    b->setButtonEnabled(false);
    b->mouseDown(Event::mouse(EventType::LeftMouseDown, {10, 10}));
    // The press is delivered straight to the button, so the disabled state has to be checked in
    // its own handler. Once enabled, the action runs on the press and needs no release.
    EXPECT_EQ(presses, 0);
    EXPECT_EQ(b->glyph()->opacity(), 0.2);
    b->setButtonEnabled(true);
    b->mouseDown(Event::mouse(EventType::LeftMouseDown, {10, 10}));
    EXPECT_EQ(presses, 1);

    auto meter = VLMSymbolButton::make<VLMMeterButton>(Rect{0, 0, 54, 30}, "", 12, kit::Color::white(0.7));
    meter->setSuffixSize(10);
    meter->setSuffix("dB");
    // The suffix and its size are set first; the text assembled here has the number in the
    // button's own size and the unit as a second run with its own font.
    meter->resetGlyphColor("-3.2", nullptr);
    const auto runs = meter->glyph()->string().runs();
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].attributes.font->pointSize(), 12);
    EXPECT_EQ(runs[1].attributes.font->name(), "HelveticaNeue-CondensedBold");
}

namespace {

// A level indicator with an "otherwise" state, and a two-state switch.
constexpr VLMHUDState kLevelStates[] = {{-96, "\xee\x88\x93", 0.2f, "Off", false, 0.0f},
                                        {0, "\xee\x88\x93", 1.0f, "On", true, -96.0f}};
// No state here stands for other values, unlike the second one of the level above. A value that
// matches neither 0 nor 1 therefore has nothing to show.
constexpr VLMHUDState kSwitchStates[] = {{0, "a", 0.7f, "Int."}, {1, "b", 1.0f, "Ext."}};
// The first number of each indicator is the parameter it watches and the index into the vectors of
// values and changes. The tests fill entries 3 and 5 for this reason, with vectors of 8 so that
// both indexes are inside.
constexpr VLMHUDIndicator kIndicators[] = {{3, {4, 0, 42, 29}, 18, kLevelStates},
                                           {5, {4, 0, 42, 29}, 14, kSwitchStates}};

struct TapRecorder : VLMHUDDisplayDelegate {
    std::vector<unsigned> pids;
    void hudWantsToUpdatePid(VLMHUDDisplay&, unsigned pid) override { pids.push_back(pid); }
};

}  // namespace

TEST(HUD, IndicatorsShowTheStateOfTheirValue) {
    struct Case {
        float level, routing;
        const char* levelTip;
        float levelAlpha;
        bool switchShown;  // a value outside the switch's states hides it at construction
    };
    // Off needs exactly -96; -95.9 is already on. NaN equals nothing and falls to the level's
    // other state, while the switch has no such state for 7 and is hidden.
    for (const Case& c : {Case{-96, 0, "Off", 0.2f, true}, Case{-95.9f, 1, "On", 1.0f, true},
                          Case{NAN, 7, "On", 1.0f, false}}) {
        std::vector<float> values(8, 0);
        values[3] = c.level;
        values[5] = c.routing;
        VLMHUDDisplay hud({0, 0, 50, 30}, kIndicators, values);
        ASSERT_EQ(hud.indicators().size(), 2u);
        const auto& level = *hud.indicators()[0];
        EXPECT_EQ(level.nid(), 3u);
        EXPECT_EQ(level.toolTip(), c.levelTip);
        EXPECT_FLOAT_EQ(level.glyph()->string().runs()[0].attributes.foreground.a, c.levelAlpha);
        EXPECT_EQ(level.frame(), (Rect{4, 0, 42, 29}));
        // A hidden indicator stays in the list with an empty frame, so the indexes of the others
        // do not shift.
        EXPECT_EQ(hud.indicators()[1]->frame(), c.switchShown ? (Rect{4, 0, 42, 29}) : Rect{});
    }
}

TEST(HUD, ChangedValuesRerenderAndTapsReachTheDelegate) {
    std::vector<float> values(8, 0);
    values[3] = -96;
    VLMHUDDisplay hud({0, 0, 50, 30}, kIndicators, values);
    TapRecorder recorder;
    hud.setDelegate(&recorder);

    values[3] = -12;
    values[5] = 1;
    std::vector<bool> changes(8, false);
    // Flags and values are separate: both values changed, but an indicator is rendered again when
    // its own flag is set. A caller that forgets a flag leaves the old state on show, as the
    // switch does until its flag is set.
    changes[3] = true;  // only the level is flagged: the switch keeps what it shows
    hud.updateWithParamsChanges(values, changes);
    EXPECT_EQ(hud.indicators()[0]->toolTip(), "On");
    EXPECT_EQ(hud.indicators()[1]->toolTip(), "Int.");
    changes[5] = true;
    hud.updateWithParamsChanges(values, changes);
    EXPECT_EQ(hud.indicators()[1]->toolTip(), "Ext.");

    // Tapped in the reverse of their order in the list, so that the recorded numbers can come from
    // nothing but the indicator that was tapped.
    hud.indicatorTapped(*hud.indicators()[1]);
    hud.indicatorTapped(*hud.indicators()[0]);
    EXPECT_EQ(recorder.pids, (std::vector<unsigned>{5, 3}));
}

TEST(ABControl, LayoutAndStates) {
    auto ab = VLMABControl::make({0, 0, 62, 30});
    EXPECT_EQ(ab->a()->frame(), (Rect{2, -1, 18, 30}));
    EXPECT_EQ(ab->arrow()->frame(), (Rect{20, -2, 18, 30}));
    EXPECT_EQ(ab->b()->frame(), (Rect{38, -1, 18, 30}));
    EXPECT_EQ(ab->box()->frame(), (Rect{1, 5, 20, 20}));
    // Without animation the frames and opacities can be read at once. The box moves by 36, from 1
    // to 37, the same distance as between the two letters at 2 and 38, so it frames B as it framed
    // A.
    ab->updatePositionAnimated(1, false);
    EXPECT_EQ(ab->box()->frame(), (Rect{37, 5, 20, 20}));
    EXPECT_EQ(ab->b()->alphaValue(), 1.0);
    EXPECT_EQ(ab->a()->alphaValue(), 0.3);
    EXPECT_EQ(ab->arrow()->text(), kit::utf8(0xE208));
}

// ---- power box and edge drawing

TEST(PowerBox, ButtonsStampAndSeparator) {
    struct Case {
        bool advanced;
        Rect separator;
    };
    // The separator sits 8 points above the gear where there is one: 76 + 40 + 8 = 124. Without
    // the gear it moves down to 90.
    for (Case c : {Case{true, {8, 124, 46, 0.5}}, Case{false, {8, 90, 46, 0.5}}}) {
        auto box = std::make_shared<VLMPowerBox>(Rect{504, 0, 62, 366}, c.advanced);
        box->create();
        EXPECT_EQ(box->gear() != nullptr, c.advanced);
        if (c.advanced) {
            EXPECT_EQ(box->gear()->frame(), (Rect{4, 76, 54, 40}));
            EXPECT_EQ(box->gear()->toolTip(), "Advanced Controls");
        }
        EXPECT_EQ(box->logo()->toolTip(), "Get Current Settings");
        box->setMetadata(GetMetadata());
        // The stamp is made when the metadata arrives and not by create, so code that runs between
        // the two has to expect null.
        ASSERT_NE(box->logoStamp(), nullptr);
        EXPECT_EQ(box->logoStamp()->frame(), (Rect{7, 312, 50, 50}));
        const auto stamp = box->logoStamp();
        box->setMetadata(GetMetadata());
        EXPECT_EQ(box->logoStamp(), stamp) << "a second call makes no second stamp";

        kit::RecordingCanvas canvas;
        box->draw(canvas, box->bounds());
        auto fills = canvas.ops(kit::RecordingCanvas::Kind::Fill);
        ASSERT_EQ(fills.size(), 2u);
        EXPECT_EQ(fills[1].rect, c.separator);
        // The canvas adds to what it has recorded. Without clearing it, the fills of the first
        // drawing would be counted again.
        canvas.clear();
        box->setFrame({504, 0, 62, 500});  // another editor frame: no separator
        box->draw(canvas, box->bounds());
        EXPECT_EQ(canvas.ops(kit::RecordingCanvas::Kind::Fill).size(), 1u);
    }
}

TEST(EdgeDrawing, BorderSpecAndShadowedEdge) {
    kit::RecordingCanvas canvas;
    // The first and third entries ask for the edges at y 20 and y 0; the two zeros draw nothing.
    // Each line is half a point high, and the first lies just above the rect rather than inside
    // it.
    VLMBorderRectWithBorderSpec(canvas, {1, 0, 1, 0}, {0, 0, 40, 20});
    auto fills = canvas.ops(kit::RecordingCanvas::Kind::Fill);
    ASSERT_EQ(fills.size(), 2u);
    EXPECT_EQ(fills[0].rect, (Rect{0, 20, 40, 0.5}));
    EXPECT_EQ(fills[1].rect, (Rect{0, 0, 40, 0.5}));

    canvas.clear();
    // Taken before the call so that the end of the test can see that neither the shadow nor the
    // line width stays set on the caller's canvas.
    const kit::Canvas::State before = canvas.state();
    VLMFillGenericHeaderFooterOnEdge(canvas, 0, 10, {10, 0, 62, 100});
    auto strokes = canvas.ops(kit::RecordingCanvas::Kind::Stroke);
    ASSERT_EQ(strokes.size(), 1u);
    EXPECT_EQ(strokes[0].rect, (Rect{10, 0, 0, 100}));
    ASSERT_TRUE(strokes[0].state.shadow);
    EXPECT_EQ(strokes[0].state.shadow->blur, 10);
    EXPECT_FALSE(canvas.state().shadow) << "the state is restored";
    EXPECT_EQ(canvas.state().lineWidth, before.lineWidth);
}

// ---- looks and timing details

TEST(CycleControl, PillFollowsTheTextAndStyleThreeIsABadge) {
    VLMParameter p = *GetParameter(kRoute);  // texts "Left", "Right", "Both"
    p.stringValues.clear();                  // no fixed width: the pill follows the text
    p.controlStyle = 1;
    Rig<VLMCycleControl> plain(&p, {0, 0, 120, 30});
    plain.control->setFloatValue(0);
    EXPECT_EQ(plain.control->maxWidth(), 0);
    const double text = plain.control->value()->string().size().width;
    // The pill leaves 18 points around the text and is never narrower than high, so a very short
    // text gives a circle and not an upright oval.
    EXPECT_EQ(plain.control->bg()->bounds().width(),
              std::floor(std::max(text + 18, plain.control->bg()->bounds().height())));

    p.controlStyle = 3;
    Rig<VLMCycleControl> badge(&p, {0, 0, 120, 60});
    badge.control->setFloatValue(1);
    // In style 3 the badge is at most 40 wide, although the control has 120, and its corner radius
    // of 20 rounds it fully.
    EXPECT_LE(badge.control->bg()->frame().width(), 40);
    EXPECT_EQ(badge.control->bg()->cornerRadius(), 20);
    EXPECT_EQ(badge.control->bg()->backgroundColor(), VLMKitColor(p.color).withAlpha(1));

    p.controlStyle = 0;
    Rig<VLMCycleControl> hidden(&p, {0, 0, 120, 30});
    hidden.control->setFloatValue(1);
    // Style 0 shows the text alone. The pill's layer is still there and is made invisible by its
    // opacity.
    EXPECT_EQ(hidden.control->bg()->opacity(), 0);
}

TEST(RangeSlider, SpindlesOfAPairAndOfAPlainRange) {
    Rig<VLMRangeSlider> paired(GetParameter(kLow), {0, 0, 200, 30});
    // Set before the control becomes interactive, so that the bar and spindles are made for a pair
    // from the start.
    paired.control->setPairing(true);
    paired.control->setInteractive(true);
    paired.control->updateForLowHighAnimation(200, 5000, 0);
    EXPECT_EQ(paired.control->slider()->opacity(), 0) << "a pair shows no bar";
    EXPECT_EQ(paired.control->spindleLo()->frame().size, (kit::Size{2, 15}));
    EXPECT_EQ(paired.control->spindleLo()->opacity(), 0.5) << "the opacity given at creation stays";

    Rig<VLMRangeSlider> plain(GetParameter(kLow), {0, 0, 200, 30});
    plain.control->setInteractive(true);
    plain.control->updateForLowHighAnimation(200, 5000, 0);
    const Rect bar = plain.control->slider()->frame();
    EXPECT_EQ(plain.control->spindleLo()->frame().maxY(), bar.maxY() + 4) << "the low spindle rises above";
    EXPECT_EQ(plain.control->spindleHi()->frame().minY(), bar.minY() - 4) << "the high one hangs below";
}

TEST(NumberControl, DisabledShowsArrowCursorAndNoTriangles) {
    Rig<VLMNumberControl> rig(GetParameter(kCutoff), {0, 0, 100, 30});
    rig.control->setFloatValue(1000);
    rig.control->setPreventInteraction(true);
    EXPECT_TRUE(rig.control->inc()->isHidden());
    EXPECT_TRUE(rig.control->dec()->isHidden());
    ASSERT_FALSE(rig.control->cursorRects().empty());
    EXPECT_EQ(rig.control->cursorRects().back().cursor, kit::Cursor::Arrow);
    rig.down(50, 15);
    EXPECT_TRUE(rig.delegate.reports.empty());
    // A press on a disabled control must not push a cursor. The release would be ignored too, and
    // nothing would pop it again.
    EXPECT_EQ(kit::CursorStack::shared().depth(), 0u);
}

TEST(ToggleControl, QuickClickFlipsAndAHeldPressSelects) {
    VLMParameter two = *GetParameter(kShape);
    two.maxValue = 1;
    two.stringValues = {"Stereo", "Mono"};
    Rig<VLMToggleControl> rig(&two, {0, 0, 200, 30});
    const Rect stereo = rig.control->values()[0]->frame();
    // Released at once, on the value already chosen: flips anyway.
    rig.down(stereo.midX(), 15);
    // No virtual time passes between press and release, so the selection due after 0.2 s has not
    // run. The release then flips from 0 to 1 although the pointer is over the label of 0.
    rig.up(stereo.midX(), 15);
    EXPECT_EQ(rig.control->floatValue(), 1.0f);
    // Longer than the 0.2 s of the delayed selection. Had the release not cancelled it, the value
    // under the pointer would be chosen now and undo the flip.
    advance(0.5);
    EXPECT_EQ(rig.control->floatValue(), 1.0f) << "the delayed selection does not land after the release";
    // Held for 0.2 s: the value under the pointer, and no flip at the release.
    rig.down(stereo.midX(), 15);
    advance(0.25);
    EXPECT_EQ(rig.control->floatValue(), 0.0f);
    rig.up(stereo.midX(), 15);
    EXPECT_EQ(rig.control->floatValue(), 0.0f);
}

TEST(VerticalSlider, ReadoutIsRebuiltOnlyWhenNeeded) {
    Rig<VLMVerticalSlider> rig(GetParameter(kWidth), {10, 10, 80, 240});
    VLMVerticalSlider& s = *rig.control;
    s.setFloatValue(0);
    EXPECT_EQ(s.readout()->string().runs()[0].text, "0.0");
    const kit::AttributedString typed("1.5k", kit::TextAttributes{});
    s.setDisplayingTransientBufferValue(true);
    // Typed text goes straight into the readout and leaves the remembered display value at 0. That
    // is why setting 0 again finds nothing to do and the text survives.
    s.displayTransientBufferValue(typed);
    s.setFloatValue(0);  // memoised: the typed text stays
    EXPECT_EQ(s.readout()->string().string(), "1.5k");
    // A reset clears typed text even though the value is unchanged.
    s.resetToInitialValue();
    EXPECT_EQ(s.readout()->string().runs()[0].text, "50.0");
    s.displayTransientBufferValue(typed);
    // Discarding writes the current value again and ignores the remembered one. Without that the
    // readout would count as up to date and keep the typed text.
    s.discardTransientBufferValue();
    EXPECT_EQ(s.readout()->string().runs()[0].text, "50.0");
}

TEST(VerticalSlider, HorizontalPillTurnsWhenFocused) {
    VLMParameter p = *GetParameter(kWidth);
    p.horizontal = true;
    Rig<VLMVerticalSlider> rig(&p, {10, 10, 240, 60});
    EXPECT_EQ(rig.control->lowest(), 14);
    rig.control->setHighlit(true);
    // The angle is read back from the matrix, where a and b are its cosine and sine. The expected
    // number is 44 degrees in radians.
    const kit::AffineTransform turn = rig.control->readoutBg()->transform().affine();
    EXPECT_NEAR(std::atan2(turn.b, turn.a), 0.767944870877505, 1e-12);
    EXPECT_EQ(rig.control->readoutBorder()->opacity(), 1);
}
