/*
 * Checks the block runner and the latency probe against signals whose right answer is known
 * beforehand: a numbered ramp passed straight through, and a delay line of fixed length.
 */
#include <gtest/gtest.h>

#include <deque>
#include <vector>

#include "framework/testing/VLMBlockRunner.h"
#include "framework/testing/VLMLatencyProbe.h"

namespace {

using namespace vlm::testing;

TEST(BlockRunner, CutsTheSignalAsAskedAndHandsOverViews) {
    Signal<float> input = silence<float>(2, 10);
    for (std::size_t i = 0; i < 10; ++i) {
        input[0][i] = static_cast<float>(i);
        // Negated so that swapped channels would show in the final comparison.
        input[1][i] = -static_cast<float>(i);
    }
    std::vector<unsigned> seen;
    // Ten samples come out as 3, 4 and the remaining 3; the 0 causes no call.
    const unsigned sizes[] = {3, 0, 4};
    const Signal<float> output =
        runInBlocks<float>(input, 2, sizes, [&](const auto& in, auto& out, unsigned n) {
            seen.push_back(n);
            EXPECT_EQ(in.numFrames, 0u) << "a view, not a copy";
            out.fill(&in, n);
        });
    EXPECT_EQ(seen, (std::vector<unsigned>{3, 4, 3}));
    EXPECT_EQ(output, input);
}

// A pure delay of D samples, kept across blocks.
struct Delay {
    std::deque<double> line;
    explicit Delay(unsigned d) : line(d, 0.0) {}
    void operator()(const VLMAudioBuffer<double>& in, VLMAudioBuffer<double>& out, unsigned n) {
        for (unsigned i = 0; i < n; ++i) {
            // Pushing before reading makes a delay of 0 pass the input through. With D = 2, the
            // input 1, 2, 3 gives 0, 0, 1.
            line.push_back(in.channels[0][i]);
            out.channels[0][i] = line.front();
            line.pop_front();
        }
    }
};

TEST(LatencyProbe, FindsADelayInAnyPartitionAndReportsMismatches) {
    for (const std::vector<unsigned>& sizes : {std::vector<unsigned>{1}, {64}, {7, 300, 13}}) {
        // A new delay for each partition, as the line still holds samples after a run.
        Delay delay(37);
        const auto measured = measureLatency<double>(1, 1, 1000, 5, sizes, std::ref(delay));
        EXPECT_TRUE(latencyMatches(measured, 37)) << sizes.size();
    }
    const auto verdict = latencyMatches({37, -1}, 37);
    EXPECT_FALSE(verdict);
    EXPECT_NE(std::string(verdict.message()).find("channel 1 measured -1"), std::string::npos);
    // The peak goes by magnitude, and the first of two equals wins; silence gives -1.
    EXPECT_EQ(peakIndex<float>(std::vector<float>{0, -3, 3, 1}), 1);
    EXPECT_EQ(peakIndex<float>(std::vector<float>{0, 0}), -1);
}

}  // namespace
