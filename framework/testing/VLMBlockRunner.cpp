#include "framework/testing/VLMBlockRunner.h"

#include <algorithm>

namespace vlm::testing {

template <class T>
Signal<T> silence(unsigned channels, std::size_t frames) {
    return Signal<T>(channels, std::vector<T>(frames, T(0)));
}

template <class T>
Signal<T> impulse(unsigned channels, std::size_t frames, std::size_t at) {
    Signal<T> signal = silence<T>(channels, frames);
    for (auto& channel : signal)
        if (at < channel.size())
            channel[at] = T(1);
    return signal;
}

template <class T>
Signal<T> runInBlocks(const Signal<T>& input, unsigned outputChannels, std::span<const unsigned> blockSizes,
                      const BlockProcessor<T>& process) {
    const std::size_t frames = input.empty() ? 0 : input.front().size();
    Signal<T> output = silence<T>(outputChannels, frames);
    VLMAudioBuffer<T> in(static_cast<unsigned>(input.size()));
    VLMAudioBuffer<T> out(outputChannels);
    const bool anySize = std::any_of(blockSizes.begin(), blockSizes.end(), [](unsigned n) { return n != 0; });
    if (!anySize)
        return output;
    std::size_t position = 0;
    for (std::size_t next = 0; position < frames; next = (next + 1) % blockSizes.size()) {
        if (blockSizes[next] == 0)
            continue;
        const auto n = static_cast<unsigned>(std::min<std::size_t>(blockSizes[next], frames - position));
        for (std::size_t c = 0; c < input.size(); ++c)
            in.channels[c] = const_cast<T*>(input[c].data()) + position;
        for (unsigned c = 0; c < outputChannels; ++c)
            out.channels[c] = output[c].data() + position;
        process(in, out, n);
        position += n;
    }
    return output;
}

template Signal<float> silence<float>(unsigned, std::size_t);
template Signal<double> silence<double>(unsigned, std::size_t);
template Signal<float> impulse<float>(unsigned, std::size_t, std::size_t);
template Signal<double> impulse<double>(unsigned, std::size_t, std::size_t);
template Signal<float> runInBlocks<float>(const Signal<float>&, unsigned, std::span<const unsigned>,
                                          const BlockProcessor<float>&);
template Signal<double> runInBlocks<double>(const Signal<double>&, unsigned, std::span<const unsigned>,
                                            const BlockProcessor<double>&);

}  // namespace vlm::testing
