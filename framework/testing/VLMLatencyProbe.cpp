/*
 * Renders an impulse through a processor, finds each output channel's peak and subtracts the
 * impulse position; latencyMatches then turns the list of delays into a test result that names the
 * channels that disagree.
 */
#include "framework/testing/VLMLatencyProbe.h"

#include <cmath>
#include <sstream>

namespace vlm::testing {

template <class T>
long peakIndex(std::span<const T> channel) {
    long best = -1;
    T largest = T(0);
    for (std::size_t i = 0; i < channel.size(); ++i) {
        const T magnitude = std::fabs(channel[i]);
        // Strictly greater keeps the earliest of equal peaks: 0, -0.5, 0.5 gives index 1. Silence
        // never exceeds the initial zero, so best stays -1.
        if (magnitude > largest) {
            largest = magnitude;
            best = static_cast<long>(i);
        }
    }
    return best;
}

template <class T>
std::vector<long> measureLatency(unsigned inputChannels, unsigned outputChannels, std::size_t frames,
                                 std::size_t impulseAt, std::span<const unsigned> blockSizes,
                                 const BlockProcessor<T>& process) {
    const Signal<T> output =
        runInBlocks(impulse<T>(inputChannels, frames, impulseAt), outputChannels, blockSizes, process);
    std::vector<long> delays;
    for (const auto& channel : output) {
        const long peak = peakIndex<T>(channel);
        // With the impulse at 100, a peak at 164 gives 64; a silent channel stays -1 instead of
        // becoming -101.
        delays.push_back(peak < 0 ? -1 : peak - static_cast<long>(impulseAt));
    }
    return delays;
}

::testing::AssertionResult latencyMatches(const std::vector<long>& measured, long reported) {
    std::ostringstream mismatches;
    // Without this, an empty list would skip the loop and pass.
    bool ok = !measured.empty();
    for (std::size_t c = 0; c < measured.size(); ++c) {
        if (measured[c] != reported) {
            ok = false;
            mismatches << " channel " << c << " measured " << measured[c] << ";";
        }
    }
    if (ok)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "reported latency " << reported << ", but" << mismatches.str()
                                         << (measured.empty() ? " no output channels" : "");
}

// The template bodies live in this source file, so other files can link only against the sample
// types instantiated here.
template long peakIndex<float>(std::span<const float>);
template long peakIndex<double>(std::span<const double>);
template std::vector<long> measureLatency<float>(unsigned, unsigned, std::size_t, std::size_t,
                                                 std::span<const unsigned>, const BlockProcessor<float>&);
template std::vector<long> measureLatency<double>(unsigned, unsigned, std::size_t, std::size_t,
                                                  std::span<const unsigned>, const BlockProcessor<double>&);

}  // namespace vlm::testing
