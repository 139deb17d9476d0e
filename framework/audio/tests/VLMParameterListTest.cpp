/*
 * Checks that a parameter list keeps its pids in the order given after the count, and that a
 * negative count yields an empty list.
 */
#include <gtest/gtest.h>

#include "framework/audio/VLMParameterList.h"

namespace {

TEST(ParameterList, KeepsTheGivenPidsInOrder) {
    const VLMParameterList list(3, 4, 7, 9);
    ASSERT_EQ(list.count, 3);
    EXPECT_EQ(list.pids[0], 4);
    EXPECT_EQ(list.pids[1], 7);
    EXPECT_EQ(list.pids[2], 9);
    EXPECT_TRUE(list.contains(7));
    EXPECT_FALSE(list.contains(5));
    const VLMParameterList empty(-2);
    EXPECT_EQ(empty.count, 0);
    EXPECT_FALSE(empty.contains(0));
}

}  // namespace
