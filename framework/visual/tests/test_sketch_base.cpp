/*
 * Tests how the sketch base takes over parameter values and moves its interpolated values towards
 * them, one performInterp() call per frame. A hand-over stores the targets and, if something
 * changed, restarts the progress; the steps then close the distance and arrive exactly. The very
 * first hand-over is special, as it jumps to its targets in one step. The interpolating flag
 * outlasts the arrival by one call, so a frame that shows the final values still counts as part of
 * the movement.
 */
#include <gtest/gtest.h>

#include "recording_sketch.h"

namespace {

// Holds a sketch with kParamCount parameters and a zeroed list of values, which a test edits and
// hands over, often several times. The initialisers used below fill value, previous and changed in
// that order.
struct Sketch : ::testing::Test {
    RecordingSketch sketch;
    VLMParameterValue values[kParamCount] = {};
    void SetUp() override { sketch.addParamCount(kParamCount); }
    float interpolated(unsigned pid) const { return sketch.parameterStates[pid].interpolated; }
};

}  // namespace

TEST_F(Sketch, StartsZeroedAndIdle) {
    for (unsigned i = 0; i < kParamCount; ++i) {
        EXPECT_EQ(sketch.parameterStates[i].value, 0.0f);
        EXPECT_EQ(sketch.parameterStates[i].interpolated, 0.0f);
        EXPECT_FALSE(sketch.parameterStates[i].changed);
        EXPECT_EQ(sketch.currentValues[i], 0.0f);
        EXPECT_EQ(sketch.targetValues[i], 0.0f);
    }
    EXPECT_TRUE(sketch.firstUpdate);
    sketch.performInterp();  // never handed over: nothing happens
    EXPECT_FALSE(sketch.interpolating);
    EXPECT_EQ(interpolated(0), 0.0f);
}

TEST_F(Sketch, FirstHandOverLandsOnTheTargetsAtTheFirstStep) {
    // The changed flags are false on purpose: the first hand-over must take the values even though
    // nothing is marked as changed.
    values[0] = {0.75f, 0.0f, false, false};
    values[3] = {-3.0f, 0.0f, false, false};
    sketch.setParameterStatesWithValues(values);
    EXPECT_TRUE(sketch.interpolating);
    EXPECT_FALSE(sketch.firstUpdate);
    EXPECT_EQ(sketch.interpProgress, 1.0f);
    sketch.performInterp();
    EXPECT_EQ(interpolated(0), 0.75f);
    EXPECT_EQ(interpolated(3), -3.0f);
    EXPECT_TRUE(sketch.interpolating);
    // The values have arrived, so the running flag is already down while interpolating holds on
    // for one more call.
    EXPECT_FALSE(sketch.interpolationRunning);
    sketch.performInterp();
    EXPECT_FALSE(sketch.interpolating);
}

TEST_F(Sketch, ChangeFromZeroToOneFollowsTheFixedFrameCurve) {
    // Uses up the special first hand-over, so that the change below takes the normal path over
    // several steps.
    sketch.setParameterStatesWithValues(values);  // first hand-over at 0
    sketch.performInterp();
    sketch.performInterp();
    ASSERT_FALSE(sketch.interpolating);

    values[2] = {1.0f, 0.0f, true, false};
    sketch.setParameterStatesWithValues(values);
    EXPECT_TRUE(sketch.parameterStates[2].changed);
    // Each step leaves 0.4346 of the remaining distance: 1 - 0.4346 = 0.5654, then 1 - 0.4346 *
    // 0.4346 = 0.8111. The sixth step still misses the target by 0.0067, which is why the seventh
    // has to set it outright.
    const float expected[] = {0.5654018f, 0.8111244f, 0.9179150f, 0.9643260f, 0.9844961f, 0.9932621f};
    for (float e : expected) {
        sketch.performInterp();
        EXPECT_NEAR(interpolated(2), e, 2e-7f);
        EXPECT_TRUE(sketch.interpolationRunning);
    }
    sketch.performInterp();  // step 7 arrives exactly
    EXPECT_EQ(interpolated(2), 1.0f);
    EXPECT_FALSE(sketch.parameterStates[2].changed);
    EXPECT_TRUE(sketch.interpolating);
    sketch.performInterp();  // step 8
    EXPECT_FALSE(sketch.interpolating);
}

TEST_F(Sketch, HandOversDuringAnInterpolation) {
    sketch.setParameterStatesWithValues(values);
    sketch.performInterp();
    values[1] = {1.0f, 0.0f, true, false};
    sketch.setParameterStatesWithValues(values);
    sketch.performInterp();
    sketch.performInterp();
    const float progress = sketch.interpProgress;
    const float reached = interpolated(1);

    values[1].changed = false;  // nothing changed: the interpolation goes on undisturbed
    sketch.setParameterStatesWithValues(values);
    EXPECT_EQ(sketch.interpProgress, progress);

    // The previous value of 1 is not used as the starting point; the movement continues from the
    // 0.8111 reached, so the picture doesn't jump.
    values[1] = {0.0f, 1.0f, true, false};  // a new change restarts from where it is
    sketch.setParameterStatesWithValues(values);
    EXPECT_EQ(sketch.interpProgress, 0.0f);
    EXPECT_EQ(interpolated(1), reached);
    sketch.performInterp();
    // The target is now 0, so one step leaves just the share kInterpA of the reached value, about
    // 0.8111 * 0.4346 = 0.3525.
    EXPECT_NEAR(interpolated(1), reached * QKGLSketchAbstract::kInterpA, 1e-6f);
}

TEST_F(Sketch, SinglePidHandOverAndCountLimit) {
    values[2] = {5.0f, 4.0f, true, false};
    sketch.setParameterStateWithValueForPid(values, 2);
    EXPECT_EQ(sketch.parameterStates[2].value, 5.0f);
    EXPECT_EQ(sketch.parameterStates[2].previous, 4.0f);
    EXPECT_EQ(sketch.interpProgress, 1.0f);               // still the first hand-over
    sketch.setParameterStateWithValueForPid(values, 7);   // out of range: ignored
    sketch.setParameterStateWithValueForPid(values, -1);  // ignored

    VLMParameterValue shortList[2] = {{9.0f, 0, true, false}, {8.0f, 0, true, false}};
    // The count keeps the sketch from reading past the two entries. Parameter 2 is beyond it and
    // keeps the 5 it was given before.
    sketch.setParameterStatesWithValues(shortList, 2);  // an engine with fewer parameters
    EXPECT_EQ(sketch.parameterStates[1].value, 8.0f);
    EXPECT_EQ(sketch.parameterStates[2].value, 5.0f);
}

TEST_F(Sketch, AddParameterStatesCopiesWholeRecords) {
    VLMParameterState states[kParamCount] = {};
    // The interpolated 1.5 lies between previous and value, so the check shows that it is taken
    // over as it is and not derived again.
    states[1] = {2.0f, 1.0f, 1.5f, true};
    sketch.addParameterStates(states);
    const VLMParameterState copy = VLMParameterState::load(sketch.parameterStates[1]);
    EXPECT_EQ(copy.value, 2.0f);
    EXPECT_EQ(copy.previous, 1.0f);
    EXPECT_EQ(copy.interpolated, 1.5f);
    EXPECT_TRUE(copy.changed);
}
