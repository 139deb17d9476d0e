/*
 * Steps a 64-bit counter by a fixed constant and scrambles each value, with one atomic counter for
 * the process and a plain one in each generator object.
 */
#include "framework/dsp/VLMRandom.h"

#include <atomic>
#include <cstdlib>

namespace {

constexpr std::uint64_t kGolden = 0x9E3779B97F4A7C15ull;
std::atomic<std::uint64_t> counter{0x853C49E6748FEA9Bull};
static_assert(std::atomic<std::uint64_t>::is_always_lock_free);

// SplitMix64's output function of a counter value, reduced to 0 .. RAND_MAX.
int mix(std::uint64_t z) noexcept {
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    return static_cast<int>(z % (static_cast<std::uint64_t>(RAND_MAX) + 1));
}

}  // namespace

int VLMRandom::next() noexcept {
    // fetch_add returns the value before the step, so the step is added again; equal seeds thus
    // give both sources the same sequence.
    return mix(counter.fetch_add(kGolden, std::memory_order_relaxed) + kGolden);
}

void VLMRandom::seed(std::uint64_t seed) noexcept { counter.store(seed, std::memory_order_relaxed); }

int VLMRandomGenerator::next() noexcept {
    state_ += kGolden;
    return mix(state_);
}
