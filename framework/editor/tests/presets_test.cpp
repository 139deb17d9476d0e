// Presets in the fixture product's editor: the preset bar and its selector,
// preset requests, the dirty state, and the presets drawer. The fixture has
// "Init", "Loud", "Wide" (stereo only) and "Keep Mode" (keeps Mode: "x").
#include <gtest/gtest.h>

#include <map>

#include "framework/editor/VLMDrawerView.h"
#include "framework/editor/VLMGenericUI.h"
#include "framework/editor/VLMPresetBar.h"
#include "framework/editor/tests/EditorTestKit.h"
#include "framework/model/VLMProductTables.h"
#include "framework/testing/VLMRecordingEditorHost.h"
#include "platform/kit/Event.h"
#include "platform/kit/RecordingCanvas.h"
#include "platform/kit/RunLoop.h"

using namespace vlm;
using kit::Rect;

namespace {

// The first row holds parameter pids, as taken by GetParameter and getMemoizedPValueDirectly. The
// second holds positions in GetPresets()->stringValues, which are also the selector's float
// values. Both are plain unsigned, so the compiler does not catch a mix-up: kGain and kWide are
// both 2.
constexpr unsigned kGain = 2, kMode = 3, kMultiplier = 4, kWidth = 5, kCutoff = 6;
constexpr unsigned kInit = 0, kLoud = 1, kWide = 2, kKeepMode = 3;

using Host = VLMRecordingEditorHost;

// Member order matters: the ui holds a pointer to host, and members are destroyed in reverse
// order, so host must stay declared first to outlive the editor.
struct Editor {
    Host host;
    std::shared_ptr<VLMGenericUI> ui;
    explicit Editor(unsigned chanIn = 2, unsigned chanOut = 2) {
        // The clock is shared by the whole process. It goes virtual before the editor exists, so
        // delayed calls and animations move when a test advances the time and not with real time.
        kit::Clock::shared().setMode(kit::Clock::Mode::Virtual);
        ui =
            std::make_shared<VLMGenericUI>(Rect{0, 0, 300, 200}, VLMConfig::inlinedConfig(), chanIn, chanOut);
        ui->completeInterfaceSetup();
        // The delegate is attached after setup, so nothing the editor does while it is being built
        // can reach the recording; the tests count from an empty host.
        ui->setDelegate(&host);
    }
    // The main run loop outlives each test. Delayed calls still queued for this editor are
    // withdrawn here, or a later test that advances the clock could run them on a destroyed
    // object.
    ~Editor() { kit::RunLoop::main().cancelPreviousPerformRequests(ui.get()); }
    float selected() const { return ui->presetControl()->floatValue(); }
};

}  // namespace

// ---- preset requests

TEST(PresetRequest, AppliesThePresetThroughTheValueFlowAndAnnouncesIt) {
    Editor e;
    EXPECT_TRUE(e.ui->requestPresetNamed("Loud"));
    EXPECT_EQ(e.selected(), kLoud);
    EXPECT_EQ(e.host.sentByPid(), editor_test::presetValues(kLoud));
    // The host hears of the preset once, by name and index, apart from the parameter values
    // checked above.
    EXPECT_EQ(e.host.presets, (std::vector<std::pair<std::string, std::int64_t>>{{"Loud", kLoud}}));
    EXPECT_EQ(e.ui->getMemoizedPValueDirectly(kGain), 6);

    // "x" keeps Mode at Loud's 1; the rest follows Keep Mode.
    e.host.sets.clear();
    // Loud has to come first: it moves Mode from its initial 0 to 1, so the 1 read below proves
    // that Mode was kept and not reset.
    EXPECT_TRUE(e.ui->requestPresetKeyed(kKeepMode));
    EXPECT_EQ(e.host.sentByPid(), editor_test::presetValues(kKeepMode));
    EXPECT_EQ(e.host.sentByPid().count(kMode), 0u);
    EXPECT_EQ(e.ui->getMemoizedPValueDirectly(kMode), 1);
    EXPECT_EQ(e.ui->getMemoizedPValueDirectly(kCutoff), 500);
    // Right after it the settings match the preset; a change makes them dirty.
    e.ui->checkPresetDirtyState();
    EXPECT_FALSE(e.ui->presetDirty());
    // Gain changes behind the applied preset's back. The explicit check that follows compares the
    // settings with the preset again and passes the result on to the bar's selector, which then
    // shows as inaccurate.
    e.ui->notifyParameterUpdatedTo(*GetParameter(kGain), 1);
    e.ui->checkPresetDirtyState();
    EXPECT_TRUE(e.ui->presetDirty());
    EXPECT_TRUE(e.ui->presetBar()->presetCycleControl()->inaccurate());
}

// An index outside 0 to 3 is clamped to the nearest end and the request still succeeds, so -1
// gives Init and 4 gives Keep Mode.
TEST(PresetRequest, IndicesOutsideThePresetsStayInTheList) {
    struct Case {
        std::int64_t index;
        unsigned applied;
    };
    // The huge values guard against narrowing before the clamp. The largest 64-bit integer cut to
    // 32 signed bits would be -1 and would select Init instead of Keep Mode.
    for (const Case& c : {Case{-1, kInit}, Case{-5000000000LL, kInit}, Case{4, kKeepMode},
                          Case{99, kKeepMode}, Case{std::numeric_limits<std::int64_t>::max(), kKeepMode}}) {
        Editor e;
        // Starting from Loud, neither expected result is the preset already selected, so a request
        // that did nothing would fail. Clearing the recording then leaves just the second
        // request's traffic.
        e.ui->requestPresetNamed("Loud");
        e.host.sets.clear();
        e.host.presets.clear();
        EXPECT_TRUE(e.ui->requestPresetKeyed(c.index));
        EXPECT_EQ(e.selected(), c.applied) << c.index;
        EXPECT_EQ(e.host.sentByPid(), editor_test::presetValues(c.applied)) << c.index;
        const std::string name = GetPresets()->stringValues[c.applied];
        // The host is told the index that was applied, not the one asked for: a request for 99 is
        // announced as 3.
        EXPECT_EQ(e.host.presets, (std::vector<std::pair<std::string, std::int64_t>>{{name, c.applied}}));
    }
}

// Names must match exactly. A different case or a trailing space is refused, with no fallback to a
// near match or to the first preset.
TEST(PresetRequest, ANameOfNoPresetSelectsAndChangesNothing) {
    for (const char* unknown : {"No Such", "loud", "Loud ", ""}) {
        Editor e;
        e.ui->requestPresetNamed("Loud");
        // Gain is moved from Loud's 6 to -2 so that a refused request which quietly reapplied the
        // current preset would show up as a 6.
        e.ui->notifyParameterUpdatedTo(*GetParameter(kGain), -2);
        e.host.sets.clear();
        e.host.presets.clear();
        EXPECT_FALSE(e.ui->requestPresetNamed(unknown)) << unknown;
        EXPECT_EQ(e.selected(), kLoud) << unknown;
        EXPECT_EQ(e.ui->getMemoizedPValueDirectly(kGain), -2) << unknown;
        EXPECT_TRUE(e.host.sets.empty()) << unknown;
        EXPECT_TRUE(e.host.presets.empty()) << unknown;
    }
}

// Wide is a valid index, so it is not clamped to a neighbour as 99 would be: in a layout it does
// not allow, the request returns false and leaves values, announcements and selection as they
// were.
TEST(PresetRequest, HonoursThePresetsChannelRestrictions) {
    Editor mono(1, 1);
    EXPECT_FALSE(mono.ui->requestPresetNamed("Wide"));
    EXPECT_FALSE(mono.ui->requestPresetKeyed(kWide));
    EXPECT_TRUE(mono.host.sets.empty());
    EXPECT_TRUE(mono.host.presets.empty());
    EXPECT_EQ(mono.selected(), kInit);

    Editor stereo(2, 2);
    EXPECT_TRUE(stereo.ui->requestPresetNamed("Wide"));
    EXPECT_EQ(stereo.host.sentByPid(), editor_test::presetValues(kWide));

    // Width is immutable (0) in mono: Loud's 50 is restricted on the way out.
    EXPECT_TRUE(mono.ui->requestPresetKeyed(kLoud));
    EXPECT_EQ(mono.ui->getMemoizedPValueDirectly(kWidth), GetParameter(kWidth)->restrictValue(50, {1, 1}));
    // Multiplier arrives as Loud's 2 even in mono, which makes it a fit parameter for the real
    // change further down.
    EXPECT_EQ(mono.ui->getMemoizedPValueDirectly(kMultiplier), 2);
    // The preset just applied is not shown as changed: its entries compare
    // as they were sent, after the layout's restriction.
    mono.ui->checkPresetDirtyState();
    EXPECT_FALSE(mono.ui->presetDirty());
    // Going from 2 to 3 is a true difference, so the allowance made for Width must not hide it.
    mono.ui->notifyParameterUpdatedTo(*GetParameter(kMultiplier), 3);
    mono.ui->checkPresetDirtyState();
    EXPECT_TRUE(mono.ui->presetDirty());
}

// ---- the preset bar and its selector

TEST(PresetBar, LaysOutItsChildrenForTheClumpAreaWidth) {
    struct Case {
        double w, selectorX;
    };
    // A wide and a narrow clump area; (391 - 240) / 2 = 75.5 rounds up.
    for (Case c : {Case{504, 132}, Case{391, 76}}) {
        VLMPresetBar bar({0, 0, c.w, 30}, GetPresets(), {2, 2});
        EXPECT_EQ(bar.presetControl()->frame(), (Rect{c.selectorX, 0, 240, 30})) << c.w;
        // The A/B control starts 59 points before the right edge but is 62 wide, so it reaches 3
        // points past the bar: from 445 to 507 in a bar of 504.
        EXPECT_EQ(bar.ab()->frame(), (Rect{c.w - 59, 0, 62, 30})) << c.w;
        EXPECT_EQ(bar.undo()->frame(), (Rect{0, 0, 27, 30}));
        EXPECT_EQ(bar.redo()->frame(), (Rect{27, 0, 27, 30}));
        EXPECT_EQ(bar.undo()->text(), kit::utf8(0xE110));
        EXPECT_EQ(bar.redo()->text(), kit::utf8(0xE111));
        const std::vector<std::shared_ptr<kit::View>> order{bar.presetControl(), bar.ab(), bar.undo(),
                                                            bar.redo()};
        EXPECT_EQ(bar.subviews(), order);
    }
    // Without presets: no selector, the rest as before.
    VLMPresetBar plain({0, 0, 504, 30}, nullptr, {2, 2});
    EXPECT_EQ(plain.presetControl(), nullptr);
    EXPECT_EQ(plain.presetCycleControl(), nullptr);
    EXPECT_EQ(plain.subviews().size(), 3u);
    // The bar keeps the dirty flag itself, so setting it must work with no selector to pass it on
    // to.
    plain.setDirty(true);
    EXPECT_TRUE(plain.dirty());

    // A dashed grey line along the top edge.
    kit::RecordingCanvas canvas;
    plain.draw(canvas, plain.bounds());
    const auto strokes = canvas.ops(kit::RecordingCanvas::Kind::Stroke);
    ASSERT_EQ(strokes.size(), 1u);
    const auto& stroke = strokes[0];
    EXPECT_EQ(stroke.state.dash, (std::vector<double>{4, 1}));
    // The stroke's rect has no height. Its y of 30 equals the bar's height, as y grows upwards
    // here.
    EXPECT_EQ(stroke.rect, (Rect{0, 30, 504, 0}));
}

// The test puts the selector out of step with the bar by hand. If setDirty passed on a repeated
// value, the selector would turn inaccurate again.
TEST(PresetBar, DirtyShowsTheSelectorInaccurateOnlyOnAChange) {
    VLMPresetBar bar({0, 0, 504, 30}, GetPresets(), {2, 2});
    VLMPresetControl& selector = *bar.presetCycleControl();
    EXPECT_FALSE(bar.dirty());
    bar.setDirty(true);
    EXPECT_TRUE(selector.inaccurate());
    // An unchanged value leaves the selector's look alone.
    selector.setInaccurate(false);
    bar.setDirty(true);
    EXPECT_FALSE(selector.inaccurate());
    bar.setDirty(false);
    EXPECT_FALSE(bar.dirty());
}

TEST(PresetControl, ShowsTheNameBetweenTwoTrianglesThatStep) {
    // One counter serves both layouts of the loop below, and it is declared outside the loop so
    // that it outlives the bars whose selectors point to it.
    struct Tapper : VLMParameterControlDelegate {
        int taps = 0;
        void parameterControlDidChangeInteractionState(VLMParameterControl&, int,
                                                       const kit::Event*) override {}
        void parameterControlHasRequestedDocumentation(VLMParameterControl&) override {}
        void parameterControlDidTapMeaninglessly(VLMParameterControl&) override { ++taps; }
        void parameterControlWantsToPerformStaticConversion(VLMParameterControl&, unsigned) override {}
        void parameterControlWantsToDisplayModal(VLMParameterControl&,
                                                 std::shared_ptr<kit::PopUpButton>) override {}
    } tapper;
    for (VLMChannelLayout layout : {VLMChannelLayout{2, 2}, VLMChannelLayout{1, 1}}) {
        VLMPresetBar bar({0, 0, 504, 30}, GetPresets(), layout);
        VLMParameterControl& selector = *bar.presetControl();
        VLMPresetControl& control = *bar.presetCycleControl();
        selector.setDelegate(&tapper);
        int actions = 0;
        selector.setAction([&](kit::Control&) { ++actions; });

        // Each triangle's area is 44 wide at its end of the 240-point control, so the right one
        // starts at 196. A height of 12 centred in 30 gives y = 9.
        EXPECT_EQ(control.decrementer()->frame(), (Rect{0, 9, 44, 12}));
        EXPECT_EQ(control.incrementer()->frame(), (Rect{196, 9, 44, 12}));
        EXPECT_EQ(control.leftDivider()->frame(), (Rect{44, 6, 0.5, 18}));
        EXPECT_EQ(control.rightDivider()->frame(), (Rect{196, 6, 0.5, 18}));
        // The text keeps 4 points clear of each divider: from 44 + 4 = 48 to 196 - 4 = 192, which
        // is 144 wide.
        EXPECT_EQ(control.rectAvailableForTextDisplay(), (Rect{48, 0, 144, 30}));
        EXPECT_EQ(control.attributedStringForFloatValue(kLoud).string(), "Loud");
        // Unlike a preset request, the text lookup does not clamp: a value outside the list shows
        // no name.
        EXPECT_EQ(control.attributedStringForFloatValue(99).string(), "");
        EXPECT_EQ(control.attributedStringForFloatValue(-1).string(), "");

        // The position that counts is p, in the control's own coordinates; the wrapped mouse event
        // has the same default location for each click.
        auto click = [&](kit::Point p) {
            control.handleMouseDownEvent(
                VLMEvent{kit::Event::mouse(kit::EventType::LeftMouseDown, {}), p, false});
        };
        // The triangle's area ends at y = 9 + 12 = 21, so y = 36 lies above the 30-point control
        // yet still within the 20-point margin.
        click({220, 15 + 6 + 15});  // 15 points above the right triangle: forward
        EXPECT_EQ(selector.floatValue(), kLoud);
        EXPECT_NE(control.incrementer()->animationForKey("pulse"), nullptr);
        // Stepping skips presets the layout does not allow: from Loud (1) it goes to Wide (2) in
        // stereo and straight to Keep Mode (3) in mono.
        click({220, 15});  // "Wide" only where the layout is stereo
        const float third = layout.chanIn == 2 ? kWide : kKeepMode;
        EXPECT_EQ(selector.floatValue(), third);
        click({20, 15});  // left: back
        EXPECT_EQ(selector.floatValue(), kLoud);
        click({20, 15});
        // Two steps back from Loud pass Init and wrap round to Keep Mode.
        click({20, 15});  // wraps to the last
        EXPECT_EQ(selector.floatValue(), kKeepMode);
        EXPECT_EQ(actions, 5);
        click({120, 15});  // between the triangles: a tap for the drawer
        EXPECT_EQ(actions, 5);
        // y = 46 is 25 points above the triangle's top at 21, so this counts as a meaningless tap
        // and not as a step.
        click({220, 15 + 6 + 25});  // beyond the 20-point margin: the same
    }
    // Two taps for each of the two layouts.
    EXPECT_EQ(tapper.taps, 4);
}

// ---- drawers

namespace {

// Without restrictions the key is left out altogether, which differs from an empty list: no key
// allows any layout, an empty list allows none.
VLMPlist preset(const char* name, int id, std::optional<VLMPlist> restrictions = std::nullopt) {
    VLMPlist::Dictionary d{{VLMPlist("name"), VLMPlist(name)}, {VLMPlist("presetID"), VLMPlist(id)}};
    if (restrictions)
        d.emplace_back(VLMPlist("channelRestrictions"), *restrictions);
    return VLMPlist(d);
}
VLMPlist section(const char* title, VLMPlist::Array presets,
                 std::optional<VLMPlist> restrictions = std::nullopt) {
    VLMPlist::Dictionary d{{VLMPlist("section"), VLMPlist(title)}, {VLMPlist("presets"), VLMPlist(presets)}};
    if (restrictions)
        d.emplace_back(VLMPlist("channelRestrictions"), *restrictions);
    return VLMPlist(d);
}
VLMPlist layouts(std::initializer_list<std::pair<int, int>> pairs) {
    VLMPlist::Array a;
    for (auto [in, out] : pairs)
        a.push_back(VLMPlist::array({in, out}));
    return VLMPlist(a);
}
// Each row is indented by one space per outline level, so one comparison checks order, nesting and
// text together: a section reads "Any" and a preset in it " Both".
std::vector<std::string> rows(const kit::OutlineView& outline) {
    std::vector<std::string> texts;
    for (int r = 0; r < outline.numberOfRows(); ++r)
        texts.push_back(std::string(outline.levelForRow(r), ' ') + outline.textOfRow(r));
    return texts;
}

}  // namespace

TEST(PresetsDrawer, ListsOnlyWhatFitsTheChannelLayout) {
    VLMConfig config = VLMConfig::inlinedConfig();
    // Each entry tries one rule. In mono (1, 1) "Both" goes because neither of its pairs matches,
    // and the restricted section takes its unrestricted preset with it. A section without presets
    // keeps its title, and an id of -1 does not hide a row.
    const VLMPlist categorized(VLMPlist::Dictionary{
        {VLMPlist("sections"),
         VLMPlist(VLMPlist::Array{
             section("Any", {preset("Both", 0, layouts({{1, 2}, {2, 2}})), preset("Free", 1),
                             preset("None", 2, layouts({})), preset("No ID", -1)}),
             section("Stereo", {preset("Free In Stereo", 3)}, layouts({{2, 2}})),
             section("Empty", {}),
         })}});
    VLMPresetsDrawer stereo({0, 30, 504, 336}, &config, false, 2, 2, categorized);
    EXPECT_EQ(rows(*stereo.outline()), (std::vector<std::string>{"Any", " Both", " Free", " No ID", "Stereo",
                                                                 " Free In Stereo", "Empty"}));
    VLMPresetsDrawer mono({0, 30, 504, 336}, &config, false, 1, 1, categorized);
    EXPECT_EQ(rows(*mono.outline()), (std::vector<std::string>{"Any", " Free", " No ID", "Empty"}));
    EXPECT_EQ(mono.sections().size(), 2u);
    EXPECT_EQ(mono.presets(), config.presets);

    // The list takes the left half; the divider is drawn at the middle.
    EXPECT_EQ(stereo.outline()->frame(), (Rect{0, 0, 252, 336}));
    kit::RecordingCanvas canvas;
    stereo.draw(canvas, stereo.bounds());
    ASSERT_EQ(canvas.ops(kit::RecordingCanvas::Kind::Stroke).size(), 1u);
    EXPECT_EQ(canvas.ops(kit::RecordingCanvas::Kind::Stroke)[0].rect, (Rect{252, 0, 0, 336}));

    // The product's own drawer: Wide only in stereo.
    VLMPresetsDrawer product({0, 30, 238, 170}, &config, false, 1, 1, GetCategorizedPresets());
    // In mono the section title "Stereo" disappears along with Wide, so no empty heading is left.
    EXPECT_EQ(rows(*product.outline()),
              (std::vector<std::string>{"Basic", " Init", " Loud", "Keep", " Keep Mode"}));
}

TEST(PresetsDrawer, ARowSelectsItsPresetEveryTimeItIsClicked) {
    VLMConfig config = VLMConfig::inlinedConfig();
    // The selector stands alone here, without an editor: the drawer sets its value and fires its
    // action, and the action logs each preset applied.
    VLMParameterControl selector({0, 0, 240, 30}, config.presets, 0, {2, 2});
    std::vector<float> applied;
    selector.setAction([&](kit::Control&) { applied.push_back(selector.floatValue()); });
    VLMPresetsDrawer drawer({0, 30, 238, 170}, &config, true, 2, 2, GetCategorizedPresets());
    drawer.setPresetControl(&selector);
    kit::OutlineView& outline = *drawer.outline();
    // Rows: Basic, Init, Loud, Stereo, Wide, Keep, Keep Mode.
    outline.selectRow(2);
    EXPECT_EQ(applied, (std::vector<float>{kLoud}));
    outline.selectRow(3);  // a section selects nothing
    EXPECT_EQ(applied.size(), 1u);
    // Clicking a row applies its preset, and clicking it again applies it again.
    kit::Window window({0, 0, 300, 300});
    // The outline is moved into a window so that converting to a nil view gives window
    // coordinates, the space in which the mouse event is located.
    window.contentView()->addSubview(drawer.outline());
    const Rect row = outline.rectOfRow(4);
    const kit::Point p = outline.convertPointToView({row.midX(), row.midY()}, nullptr);
    outline.mouseDown(kit::Event::mouse(kit::EventType::LeftMouseDown, p));
    EXPECT_EQ(applied.back(), kWide);
    // The second click does not change the selected row, so acting on selection changes alone
    // would miss it. Exactly one more action must follow.
    const std::size_t count = applied.size();
    outline.mouseDown(kit::Event::mouse(kit::EventType::LeftMouseDown, p));
    EXPECT_EQ(applied.size(), count + 1);
    EXPECT_EQ(applied.back(), kWide);
}

TEST(DrawerView, ParksBesideItsFrameAndAsksItsDelegate) {
    struct Refuser : VLMDrawerViewDelegate {
        int asked = 0;
        bool answer = false;
        bool canDrawerViewToggleVisibilityToVisibility(VLMDrawerView&, bool) override {
            // The comma operator counts the question first and then returns the answer.
            return ++asked, answer;
        }
    } refuser;
    VLMDrawerView drawer({0, 30, 200, 100}, nullptr, false);
    // A hidden drawer is parked its own width to the left: x = 0 - 200.
    EXPECT_EQ(drawer.frame(), (Rect{-200, 30, 200, 100}));
    EXPECT_TRUE(drawer.animatesVisibility());

    drawer.setDelegate(&refuser);
    drawer.toggleVisibility();
    EXPECT_EQ(refuser.asked, 1);
    EXPECT_FALSE(drawer.visible());
    EXPECT_EQ(drawer.frame(), (Rect{-200, 30, 200, 100}));

    // A delegate that lets it: it slides in, animated.
    refuser.answer = true;
    drawer.toggleVisibility();
    EXPECT_TRUE(drawer.visible());
    EXPECT_EQ(drawer.frame(), (Rect{0, 30, 200, 100}));
    ASSERT_NE(drawer.layer()->animationForKey("visibility"), nullptr);
    // The finished slide's animation is removed so that the next lookup can find only a newly
    // added one.
    drawer.layer()->removeAllAnimations();
    // Already there: no animation.
    drawer.setVisibility(true);
    EXPECT_EQ(drawer.layer()->animationForKey("visibility"), nullptr);
    drawer.setAnimatesVisibility(false);
    drawer.setVisibility(false);
    EXPECT_EQ(drawer.frame(), (Rect{-200, 30, 200, 100}));
    EXPECT_EQ(drawer.layer()->animationForKey("visibility"), nullptr);
    // Shifts move without changing the flag.
    drawer.shiftIntoView();
    // The flag and the frame can disagree after a shift, so the position alone does not tell
    // whether the drawer counts as visible.
    EXPECT_FALSE(drawer.visible());
    EXPECT_EQ(drawer.frame(), (Rect{0, 30, 200, 100}));
}

TEST(PresetsDrawer, TheEditorOpensItFromTheSelectorAndClosesIt) {
    Editor e;
    VLMPresetsDrawer& drawer = *e.ui->presetsDrawer();
    const Rect shown{0, 30, 238, 170};
    EXPECT_EQ(drawer.originalFrame(), shown);
    EXPECT_FALSE(drawer.visible());
    EXPECT_EQ(drawer.presetControl(), e.ui->presetControl());

    // A click between the selector's triangles opens it; the main panel
    // moves aside at half size.
    VLMPresetControl& selector = *e.ui->presetBar()->presetCycleControl();
    // x = 120 lies between the dividers at 44 and 196, so the selector reports a tap and the
    // editor answers by toggling the drawer.
    auto clickMiddle = [&] {
        selector.handleMouseDownEvent(
            VLMEvent{kit::Event::mouse(kit::EventType::LeftMouseDown, {}), {120, 15}, false});
    };
    clickMiddle();
    EXPECT_TRUE(drawer.visible());
    EXPECT_EQ(drawer.frame(), shown);
    EXPECT_NE(drawer.layer()->animationForKey("fadeIn"), nullptr);
    EXPECT_EQ(e.ui->clumpsView()->layer()->transform(),
              kit::Transform3D::identity().translated(119, 42, 0).scaled(0.5, 0.5, 1));

    // Choosing a preset in the list applies it and leaves the focus alone.
    e.ui->bringParameterControlIntoFocus(nullptr);
    drawer.outline()->selectRow(2);
    EXPECT_EQ(e.selected(), kLoud);
    EXPECT_EQ(e.host.sentByPid(), editor_test::presetValues(kLoud));
    EXPECT_EQ(e.ui->focusedControl(), nullptr);

    // The middle again closes it and focuses the selector; after the fade
    // the drawer is parked again and the panel back at full size.
    clickMiddle();
    EXPECT_FALSE(drawer.visible());
    EXPECT_EQ(e.ui->focusedControl(), e.ui->presetControl());
    // Closing takes effect in two stages: the visible flag drops at once, while the frame moves
    // when the fade is over. Advancing the clock runs what is due by then, and settling finishes
    // the animations.
    kit::Clock::shared().advance(0.5);
    kit::settleAllAnimations();
    EXPECT_EQ(drawer.frame(), (Rect{-238, 30, 238, 170}));
    // The fade must not leave the layer transparent, or the drawer would be invisible when next
    // opened.
    EXPECT_EQ(drawer.layer()->opacity(), 1);
    EXPECT_EQ(e.ui->clumpsView()->layer()->transform(), kit::Transform3D::identity());

    // A click on the drawer beside its list closes it.
    clickMiddle();
    ASSERT_TRUE(drawer.visible());
    // The list covers the left half, up to 119 of 238, so x = 200 hits the drawer itself.
    drawer.mouseDown(kit::Event::mouse(kit::EventType::LeftMouseDown, {200, 100}));
    EXPECT_FALSE(drawer.visible());
}
