/*
 * Builds test signals in memory, measures their level and feeds a signal to a callback piece by
 * piece. The generators return vectors that own their samples; the block loop passes pointers into
 * such vectors, moved on by the frames already done.
 */
#include "framework/testing/VLMBlockRunner.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

namespace vlm::testing {

template <class T>
Signal<T> silence(unsigned channels, std::size_t frames) {
    return Signal<T>(channels, std::vector<T>(frames, T(0)));
}

template <class T>
Signal<T> impulse(unsigned channels, std::size_t frames, std::size_t at) {
    Signal<T> signal = silence<T>(channels, frames);
    // An `at` at or past the end leaves the signal all zeros.
    for (auto& channel : signal)
        if (at < channel.size())
            channel[at] = T(1);
    return signal;
}

// The generator runs on from channel to channel, so the channels differ, and changing `frames`
// shifts the samples of every channel after the first.
Signal<float> uniformNoise(unsigned channels, std::size_t frames, float level, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> d(-level, level);
    Signal<float> signal(channels, std::vector<float>(frames));
    for (auto& channel : signal)
        for (float& x : channel)
            x = d(gen);
    return signal;
}

Signal<float> sine(unsigned channels, std::size_t frames, double hz, double rate, float amplitude) {
    Signal<float> signal(channels, std::vector<float>(frames));
    // The phase comes from the frame index, so no rounding error builds up: 1000 Hz at 48000 has
    // its peak at i = 12.
    for (auto& channel : signal)
        for (std::size_t i = 0; i < frames; ++i)
            channel[i] = amplitude * float(std::sin(2 * std::numbers::pi * hz * double(i) / rate));
    return signal;
}

Signal<float> constantStereo(std::size_t frames, float left, float right) {
    return {std::vector<float>(frames, left), std::vector<float>(frames, right)};
}

// Needs from < to <= x.size(); an empty range divides 0 by 0 and gives NaN.
double rms(const std::vector<float>& x, std::size_t from, std::size_t to) {
    double sum = 0;
    for (std::size_t i = from; i < to; ++i)
        sum += double(x[i]) * x[i];
    return std::sqrt(sum / double(to - from));
}

template <class T>
Signal<T> runInBlocks(const Signal<T>& input, unsigned outputChannels, std::span<const unsigned> blockSizes,
                      const BlockProcessor<T>& process) {
    // The first channel sets the length, so the others must be at least as long.
    const std::size_t frames = input.empty() ? 0 : input.front().size();
    Signal<T> output = silence<T>(outputChannels, frames);
    VLMAudioBuffer<T> in(static_cast<unsigned>(input.size()));
    VLMAudioBuffer<T> out(outputChannels);
    // Without a nonzero size the loop below could never advance, so the result is silence.
    const bool anySize = std::any_of(blockSizes.begin(), blockSizes.end(), [](unsigned n) { return n != 0; });
    if (!anySize)
        return output;
    std::size_t position = 0;
    for (std::size_t next = 0; position < frames; next = (next + 1) % blockSizes.size()) {
        if (blockSizes[next] == 0)
            continue;
        // 1000 frames with sizes {512, 77} run as 512, 77, 411.
        const auto n = static_cast<unsigned>(std::min<std::size_t>(blockSizes[next], frames - position));
        // The cast drops const from the caller's own samples, so `process` must not write to its
        // input.
        for (std::size_t c = 0; c < input.size(); ++c)
            in.channels[c] = const_cast<T*>(input[c].data()) + position;
        for (unsigned c = 0; c < outputChannels; ++c)
            out.channels[c] = output[c].data() + position;
        process(in, out, n);
        position += n;
    }
    return output;
}

// A further sample type needs its own instantiation here, or its callers fail to link.
template Signal<float> silence<float>(unsigned, std::size_t);
template Signal<double> silence<double>(unsigned, std::size_t);
template Signal<float> impulse<float>(unsigned, std::size_t, std::size_t);
template Signal<double> impulse<double>(unsigned, std::size_t, std::size_t);
template Signal<float> runInBlocks<float>(const Signal<float>&, unsigned, std::span<const unsigned>,
                                          const BlockProcessor<float>&);
template Signal<double> runInBlocks<double>(const Signal<double>&, unsigned, std::span<const unsigned>,
                                            const BlockProcessor<double>&);

}  // namespace vlm::testing
