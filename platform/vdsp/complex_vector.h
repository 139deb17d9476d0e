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

// acc = acc + a[0] * b[0] + a[1] * b[1] + ... + a[count - 1] * b[count - 1]
// for n complex values: each product formed as in complexMultiplyAdd and
// added to the running sum in that order, so the result is that of count
// complexMultiplyAdd calls in place, to the bit. a and b are arrays of count
// pointers each (separate real and imaginary ones); with `fromZero` the
// accumulator is not read and the sum starts at 0. The sum of a group of
// values stays in registers over all count products: the accumulator is
// read and written once.
template <class T>
void complexMultiplyAccumulate(const T* const* aRe, const T* const* aIm, const T* const* bRe,
                               const T* const* bIm, std::size_t count, T* accRe, T* accIm, std::size_t n,
                               bool fromZero) noexcept;

}  // namespace vlm::vdsp
