#pragma once
// Runs a block processor over a whole signal cut into blocks of chosen sizes,
// the way a host would: the processor sees views into the input and output
// (no copies, no allocation per block), so a test can show that the result
// does not depend on the block partition, or wrap each call in an audio-thread
// guard.

#include <cstddef>
#include <functional>
#include <span>
#include <vector>

#include "framework/audio/VLMAbstractDSP.h"
#include "framework/dsp/VLMAudioBuffer.h"

namespace vlm::testing {

// The block context the test runners hand a product DSP: offline, as a
// host's file render, so that designs made in the background are waited for
// and a test's output never depends on thread timing.
inline constexpr VLMProcessContext kOfflineBlock{0.0, false, true};

// Channel-major samples: signal[channel][frame].
template <class T>
using Signal = std::vector<std::vector<T>>;

// Called once per block with views of `frames` frames: the input block and the
// output block to write (which starts zeroed).
template <class T>
using BlockProcessor =
    std::function<void(const VLMAudioBuffer<T>& in, VLMAudioBuffer<T>& out, unsigned frames)>;

// A signal of `channels` channels and `frames` zeros.
template <class T>
Signal<T> silence(unsigned channels, std::size_t frames);
// Silence with a unit impulse at `at` in every channel.
template <class T>
Signal<T> impulse(unsigned channels, std::size_t frames, std::size_t at);
// Uniform noise in [-level, level), one channel after the other from one
// generator seeded with `seed`: the same signal for the same arguments.
Signal<float> uniformNoise(unsigned channels, std::size_t frames, float level, unsigned seed);
// A sine of `hz` at `amplitude` from phase 0, the same in every channel.
Signal<float> sine(unsigned channels, std::size_t frames, double hz, double rate, float amplitude);
// Every frame of the left channel `left`, of the right channel `right`.
Signal<float> constantStereo(std::size_t frames, float left, float right);
// The root mean square of x[from .. to).
double rms(const std::vector<float>& x, std::size_t from, std::size_t to);

// Runs the whole input through `process` in blocks whose sizes are taken from
// `blockSizes` in turn (cycling; zeros are skipped, the last block is cut to
// what is left) and returns `outputChannels` channels of output.
template <class T>
Signal<T> runInBlocks(const Signal<T>& input, unsigned outputChannels, std::span<const unsigned> blockSizes,
                      const BlockProcessor<T>& process);

}  // namespace vlm::testing
