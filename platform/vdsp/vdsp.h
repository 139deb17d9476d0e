#pragma once
// Vector helpers over contiguous sample arrays (unit stride), the subset of a
// platform vector library that the DSP building blocks use.
//
// Every function exists for float and double. Outputs may alias inputs exactly
// (in-place use); partially overlapping ranges are not supported. None of them
// allocates, locks or throws, so all are safe on the audio thread. Reductions
// accumulate in the written order, so results are reproducible across builds.

#include <cstddef>

namespace vlm::vdsp {

using Length = std::size_t;

// dst[i] = src[i]
template <class T>
void copy(const T* src, T* dst, Length n) noexcept;
// dst[i] = value
template <class T>
void fill(T value, T* dst, Length n) noexcept;
// dst[i] = 0
template <class T>
void clear(T* dst, Length n) noexcept;

// Widening and narrowing (to the nearest float) conversions.
void convert(const float* src, double* dst, Length n) noexcept;
void convert(const double* src, float* dst, Length n) noexcept;

// out[i] = a[i] * s
template <class T>
void scale(const T* a, T s, T* out, Length n) noexcept;
// out[i] = a[i] + s
template <class T>
void scalarAdd(const T* a, T s, T* out, Length n) noexcept;
// out[i] = a[i] + b[i]
template <class T>
void add(const T* a, const T* b, T* out, Length n) noexcept;
// out[i] = a[i] - b[i]
template <class T>
void subtract(const T* a, const T* b, T* out, Length n) noexcept;
// out[i] = a[i] * b[i]
template <class T>
void multiply(const T* a, const T* b, T* out, Length n) noexcept;
// out[i] = a[i] * b[i] + c[i]  (two roundings: no fused multiply-add)
template <class T>
void multiplyAdd(const T* a, const T* b, const T* c, T* out, Length n) noexcept;
// out[i] = a[i] * s + b[i]
template <class T>
void scaleAdd(const T* a, T s, const T* b, T* out, Length n) noexcept;
// out[i] = a[i] * s + b[i] * t
template <class T>
void scaleBoth(const T* a, T s, const T* b, T t, T* out, Length n) noexcept;
// out[i] = -a[i]
template <class T>
void negate(const T* a, T* out, Length n) noexcept;
// out[i] = |a[i]|
template <class T>
void absolute(const T* a, T* out, Length n) noexcept;

// out[i] = start + i * step (each value computed from the index, so no drift).
template <class T>
void ramp(T start, T step, T* out, Length n) noexcept;

// a[i], b[i] <- (a[i] + b[i]) * s, (a[i] - b[i]) * s: a sum and a difference
// in place (left/right to mid/side with s = 1/2, back with s = 1).
template <class T>
void sumAndDifference(T* a, T* b, T s, Length n) noexcept;

// FIR by direct form: out[i] = the sum over m < taps of x[i - m] * h[m], for
// i < n, each sum in tap order with two roundings a tap (no fused
// multiply-add), so it matches a plain loop over the taps bit for bit. x[-taps
// + 1] .. x[n - 1] must be readable; out must not overlap them.
template <class T>
void convolve(const T* x, const T* h, Length taps, T* out, Length n) noexcept;

// Sum of a[i] * b[i].
template <class T>
T dot(const T* a, const T* b, Length n) noexcept;
// Sum of a[i].
template <class T>
T sum(const T* a, Length n) noexcept;
// Sum of a[i]^2.
template <class T>
T sumOfSquares(const T* a, Length n) noexcept;
// Root of the mean square; 0 for n = 0.
template <class T>
T rms(const T* a, Length n) noexcept;
// Largest |a[i]|; 0 for n = 0.
template <class T>
T maxMagnitude(const T* a, Length n) noexcept;

// Sliding-window maxima: out[i] = the largest of a[i] .. a[i + window - 1]
// for i < n, so a holds n + window - 1 values (a window of 0 is taken as 1).
// About three operations a value whatever the window. out must not overlap a.
template <class T>
void slidingMaximum(const T* a, Length window, T* out, Length n) noexcept;

// out[i] = a[i] limited to [low, high] (low <= high).
template <class T>
void clip(const T* a, T low, T high, T* out, Length n) noexcept;

// Linear interpolation in a table of tableLength values at fractional
// positions: out[i] = table[k] + f * (table[k + 1] - table[k]) with k the whole
// part and f the fraction of positions[i]. Positions below 0 read table[0],
// positions at or beyond the last entry read the last entry, NaN reads table[0];
// an empty table writes zeros. Never reads outside the table.
template <class T>
void lookupLinear(const T* table, Length tableLength, const T* positions, T* out, Length n) noexcept;

// lookupLinear at the positions a[i] * s + offset (the product rounded, then
// the sum, as scale and scalarAdd would leave them), with no array of
// positions in between.
template <class T>
void lookupLinearScaled(const T* table, Length tableLength, const T* a, T s, T offset, T* out,
                        Length n) noexcept;

}  // namespace vlm::vdsp
