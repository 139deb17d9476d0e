#pragma once
// The process-wide random source of the DSP (noise seeding and the like): the
// range of the C library's rand() (0 .. RAND_MAX), but lock-free, because
// glibc's rand() takes a lock and the audio thread must never wait. Every
// draw is one atomic add on a shared 64-bit counter followed by a mixing
// function (SplitMix64), so concurrent callers each get their own value.

#include <cstdint>

class VLMRandom {
 public:
  // 0 .. RAND_MAX. Real-time safe.
  static int next() noexcept;
  // Restarts the sequence (tests make noise reproducible with it).
  static void seed(std::uint64_t seed) noexcept;
};
