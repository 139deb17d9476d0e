/*
 * Checks the rule that turns a parameter count and the side-chain and transport flags into context
 * field indices. The bypass pair takes 0 and 1, the p parameters start at 2, and the remaining
 * fields follow from p + 2. An optional field that is absent gets -1 and takes no slot, so the
 * fields after it move down by one.
 */
#include "framework/bindings/aax/VLMAAXContextLayout.h"

#include <gtest/gtest.h>

namespace {

struct Row {
    const char* product;
    uint32_t p;
    bool sideChain, transport;
    // In P18_sidechain the meter reset is 18 + 2 = 20, latency is 26, the side-chain 27 and the
    // engine 31. Plain P18 agrees up to latency, then has no slot 27 for a side-chain, and its
    // engine is at 30.
    int32_t meterReset, audioIn, audioOut, length, rate, reserved4, latency, sideChainField, reserved8,
        viewIn, viewOut, transportNode, engine;
};

// Every shape of product in the family: parameter count, side-chain and
// transport decide the whole layout.
constexpr Row kRows[] = {
    {"P25_transport", 25, false, true, 27, 28, 29, 30, 31, 32, 33, -1, 34, 35, 36, 37, 38},
    {"P21_transport", 21, false, true, 23, 24, 25, 26, 27, 28, 29, -1, 30, 31, 32, 33, 34},
    {"P32", 32, false, false, 34, 35, 36, 37, 38, 39, 40, -1, 41, 42, 43, -1, 44},
    {"P25", 25, false, false, 27, 28, 29, 30, 31, 32, 33, -1, 34, 35, 36, -1, 37},
    {"P24", 24, false, false, 26, 27, 28, 29, 30, 31, 32, -1, 33, 34, 35, -1, 36},
    {"P18", 18, false, false, 20, 21, 22, 23, 24, 25, 26, -1, 27, 28, 29, -1, 30},
    {"P18_sidechain", 18, true, false, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, -1, 31},
    {"P15", 15, false, false, 17, 18, 19, 20, 21, 22, 23, -1, 24, 25, 26, -1, 27},
    {"P16_transport", 16, false, true, 18, 19, 20, 21, 22, 23, 24, -1, 25, 26, 27, 28, 29},
    {"P14", 14, false, false, 16, 17, 18, 19, 20, 21, 22, -1, 23, 24, 25, -1, 26},
    {"P8", 8, false, false, 10, 11, 12, 13, 14, 15, 16, -1, 17, 18, 19, -1, 20},
    {"P5", 5, false, false, 7, 8, 9, 10, 11, 12, 13, -1, 14, 15, 16, -1, 17},
};

// gtest finds this by argument-dependent lookup, so it must stay in the namespace of Row. Failures
// then show the product name and not raw bytes.
void PrintTo(const Row& row, std::ostream* os) { *os << row.product; }

class ContextLayout : public testing::TestWithParam<Row> {};

TEST_P(ContextLayout, FollowsTheIndexRule) {
    const Row& row = GetParam();
    const VLMAAXContextLayout layout = VLMAAXContextLayout::make(row.p, row.sideChain, row.transport);
    EXPECT_EQ(layout.bypass, 0);
    EXPECT_EQ(layout.previousBypass, 1);
    EXPECT_EQ(layout.firstParameter, 2);
    EXPECT_EQ(layout.meterReset, row.meterReset);
    EXPECT_EQ(layout.audioIn, row.audioIn);
    EXPECT_EQ(layout.audioOut, row.audioOut);
    EXPECT_EQ(layout.bufferLength, row.length);
    EXPECT_EQ(layout.sampleRate, row.rate);
    EXPECT_EQ(layout.reserved4, row.reserved4);
    EXPECT_EQ(layout.latency, row.latency);
    EXPECT_EQ(layout.sideChain, row.sideChainField);
    EXPECT_EQ(layout.reserved8, row.reserved8);
    EXPECT_EQ(layout.inputView, row.viewIn);
    EXPECT_EQ(layout.outputView, row.viewOut);
    EXPECT_EQ(layout.transportNode, row.transportNode);
    EXPECT_EQ(layout.engine, row.engine);
    // The engine is the last field, so its index plus one is the count.
    EXPECT_EQ(layout.fieldCount, row.engine + 1);
}

// The product string becomes part of the test name, so it must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(EveryProduct, ContextLayout, testing::ValuesIn(kRows),
                         [](const auto& info) { return std::string(info.param.product); });

}  // namespace
