#include "platform/vdsp/complex_vector.h"

namespace vlm::vdsp {

namespace {

// Every pointer restrict, so the compiler may vectorise the loop; the
// arithmetic per element is the same in both forms, so is the result.
template <class T>
void multiplyAddTo(const T* __restrict aRe, const T* __restrict aIm, const T* __restrict bRe,
                   const T* __restrict bIm, const T* __restrict cRe, const T* __restrict cIm,
                   T* __restrict outRe, T* __restrict outIm, std::size_t n) noexcept {
    for (std::size_t i = 0; i < n; ++i) {
        const T re = cRe[i] + (aRe[i] * bRe[i] - aIm[i] * bIm[i]);
        const T im = cIm[i] + (aRe[i] * bIm[i] + aIm[i] * bRe[i]);
        outRe[i] = re;
        outIm[i] = im;
    }
}

// The accumulator read and written through one pointer each.
template <class T>
void multiplyAddInPlace(const T* __restrict aRe, const T* __restrict aIm, const T* __restrict bRe,
                        const T* __restrict bIm, T* __restrict accRe, T* __restrict accIm,
                        std::size_t n) noexcept {
    for (std::size_t i = 0; i < n; ++i) {
        const T re = accRe[i] + (aRe[i] * bRe[i] - aIm[i] * bIm[i]);
        const T im = accIm[i] + (aRe[i] * bIm[i] + aIm[i] * bRe[i]);
        accRe[i] = re;
        accIm[i] = im;
    }
}

}  // namespace

template <class T>
void complexMultiplyAdd(const T* aRe, const T* aIm, const T* bRe, const T* bIm, const T* cRe, const T* cIm,
                        T* outRe, T* outIm, std::size_t n) noexcept {
    if (outRe == cRe && outIm == cIm)
        multiplyAddInPlace(aRe, aIm, bRe, bIm, outRe, outIm, n);
    else
        multiplyAddTo(aRe, aIm, bRe, bIm, cRe, cIm, outRe, outIm, n);
}

template void complexMultiplyAdd<float>(const float*, const float*, const float*, const float*, const float*,
                                        const float*, float*, float*, std::size_t) noexcept;
template void complexMultiplyAdd<double>(const double*, const double*, const double*, const double*,
                                         const double*, const double*, double*, double*,
                                         std::size_t) noexcept;

}  // namespace vlm::vdsp
