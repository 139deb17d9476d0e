#pragma once

// What more than one of Crumple Box's stages (VLMCrumpleDSP and the
// VLMCrumple*.cpp of each stage) use: the smoothers' least ramp, decibel
// conversions and the four-lane AVX2 helpers of the wow/flutter line and
// the converter.
#include <cmath>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace vlm::crumple {
// Every smoother takes 0.25 of a full move at the least.
inline constexpr double kMinRampFraction = 0.25;

inline double decibelsToGain(double db) { return std::pow(10.0, db / 20.0); }
// 20 log10 x = (20 / ln 10) ln x.
inline constexpr double kDecibelsPerNeper = 8.685889638065035;

#if defined(__x86_64__)
#define VLM_AVX2 __attribute__((target("avx2"), always_inline)) inline
VLM_AVX2 __m256d k4(double v) noexcept { return _mm256_set1_pd(v); }
VLM_AVX2 __m256d mul(__m256d a, __m256d b) noexcept { return _mm256_mul_pd(a, b); }
VLM_AVX2 __m256d add(__m256d a, __m256d b) noexcept { return _mm256_add_pd(a, b); }
VLM_AVX2 __m256d sub(__m256d a, __m256d b) noexcept { return _mm256_sub_pd(a, b); }
VLM_AVX2 __m256d gather(const double* base, __m128i index) noexcept {
    // (the masked form with every lane on: the plain one starts from an
    // undefined register, which the compiler warns about)
    const __m256d all = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
    return _mm256_mask_i32gather_pd(_mm256_setzero_pd(), base, index, all, 8);
}
#undef VLM_AVX2
#endif
}  // namespace vlm::crumple
