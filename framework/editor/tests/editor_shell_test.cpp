// The fixture product's editor after setup: its timers and sketch, presets,
// A/B switches and their undo, the context menu, focus, frames and theme.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "framework/controls/VLMUITheme.h"
#include "framework/editor/VLMEditorSite.h"
#include "framework/editor/tests/EditorTestKit.h"
#include "framework/model/QKSketchTables.h"
#include "platform/kit/CairoCanvas.h"
#include "platform/kit/Image.h"
#include "platform/kit/Menu.h"
#include "platform/kit/Offscreen.h"
#include "platform/kit/Pasteboard.h"
#include "platform/kit/RecordingCanvas.h"

using namespace editor_test;

namespace {

// Flattens a menu into one list, with "-" for a separator, so a test can compare item titles,
// their order and the separators' places in a single expectation.
std::vector<std::string> titles(kit::Menu& menu) {
    std::vector<std::string> t;
    for (const auto& item : menu.items())
        t.push_back(item->isSeparator() ? "-" : item->title());
    return t;
}

// The title has to belong to an item of the menu, spelled in full, because the item found is
// dereferenced at once. Tests that use this compare the titles first or take them from the same
// strings.
bool enabled(kit::Menu& menu, const std::string& title) { return menu.itemWithTitle(title)->isEnabled(); }

// Builds a right mouse-down at the middle of the control. Converting the bounds to a null view
// gives window coordinates, which is what mouse events carry. Tests that need a left click or a
// release change the type of the returned event and keep its position.
kit::Event clickAt(const kit::View& control, uint32_t modifiers = 0) {
    Rect r = control.convertRectToView(control.bounds(), nullptr);
    return kit::Event::mouse(kit::EventType::RightMouseDown,
                             {r.origin.x + r.size.width / 2, r.origin.y + r.size.height / 2}, modifiers);
}

}  // namespace

// Follows the deferred setup along the virtual clock: nothing has happened at 0.34 s, the layers
// have their scale at 0.35 s, and the sketch, the host's notice and the first undo snapshot are
// there at 0.5 s. The window has a backing scale of 2 so that a layer still at 1 shows that the
// pass has not run.
TEST(GenericUISetup, TimersAfterSetup) {
    Host host;
    Editor e(&host, 2, 2, {}, VLMConfig::inlinedConfig(), 2.0);
    VLMGenericUI& ui = *e.ui;
    // Undo and redo are off until there is something to undo.
    EXPECT_FALSE(ui.undoButton()->buttonEnabled());
    EXPECT_FALSE(ui.redoButton()->buttonEnabled());
    // Asks for the sketch directly, ahead of its timer. The request must leave no sketch behind,
    // otherwise the editor would build its views before the layers know the window's scale.
    ui.addSketchWithFrameAppendViewScaleChanged(ui.sketchCell(), true, true);
    EXPECT_FALSE(ui.sketch());  // refused before the deferred creation

    // Stops just short of the scale pass; the next 0.01 s step crosses it. The two steps pin the
    // delay to between 0.34 and 0.35 s.
    advance(0.34);
    EXPECT_EQ(ui.clumpsView()->layer()->contentsScale(), 1);
    advance(0.01);
    // The backing-scale pass: every layer takes the window's scale; the
    // sketch is still refused.
    EXPECT_EQ(ui.clumpsView()->layer()->contentsScale(), 2);
    EXPECT_EQ(ui.parameterControlWithPid(kGain)->primaryControl()->layer()->contentsScale(), 2);
    EXPECT_EQ(ui.masterClump()->layer()->contentsScale(), 2);
    EXPECT_FALSE(ui.sketch());
    EXPECT_TRUE(host.readied.empty());
    EXPECT_TRUE(ui.undoRedoStack().stack().empty());

    // Brings the total to 0.34 + 0.01 + 0.15 = 0.5 s, when the deferred creation has run.
    advance(0.15);
    ASSERT_TRUE(ui.sketch());
    auto* sketch = static_cast<FakeSketch*>(ui.sketch().get());
    EXPECT_EQ(sketch->superview(), ui.powerBox().get());
    EXPECT_EQ(sketch->frame(), (Rect{QK_Sketches[0].outer.x, QK_Sketches[0].outer.y, QK_Sketches[0].outer.w,
                                     QK_Sketches[0].outer.h}));
    EXPECT_EQ(sketch->setup.sampleRate, 48000);
    EXPECT_EQ(sketch->setup.maxFrames, 512u);
    // The scale handed to the factory is the window's 2, which is why creation has to come after
    // the backing scale is known.
    EXPECT_EQ(sketch->setup.scale, 2);
    EXPECT_EQ(sketch->delegate, &ui);
    ASSERT_EQ(host.readied.size(), 1u);
    EXPECT_EQ(host.readied[0], sketch->getVizRef());
    // The single entry is the opening state. It gives undo nothing earlier to return to, so the
    // button stays off although the stack is no longer empty.
    EXPECT_EQ(ui.undoRedoStack().stack().size(), 1u);
    EXPECT_FALSE(ui.undoButton()->buttonEnabled());

    // One auxiliary view per further row, in its panel, sharing the state.
    ASSERT_EQ(ui.auxiliarySketches().size(), QK_SketchCount - 1);
    // Row 0 of QK_Sketches is the main sketch, so auxiliary view i belongs to row i + 1. That
    // offset is used below to look up which panel the row asks for.
    EXPECT_EQ(sketch->auxiliary, ui.auxiliarySketches());
    for (std::size_t i = 0; i < ui.auxiliarySketches().size(); ++i) {
        auto* aux = static_cast<FakeAuxiliarySketch*>(ui.auxiliarySketches()[i].get());
        EXPECT_EQ(aux->vizRef, sketch->getVizRef());
        const kit::View* panel =
            QK_Sketches[i + 1].advanced ? ui.advClumpsView().get() : ui.clumpsView().get();
        EXPECT_EQ(aux->superview(), panel);
        // Subviews are ordered from back to front, so the first one is drawn beneath the rest.
        EXPECT_EQ(panel->subviews().front().get(), aux);  // below the clumps
    }

    // The sketch's frames reach the editor: the host feeds this state.
    host.vizRef = sketch->getVizRef();
    // Starts from the editor's current values because a frame carries a value for each pid.
    // Changing one entry of the copy keeps the other controls where they are.
    std::vector<float> values = e.current();
    values[kGain] = -9;
    sketch->deliver(values);
    EXPECT_FLOAT_EQ(ui.parameterControlWithPid(kGain)->floatValue(), -9);

    // A new backing scale rebuilds the views and offers the new state.
    ui.viewDidChangeBackingProperties();
    // The factory keeps a shared pointer to each sketch it made, so the old sketch can still be
    // inspected here after the editor has let go of it: it must have left the power box, and the
    // host must have been told a second time.
    EXPECT_EQ(e.sketches->made.size(), 2u);
    EXPECT_EQ(ui.sketch()->superview(), ui.powerBox().get());
    EXPECT_EQ(sketch->superview(), nullptr);
    EXPECT_EQ(host.readied.size(), 2u);
}

// The factory is taken away after setup but before the creation timer fires, which shows that the
// timer looks at the factory when it runs. The opening undo snapshot does not depend on a sketch
// and is still taken.
TEST(GenericUISetup, WithoutAFactoryThereIsNoSketch) {
    Host host;
    Editor e(&host);
    e.ui->setSketchFactory(nullptr);
    advance(0.6);
    EXPECT_FALSE(e.ui->sketch());
    EXPECT_TRUE(host.readied.empty());
    EXPECT_EQ(e.ui->undoRedoStack().stack().size(), 1u);
}

// ---- presets

TEST(GenericUIPresets, PresetRequestAppliesAnnouncesAndChecksDirt) {
    Host host;
    Editor e(&host);
    VLMGenericUI& ui = *e.ui;
    // Set to the same address that e.frame passes with its values, so that host and frames speak
    // of one visualisation state.
    host.vizRef = &e.sharedState;
    ui.requestPresetNamed("Loud");
    // The fixture's presets, by index, are "Init" 0, "Loud" 1, "Wide" 2 and "Keep Mode" 3. The
    // numbers expected of the selector in these tests come from that order.
    EXPECT_EQ(ui.presetControl()->floatValue(), 1);
    // One value per non-wildcard parameter, in pid order.
    std::vector<std::int64_t> pids;
    for (const auto& v : host.sets)
        pids.push_back(v.pid);
    // kHQ, pid 1, is missing from the list: a wildcard parameter takes no slot in the preset's
    // values, so the values that follow it must still land on the right pids.
    EXPECT_EQ(pids, (std::vector<std::int64_t>{kMaster, kGain, kMode, kMultiplier, kWidth, kCutoff}));
    EXPECT_FLOAT_EQ(ui.getMemoizedPValueDirectly(kGain), 6);
    EXPECT_FLOAT_EQ(ui.getMemoizedPValueDirectly(kCutoff), 2000);
    ASSERT_EQ(host.presets.size(), 1u);
    EXPECT_EQ(host.presets[0], (std::pair<std::string, std::int64_t>{"Loud", 1}));
    EXPECT_EQ(ui.focusedControl(), ui.presetControl());

    // The effect reports the values back: clean; a different gain: dirty.
    e.frame(e.current());
    // The editor's own values come back as a frame, then half a second passes before the dirty
    // flag is read. The second frame differs from the preset in one place, a gain of 3 instead of
    // 6, and that is enough to make it dirty.
    advance(0.5);
    EXPECT_FALSE(ui.presetDirty());
    std::vector<float> values = e.current();
    values[kGain] = 3;
    e.frame(values);
    advance(0.5);
    EXPECT_TRUE(ui.presetDirty());

    // "x" keeps the value: Keep Mode leaves Mode at 2 and is clean.
    host.sets.clear();
    // The mode expected below is the one "Loud" sent earlier. A preset that skips a parameter must
    // skip it in the dirty check too, or it would look changed as soon as it was chosen.
    ui.requestPresetNamed("Keep Mode");
    EXPECT_FLOAT_EQ(ui.getMemoizedPValueDirectly(kMode), 1);
    e.frame(e.current());
    advance(0.5);
    EXPECT_FALSE(ui.presetDirty());

    // A name of no preset (another version's, say) selects nothing and
    // changes nothing: the user's gain stays, nothing goes to the host.
    e.set(kGain, -7);
    // The lists are emptied after the user's change to the gain, so whatever they hold at the end
    // could only come from the refused requests.
    host.sets.clear();
    host.presets.clear();
    // Names must match exactly: another case, a trailing space, the text announced for an index
    // without a preset, and an empty name are all refused. The selector stays at 3, "Keep Mode".
    for (const char* unknown : {"loud", "Loud ", "N/A", ""})
        EXPECT_FALSE(ui.requestPresetNamed(unknown)) << unknown;
    EXPECT_EQ(ui.presetControl()->floatValue(), 3);
    EXPECT_FLOAT_EQ(ui.getMemoizedPValueDirectly(kGain), -7);
    EXPECT_TRUE(host.sets.empty());
    EXPECT_TRUE(host.presets.empty());
}

// The selector's value is a float and may hold something that is no preset index. These cases fix
// what the host hears then: a name and a number for each value, without a failure.
TEST(GenericUIPresets, IndexAnnouncementsOutsideThePresets) {
    Host host;
    Editor e(&host);
    struct Case {
        float value;
        const char* name;
        std::int64_t pid;
    };
    // The value is cut toward zero: 2.7 gives 2, which rules out rounding, and -0.5 gives 0, which
    // rules out rounding down. 4 is past the last preset, so the name becomes "N/A" while the
    // number passes through. -1 arrives as 4294967295, which is -1 read as an unsigned 32-bit
    // number, and NaN gives the same number.
    for (Case c :
         {Case{2.7f, "Wide", 2}, Case{-0.5f, "Init", 0}, Case{4, "N/A", 4}, Case{-1, "N/A", 4294967295},
          Case{std::numeric_limits<float>::quiet_NaN(), "N/A", 4294967295}}) {
        host.presets.clear();
        e.ui->notifyPresetChange(c.value);
        ASSERT_EQ(host.presets.size(), 1u);
        EXPECT_EQ(host.presets[0].first, c.name) << c.value;
        EXPECT_EQ(host.presets[0].second, c.pid) << c.value;
    }
    // Keyed: kept within the presets.
    e.ui->lastSavedPresetWasKeyed(99);
    // 99 is held to 3, the last of the four presets. Restoring a saved index moves the selector
    // only; the parameter values are left alone, so no value goes to the host.
    EXPECT_EQ(e.ui->presetControl()->floatValue(), 3);
    EXPECT_TRUE(host.sets.empty());
}

// A name saved with a session is looked up less eagerly than one requested by the user: it may
// move the selector but sends no values, and it leaves the selector alone when it names no preset
// or one that keeps the preset shown.
TEST(GenericUIPresets, SavedNamesOfNoPresetOrOfAKeptPresetLeaveTheSelector) {
    Host host;
    Editor e(&host);
    VLMGenericUI& ui = *e.ui;
    // "Init" is the fixture's preset whose name keeps the preset shown.
    for (const char* kept : {"wide", "N/A", "Wide ", "", "Init"}) {
        // Puts the selector back to 2 for each name, so a name that moved it cannot hide behind
        // the result of the one before.
        ui.lastSavedPresetWasKeyed(2);
        ui.lastSavedPresetWasNamed(kept);
        EXPECT_EQ(ui.presetControl()->floatValue(), 2) << kept;
    }
    ui.lastSavedPresetWasNamed("Loud");
    EXPECT_EQ(ui.presetControl()->floatValue(), 1);
    EXPECT_TRUE(host.sets.empty());

    // Requested by name, a kept preset's name applies the preset shown.
    host.presets.clear();
    // The request succeeds, yet what gets applied and announced is the preset on display, "Loud"
    // at index 1 with its gain of 6. The host therefore hears "Loud", not the name that was asked
    // for.
    EXPECT_TRUE(ui.requestPresetNamed("Init"));
    EXPECT_EQ(ui.presetControl()->floatValue(), 1);
    EXPECT_FLOAT_EQ(ui.getMemoizedPValueDirectly(kGain), 6);
    EXPECT_EQ(host.presets, (std::vector<std::pair<std::string, std::int64_t>>{{"Loud", 1}}));
}

TEST(GenericUIPresets, StaticConversionSendsOnlyTheChangedEnabledValues) {
    Host host;
    Editor e(&host);
    // The conversion is carried out by the sketch, so the test first lets the deferred creation
    // run.
    advance(0.5);
    VLMParameterControl& mode = *e.ui->parameterControlWithPid(kMode);
    e.ui->bringParameterControlIntoFocus(&mode);
    kit::Event right = clickAt(mode);
    // Opening the menu is what makes the editor remember the control that was right-clicked. The
    // conversion is called afterwards, in the order a user would cause.
    auto menu = e.ui->menuForEvent(right);
    ASSERT_TRUE(menu);
    e.ui->contextMenuDoStaticConversion();
    auto* sketch = static_cast<FakeSketch*>(e.ui->sketch().get());
    EXPECT_EQ(sketch->conversions, (std::vector<unsigned>{0}));
    // The fake sketch writes 5 into the gain and touches nothing else. The editor compares the
    // values before and after the conversion, so the untouched ones must not appear here.
    ASSERT_EQ(host.sets.size(), 1u);
    EXPECT_EQ(host.sets[0].pid, kGain);
    EXPECT_EQ(host.sets[0].value, 5);
}

// A control's pop-up goes 10 right of and 20 above the control's origin in
// the editor (its clump view's and the main panel's origins added), under the
// main panel, and opens its menu there; the chosen item is the pop-up's.
TEST(GenericUIControls, APopUpOpensItsMenuOverTheControl) {
    Host host;
    Editor e(&host);
    VLMParameterControl& gain = *e.ui->parameterControlWithPid(kGain);
    ASSERT_TRUE(gain.clumpView());
    auto popUp = std::make_shared<kit::PopUpButton>(Rect{0, 0, 60, 18});
    popUp->menu().addItem("Hz", [](kit::MenuItem&) {});
    popUp->menu().addItem("Notes", [](kit::MenuItem&) {});
    std::vector<kit::Point> shownAt;
    // Stands in for the user at the menu: it notes where the menu was to open and answers at once
    // with item 1, "Notes". Without it the test would have no choice to hand back to the pop-up.
    kit::MenuPresenter::shared().setSession([&](kit::Menu&, kit::Point at, kit::Window*) {
        shownAt.push_back(at);
        return kit::MenuChoice{1, false};
    });
    gain.primaryControl()->delegate()->floatControlWantsToDisplayModal(*gain.primaryControl(), popUp);
    // The presenter is shared by the whole process and the session refers to this test's local
    // list, so it must be removed before the test ends.
    kit::MenuPresenter::shared().setSession({});
    // Each origin is relative to the view that contains it, so the three are added up to get from
    // the control to the editor. A control at x 30, in a clump at 100, in a panel at 0, puts the
    // pop-up at 30 + 100 + 0 + 10 = 140.
    const kit::Point expected{
        gain.frame().minX() + gain.clumpView()->frame().minX() + e.ui->clumpsView()->frame().minX() + 10,
        gain.frame().minY() + gain.clumpView()->frame().minY() + e.ui->clumpsView()->frame().minY() + 20};
    EXPECT_EQ(popUp->frame().origin, expected);
    EXPECT_EQ(popUp->frame().size, (kit::Size{60, 18}));
    ASSERT_EQ(popUp->superview(), e.ui.get());
    const auto& subviews = e.ui->subviews();
    const auto at = [&](const kit::View* v) {
        return std::find_if(subviews.begin(), subviews.end(), [&](const auto& s) { return s.get() == v; });
    };
    // Subviews run from back to front, so the place after the pop-up's is the view drawn directly
    // over it.
    EXPECT_EQ(at(popUp.get()) + 1, at(e.ui->clumpsView().get()));  // directly below the main panel
    ASSERT_EQ(shownAt.size(), 1u);
    // The menu is opened in window coordinates while the pop-up's own frame is in the editor's,
    // hence the conversion.
    EXPECT_EQ(shownAt[0], e.ui->convertPointToView(expected, nullptr));
    EXPECT_EQ(popUp->indexOfSelectedItem(), std::optional<std::size_t>(1));
}

// The small frame shows the power box alone: nothing of the panels that the
// frame moves beyond the editor or shrinks to nothing (the advanced panel
// with its clump views) is drawn, so hiding them changes no pixel.
TEST(GenericUIShell, TheSmallFrameShowsNothingOfThePanels) {
    Host host;
    Editor e(&host);
    advance(0.5);
    ASSERT_TRUE(e.ui->advClumpsView());
    // Guards the meaning of the test: an advanced panel without clump views would draw nothing in
    // any frame, and the comparison below would pass without showing anything.
    ASSERT_FALSE(e.ui->advClumpsView()->subviews().empty());
    e.ui->assumeAltFrameScaleChanged(2, false);
    // Fits the window to the small frame. With a backing scale of 1 each point is one pixel, so
    // the 200 x 200 loops below cover the whole picture.
    e.window.setFrame({0, 0, 200, 200});
    const auto shown = kit::renderWindow(e.window);
    for (const auto& panel : {e.ui->advClumpsView(), e.ui->clumpsView()})
        panel->setHidden(true);
    const auto hidden = kit::renderWindow(e.window);
    ASSERT_EQ(shown->pixelWidth(), 200);
    ASSERT_EQ(hidden->pixelHeight(), 200);
    // Mismatches are counted instead of stopping at the first, so a failure tells how much of the
    // picture changed.
    std::size_t differing = 0;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 200; ++x)
            differing += shown->row(y)[x] != hidden->row(y)[x];
    EXPECT_EQ(differing, 0u);
}

// ---- A/B

TEST(GenericUIAB, SwitchStoresTheSlotLeftAndUndoResendsIt) {
    Host host;
    Editor e(&host);
    VLMGenericUI& ui = *e.ui;
    // Lets the opening snapshot be taken before anything changes, so the later undo has steps to
    // go back through.
    advance(0.5);
    e.set(kGain, -3);
    e.ui->lastSavedPresetWasKeyed(1);
    advance(0.5);
    // The values of slot A by pid, without the preset index. It is compared with the editor's
    // values once A is current again.
    const std::vector<float> a = e.current();

    // A -> B: B holds the opening values, A is stored with the host.
    host.sets.clear();
    // The number is the button: 1 is B, 0 is A and 2 is the copy arrow.
    ui.abControlChangeTriggeredByButton(*ui.abControl(), 1);
    EXPECT_EQ(ui.abState(), 1);
    // Of the two slots only the gain differs, -3 in A and 0 in B, so the switch sends one value
    // instead of the whole set.
    ASSERT_EQ(host.sets.size(), 1u);
    EXPECT_EQ(host.sets[0].pid, kGain);
    EXPECT_FLOAT_EQ(host.sets[0].value, 0);
    ASSERT_EQ(host.savedAB.size(), 1u);
    EXPECT_EQ(host.savedAB[0].slot, 0);
    // A slot holds one value per pid followed by the preset index as its last entry. The 1
    // appended here is the index that was keyed before the switch.
    std::vector<float> slotA = a;
    slotA.push_back(1);
    EXPECT_EQ(host.savedAB[0].settings, VLMABSettingsText(slotA));
    EXPECT_EQ(host.presets.back(), (std::pair<std::string, std::int64_t>{"Init", 0}));
    EXPECT_EQ(ui.focusedControl(), ui.abControl().get());

    // B -> A restores every value and the preset index of A.
    advance(0.5);
    // The way back must bring the index along with the values, and announce the preset by name,
    // although no preset was applied in either direction.
    ui.abControlChangeTriggeredByButton(*ui.abControl(), 0);
    EXPECT_EQ(e.current(), a);
    EXPECT_EQ(ui.presetControl()->floatValue(), 1);
    EXPECT_EQ(host.presets.back(), (std::pair<std::string, std::int64_t>{"Loud", 1}));
    advance(0.5);

    // Undoing the switch back to A makes B current again; the host, which
    // stores the slot not in use, hears slot A's settings once more.
    host.savedAB.clear();
    // Undo does more than put values back: it also reverses which slot is current. The slot left
    // is again A, so its text is what the host must store.
    ASSERT_TRUE(ui.undo());
    EXPECT_EQ(ui.abState(), 1);
    EXPECT_FLOAT_EQ(ui.getMemoizedPValueDirectly(kGain), 0);
    ASSERT_EQ(host.savedAB.size(), 1u);
    EXPECT_EQ(host.savedAB[0].slot, 0);
    EXPECT_EQ(host.savedAB[0].settings, VLMABSettingsText(ui.abValues(0)));
}

TEST(GenericUIAB, CopyArrowCopiesWithoutParameterMessages) {
    Host host;
    Editor e(&host);
    VLMGenericUI& ui = *e.ui;
    e.set(kGain, -3);
    host.sets.clear();
    // The arrow copies the current slot into the other and moves there. The effect already plays
    // these values, so there is nothing to send, but slot A, now unused, still has to be stored
    // with the host.
    ui.abControlChangeTriggeredByButton(*ui.abControl(), 2);
    EXPECT_EQ(ui.abState(), 1);
    EXPECT_TRUE(host.sets.empty());
    EXPECT_EQ(ui.abValues(0), ui.abValues(1));
    EXPECT_FLOAT_EQ(ui.abValues(1)[kGain], -3);
    ASSERT_EQ(host.savedAB.size(), 1u);
    EXPECT_EQ(host.savedAB[0].slot, 0);
}

TEST(GenericUIAB, RestoredSettingsAreNormalisedAndTheIndexIsANumber) {
    Host host;
    Editor e(&host);
    const std::size_t n = e.current().size();
    // Builds a settings text of the shape a slot is stored in, n values each followed by ";" and
    // then the preset index, with no usable number in it.
    std::string text;
    for (std::size_t i = 0; i < n; ++i)
        text += "nan;";
    text += "inf";
    e.ui->restoreABStateSettings(0, text);
    const std::vector<float>& a = e.ui->abValues(0);
    // A value that is not a number becomes its parameter's minimum, and an infinite preset index
    // becomes 0. Nothing from a damaged session may reach the controls as NaN or infinity.
    for (std::size_t pid = 0; pid < n; ++pid)
        EXPECT_EQ(a[pid], GetParameter(static_cast<unsigned>(pid))->minValue) << pid;
    EXPECT_EQ(a[n], 0);
    // The host stores the slot not in use, so text restored for slot 0 means that slot 1 is the
    // current one.
    EXPECT_EQ(e.ui->abState(), 1);
}

TEST(GenericUIAB, HiddenParametersFollowTheEffectIntoSnapshotsAndSlots) {
    // Width as a hidden parameter: no control, yet its value stays current.
    VLMConfig config = VLMConfig::inlinedConfig();
    // A copy, so the product table keeps its own entry. The copy and the clumps below are static
    // because the configuration holds pointers to them, and they have to outlive the editor.
    static VLMParameter hidden = *GetParameter(kWidth);
    hidden.hidden = true;
    static std::vector<VLMClump> clumps;
    clumps.clear();
    // Needed for correctness, not speed: the loop stores the address of each element as it is
    // added, and a vector that grew would move them and leave those pointers dangling.
    clumps.reserve(config.clumps.size());
    // Both loops take references to pointers, so assigning to c and p redirects the configuration
    // and the copied clump themselves. The parameter is replaced before the clump's address goes
    // into the configuration.
    for (const VLMClump*& c : config.clumps) {
        clumps.push_back(*c);
        for (const VLMParameter*& p : clumps.back().parameters)
            if (p->pid == kWidth)
                p = &hidden;
        c = &clumps.back();
    }
    Host host;
    Editor e(&host, 2, 2, {}, config);
    host.vizRef = &e.sharedState;
    // Confirms the setup. With no control to hold the value, the frame, the snapshot after half a
    // second and the copied slot can only get the 80 from the editor's own table of values.
    ASSERT_EQ(e.ui->parameterControlWithPid(kWidth), nullptr);
    std::vector<float> values = e.current();
    values[kWidth] = 80;
    e.frame(values);
    EXPECT_EQ(e.ui->getMemoizedPValueDirectly(kWidth), 80);
    advance(0.5);
    EXPECT_EQ(e.ui->undoRedoStack().currentValues()->values[kWidth], 80);
    e.ui->abControlChangeTriggeredByButton(*e.ui->abControl(), 2);
    EXPECT_EQ(e.ui->abValues(0)[kWidth], 80);
}

// ---- context menu

TEST(GenericUIMenu, ItemsAndTheirEnabledStates) {
    Host host;
    Editor e(&host);
    auto keyboard = std::make_shared<FakeKeyboard>();
    // The fake accepts a text that starts with this page, so the address made from it counts as
    // the product's and the plain text placed on the pasteboard below does not.
    keyboard->page = VLMProductPageAddress(*GetMetadata());
    keyboard->url = keyboard->page + "/2.0.1/?g:-3";
    e.ui->setKeyboard(keyboard);
    const std::string about = "Velmora Fixture, 2.0.1";
    kit::Pasteboard::general().clearContents();
    kit::Pasteboard::general().setString("just some text");

    VLMParameterControl& gain = *e.ui->parameterControlWithPid(kGain);
    auto menu = e.ui->menuForEvent(clickAt(gain));
    ASSERT_TRUE(menu);
    const std::string name = gain.parameter().name;
    EXPECT_EQ(menu->title(), name);
    EXPECT_EQ(titles(*menu), (std::vector<std::string>{"Reset " + name + " to default", "Read about " + name,
                                                       "-", "Copy all settings as URL to Clipboard",
                                                       "Paste all settings from Clipboard",
                                                       "Reset all settings to default", "-", about}));
    EXPECT_FALSE(menu->autoenablesItems());
    EXPECT_FALSE(enabled(*menu, "Reset " + name + " to default"));  // at its initial value
    EXPECT_FALSE(enabled(*menu, "Paste all settings from Clipboard"));
    for (const std::string& t : {"Read about " + name, std::string("Copy all settings as URL to Clipboard"),
                                 std::string("Reset all settings to default"), about})
        EXPECT_TRUE(enabled(*menu, t)) << t;
    EXPECT_EQ(e.ui->lastRightClickedControl(), &gain);

    // Moving the gain off its initial value enables its reset item. The pasteboard gets a settings
    // address with the same path on another site, which must not be offered for pasting.
    e.set(kGain, -3);
    kit::Pasteboard::general().setString("https://elsewhere.example/fixture/2.0.1/?g:1");
    menu = e.ui->menuForEvent(clickAt(gain));
    EXPECT_TRUE(enabled(*menu, "Reset " + name + " to default"));
    EXPECT_FALSE(enabled(*menu, "Paste all settings from Clipboard"));

    // Over empty space: the product's menu; the paste item follows the
    // keyboard handler's reading of the pasteboard.
    kit::Pasteboard::general().setString(keyboard->url);
    menu = e.ui->menuForEvent(kit::Event::mouse(kit::EventType::RightMouseDown, {1, 199}));
    EXPECT_EQ(menu->title(), "Fixture");
    // The control from the last menu is forgotten when the click hits none. Otherwise an item
    // chosen here could act on the gain.
    EXPECT_EQ(e.ui->lastRightClickedControl(), nullptr);
    EXPECT_EQ(titles(*menu), (std::vector<std::string>{"Copy all settings as URL to Clipboard",
                                                       "Paste all settings from Clipboard",
                                                       "Reset all settings to default", "-", about}));
    EXPECT_TRUE(enabled(*menu, "Paste all settings from Clipboard"));
    EXPECT_FALSE(menu->autoenablesItems());

    // Command or Option: no menu.
    EXPECT_FALSE(e.ui->menuForEvent(clickAt(gain, kit::Modifier::Command)));
    EXPECT_FALSE(e.ui->menuForEvent(clickAt(gain, kit::Modifier::Option)));
}

TEST(GenericUIMenu, ActionsCopyPasteResetAndOpenPages) {
    Host host;
    Editor e(&host);
    auto keyboard = std::make_shared<FakeKeyboard>();
    keyboard->url = "https://www.velmora.example/fixture/2.0.1/?g:-3";
    e.ui->setKeyboard(keyboard);
    std::vector<std::vector<std::string>> opened;
    // Collects the command lines that would open a page, so no browser starts during the test. The
    // address is the last argument.
    kit::Workspace::shared().setRecorder(
        [&](const std::vector<std::string>& argv) { opened.push_back(argv); });

    e.ui->contextMenuHandleCopy();
    EXPECT_EQ(kit::Pasteboard::general().string(), keyboard->url);
    EXPECT_TRUE(e.ui->contextMenuHandlePaste());
    EXPECT_EQ(keyboard->applied, (std::vector<std::string>{keyboard->url}));

    e.set(kGain, -3);
    // A full reset goes the way of a preset choice: the gain returns to 0 and the host hears
    // "Init" with index 0.
    e.ui->contextMenuDoFullReset();
    EXPECT_FLOAT_EQ(e.ui->getMemoizedPValueDirectly(kGain), 0);
    EXPECT_EQ(host.presets.back(), (std::pair<std::string, std::int64_t>{"Init", 0}));

    VLMParameterControl& gain = *e.ui->parameterControlWithPid(kGain);
    // The menu is asked for first because the documentation action takes its control from the last
    // right click. That is where the "#Gain" at the end of the first address comes from; the
    // second action ignores the control.
    e.ui->menuForEvent(clickAt(gain));
    e.ui->contextMenuRequestedDocumentation();
    e.ui->contextMenuReadMore();
    const std::string page = VLMProductPageAddress(*GetMetadata());
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0].back(), page + "/2.0.1/manual/#Gain");
    EXPECT_EQ(opened[1].back(), page);
    // The workspace is shared by the process and the recorder refers to a local list, so it is
    // taken out before the list goes away.
    kit::Workspace::shared().setRecorder(nullptr);
}

// ---- focus, frames, theme

TEST(GenericUIShell, FocusSkipsTheMasterClumpAndOpensTheAdvancedPanel) {
    Host host;
    Editor e(&host);
    advance(0.5);
    VLMGenericUI& ui = *e.ui;
    auto* sketch = static_cast<FakeSketch*>(ui.sketch().get());
    VLMParameterControl& gain = *ui.parameterControlWithPid(kGain);
    ui.bringParameterControlIntoFocus(&gain);
    EXPECT_TRUE(gain.focused());
    // The sketch hears of each focus change by pid and is given -1 when no control has the focus.
    EXPECT_EQ(sketch->focusedPid, static_cast<int>(kGain));
    // The request for a master clump control is dropped as a whole: the gain keeps the focus and
    // no other frame is asked for.
    ui.bringParameterControlIntoFocus(ui.parameterControlWithPid(kMaster));
    EXPECT_EQ(ui.focusedControl(), &gain);
    EXPECT_TRUE(host.assumeRequests.empty());
    ui.bringParameterControlIntoFocus(ui.parameterControlWithPid(kLow));  // advanced panel
    EXPECT_FALSE(gain.focused());
    EXPECT_EQ(host.assumeRequests, (std::vector<int>{1}));

    // Losing the window keeps the control to give the focus back to, except
    // one in the closed advanced panel.
    ui.setHasFocus(true);
    ui.bringParameterControlIntoFocus(&gain);
    ui.setHasFocus(false);
    EXPECT_EQ(ui.focusedControl(), nullptr);
    EXPECT_EQ(sketch->focusedPid, -1);
    ui.setHasFocus(true);
    EXPECT_EQ(ui.focusedControl(), &gain);
    // The focus moves to an advanced control while the panel is still closed, since this test
    // never applies the frame that was requested. Giving the focus back would put it on a control
    // nobody can see, so it ends with none.
    ui.bringParameterControlIntoFocus(ui.parameterControlWithPid(kLow));
    ui.setHasFocus(false);
    ui.setHasFocus(true);
    EXPECT_EQ(ui.focusedControl(), nullptr);
}

TEST(GenericUIShell, InteractionClearsTheNumberBufferAndFocuses) {
    Host host;
    Editor e(&host);
    auto keyboard = std::make_shared<FakeKeyboard>();
    e.ui->setKeyboard(keyboard);
    VLMParameterControl& mode = *e.ui->parameterControlWithPid(kMode);
    // Calls the editor's delegate method as the control would at the start of an interaction.
    // Digits typed for another control must not carry over, so the buffer is cleared as the focus
    // moves.
    mode.primaryControl()->delegate()->floatControlInteractionDidChangeToEvent(*mode.primaryControl(), 0,
                                                                               nullptr);
    EXPECT_EQ(keyboard->clears, 1);
    EXPECT_EQ(e.ui->focusedControl(), &mode);
    // The preset selector is no host parameter: no gesture for it.
    host.gestures.clear();
    VLMParameterControl& presets = *e.ui->presetControl();
    // The count rises to 2, so the selector takes the same path as other controls for the number
    // buffer; only the gesture to the host is left out.
    presets.primaryControl()->reportDiscreteInteraction();
    EXPECT_TRUE(host.gestures.empty());
    EXPECT_EQ(keyboard->clears, 2);
}

TEST(GenericUIShell, SmallFrameShowsNothingOfTheAdvancedPanel) {
    Host host;
    Editor e(&host);
    e.ui->assumeAltFrameScaleChanged(2, false);
    // Renders the window into one flat list of pixels so two pictures compare with a single ==.
    // The window keeps its 800 x 400 here, so anything the panel drew beyond the small frame would
    // count as well.
    auto pixels = [&] {
        auto image = kit::renderWindow(e.window);
        std::vector<std::uint32_t> all;
        for (int y = 0; y < image->pixelHeight(); ++y)
            all.insert(all.end(), image->row(y), image->row(y) + image->pixelWidth());
        return all;
    };
    // The panel's frame is empty there: the picture is the same without it.
    const auto withPanel = pixels();
    e.ui->advClumpsView()->setHidden(true);
    EXPECT_TRUE(withPanel == pixels());
}

TEST(GenericUIShell, FramesAndTheirLayouts) {
    Host host;
    Editor e(&host);
    VLMGenericUI& ui = *e.ui;
    const double W = ui.layout().W, H = ui.layout().H, ADV = ui.layout().ADV;
    ui.requestFrame(0);
    EXPECT_TRUE(host.assumeRequests.empty());
    // The editor does not resize itself: it asks the host for a frame and changes when told. The
    // test plays the host's part by calling assumeAltFrameScaleChanged after the request.
    ui.gearTapped();
    EXPECT_EQ(host.assumeRequests, (std::vector<int>{1}));
    ui.assumeAltFrameScaleChanged(1, false);
    EXPECT_EQ(ui.frame(), (Rect{0, 0, W + 62 + ADV, H + 30}));
    EXPECT_TRUE(ui.powerBox()->gear()->selected());
    ui.gearTapped();
    EXPECT_EQ(host.assumeRequests.back(), 0);

    ui.assumeAltFrameScaleChanged(2, false);
    EXPECT_EQ(ui.frame(), (Rect{0, 0, 200, 200}));
    // The panels keep their size and move left by their full width, so they span -W to 0 and end
    // where the editor begins. The stamp leaves the power box downward: -54 + 50 = -4, just under
    // its lower edge.
    EXPECT_EQ(ui.clumpsView()->frame(), (Rect{-W, 30, W, H}));
    EXPECT_EQ(ui.presetBar()->frame(), (Rect{-W, 0, W, 30}));
    EXPECT_EQ(ui.powerBox()->frame(), (Rect{0, 0, 200, 200}));
    EXPECT_EQ(ui.powerBox()->logoStamp()->frame(), (Rect{7, -54, 50, 50}));
    EXPECT_EQ(ui.powerBox()->gear()->frame(), (Rect{4, 46 - H, 54, 40}));
    EXPECT_EQ(ui.advClumpsView()->frame(), (Rect{}));
    EXPECT_FALSE(ui.powerBox()->gear()->selected());

    // A stored size state outside the three frames means the normal one.
    ui.assumeAltFrameScaleChanged(7, false);
    EXPECT_EQ(ui.altFrame(), 0);
    EXPECT_EQ(ui.frame(), (Rect{0, 0, W + 62, H + 30}));
    EXPECT_EQ(ui.clumpsView()->frame(), (Rect{0, 30, W, H}));
    EXPECT_EQ(ui.advClumpsView()->frame(), (Rect{W + 62, 0, ADV, H + 30}));
    // The host stores the frame actually taken, 1, 2 and then 0; the 7 is corrected before it is
    // saved and cannot come back with the next session.
    EXPECT_EQ(host.savedUI, (std::vector<int>{1, 2, 0}));
    host.assumeRequests.clear();
    ui.restoreUIState(-3);
    EXPECT_TRUE(host.assumeRequests.empty());  // 0, the frame it has

    // The frame toggle: 0 -> 2 -> 0; from 1 it goes to 0.
    ui.toggleFrame();
    ui.toggleFrame();
    ui.assumeAltFrameScaleChanged(1, false);
    ui.toggleFrame();
    EXPECT_EQ(host.assumeRequests, (std::vector<int>{2, 0, 0}));
}

TEST(GenericUIShell, ThemePreferenceAndMeterReset) {
    Host host;
    Editor e(&host);
    advance(0.5);
    // The theme belongs to the process and may have been changed by an earlier test, so the
    // expected values are worked out from what it is now. A dark start gives 0 and then 1, a light
    // start 1 and then 0. Toggling twice also leaves the theme as it was found.
    const bool wasDark = &VLMUITheme::theme() == &VLMUITheme::dark();
    e.ui->toggleUITheme();
    e.ui->toggleUITheme();
    ASSERT_EQ(host.preferences.size(), 2u);
    EXPECT_EQ(host.preferences[0], (std::pair<std::string, double>{"theme", wasDark ? 0.0 : 1.0}));
    EXPECT_EQ(host.preferences[1], (std::pair<std::string, double>{"theme", wasDark ? 1.0 : 0.0}));
    e.ui->meterTapped();
    EXPECT_EQ(host.meterResets, 1);
    EXPECT_EQ(static_cast<FakeSketch*>(e.ui->sketch().get())->meterResets, 1);
}

TEST(GenericUIShell, RandomValuesStayInTheirRange) {
    Host host;
    Editor e(&host);
    // A single draw could fall within the range by luck, so each parameter is drawn fifty times.
    for (int i = 0; i < 50; ++i) {
        for (unsigned pid : {kGain, kMode, kMaster, kCutoff}) {
            const VLMParameter& p = *GetParameter(pid);
            float v = e.ui->generateRandomValueForParameter(p);
            EXPECT_GE(v, p.minValue);
            EXPECT_LE(v, p.maxValue);
            // Indexed and on/off values stand for choices, so a random one must be a whole number;
            // a value equal to its own floor is.
            if (p.unit == VLMUnit::Indexed || p.unit == VLMUnit::OnOff) {
                EXPECT_EQ(v, std::floor(v));
            }
        }
        EXPECT_EQ(e.ui->generateRandomValueForParameter(*GetParameter(kHQ)), 0);     // HQ stays
        EXPECT_EQ(e.ui->generateRandomValueForParameter(*GetParameter(kLow)), 200);  // a range end stays
    }
}

// ---- parameter controls and panels

TEST(GenericUIControls, RangePairGetsOneBarOverBothEnds) {
    Host host;
    Editor e(&host);
    VLMParameterControl* low = e.ui->parameterControlWithCodename("Low");
    VLMParameterControl* high = e.ui->parameterControlWithCodename("High");
    ASSERT_TRUE(low && high);
    VLMRangeControl* bar = low->range();
    ASSERT_NE(bar, nullptr);
    // Each end names the other as its partner, so building a bar per end would give two. Both
    // controls must point to the same one.
    EXPECT_EQ(high->range(), bar);  // one pair, though both name each other
    EXPECT_TRUE(bar->interactive());
    // The union of the two frames, 14 points high, centred plus one point.
    const Rect u = low->frame().unionWith(high->frame());
    // For a union 54 points high the bar starts (54 - 14) / 2 + 1 = 21 points above the union's
    // origin and is as wide as both controls together.
    EXPECT_EQ(bar->frame(), (Rect{u.origin.x, u.origin.y + (u.size.height - 14) / 2 + 1, u.size.width, 14}));
    EXPECT_EQ(bar->primaryControl()->frame().origin.y, 0);
    EXPECT_EQ(bar->primaryControl()->frame().size.height, 14);
    // Its twin lies under everything in the clump view and takes no input.
    const auto& subs = low->clumpView()->subviews();
    auto* under = dynamic_cast<VLMRangeControl*>(subs.front().get());
    ASSERT_NE(under, nullptr);
    EXPECT_FALSE(under->interactive());
    EXPECT_EQ(subs.back().get(), bar);
    EXPECT_EQ(bar->low(), low);
    EXPECT_EQ(bar->high(), high);
    // The bar itself never reports a value.
    bar->primaryControl()->reportInterfaceInitiatedValueChange();
    EXPECT_TRUE(host.sets.empty());
}

TEST(GenericUIControls, RangePairEndsPushTheirPartnerWithinItsRange) {
    constexpr unsigned kHigh = kLow + 1;
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    // Low starts at 200, High at 5000; each step is the user's change of one end.
    struct Case {
        unsigned moved;
        float to;
        std::vector<std::pair<std::int64_t, float>> sent;
    };
    // The rule is that High is at least twice Low, and the steps build on each other. Low at 3000
    // needs 6000, so High leaves 5000. Low at 100 needs only 200 and High stays. High at 150
    // allows 75, so Low leaves 100. Low at 15000 would need 30000, but High stops at 20000, and
    // then High at 20000 pulls Low to 10000.
    const Case steps[] = {
        {kLow, 3000, {{kLow, 3000}, {kHigh, 6000}}},  // high pushed to twice low
        {kLow, 100, {{kLow, 100}}},                   // never pulled back
        {kHigh, 150, {{kHigh, 150}, {kLow, 75}}},     // low pulled to half high
        {kHigh, 8000, {{kHigh, 8000}}},
        {kLow, 15000, {{kLow, 15000}, {kHigh, 20000}}},  // typed past the limit: high stops at its maximum
        {kHigh, 20000, {{kHigh, 20000}, {kLow, 10000}}},
    };
    Host host;
    Editor e(&host);
    for (const Case& c : steps) {
        // Emptied for each step, so the list shows one move: the end the user changed comes first,
        // and its partner follows only if it had to move.
        host.sets.clear();
        e.set(c.moved, c.to);
        std::vector<std::pair<std::int64_t, float>> sent;
        for (const Host::Set& v : host.sets)
            sent.push_back({v.pid, v.value});
        EXPECT_EQ(sent, c.sent) << "pid " << c.moved << " to " << c.to;
    }
    // A partner that holds no number always takes the pushed value.
    e.ui->setMemoizedPValueDirectly(kHigh, nan);
    host.sets.clear();
    // Comparisons with NaN are false, so asking only whether High is too small would leave it
    // without a number. It must receive 2 x 300 = 600.
    e.set(kLow, 300);
    ASSERT_EQ(host.sets.size(), 2u);
    EXPECT_EQ(host.sets[1].pid, kHigh);
    EXPECT_EQ(host.sets[1].value, 600);
}

TEST(GenericUIControls, FocusHighlightsAndTypedEntryNeedsIt) {
    Host host;
    Editor e(&host);
    VLMParameterControl& gain = *e.ui->parameterControlWithPid(kGain);
    auto* display = dynamic_cast<VLMTransientBufferDisplay*>(gain.primaryControl().get());
    ASSERT_NE(display, nullptr);
    // Typed text is accepted by the focused control alone; the same call on another control
    // changes nothing it shows.
    gain.setTransientStringValue("12");
    EXPECT_FALSE(display->displayingTransientBufferValue());  // not focused
    e.ui->bringParameterControlIntoFocus(&gain);
    EXPECT_TRUE(gain.primaryControl()->highlit());
    // A double click starts typed entry with an empty buffer.
    kit::Event click = clickAt(gain);
    // The helper makes right clicks, so the event is turned into a left one with a click count of
    // 2.
    click.type = kit::EventType::LeftMouseDown;
    click.clickCount = 2;
    gain.mouseDown(click);
    EXPECT_TRUE(display->displayingTransientBufferValue());
    e.ui->bringParameterControlIntoFocus(nullptr);
    EXPECT_FALSE(gain.primaryControl()->highlit());
}

TEST(ClumpsView, BannerPlaceFollowsWidthAndHQSwitch) {
    struct Case {
        double width;
        bool hq;
        Rect banner;
    };
    // With the HQ switch the banner is 130 wide at the left edge in the wider panels, 354 and 170.
    // In the narrow ones, 140 and 40, it starts 18 points in and is 60 wide, or as wide as the
    // panel if that is less, hence 40. Without the switch it spans the panel.
    for (Case c : {Case{354, true, {0, 0, 130, 40}}, Case{140, true, {18, 0, 60, 40}},
                   Case{374, false, {0, 0, 374, 40}}, Case{170, true, {0, 0, 130, 40}},
                   Case{40, true, {18, 0, 40, 40}}}) {
        VLMConfig config = VLMConfig::inlinedConfig();
        // The configuration points to its metadata, so the flag is changed in a copy. Copy and
        // configuration are declared before the panel and so outlive it.
        VLMMetadata metadata = *config.metadata;
        metadata.hasGenericHQMode = c.hq;
        config.metadata = &metadata;
        VLMClumpsView panel(Rect{0, 0, c.width, 200}, &config);
        panel.setAdvanced(true);
        EXPECT_EQ(panel.bannerRect(), c.banner) << c.width;
        // The strip is drawn across the whole panel, whatever the banner.
        kit::RecordingCanvas canvas;
        panel.draw(canvas, panel.bounds());
        bool strip = false;
        for (const auto& op : canvas.ops(kit::RecordingCanvas::Kind::Fill))
            strip = strip || op.rect == Rect{0, 0, c.width, 40};
        EXPECT_TRUE(strip) << c.width;
    }
}

namespace {
// Encodes three bytes at a time as four characters of 6 bits each, padding a short last group with
// "=". With r bytes left, characters 0 to r carry data. The single byte 77 becomes 77 << 16, whose
// first two groups are 19 and 16, giving "TQ==".
std::string base64(const std::vector<std::uint8_t>& bytes) {
    static const char* const alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::uint32_t n = bytes[i] << 16 | (i + 1 < bytes.size() ? bytes[i + 1] << 8 : 0) |
                                (i + 2 < bytes.size() ? bytes[i + 2] : 0);
        for (std::size_t k = 0; k < 4; ++k)
            text += k <= bytes.size() - i ? alphabet[(n >> (18 - 6 * k)) & 63] : '=';
    }
    return text;
}
}  // namespace

TEST(ClumpsView, DrawsEveryTaggedCaptionOfItsMap) {
    // A caption picture: a dark bar on a transparent ground (20 x 10 points).
    kit::ImageCanvas picture({40, 20}, 1);
    // The canvas is 40 x 20 pixels for a caption of 20 x 10 points, two pixels per point. The 32 x
    // 12 bar therefore covers 16 x 6 points, the number the count below relies on.
    picture.setFillColor(kit::Color::white(0.2));
    picture.fillRect({4, 4, 32, 12});
    const std::string image = "base64," + base64(picture.image()->encodePNG());

    VLMConfig config = VLMConfig::inlinedConfig();
    const auto at = std::find_if(config.clumps.begin(), config.clumps.end(),
                                 [](const VLMClump* c) { return c->clumpType == VLMClumpType::Main; });
    ASSERT_NE(at, config.clumps.end());
    VLMClump tagged = **at;
    const Rect frames[] = {{0, 0, 40, 30}, {60, 20, 40, 30}};
    VLMPlist tags{VLMPlist::Dictionary{}};
    for (const char* key : {"y", "z"}) {
        // The count is read before the new entry goes in, so it serves as the index: "y" gets the
        // first frame and "z" the second.
        const Rect& f = frames[tags.count()];
        VLMPlist entry;
        entry.set("base64", image).set("text", key);
        entry.set("frame", VLMPlist::array({f.origin.x, f.origin.y, f.size.width, f.size.height}));
        tags.set(key, std::move(entry));
    }
    tagged.taggedLabels = tags;

    const Rect bounds{0, 0, 300, 200};
    // Draws the panel with the given clump in place of the main one. Rendering it with and without
    // the labels makes the caption the only difference. The configuration is declared before the
    // window, so it is still there while the panel draws.
    auto render = [&](const VLMClump* clump) {
        VLMConfig shown = config;
        shown.clumps[at - config.clumps.begin()] = clump;
        kit::Window window(bounds);
        window.contentView()->addSubview(std::make_shared<VLMClumpsView>(bounds, &shown));
        return kit::renderWindow(window);
    };
    for (int theme = 0; theme < 2; ++theme) {
        const auto with = render(&tagged), without = render(*at);
        for (const Rect& f : frames) {
            // Label frames are relative to their clump, so its origin is added to find them in the
            // panel.
            const Rect r = f.offsetBy(tagged.frame.x, tagged.frame.y);
            std::size_t inked = 0;
            // Image rows count from the top and view coordinates from the bottom, so the range is
            // turned over. In a 200-point panel, a frame from y 50 to 80 is read from row 120 up
            // to, but not including, row 150.
            for (int y = int(bounds.height() - r.maxY()); y < int(bounds.height() - r.minY()); ++y)
                for (int x = int(r.minX()); x < int(r.maxX()); ++x)
                    inked += with->row(y)[x] != without->row(y)[x];
            // The bar's 16 x 6 points, wherever its frame puts it.
            EXPECT_GE(inked, 16u * 6u) << "theme " << theme << " frame x " << f.origin.x;
        }
        // Switches to the other theme for the second round. After both rounds the theme is back to
        // what it was before the test.
        VLMUITheme::toggleThemeForWindow(nullptr);
    }
}

TEST(ClumpsView, TransformSteps) {
    auto layer = kit::Layer::make();
    layer->setBounds({0, 0, 400, 300});
    VLMPlist translate =
        VLMPlist::array({VLMPlist::array({VLMPlist("translate"), VLMPlist(0.5), VLMPlist(0.25)})});
    // The translation is given in fractions of the layer's size: 0.5 x 400 = 200 and 0.25 x 300 =
    // 75.
    kit::Transform3D t = VLMTransformFromArray(&translate, layer.get());
    EXPECT_EQ(t, kit::Transform3D::translation(200, 75, 0));
    VLMPlist both = VLMPlist::array({VLMPlist::array({VLMPlist("translate"), VLMPlist(0.5), VLMPlist(0.25)}),
                                     VLMPlist::array({VLMPlist("scale"), VLMPlist(0.5), VLMPlist(0.5)})});
    // The later step is placed in front of the earlier one when they are joined. Swapping the two
    // would give another transform, so the order of the list matters.
    EXPECT_EQ(VLMTransformFromArray(&both, layer.get()),
              kit::Transform3D::scale(0.5, 0.5, 1).concat(kit::Transform3D::translation(200, 75, 0)));
    VLMPlist identity = VLMPlist::array({VLMPlist::array({VLMPlist("identity")})});
    EXPECT_EQ(VLMTransformFromArray(&identity, layer.get()), kit::Transform3D::identity());
    layer->setTransform(t);
    // Without an array the layer's present transform is returned unchanged, not the identity.
    EXPECT_EQ(VLMTransformFromArray(nullptr, layer.get()), t);

    // Animating a view: the model value is the target at once.
    kit::View view(Rect{0, 0, 400, 300});
    VLMAnimateViewToFromDuration(view, both, nullptr, 0.2);
    // Checked without moving the clock: code that reads the transform during the 0.2 s animation
    // must already see the final value.
    EXPECT_EQ(view.layer()->transform(), VLMTransformFromArray(&both, view.layer().get()));
}

TEST(GenericUIShell, WindowKeyStatusTakesAndGivesBackTheFocus) {
    Host host;
    Editor e(&host);
    VLMGenericUI& ui = *e.ui;
    e.window.makeKeyWindow();
    EXPECT_TRUE(ui.hasFocus());
    EXPECT_EQ(e.window.firstResponder(), &ui);
    // The stamp shows the key status: full opacity while the editor has the focus and half when
    // the window has lost it.
    EXPECT_EQ(ui.powerBox()->logoStamp()->layer()->opacity(), 1);
    VLMParameterControl& gain = *ui.parameterControlWithPid(kGain);
    ui.bringParameterControlIntoFocus(&gain);
    e.window.resignKeyWindow();  // resigns key and main
    EXPECT_FALSE(ui.hasFocus());
    EXPECT_EQ(ui.focusedControl(), nullptr);
    EXPECT_EQ(ui.powerBox()->logoStamp()->layer()->opacity(), 0.5);
    e.window.makeKeyWindow();
    EXPECT_EQ(ui.focusedControl(), &gain);
    // 0.5 s later the editor is first responder again while it has focus.
    e.window.makeFirstResponder(nullptr);
    // The clock has not moved since the window became key, so this step reaches the delayed check.
    // It takes first responder back because the editor still has the focus.
    advance(0.5);
    EXPECT_EQ(e.window.firstResponder(), &ui);
}

TEST(GenericUIShell, ControlClickShowsTheMenuCommandClickNothing) {
    Host host;
    Editor e(&host);
    int menus = 0;
    // Counts the menus shown and answers with no choice, so no menu action runs and the count is
    // the only effect.
    kit::MenuPresenter::shared().setSession([&](kit::Menu&, kit::Point, kit::Window*) {
        ++menus;
        return kit::MenuChoice{};
    });
    VLMParameterControl& gain = *e.ui->parameterControlWithPid(kGain);
    e.ui->bringParameterControlIntoFocus(&gain);
    kit::Event click = kit::Event::mouse(kit::EventType::LeftMouseDown, {1, 199}, kit::Modifier::Control);
    // A left click with Control counts as a request for the menu. With Command added it does not,
    // and neither does a right click with Option, so the count stays at 1 until the plain right
    // click.
    e.ui->mouseDown(click);
    EXPECT_EQ(menus, 1);
    click.modifierFlags = kit::Modifier::Control | kit::Modifier::Command;
    e.ui->mouseDown(click);
    e.ui->rightMouseDown(clickAt(gain, kit::Modifier::Option));
    EXPECT_EQ(menus, 1);
    e.ui->rightMouseDown(clickAt(gain));
    EXPECT_EQ(menus, 2);
    // A release over no control clears the focus; over a control it stays.
    kit::Event up = clickAt(gain);
    up.type = kit::EventType::LeftMouseUp;
    e.ui->mouseUp(up);
    EXPECT_EQ(e.ui->focusedControl(), &gain);
    e.ui->mouseUp(kit::Event::mouse(kit::EventType::LeftMouseUp, {1, 199}));
    EXPECT_EQ(e.ui->focusedControl(), nullptr);
    kit::MenuPresenter::shared().setSession(nullptr);
}

TEST(GenericUIShell, AdvancedChangesFlashTheGearWhileThePanelIsClosed) {
    Host host;
    Editor e(&host);
    host.vizRef = &e.sharedState;
    const kit::Layer& spotlight = *e.ui->powerBox()->gear()->spotlight();
    std::vector<float> values = e.current();
    // The first frame brings the current values and sets what later frames are compared with. The
    // second that follows lets anything it started die away before the real change.
    e.frame(values);
    advance(1);
    values[kLow] = 300;  // an advanced parameter, changed by the host
    e.frame(values);
    kit::RunLoop::main().runDue();  // the limiter fires on the loop's next turn
    // The loop ran only what was due and the clock stood still, so the flash has just started. It
    // is gone one second later.
    EXPECT_NE(spotlight.animationForKey("flash"), nullptr);
    advance(1);
    EXPECT_EQ(spotlight.animationForKey("flash"), nullptr);
    // With the panel open the user can see the control move, so the same kind of change must leave
    // the gear alone.
    e.ui->assumeAltFrameScaleChanged(1, false);
    values[kLow] = 400;
    e.frame(values);
    kit::RunLoop::main().runDue();
    EXPECT_EQ(spotlight.animationForKey("flash"), nullptr);
}

// The master clump lies over the power box (same frame) and draws nothing:
// a click through the window on the gear, the logo or the master switch
// reaches that control, not the clump view that covers them.
TEST(GenericUIShell, WindowClicksReachThePowerBoxUnderTheMasterClump) {
    Host host;
    Editor e(&host);
    VLMGenericUI& ui = *e.ui;
    e.window.makeKeyWindow();
    const auto centre = [](const kit::View& v) {
        const Rect r = v.convertRectToView(v.bounds(), nullptr);
        return kit::Point{r.origin.x + r.size.width / 2, r.origin.y + r.size.height / 2};
    };
    // Sends press and release through the window, so its hit test picks the target. Calling the
    // button directly would miss a view lying on top of it.
    const auto click = [&](kit::Point at) {
        e.window.sendEvent(kit::Event::mouse(kit::EventType::LeftMouseDown, at));
        e.window.sendEvent(kit::Event::mouse(kit::EventType::LeftMouseUp, at));
    };
    VLMSymbolButton& gear = *ui.powerBox()->gear();
    EXPECT_EQ(e.window.contentView()->hitTest(centre(gear)), &gear);
    click(centre(gear));
    EXPECT_EQ(host.assumeRequests, (std::vector<int>{1}));
    // Applies the requested frame so the next click starts from the open panel. The gear's centre
    // is worked out again afterwards, in case the new frame moved it.
    ui.assumeAltFrameScaleChanged(1, false);
    click(centre(gear));
    EXPECT_EQ(host.assumeRequests, (std::vector<int>{1, 0}));

    VLMSymbolButton& logo = *ui.powerBox()->logo();
    EXPECT_EQ(e.window.contentView()->hitTest(centre(logo)), &logo);

    // The master switch, a control of the master clump, still takes its click.
    VLMParameterControl& master = *ui.parameterControlWithPid(kMaster);
    // The hit may be a view inside the parameter control, so the search climbs through the parents
    // until it meets the control, or ends at null if the click went elsewhere.
    const kit::View* hit = e.window.contentView()->hitTest(centre(master));
    while (hit != nullptr && hit != &master)
        hit = hit->superview();
    EXPECT_EQ(hit, &master);
}
