#pragma once
// Reproducible test signals shared by the building-block tests.

#include <cstddef>
#include <random>
#include <vector>

namespace vlm::testing {

// Uniform white noise in [-1, 1), the same for the same seed.
template <class T>
std::vector<T> whiteNoise(std::size_t frames, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    std::vector<T> v(frames);
    for (auto& s : v)
        s = T(dist(rng));
    return v;
}

// `channels` channels of independent noise.
template <class T>
std::vector<std::vector<T>> whiteNoise(unsigned channels, std::size_t frames, unsigned seed) {
    std::vector<std::vector<T>> v;
    for (unsigned c = 0; c < channels; ++c)
        v.push_back(whiteNoise<T>(frames, seed * 131 + c));
    return v;
}

}  // namespace vlm::testing
