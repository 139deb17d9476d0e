#pragma once
// Random sources of the DSP, both with the range of the C library's rand()
// (0 .. RAND_MAX, that is 0 .. 2^31 - 1 here) and lock-free, because glibc's
// rand() takes a lock and the audio thread must never wait. Each draw is a
// step of a 64-bit counter followed by a mixing function (SplitMix64).
//
// VLMRandom is process-wide (noise seeding and the like): one atomic add on
// a shared counter per draw, so concurrent callers each get their own value.
// VLMRandomGenerator belongs to one owner (one DSP instance): its sequence
// depends only on its seed, so two instances seeded alike render alike
// whatever else runs in the process.

#include <cstdint>

class VLMRandom {
public:
    // 0 .. RAND_MAX. Real-time safe.
    static int next() noexcept;
    // Restarts the sequence (tests make noise reproducible with it).
    static void seed(std::uint64_t seed) noexcept;
};

class VLMRandomGenerator {
public:
    explicit VLMRandomGenerator(std::uint64_t seed = 0) noexcept { this->seed(seed); }
    // 0 .. RAND_MAX. Real-time safe; one owner thread.
    int next() noexcept;
    // Restarts the sequence.
    void seed(std::uint64_t seed) noexcept { state_ = seed; }

private:
    std::uint64_t state_ = 0;
};
