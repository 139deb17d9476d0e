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
  // The value of the sequence after `counter` (the shared mixing step).
  static int mix(std::uint64_t counter) noexcept;
};

// A sequence of one owner's own, with the same mixing as the process-wide
// source: from the same seed it gives the same values in every run, whatever
// else draws at the same time. Not shared between threads. Real-time safe.
class VLMRandomSequence {
 public:
  explicit VLMRandomSequence(std::uint64_t seed) noexcept : counter_(seed) {}
  // 0 .. RAND_MAX.
  int next() noexcept;

 private:
  std::uint64_t counter_;
};
