// The editor built from the fixture product (one parameter of every control
// type, a master clump, two advanced clumps, a channel-layout rule), on the
// virtual clock and the recording canvas.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "framework/editor/tests/EditorTestKit.h"
#include "framework/model/VLMProductTables.h"
#include "platform/kit/Event.h"
#include "platform/kit/RecordingCanvas.h"
#include "platform/kit/RunLoop.h"

using namespace vlm;
using kit::Event;
using kit::EventType;
using kit::Rect;

using namespace editor_test;

namespace {

Rect frameOf(const kit::View& v) { return v.frame(); }

}  // namespace

TEST(GenericUI, FrameSizesFollowTheDescription) {
    // W and H measure the area left for the main clumps, not the whole frame: 300 less the
    // 62-point power box column is 238, and 200 less the 30 points above the clumps is 170.
    VLMEditorLayout l = VLMEditorLayout::forConfig(VLMConfig::inlinedConfig());
    // The fixture's normal frame is 300 x 200; its advanced clumps reach 300 points.
    EXPECT_EQ(l.W, 238);
    EXPECT_EQ(l.H, 170);
    EXPECT_EQ(l.ADV, 300);
    struct Case {
        int altFrame;
        double w, h;
    };
    // Frame 1 adds the advanced width to the normal one, 300 + 300 = 600. Frame 2 has a size of
    // its own, and a number with no frame behind it, such as 7, falls back to the normal size.
    for (Case c : {Case{0, 300, 200}, Case{1, 600, 200}, Case{2, 200, 200}, Case{7, 300, 200}}) {
        kit::Size s = l.sizeForAltFrame(c.altFrame);
        EXPECT_EQ(s.width, c.w) << c.altFrame;
        EXPECT_EQ(s.height, c.h) << c.altFrame;
    }
}

TEST(GenericUI, BuildsPanelsAndControlsFromTheDescription) {
    Host host;
    Editor e(&host);
    VLMGenericUI& ui = *e.ui;
    EXPECT_EQ(frameOf(*ui.powerBox()), (Rect{238, 0, 62, 200}));
    EXPECT_EQ(frameOf(*ui.clumpsView()), (Rect{0, 30, 238, 170}));
    // An ASSERT, because the lines below dereference the panel and a null one would crash the run
    // instead of failing this test.
    ASSERT_TRUE(ui.advClumpsView());
    EXPECT_TRUE(ui.advClumpsView()->advanced());
    // The advanced panel starts at x = 300, just past the right edge of the normal frame, so it
    // comes into view only when the frame widens to 600.
    EXPECT_EQ(frameOf(*ui.advClumpsView()), (Rect{300, 0, 300, 200}));
    ASSERT_TRUE(ui.masterClump());
    EXPECT_EQ(frameOf(*ui.masterClump()), (Rect{238, 0, 62, 200}));
    // The master clump lies above the power box it covers.
    const auto& subs = ui.subviews();
    // Gives a view's position among the subviews; a higher position lies further to the front.
    auto index = [&](const kit::View* v) {
        return std::find_if(subs.begin(), subs.end(), [&](const auto& s) { return s.get() == v; }) -
               subs.begin();
    };
    EXPECT_LT(index(ui.powerBox().get()), index(ui.masterClump().get()));

    // Creation order: main clump, advanced clumps, master clump.
    std::vector<unsigned> pids;
    for (const auto& c : ui.parameterControls())
        pids.push_back(c->parameter().pid);
    // The order follows the clumps, not the pids: the main clump yields 2, 3, 4, 1, and the master
    // parameter comes last although its pid is 0. Code that needs a certain parameter must look it
    // up by pid or name, not use the pid as an index into this list.
    EXPECT_EQ(pids, (std::vector<unsigned>{2, 3, 4, 1, 5, 6, 7, 8, 9, 10, 11, 12, 0}));
    for (const auto& c : ui.parameterControls()) {
        // A control takes its parameter's frame unchanged, with no offset for the panel or clump
        // it sits in.
        EXPECT_EQ(c->frame(), (Rect{c->parameter().frame.x, c->parameter().frame.y,
                                    c->parameter().frame.width, c->parameter().frame.height}));
        EXPECT_TRUE(c->isDescendantOf(c->clumpView())) << c->parameter().codesafeName;
        // Each control reports to the editor itself, so this one object sees the changes of both
        // panels and of the master clump.
        EXPECT_EQ(c->delegate(), static_cast<VLMParameterControlDelegate*>(&ui));
    }
    EXPECT_EQ(ui.parameterControlWithCodename("Mode")->parameter().pid, kMode);
    EXPECT_EQ(ui.parameterControlWithPid(kLow)->parameter().codesafeName, "Low");
    // An unknown name or pid gives null, so a caller has to check the result before using it.
    EXPECT_EQ(ui.parameterControlWithCodename("NoSuch"), nullptr);
    EXPECT_EQ(ui.parameterControlWithPid(99), nullptr);
    ASSERT_NE(ui.clumpViewWithCodename("Gallery"), nullptr);
    EXPECT_EQ(ui.clumpViewWithCodename("Gallery")->superview(), ui.advClumpsView().get());
    EXPECT_EQ(ui.clumpViewWithCodename("MasterOnOff"), nullptr);  // not in a panel
}

TEST(GenericUI, SeededValuesOpenTheControlsAndBothABSlots) {
    Host host;
    // Pids 99 and -1 match no parameter. Such seeds are dropped, and reading them back below gives
    // 0 rather than touching memory outside the values.
    Editor e(&host, 2, 2, {{kGain, -6.5f}, {kMode, 2}, {99, 1}, {-1, 1}});
    VLMGenericUI& ui = *e.ui;
    EXPECT_FLOAT_EQ(ui.parameterControlWithPid(kGain)->floatValue(), -6.5f);
    EXPECT_FLOAT_EQ(ui.parameterControlWithPid(kMode)->floatValue(), 2);
    EXPECT_EQ(ui.getMemoizedPValueDirectly(99), 0);
    EXPECT_EQ(ui.getMemoizedPValueDirectly(-1), 0);
    for (int slot : {0, 1}) {
        const std::vector<float>& ab = ui.abValues(slot);
        // A slot holds one value per parameter, indexed by pid, and then one more element. With n
        // parameters, element n is the preset index.
        ASSERT_EQ(ab.size(), ui.memoizedPValues().size() + 1);
        EXPECT_FLOAT_EQ(ab[kGain], -6.5f);
        EXPECT_EQ(ab.back(), 0);  // preset index
    }
    EXPECT_TRUE(host.sets.empty());  // seeding tells the host nothing

    // After setup, seeding changes the stored value only.
    ui.setMemoizedPValueDirectly(kGain, 3);
    EXPECT_FLOAT_EQ(ui.getMemoizedPValueDirectly(kGain), 3);
    EXPECT_FLOAT_EQ(ui.parameterControlWithPid(kGain)->floatValue(), -6.5f);
    EXPECT_TRUE(host.sets.empty());
}

TEST(GenericUI, ChannelLayoutRuleFixesTheControlOnlyInItsLayout) {
    Host host;
    // The seed of 80 is there to show that the rule wins: in the 1-in, 1-out layout the control
    // opens at 0 all the same.
    Editor mono(&host, 1, 1, {{kWidth, 80}});
    VLMParameterControl* width = mono.ui->parameterControlWithPid(kWidth);
    EXPECT_TRUE(width->isDimmed());
    EXPECT_TRUE(width->primaryControl()->preventInteraction());
    EXPECT_EQ(width->floatValue(), 0);
    // Setting the value from code is refused as well, not just mouse input.
    width->setFloatValue(50);
    EXPECT_EQ(width->floatValue(), 0);  // immutable
    EXPECT_EQ(width->primaryControl()->channelLayout(), (VLMChannelLayout{1, 1}));

    // Same host and same seed, only the layout differs, so the free control and the kept 80 are
    // due to the layout alone.
    Editor stereo(&host, 2, 2, {{kWidth, 80}});
    VLMParameterControl* w2 = stereo.ui->parameterControlWithPid(kWidth);
    EXPECT_FALSE(w2->isDimmed());
    EXPECT_FALSE(w2->primaryControl()->preventInteraction());
    EXPECT_EQ(w2->floatValue(), 80);
    EXPECT_EQ(w2->primaryControl()->channelLayout(), (VLMChannelLayout{2, 2}));
}

TEST(GenericUI, ControlChangesGoToTheHostThenIntoTheMemoizedValues) {
    Host host;
    Editor e(&host);
    VLMGenericUI& ui = *e.ui;
    VLMFloatControl& gain = *ui.parameterControlWithPid(kGain)->primaryControl();
    // setFloatValue changes the control only. The report that follows sends the value to the host
    // and stores it in the editor, so the pair makes one message, not two.
    gain.setFloatValue(-3);
    gain.reportInterfaceInitiatedValueChange();
    ASSERT_EQ(host.sets.size(), 1u);
    EXPECT_EQ(host.sets[0].pid, kGain);
    EXPECT_FLOAT_EQ(host.sets[0].value, -3);
    EXPECT_FLOAT_EQ(ui.getMemoizedPValueDirectly(kGain), -3);
    // An equal value is still sent; the memoized side sees no change.
    gain.reportInterfaceInitiatedValueChange();
    EXPECT_EQ(host.sets.size(), 2u);

    // Gestures: a one-shot step, and begin/end around a drag.
    gain.reportDiscreteInteraction();
    VLMFloatControlDelegate* forward = gain.delegate();
    // The middle argument is the phase of the gesture: 0 reaches the host as a begin, 1 as an end.
    forward->floatControlInteractionDidChangeToEvent(gain, 0, nullptr);
    forward->floatControlInteractionDidChangeToEvent(gain, 1, nullptr);
    EXPECT_EQ(host.gestures,
              (std::vector<std::pair<char, std::int64_t>>{{'d', kGain}, {'b', kGain}, {'e', kGain}}));
    // The editor keeps the last phase for each pid, here the 1 of the finished drag.
    EXPECT_EQ(ui.interactionStates()[kGain], 1);

    // setParameterValuePairs: known names only, one message each.
    host.sets.clear();
    // Three pairs give two messages: "nonsense" matches no parameter and is skipped without
    // stopping the pair after it.
    ui.setParameterValuePairs({{"Mode", 2}, {"nonsense", 1}, {"g", 6}});
    ASSERT_EQ(host.sets.size(), 2u);
    EXPECT_EQ(host.sets[0].pid, kMode);
    EXPECT_EQ(host.sets[1].pid, kGain);  // minimal name
    EXPECT_FLOAT_EQ(ui.getMemoizedPValueDirectly(kGain), 6);
}

TEST(GenericUI, HostWithoutGesturesStillGetsValues) {
    PlainHost host;
    Editor e(&host);
    VLMFloatControl& mode = *e.ui->parameterControlWithPid(kMode)->primaryControl();
    mode.setFloatValue(1);
    mode.reportInterfaceInitiatedValueChange();
    // With a host that takes no gestures this call has no effect; the single message counted below
    // comes from the report before it.
    mode.reportDiscreteInteraction();
    EXPECT_TRUE(host.gestures.empty());
    EXPECT_EQ(host.sets.size(), 1u);
}

TEST(GenericUI, VisualisationFramesUpdateControlsWithoutEchoingToTheHost) {
    Host host;
    Editor e(&host);
    VLMGenericUI& ui = *e.ui;
    // Starts from the editor's own values, so that a frame differs from them just in the entries
    // the test changes.
    std::vector<float> values = e.current();

    // The host feeds another state: the editor offers its own and takes nothing.
    values[kGain] = -12;
    e.frame(values);
    ASSERT_EQ(host.readied.size(), 1u);
    EXPECT_EQ(host.readied[0], &e.sharedState);
    // The frame carried -12, but the host was not yet on the editor's shared state, so nothing was
    // counted or stored.
    EXPECT_EQ(ui.receivedParamUpdateCount(), 0u);
    EXPECT_FLOAT_EQ(ui.getMemoizedPValueDirectly(kGain), 0);

    // From here the host feeds the state the editor offered, and the very same values are now
    // accepted.
    host.vizRef = &e.sharedState;
    e.frame(values);
    EXPECT_EQ(ui.receivedParamUpdateCount(), 1u);
    EXPECT_FLOAT_EQ(ui.parameterControlWithPid(kGain)->floatValue(), -12);
    EXPECT_FLOAT_EQ(ui.getMemoizedPValueDirectly(kGain), -12);
    // Values that came from the host must not be sent back, or each frame would cause a new
    // parameter change.
    EXPECT_TRUE(host.sets.empty());

    // The control rounds for display (fine step 0.1); the editor keeps the host's value.
    values[kGain] = -12.04f;
    // -12.04 shows as -12.0 on the control. Reading the stored value back from the control would
    // lose the 0.04.
    e.frame(values);
    EXPECT_FLOAT_EQ(ui.parameterControlWithPid(kGain)->floatValue(), -12.0f);
    EXPECT_FLOAT_EQ(ui.getMemoizedPValueDirectly(kGain), -12.04f);
}

TEST(GenericUI, NaNStateIsTakenOnceNotEveryFrame) {
    Host host;
    Editor e(&host);
    host.vizRef = &e.sharedState;
    VLMGenericUI& ui = *e.ui;
    std::vector<float> values = e.current();
    // NaN is unequal to itself, so a plain comparison would find a change in each frame and
    // overwrite what the user does in between.
    values[kGain] = std::numeric_limits<float>::quiet_NaN();
    e.frame(values);
    EXPECT_TRUE(std::isnan(ui.getMemoizedPValueDirectly(kGain)));
    // A user change after the NaN frame survives the next NaN frame.
    VLMFloatControl& gain = *ui.parameterControlWithPid(kGain)->primaryControl();
    gain.setFloatValue(4);
    gain.reportInterfaceInitiatedValueChange();
    // The stored 4 differs from the NaN in this frame, yet it stays. What counts as a change is a
    // difference from the previous frame, not from the stored value.
    e.frame(values);
    EXPECT_FLOAT_EQ(gain.floatValue(), 4);
    EXPECT_FLOAT_EQ(ui.getMemoizedPValueDirectly(kGain), 4);
    // A number after NaN is a change again.
    values[kGain] = 1;
    e.frame(values);
    EXPECT_FLOAT_EQ(gain.floatValue(), 1);
}

TEST(GenericUI, MasterSwitchDimsEveryClumpOfBothPanels) {
    Host host;
    // Opens with the master on, so the first frame gives a processing editor to compare with.
    Editor e(&host, 2, 2, {{kMaster, 1}});
    host.vizRef = &e.sharedState;
    VLMGenericUI& ui = *e.ui;
    std::vector<float> values = e.current();
    e.frame(values);
    EXPECT_TRUE(ui.isProcessing());
    values[kMaster] = 0;
    e.frame(values);
    EXPECT_FALSE(ui.isProcessing());
    for (const char* name : {"Main", "Extra", "Gallery"}) {
        EXPECT_TRUE(ui.clumpViewWithCodename(name)->dimmed()) << name;
    }
    // The control is dimmed along with its clump, without any change to its own value.
    EXPECT_TRUE(ui.parameterControlWithPid(kGain)->isDimmed());
    // The master clump is left out of the dimming, so the switch that turns processing on again
    // stays usable.
    EXPECT_FALSE(ui.masterClump()->dimmed());
    EXPECT_FALSE(ui.parameterControlWithPid(kMaster)->isDimmed());
    values[kMaster] = 1;
    e.frame(values);
    EXPECT_FALSE(ui.clumpViewWithCodename("Gallery")->dimmed());
    EXPECT_FALSE(ui.parameterControlWithPid(kLow)->isDimmed());
    // The switch was moved by the host's frames, so neither the switch nor the dimming may produce
    // a message to it.
    EXPECT_TRUE(host.sets.empty());
}

TEST(GenericUI, DimHoldsAreIndependent) {
    Host host;
    Editor e(&host);
    VLMParameterControl& c = *e.ui->parameterControlWithPid(kHQ);
    // A control stays dimmed as long as one hold is left. Two are set here; releasing "Clump"
    // leaves "Absolute", and only releasing that one clears the dimming.
    c.setDimmedPriorityKey(true, 5, "Clump");
    c.setDimmedPriorityKey(true, 1000, "Absolute");
    c.setDimmedPriorityKey(false, 5, "Clump");
    EXPECT_TRUE(c.isDimmed());
    EXPECT_TRUE(c.primaryControl()->dimmed());
    // Releasing a hold that was never set must not disturb the one still in place.
    c.setDimmedPriorityKey(false, 0, "Never");
    EXPECT_TRUE(c.isDimmed());
    c.setDimmedPriorityKey(false, 1000, "Absolute");
    EXPECT_FALSE(c.isDimmed());
    EXPECT_FALSE(c.primaryControl()->dimmed());
}

TEST(GenericUI, PanelsDrawTheirLayoutLines) {
    // A line becomes a rectangle half a point thick: the vertical one is 0.5 wide and 336 high,
    // the horizontal one 504 wide and 0.5 high.
    EXPECT_EQ(VLMRectForLayoutLine({{188, 0}, {188, 336}}), (Rect{188, 0, 0.5, 336}));
    EXPECT_EQ(VLMRectForLayoutLine({{0, 100}, {504, 100}}), (Rect{0, 100, 504, 0.5}));
    EXPECT_EQ(VLMRectForLayoutLine({{10, 50}, {10, 20}}), (Rect{10, 50, 0.5, 30}));
}

// ---- undo/redo

namespace {
// Two values, the second fixed at 0, plus the A/B slot; enough to make snapshots that differ in a
// value or in the slot alone.
VLMUndoSnapshot snap(float v, unsigned ab = 0) { return {{v, 0}, ab}; }
}  // namespace

TEST(UndoRedoStack, WalksBackAndForthAndCutsTheRedoBranch) {
    // The comparison function decides what counts as a duplicate, which pushNew then drops.
    VLMUndoRedoStack s(100, VLMUndoSnapshotsEqual);
    s.pushNew(snap(1));
    s.pushNew(snap(1));  // duplicate of the present
    EXPECT_EQ(s.stack().size(), 1u);
    s.pushNew(snap(1, 1));  // the slot differs
    s.pushNew(snap(2));
    // The insertion point lies one past the present snapshot: three are stored, the present has
    // index 2, and the next goes in at 3.
    EXPECT_EQ(s.insertionPoint(), 3);
    EXPECT_TRUE(s.canUndo());
    EXPECT_FALSE(s.canRedo());
    ASSERT_TRUE(s.undo());
    EXPECT_EQ(s.currentValues()->ab, 1u);
    EXPECT_TRUE(s.canRedo());
    ASSERT_TRUE(s.undo());
    // The oldest snapshot is the state to return to, so undo stops there and leaves the insertion
    // point at 1, not 0.
    EXPECT_FALSE(s.undo());  // at the oldest
    EXPECT_EQ(s.insertionPoint(), 1);
    EXPECT_FALSE(s.canUndo());
    auto r = s.redo();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->ab, 1u);
    // The stack was 1, 1 in slot 1, 2, with the present in the middle. The push drops the 2 and
    // adds the 5, so the size is 3 again.
    s.pushNew(snap(5));  // cuts off the snapshot of 2
    EXPECT_EQ(s.stack().size(), 3u);
    EXPECT_FALSE(s.canRedo());
    EXPECT_FALSE(s.redo());
    EXPECT_EQ(s.currentValues()->values[0], 5);
}

TEST(UndoRedoStack, UndoOnAnEmptyStackStaysEmpty) {
    VLMUndoRedoStack s(100, VLMUndoSnapshotsEqual);
    // A refused undo must leave the insertion point at 0; the push below relies on it to become
    // the first snapshot.
    EXPECT_FALSE(s.undo());
    EXPECT_EQ(s.insertionPoint(), 0);
    // With nothing stored there is no present, and the caller gets null.
    EXPECT_EQ(s.currentValues(), nullptr);
    EXPECT_FALSE(s.canUndo());
    EXPECT_FALSE(s.canRedo());
    s.pushNew(snap(3));
    EXPECT_EQ(s.insertionPoint(), 1);
    EXPECT_EQ(s.currentValues()->values[0], 3);
}

TEST(GenericUIUndo, OneSnapshotPerSettledChangeAndUndoRestores) {
    Host host;
    Editor e(&host);
    VLMGenericUI& ui = *e.ui;
    EXPECT_TRUE(ui.undoRedoStack().stack().empty());
    advance(0.5);
    ASSERT_EQ(ui.undoRedoStack().stack().size(), 1u);  // the opening state
    EXPECT_FALSE(ui.undoRedoStack().canUndo());

    VLMFloatControl& gain = *ui.parameterControlWithPid(kGain)->primaryControl();
    gain.setFloatValue(-3);
    gain.reportInterfaceInitiatedValueChange();
    // A snapshot waits until the values have settled: none is there after 0.4 s, and by 0.5 s it
    // has been taken.
    advance(0.4);
    EXPECT_EQ(ui.undoRedoStack().stack().size(), 1u);
    advance(0.1);
    EXPECT_EQ(ui.undoRedoStack().stack().size(), 2u);
    EXPECT_TRUE(ui.undoButton()->buttonEnabled());
    EXPECT_FALSE(ui.redoButton()->buttonEnabled());

    // Drops the message of the change itself, so that only those sent by undo are counted.
    host.sets.clear();
    EXPECT_TRUE(ui.undo());
    EXPECT_FLOAT_EQ(ui.getMemoizedPValueDirectly(kGain), 0);
    ASSERT_FALSE(host.sets.empty());
    EXPECT_EQ(host.sets.size(), ui.memoizedPValues().size());  // every value of the snapshot
    EXPECT_FALSE(ui.undoButton()->buttonEnabled());
    EXPECT_TRUE(ui.redoButton()->buttonEnabled());
    // Longer than the settling time, so a snapshot scheduled by the undo would have been taken by
    // now.
    advance(1);
    EXPECT_EQ(ui.undoRedoStack().stack().size(), 2u);  // applying schedules no snapshot
    EXPECT_FALSE(ui.undo());
    EXPECT_TRUE(ui.redo());
    EXPECT_FLOAT_EQ(ui.getMemoizedPValueDirectly(kGain), -3);
}

TEST(GenericUIUndo, RevertedChangeLeavesNoSnapshotAndADragGivesOne) {
    Host host;
    Editor e(&host);
    VLMGenericUI& ui = *e.ui;
    // Lets the opening state be stored first; the size of 1 below is that snapshot.
    advance(0.5);
    VLMFloatControl& gain = *ui.parameterControlWithPid(kGain)->primaryControl();
    gain.setFloatValue(-3);
    gain.reportInterfaceInitiatedValueChange();
    // Shorter than the settling time, so -3 is never stored. When the snapshot falls due the gain
    // is back at 0, equal to the present, and nothing is added.
    advance(0.2);
    gain.setFloatValue(0);
    gain.reportInterfaceInitiatedValueChange();
    advance(1);
    EXPECT_EQ(ui.undoRedoStack().stack().size(), 1u);

    // A drag of several seconds: values keep coming, no snapshot until release.
    VLMFloatControlDelegate* forward = gain.delegate();
    forward->floatControlInteractionDidChangeToEvent(gain, 0, nullptr);
    for (int step = 1; step <= 6; ++step) {
        gain.setFloatValue(-1.0f * step);
        gain.reportInterfaceInitiatedValueChange();
        // Each pause outlasts the settling time, so without the open gesture the steps would be
        // stored one by one.
        advance(0.7);
    }
    EXPECT_EQ(ui.undoRedoStack().stack().size(), 1u);
    forward->floatControlInteractionDidChangeToEvent(gain, 1, nullptr);
    advance(0.5);
    ASSERT_EQ(ui.undoRedoStack().stack().size(), 2u);
    // The one snapshot holds the value at release, -6, and none of the five steps before it.
    EXPECT_FLOAT_EQ(ui.undoRedoStack().currentValues()->values[kGain], -6);
}

TEST(GenericUIUndo, ClosingCancelsThePendingSnapshot) {
    Host host;
    // The run loop is shared by the whole test program, so requests left by earlier tests must
    // finish before the count is taken as a baseline.
    advance(1);
    const std::size_t before = kit::RunLoop::main().pendingCount();
    {
        Editor e(&host);
        // Proves that the open editor has requests waiting; without them the check after closing
        // would show nothing.
        EXPECT_GT(kit::RunLoop::main().pendingCount(), before);
    }
    // The opening snapshot, sketch and backing-scale requests go with the
    // editor (running the loop would reach a freed editor otherwise); what
    // stays is the toolkit's animation driver, which stops once they settle.
    advance(1.5);
    EXPECT_EQ(kit::RunLoop::main().pendingCount(), before);
}

// ---- A/B

TEST(ABSettings, TextHasSevenSignificantDigitsAndNoExponent) {
    struct Case {
        float v;
        const char* text;
    };
    // Digits past the seventh are rounded and filled with zeros, so 123456789 gives 123456800.
    // Negative zero loses its sign, and 1e-7 is written out in full. 9999999.5 has no float of its
    // own and is already 10000000 before it is formatted.
    for (Case c : {Case{1, "1"}, Case{0.5f, "0.5"}, Case{-96, "-96"}, Case{3, "3"}, Case{-0.0f, "0"},
                   Case{0.1f, "0.1"}, Case{1.0f / 3, "0.3333333"}, Case{123456789.0f, "123456800"},
                   Case{0.00001234f, "0.00001234"}, Case{9999999.5f, "10000000"}, Case{1e-7f, "0.0000001"},
                   Case{20000, "20000"}, Case{-2.5f, "-2.5"}}) {
        EXPECT_EQ(VLMABSettingsText({c.v}), c.text) << c.v;
    }
    EXPECT_EQ(VLMABSettingsText({1, 0.5f, -96, 3}), "1;0.5;-96;3");
    EXPECT_EQ(VLMABSettingsNumber("2.5"), 2.5f);
    EXPECT_EQ(VLMABSettingsNumber("nonsense"), 0);
}

TEST(ABSettings, RestoreStoresTheSlotNotInUse) {
    Host host;
    Editor e(&host);
    VLMGenericUI& ui = *e.ui;
    std::size_t n = ui.memoizedPValues().size();
    std::vector<float> before = ui.memoizedPValues();

    // There are only slots 0 and 1; other numbers are ignored and leave both the slots and the
    // current one as they were.
    ui.restoreABStateSettings(2, "1;2;3");
    ui.restoreABStateSettings(5, "1;2;3");
    EXPECT_EQ(ui.abState(), 0);
    EXPECT_EQ(ui.abValues(0)[kGain], before[kGain]);

    // Slot 0 stored: B is current; A holds the text's values, each made
    // valid for its parameter; extra components are ignored.
    std::vector<float> slot(n + 1, 0);
    slot[kGain] = -6.5f;
    slot[kMode] = 2;
    slot[n] = 3;
    std::string text = VLMABSettingsText(slot) + ";99;99";
    ui.restoreABStateSettings(0, text);
    // The text describes the slot that was not in use, so restoring slot 0 makes slot 1 the
    // current one.
    EXPECT_EQ(ui.abState(), 1);
    EXPECT_FLOAT_EQ(ui.abValues(0)[kGain], -6.5f);
    EXPECT_FLOAT_EQ(ui.abValues(0)[kMode], 2);
    EXPECT_FLOAT_EQ(ui.abValues(0)[n], 3);
    EXPECT_EQ(ui.memoizedPValues(), before);  // the current values are the host's

    // Outside input: NaN and out-of-range values, missing components.
    ui.restoreABStateSettings(1, "1;nan;500;x");
    const std::vector<float>& b = ui.abValues(1);
    EXPECT_EQ(b[0], 1);
    // NaN needs its own handling, since it compares false with both ends of a range and a clamp
    // made of comparisons can let it through.
    EXPECT_EQ(b[1], 0);          // HQ Mode: NaN becomes its minimum
    EXPECT_EQ(b[kGain], 12);     // clamped to the range
    EXPECT_EQ(b[kMode], 0);      // not a number
    EXPECT_EQ(b[4], before[4]);  // missing: the old entry stays
    EXPECT_EQ(ui.abState(), 0);
}

// ---- keyboard operations of a parameter control

TEST(ParameterControlKeys, TypedEntry) {
    Host host;
    Editor e(&host);
    VLMParameterControl& gain = *e.ui->parameterControlWithPid(kGain);
    struct Case {
        const char* text;
        float value;
    };
    // A comma works as the decimal point and k multiplies by 1000, so 0.01k is 10. -6.25 rounds to
    // the 0.1 step as -6.3, and 99 and -1e9 stop at the limits, 12 and -24. Junk sets 0; it does
    // not keep the 10 entered before it.
    for (Case c : {Case{"2,5", 2.5f}, Case{"-6.25", -6.3f}, Case{"0.01k", 10}, Case{"junk", 0},
                   Case{"99", 12}, Case{"-1e9", -24}}) {
        gain.setStringValue(c.text);
        EXPECT_FLOAT_EQ(gain.floatValue(), c.value) << c.text;
        EXPECT_FLOAT_EQ(e.ui->getMemoizedPValueDirectly(kGain), c.value) << c.text;
    }
    // Typing counts as a one-shot step, not as a begin and end pair.
    EXPECT_EQ(host.gestures.back(), (std::pair<char, std::int64_t>{'d', kGain}));

    // Text-entry numbers: the index of the nearest entry, the first of equals.
    VLMParameter indexed = *GetParameter(4);
    indexed.textEntryNumbers = {1, 2, 4, 8, 16};
    VLMParameterControl c(Rect{0, 0, 80, 130}, &indexed, 0, {2, 2});
    struct Pick {
        const char* text;
        float index;
    };
    // 7 is 1 away from 8 and 3 from 4, so it picks index 3. 3 lies midway between 2 and 4 and
    // takes the first, index 1. 100 picks the last entry, and x counts as 0, which is nearest to
    // the 1 at index 0.
    for (Pick p : {Pick{"7", 3}, Pick{"3", 1}, Pick{"1.5", 0}, Pick{"100", 4}, Pick{"x", 0}}) {
        c.setStringValue(p.text);
        EXPECT_EQ(c.floatValue(), p.index) << p.text;
    }
}

TEST(ParameterControlKeys, ToggleOnlyForTwoStateParameters) {
    Host host;
    Editor e(&host);
    VLMParameterControl& hq = *e.ui->parameterControlWithPid(kHQ);  // indexed 0..1
    // The result tells whether the key was used; a second toggle brings the value back to 0.
    EXPECT_TRUE(hq.toggleBooleanControl());
    EXPECT_EQ(e.ui->getMemoizedPValueDirectly(kHQ), 1);
    EXPECT_TRUE(hq.toggleBooleanControl());
    EXPECT_EQ(e.ui->getMemoizedPValueDirectly(kHQ), 0);
    VLMParameterControl& mode = *e.ui->parameterControlWithPid(kMode);  // indexed 0..3
    // The toggles above have already sent values, which would hide whether the refused one sends
    // any.
    host.sets.clear();
    // With four states there is no single opposite value, so the toggle returns false and leaves
    // the parameter alone.
    EXPECT_FALSE(mode.toggleBooleanControl());
    EXPECT_TRUE(host.sets.empty());
}
