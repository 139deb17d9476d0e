#pragma once
// "Measured latency = reported latency": an impulse goes in, the output's
// peak says how late it came out.

#include <gtest/gtest.h>

#include <cstddef>
#include <span>

#include "framework/testing/VLMBlockRunner.h"

namespace vlm::testing {

// Index of the first sample of largest magnitude; -1 for an empty or all-zero
// channel.
template <class T>
long peakIndex(std::span<const T> channel);

// Feeds a unit impulse at frame `impulseAt` of `frames` frames (in every input
// channel) through the processor in the given block partition, and returns
// the peak's delay in every output channel (-1 where nothing came out).
template <class T>
std::vector<long> measureLatency(unsigned inputChannels, unsigned outputChannels, std::size_t frames,
                                 std::size_t impulseAt, std::span<const unsigned> blockSizes,
                                 const BlockProcessor<T>& process);

// Success when every output channel's measured delay equals `reported`.
::testing::AssertionResult latencyMatches(const std::vector<long>& measured, long reported);

}  // namespace vlm::testing
