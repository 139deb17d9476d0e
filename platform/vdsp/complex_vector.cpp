#include "platform/vdsp/complex_vector.h"

#include <cstring>

namespace vlm::vdsp {

namespace {

// Every pointer restrict, so the compiler may vectorise the loop; the
// arithmetic per element is the same in both forms, so is the result.
template <class T>
[[gnu::always_inline]] inline void multiplyAddTo(const T* __restrict aRe, const T* __restrict aIm,
                                                 const T* __restrict bRe, const T* __restrict bIm,
                                                 const T* __restrict cRe, const T* __restrict cIm,
                                                 T* __restrict outRe, T* __restrict outIm,
                                                 std::size_t n) noexcept {
    for (std::size_t i = 0; i < n; ++i) {
        const T re = cRe[i] + (aRe[i] * bRe[i] - aIm[i] * bIm[i]);
        const T im = cIm[i] + (aRe[i] * bIm[i] + aIm[i] * bRe[i]);
        outRe[i] = re;
        outIm[i] = im;
    }
}

// The accumulator read and written through one pointer each.
template <class T>
[[gnu::always_inline]] inline void multiplyAddInPlace(const T* __restrict aRe, const T* __restrict aIm,
                                                      const T* __restrict bRe, const T* __restrict bIm,
                                                      T* __restrict accRe, T* __restrict accIm,
                                                      std::size_t n) noexcept {
    for (std::size_t i = 0; i < n; ++i) {
        const T re = accRe[i] + (aRe[i] * bRe[i] - aIm[i] * bIm[i]);
        const T im = accIm[i] + (aRe[i] * bIm[i] + aIm[i] * bRe[i]);
        accRe[i] = re;
        accIm[i] = im;
    }
}

template <class T>
void multiplyAdd(const T* aRe, const T* aIm, const T* bRe, const T* bIm, const T* cRe, const T* cIm, T* outRe,
                 T* outIm, std::size_t n) noexcept {
    if (outRe == cRe && outIm == cIm)
        multiplyAddInPlace(aRe, aIm, bRe, bIm, outRe, outIm, n);
    else
        multiplyAddTo(aRe, aIm, bRe, bIm, cRe, cIm, outRe, outIm, n);
}

template <class T>
[[gnu::always_inline]] inline void multiplySum(const T* __restrict aRe, const T* __restrict aIm,
                                               const T* __restrict bRe, const T* __restrict bIm,
                                               const T* __restrict cRe, const T* __restrict cIm,
                                               const T* __restrict dRe, const T* __restrict dIm,
                                               T* __restrict outRe, T* __restrict outIm,
                                               std::size_t n) noexcept {
    for (std::size_t i = 0; i < n; ++i) {
        outRe[i] = (aRe[i] * bRe[i] - aIm[i] * bIm[i]) + (cRe[i] * dRe[i] - cIm[i] * dIm[i]);
        outIm[i] = (aRe[i] * bIm[i] + aIm[i] * bRe[i]) + (cRe[i] * dIm[i] + cIm[i] * dRe[i]);
    }
}

#if defined(__x86_64__)
// The same arithmetic in 256-bit vectors, each input loaded once (the
// compiler's own vectorisation of the loops above loads every input twice,
// which bounds them by the loads). AVX2 brings no fused multiply-add here
// (that needs the FMA target too), so every element is rounded as above; the
// elements after the last whole vector go through the loops above.
template <class T>
using Vector256 [[gnu::vector_size(32)]] = T;

// The vectors of `from` at element i (vectors by reference: their size is
// not this file's default target's).
template <class T, std::size_t N>
__attribute__((target("avx2"), always_inline)) inline void load256(Vector256<T> (&v)[N],
                                                                   const T* const (&from)[N],
                                                                   std::size_t i) noexcept {
#pragma GCC unroll 8
    for (std::size_t k = 0; k < N; ++k)
        std::memcpy(&v[k], from[k] + i, sizeof v[k]);
}

template <class T>
__attribute__((target("avx2"), always_inline)) inline void store256(T* outRe, T* outIm, std::size_t i,
                                                                    const Vector256<T>& re,
                                                                    const Vector256<T>& im) noexcept {
    std::memcpy(outRe + i, &re, sizeof re);
    std::memcpy(outIm + i, &im, sizeof im);
}

template <class T>
__attribute__((target("avx2"))) void multiplyAddAVX2(const T* aRe, const T* aIm, const T* bRe, const T* bIm,
                                                     const T* cRe, const T* cIm, T* outRe, T* outIm,
                                                     std::size_t n) noexcept {
    using V = Vector256<T>;
    constexpr std::size_t kLanes = sizeof(V) / sizeof(T);
    std::size_t i = 0;
    for (; i + kLanes <= n; i += kLanes) {
        V v[6];
        load256<T, 6>(v, {aRe, aIm, bRe, bIm, cRe, cIm}, i);
        const auto& [ar, ai, br, bi, cr, ci] = v;
        store256<T>(outRe, outIm, i, cr + (ar * br - ai * bi), ci + (ar * bi + ai * br));
    }
    multiplyAdd(aRe + i, aIm + i, bRe + i, bIm + i, cRe + i, cIm + i, outRe + i, outIm + i, n - i);
}

template <class T>
__attribute__((target("avx2"))) void multiplySumAVX2(const T* aRe, const T* aIm, const T* bRe, const T* bIm,
                                                     const T* cRe, const T* cIm, const T* dRe, const T* dIm,
                                                     T* outRe, T* outIm, std::size_t n) noexcept {
    using V = Vector256<T>;
    constexpr std::size_t kLanes = sizeof(V) / sizeof(T);
    std::size_t i = 0;
    for (; i + kLanes <= n; i += kLanes) {
        V v[8];
        load256<T, 8>(v, {aRe, aIm, bRe, bIm, cRe, cIm, dRe, dIm}, i);
        const auto& [ar, ai, br, bi, cr, ci, dr, di] = v;
        store256<T>(outRe, outIm, i, (ar * br - ai * bi) + (cr * dr - ci * di),
                    (ar * bi + ai * br) + (cr * di + ci * dr));
    }
    multiplySum(aRe + i, aIm + i, bRe + i, bIm + i, cRe + i, cIm + i, dRe + i, dIm + i, outRe + i, outIm + i,
                n - i);
}
#endif

}  // namespace

template <class T>
void complexMultiplyAdd(const T* aRe, const T* aIm, const T* bRe, const T* bIm, const T* cRe, const T* cIm,
                        T* outRe, T* outIm, std::size_t n) noexcept {
#if defined(__x86_64__)
    if (__builtin_cpu_supports("avx2")) {
        multiplyAddAVX2(aRe, aIm, bRe, bIm, cRe, cIm, outRe, outIm, n);
        return;
    }
#endif
    multiplyAdd(aRe, aIm, bRe, bIm, cRe, cIm, outRe, outIm, n);
}

template <class T>
void complexMultiplySum(const T* aRe, const T* aIm, const T* bRe, const T* bIm, const T* cRe, const T* cIm,
                        const T* dRe, const T* dIm, T* outRe, T* outIm, std::size_t n) noexcept {
#if defined(__x86_64__)
    if (__builtin_cpu_supports("avx2")) {
        multiplySumAVX2(aRe, aIm, bRe, bIm, cRe, cIm, dRe, dIm, outRe, outIm, n);
        return;
    }
#endif
    multiplySum(aRe, aIm, bRe, bIm, cRe, cIm, dRe, dIm, outRe, outIm, n);
}

template void complexMultiplyAdd<float>(const float*, const float*, const float*, const float*, const float*,
                                        const float*, float*, float*, std::size_t) noexcept;
template void complexMultiplyAdd<double>(const double*, const double*, const double*, const double*,
                                         const double*, const double*, double*, double*,
                                         std::size_t) noexcept;
template void complexMultiplySum<float>(const float*, const float*, const float*, const float*, const float*,
                                        const float*, const float*, const float*, float*, float*,
                                        std::size_t) noexcept;
template void complexMultiplySum<double>(const double*, const double*, const double*, const double*,
                                         const double*, const double*, const double*, const double*, double*,
                                         double*, std::size_t) noexcept;

}  // namespace vlm::vdsp
