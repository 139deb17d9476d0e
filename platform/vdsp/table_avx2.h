// Table reads for loops built for AVX2 (functions marked target("avx2")):
// inlined in place, also in unoptimised builds, so no 256-bit value crosses a
// call.
#pragma once

#if defined(__x86_64__)
#include <immintrin.h>

namespace vlm::vdsp {

// The entries k and k + 1 of four table indices: each pair in one 16-byte
// read, cheaper than two gathers. `lower` gets table[k], `upper` table[k + 1].
__attribute__((target("avx2"), always_inline)) inline void neighbourEntries(const double* table, __m128i k,
                                                                            __m256d& lower,
                                                                            __m256d& upper) noexcept {
    const __m128d e0 = _mm_loadu_pd(table + _mm_cvtsi128_si32(k));
    const __m128d e1 = _mm_loadu_pd(table + _mm_extract_epi32(k, 1));
    const __m128d e2 = _mm_loadu_pd(table + _mm_extract_epi32(k, 2));
    const __m128d e3 = _mm_loadu_pd(table + _mm_extract_epi32(k, 3));
    const __m256d e02 = _mm256_insertf128_pd(_mm256_castpd128_pd256(e0), e2, 1);
    const __m256d e13 = _mm256_insertf128_pd(_mm256_castpd128_pd256(e1), e3, 1);
    lower = _mm256_unpacklo_pd(e02, e13);
    upper = _mm256_unpackhi_pd(e02, e13);
}

}  // namespace vlm::vdsp
#endif
