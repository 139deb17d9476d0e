#pragma once

// Element-wise arithmetic on split-complex vectors (separate real and
// imaginary arrays), the form the Fourier set-ups use. Outputs may alias the
// accumulating input exactly. No allocation, lock or throw: audio-thread safe.

#include <cstddef>

namespace vlm::vdsp {

// out = a * b + c for n complex values: the real part as
// c.re + (a.re b.re - a.im b.im), the imaginary part as c.im + (a.re b.im + a.im b.re).
template <class T>
void complexMultiplyAdd(const T* aRe, const T* aIm, const T* bRe, const T* bIm, const T* cRe, const T* cIm,
                        T* outRe, T* outIm, std::size_t n) noexcept;

// out = a * b + c * d for n complex values: each product formed as in
// complexMultiplyAdd, then the two added (a * b first). The output must not
// overlap any input.
template <class T>
void complexMultiplySum(const T* aRe, const T* aIm, const T* bRe, const T* bIm, const T* cRe, const T* cIm,
                        const T* dRe, const T* dIm, T* outRe, T* outIm, std::size_t n) noexcept;

}  // namespace vlm::vdsp
