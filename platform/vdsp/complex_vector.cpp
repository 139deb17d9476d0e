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

template <class T>
__attribute__((target("avx2"))) void multiplyAddAVX2(const T* aRe, const T* aIm, const T* bRe, const T* bIm,
                                                     const T* cRe, const T* cIm, T* outRe, T* outIm,
                                                     std::size_t n) noexcept {
    using V = Vector256<T>;
    constexpr std::size_t kLanes = sizeof(V) / sizeof(T);
    std::size_t i = 0;
    for (; i + kLanes <= n; i += kLanes) {
        V ar, ai, br, bi, cr, ci;
        std::memcpy(&ar, aRe + i, sizeof(V));
        std::memcpy(&ai, aIm + i, sizeof(V));
        std::memcpy(&br, bRe + i, sizeof(V));
        std::memcpy(&bi, bIm + i, sizeof(V));
        std::memcpy(&cr, cRe + i, sizeof(V));
        std::memcpy(&ci, cIm + i, sizeof(V));
        const V re = cr + (ar * br - ai * bi);
        const V im = ci + (ar * bi + ai * br);
        std::memcpy(outRe + i, &re, sizeof(V));
        std::memcpy(outIm + i, &im, sizeof(V));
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
        V ar, ai, br, bi, cr, ci, dr, di;
        std::memcpy(&ar, aRe + i, sizeof(V));
        std::memcpy(&ai, aIm + i, sizeof(V));
        std::memcpy(&br, bRe + i, sizeof(V));
        std::memcpy(&bi, bIm + i, sizeof(V));
        std::memcpy(&cr, cRe + i, sizeof(V));
        std::memcpy(&ci, cIm + i, sizeof(V));
        std::memcpy(&dr, dRe + i, sizeof(V));
        std::memcpy(&di, dIm + i, sizeof(V));
        const V re = (ar * br - ai * bi) + (cr * dr - ci * di);
        const V im = (ar * bi + ai * br) + (cr * di + ci * dr);
        std::memcpy(outRe + i, &re, sizeof(V));
        std::memcpy(outIm + i, &im, sizeof(V));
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
