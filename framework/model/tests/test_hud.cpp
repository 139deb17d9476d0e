/*
 * Checks how a HUD indicator turns a float into the state it shows and into the value a tap
 * produces. Three small constexpr indicators cover a plain list, a list with an otherwise state
 * that has its own tap value, and one whose otherwise state has none. Both tests walk tables of
 * cases through stateFor and valueAfterTap, including NaN, infinities and an empty state list.
 */
#include "framework/model/VLMHUD.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// A two-state switch, and a level indicator: off at -96 (a tap turns it on
// at -6), on for any other value (a tap turns it off).
constexpr VLMHUDState kSwitch[] = {{0, "a", 0.7f, "Int."}, {1, "b", 1.0f, "Ext."}};
constexpr VLMHUDIndicator kSwitchIndicator{16, {4, 0, 42, 29}, 14, kSwitch};
// The fifth field marks the otherwise state and the sixth is the state's tap value.
constexpr VLMHUDState kLevel[] = {{-96, "n", 0.2f, "Off", false, -6.0f}, {0, "n", 1.0f, "On", true, -96.0f}};
constexpr VLMHUDIndicator kLevelIndicator{19, {4, 0, 42, 29}, 18, kLevel};
// A mode stepper whose otherwise state has no tap of its own.
constexpr VLMHUDState kModes[] = {
    {0, "0", 0.3f, "Stereo"}, {1, "1", 0.8f, "Left"}, {2, "2", 0.8f, "Right"}, {0, "?", 0.8f, "Other", true}};
constexpr VLMHUDIndicator kModeIndicator{16, {4, 0, 42, 29}, 18, kModes};

}  // namespace

TEST(HUDIndicator, TheWholePartPicksTheStateAndOthersShowTheOtherwiseStateOrNothing) {
    struct Case {
        const VLMHUDIndicator& indicator;
        float value;
        const char* tooltip;  // null: nothing shown
    };
    // The fraction is dropped toward zero: -0.5 becomes 0 and -96.5 becomes -96, but -95.9 becomes
    // -95, which is not listed. 3e9 does not fit a 32-bit int, so like NaN and the infinities it
    // must match no listed state.
    for (const Case& c : {Case{kSwitchIndicator, 0, "Int."}, Case{kSwitchIndicator, 0.9f, "Int."},
                          Case{kSwitchIndicator, -0.5f, "Int."}, Case{kSwitchIndicator, 1.7f, "Ext."},
                          Case{kSwitchIndicator, 2, nullptr}, Case{kSwitchIndicator, -1, nullptr},
                          Case{kSwitchIndicator, kNaN, nullptr}, Case{kSwitchIndicator, kInf, nullptr},
                          Case{kSwitchIndicator, -kInf, nullptr}, Case{kSwitchIndicator, 3e9f, nullptr},
                          Case{kLevelIndicator, -96, "Off"}, Case{kLevelIndicator, -96.5f, "Off"},
                          Case{kLevelIndicator, -95.9f, "On"}, Case{kLevelIndicator, 0, "On"},
                          Case{kLevelIndicator, kNaN, "On"}, Case{kLevelIndicator, -kInf, "On"},
                          Case{kModeIndicator, 0, "Stereo"}, Case{kModeIndicator, 9, "Other"}}) {
        const VLMHUDState* s = c.indicator.stateFor(c.value);
        if (c.tooltip == nullptr) {
            EXPECT_EQ(s, nullptr) << c.value;
        } else {
            // ASSERT leaves the test here, so a null state is not dereferenced below.
            ASSERT_NE(s, nullptr) << c.value;
            EXPECT_STREQ(s->tooltip, c.tooltip) << c.value;
        }
    }
}

TEST(HUDIndicator, ATapTakesTheStatesTapValueOrTheNextListedStateAndWraps) {
    // Evaluated at compile time, so valueAfterTap has to stay usable in constant expressions.
    static_assert(kSwitchIndicator.valueAfterTap(0) == 1.0f);
    static_assert(kLevelIndicator.valueAfterTap(-96) == -6.0f);
    struct Case {
        const VLMHUDIndicator& indicator;
        float value, after;
    };
    // A value of 0.4 shows state 0, so the tap gives 1. NaN on the level indicator shows its
    // otherwise state, whose own tap value is -96.
    for (const Case& c :
         {Case{kSwitchIndicator, 0.4f, 1}, Case{kSwitchIndicator, 1, 0},
          Case{kSwitchIndicator, 5, 0},  // nothing shown: the first state
          Case{kSwitchIndicator, kNaN, 0}, Case{kLevelIndicator, -6, -96}, Case{kLevelIndicator, kNaN, -96},
          Case{kLevelIndicator, -96, -6}, Case{kModeIndicator, 0, 1}, Case{kModeIndicator, 2, 0},
          Case{kModeIndicator, 7, 0}}) {  // the otherwise state without a tap: the first
        EXPECT_EQ(c.indicator.valueAfterTap(c.value), c.after) << c.value;
    }
    // With no states there is no first one to fall back on, so a tap returns the value unchanged.
    constexpr VLMHUDIndicator empty{3, {0, 0, 0, 0}, 12, {}};
    EXPECT_EQ(empty.valueAfterTap(2), 2.0f);
    EXPECT_EQ(empty.stateFor(0), nullptr);
}
