/*
 * Checks how a HUD indicator turns a parameter value into one of its states, and which value a tap
 * yields next, using one shared two-state table.
 */
#include "framework/audio/VLMProductDescription.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

constexpr VLMHUDState kStates[] = {{0, "a", 0.7f, "Int."}, {1, "b", 1.0f, "Ext."}};
constexpr VLMHUDIndicator kIndicator{16, {4, 0, 42, 29}, 14, kStates};

}  // namespace

TEST(HUDIndicator, TheWholePartPicksTheStateAndOthersShowNothing) {
    struct Case {
        float value;
        const char* tooltip;  // null: nothing shown
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // The fraction is dropped toward zero: -0.5 still picks state 0, where rounding down would
    // give -1 and show nothing. NaN, the infinities and 3e9 have no int value, so a plain cast of
    // them would be undefined behaviour.
    for (const Case& c : {Case{0, "Int."}, Case{0.9f, "Int."}, Case{-0.5f, "Int."}, Case{1, "Ext."},
                          Case{1.7f, "Ext."}, Case{2, nullptr}, Case{-1, nullptr}, Case{nan, nullptr},
                          Case{inf, nullptr}, Case{-inf, nullptr}, Case{3e9f, nullptr}}) {
        const VLMHUDState* s = kIndicator.stateFor(c.value);
        if (c.tooltip == nullptr) {
            EXPECT_EQ(s, nullptr) << c.value;
        } else {
            ASSERT_NE(s, nullptr) << c.value;
            EXPECT_STREQ(s->tooltip, c.tooltip) << c.value;
        }
    }
}

TEST(HUDIndicator, ATapMovesToTheNextStateAndWraps) {
    static_assert(kIndicator.valueAfterTap(0) == 1.0f);
    EXPECT_EQ(kIndicator.valueAfterTap(0.4f), 1.0f);
    EXPECT_EQ(kIndicator.valueAfterTap(1), 0.0f);
    EXPECT_EQ(kIndicator.valueAfterTap(5), 0.0f);  // nothing shown: the first state
    EXPECT_EQ(kIndicator.valueAfterTap(std::numeric_limits<float>::quiet_NaN()), 0.0f);
    // Without states there is nothing to move to, so a tap hands back the value it was given.
    constexpr VLMHUDIndicator empty{3, {0, 0, 0, 0}, 12, {}};
    EXPECT_EQ(empty.valueAfterTap(2), 2.0f);
    EXPECT_EQ(empty.stateFor(0), nullptr);
}
