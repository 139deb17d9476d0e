/*
 * Multiplies and sums complex vectors whose real and imaginary parts lie in separate arrays. Each
 * of the three public templates checks the processor at run time and takes a 256-bit path when
 * AVX2 is present, otherwise a plain loop. The vector paths work through whole vectors and hand
 * the remaining elements to the same plain loops. Both paths do the operations on an element in
 * the same order, so changing the grouping in one means changing the other, or results would
 * depend on the processor and on an element's position.
 */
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
        // With a = 1+2i, b = 3+4i and c = 10+i, the product is (3-8) + (4+6)i = -5+10i and the
        // result 5+11i.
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
    // Separate from the loop above because restrict forbids reaching the same element through both
    // an input and an output pointer once it is written.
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
    // Output and c may be the very same arrays, and then the in-place form is needed. Any other
    // overlap between output and input breaks the restrict promise of both forms, including arrays
    // shifted by a few elements.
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
        // Both products are formed before they are added, and the output is overwritten, not
        // accumulated into. For example (1+2i)(3+4i) + 2(5+i) = (-5+10i) + (10+2i) = 5+12i.
        outRe[i] = (aRe[i] * bRe[i] - aIm[i] * bIm[i]) + (cRe[i] * dRe[i] - cIm[i] * dIm[i]);
        outIm[i] = (aRe[i] * bIm[i] + aIm[i] * bRe[i]) + (cRe[i] * dIm[i] + cIm[i] * dRe[i]);
    }
}

template <class T>
void multiplyAccumulate(const T* const* aRe, const T* const* aIm, const T* const* bRe, const T* const* bIm,
                        std::size_t count, T* accRe, T* accIm, std::size_t first, std::size_t n,
                        bool fromZero) noexcept {
    // Here n is the end index and not a number of elements, so a caller that has already done the
    // first elements passes its position as first.
    for (std::size_t i = first; i < n; ++i) {
        // With fromZero the accumulator is not read at all, so it may be uninitialised. With a
        // count of 0 the elements then become zero; without fromZero they keep their value.
        T re = fromZero ? T(0) : accRe[i];
        T im = fromZero ? T(0) : accIm[i];
        // Products are added one after another in the order of j. Floating-point sums depend on
        // that order, so the vector version keeps it.
        for (std::size_t j = 0; j < count; ++j) {
            re = re + (aRe[j][i] * bRe[j][i] - aIm[j][i] * bIm[j][i]);
            im = im + (aRe[j][i] * bIm[j][i] + aIm[j][i] * bRe[j][i]);
        }
        accRe[i] = re;
        accIm[i] = im;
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
    // memcpy allows any alignment, so the arrays need not start on a 32-byte boundary. The unroll
    // count covers the largest N used here, the eight inputs of the sum of two products.
    for (std::size_t k = 0; k < N; ++k)
        std::memcpy(&v[k], from[k] + i, sizeof v[k]);
}

template <class T>
__attribute__((target("avx2"), always_inline)) inline void store256(T* outRe, T* outIm, std::size_t i,
                                                                    const Vector256<T>& re,
                                                                    const Vector256<T>& im) noexcept {
    // Unaligned like the loads; re and im must already be complete, since the output may be an
    // array they were computed from.
    std::memcpy(outRe + i, &re, sizeof re);
    std::memcpy(outIm + i, &im, sizeof im);
}

template <class T>
__attribute__((target("avx2"))) void multiplyAddAVX2(const T* aRe, const T* aIm, const T* bRe, const T* bIm,
                                                     const T* cRe, const T* cIm, T* outRe, T* outIm,
                                                     std::size_t n) noexcept {
    using V = Vector256<T>;
    // 32 bytes hold 8 floats or 4 doubles.
    constexpr std::size_t kLanes = sizeof(V) / sizeof(T);
    std::size_t i = 0;
    // Runs only while a whole vector fits: 19 floats take the steps at 0 and 8, and the last 3 are
    // left over.
    for (; i + kLanes <= n; i += kLanes) {
        V v[6];
        load256<T, 6>(v, {aRe, aIm, bRe, bIm, cRe, cIm}, i);
        const auto& [ar, ai, br, bi, cr, ci] = v;
        // All six inputs of this step are loaded before anything is stored, so output and c may be
        // the same arrays here too.
        store256<T>(outRe, outIm, i, cr + (ar * br - ai * bi), ci + (ar * bi + ai * br));
    }
    // All pointers move by the same i, so arrays that were identical stay identical and
    // multiplyAdd still picks its in-place form. With nothing left over the length is 0 and the
    // loop does not run.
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
        // The grouping matches multiplySum: each product is completed first, then the two are
        // added.
        store256<T>(outRe, outIm, i, (ar * br - ai * bi) + (cr * dr - ci * di),
                    (ar * bi + ai * br) + (cr * di + ci * dr));
    }
    // Finishes the n - i elements that do not fill a vector; the pointers are advanced because
    // this loop counts from 0.
    multiplySum(aRe + i, aIm + i, bRe + i, bIm + i, cRe + i, cIm + i, dRe + i, dIm + i, outRe + i, outIm + i,
                n - i);
}

// K vectors of sums at a time, held in registers over every product.
template <class T, std::size_t K>
__attribute__((target("avx2"), always_inline)) inline void multiplyAccumulateVectors(
    const T* const* aRe, const T* const* aIm, const T* const* bRe, const T* const* bIm, std::size_t count,
    T* accRe, T* accIm, std::size_t i, bool fromZero) noexcept {
    using V = Vector256<T>;
    constexpr std::size_t kLanes = sizeof(V) / sizeof(T);
    // One pair of sums per vector. With K = 4 these are eight vectors, which leaves half of the
    // sixteen AVX registers for inputs and intermediate results.
    V re[K], im[K];
#pragma GCC unroll 4
    for (std::size_t k = 0; k < K; ++k) {
        re[k] = V{};
        im[k] = V{};
        // Previous values are loaded only when they are to be kept; otherwise the accumulator
        // memory stays unread, as in the plain loop.
        if (!fromZero) {
            std::memcpy(&re[k], accRe + i + k * kLanes, sizeof re[k]);
            std::memcpy(&im[k], accIm + i + k * kLanes, sizeof im[k]);
        }
    }
    // The products are the outer loop here, the reverse of going through all elements once per
    // product, so the sums stay in registers and the accumulator is not reloaded and stored for
    // each product.
    for (std::size_t j = 0; j < count; ++j) {
#pragma GCC unroll 4
        for (std::size_t k = 0; k < K; ++k) {
            V v[4];
            // Vector k of the block starts k * kLanes elements after i; for floats at i = 32, k =
            // 2 reads elements 48 to 55.
            load256<T, 4>(v, {aRe[j], aIm[j], bRe[j], bIm[j]}, i + k * kLanes);
            const auto& [ar, ai, br, bi] = v;
            re[k] = re[k] + (ar * br - ai * bi);
            im[k] = im[k] + (ar * bi + ai * br);
        }
    }
#pragma GCC unroll 4
    // Each sum is written once, after the last product has been added.
    for (std::size_t k = 0; k < K; ++k)
        store256<T>(accRe, accIm, i + k * kLanes, re[k], im[k]);
}

// Four vectors of sums at a time, then one, then the loop above.
template <class T>
__attribute__((target("avx2"))) void multiplyAccumulateAVX2(const T* const* aRe, const T* const* aIm,
                                                            const T* const* bRe, const T* const* bIm,
                                                            std::size_t count, T* accRe, T* accIm,
                                                            std::size_t n, bool fromZero) noexcept {
    constexpr std::size_t kLanes = sizeof(Vector256<T>) / sizeof(T);
    std::size_t i = 0;
    // Handles 32 floats or 16 doubles a step. For 45 floats this loop does elements 0 to 31, the
    // next one 32 to 39, and the plain loop the last 5.
    for (; i + 4 * kLanes <= n; i += 4 * kLanes)
        multiplyAccumulateVectors<T, 4>(aRe, aIm, bRe, bIm, count, accRe, accIm, i, fromZero);
    for (; i + kLanes <= n; i += kLanes)
        multiplyAccumulateVectors<T, 1>(aRe, aIm, bRe, bIm, count, accRe, accIm, i, fromZero);
    // The inputs are tables of pointers that cannot be advanced as a single pointer could, so the
    // start index i is passed along with the full n.
    multiplyAccumulate(aRe, aIm, bRe, bIm, count, accRe, accIm, i, n, fromZero);
}
#endif

}  // namespace

template <class T>
void complexMultiplyAccumulate(const T* const* aRe, const T* const* aIm, const T* const* bRe,
                               const T* const* bIm, std::size_t count, T* accRe, T* accIm, std::size_t n,
                               bool fromZero) noexcept {
#if defined(__x86_64__)
    // The AVX2 functions carry their own target attribute, so the rest can be built for a plain
    // x86-64 processor. This test must come before the call, since the instructions would fault on
    // a processor without them.
    if (__builtin_cpu_supports("avx2")) {
        multiplyAccumulateAVX2(aRe, aIm, bRe, bIm, count, accRe, accIm, n, fromZero);
        return;
    }
#endif
    // Starts at element 0, so here the end index n is also the number of elements.
    multiplyAccumulate(aRe, aIm, bRe, bIm, count, accRe, accIm, std::size_t(0), n, fromZero);
}

template <class T>
void complexMultiplyAdd(const T* aRe, const T* aIm, const T* bRe, const T* bIm, const T* cRe, const T* cIm,
                        T* outRe, T* outIm, std::size_t n) noexcept {
#if defined(__x86_64__)
    if (__builtin_cpu_supports("avx2")) {
        multiplyAddAVX2(aRe, aIm, bRe, bIm, cRe, cIm, outRe, outIm, n);
        return;
    }
#endif
    // Reached without AVX2 and on other architectures; the choice between separate and in-place
    // output is made inside.
    multiplyAdd(aRe, aIm, bRe, bIm, cRe, cIm, outRe, outIm, n);
}

template <class T>
void complexMultiplySum(const T* aRe, const T* aIm, const T* bRe, const T* bIm, const T* cRe, const T* cIm,
                        const T* dRe, const T* dIm, T* outRe, T* outIm, std::size_t n) noexcept {
#if defined(__x86_64__)
    // The output has to be separate from all eight inputs, because the plain loop that finishes
    // the vector path has no in-place form.
    if (__builtin_cpu_supports("avx2")) {
        multiplySumAVX2(aRe, aIm, bRe, bIm, cRe, cIm, dRe, dIm, outRe, outIm, n);
        return;
    }
#endif
    multiplySum(aRe, aIm, bRe, bIm, cRe, cIm, dRe, dIm, outRe, outIm, n);
}

// The template bodies live in this source file, so other files can link only to the types
// instantiated here, float and double. Another element type needs its own lines for each of the
// three functions.
template void complexMultiplyAdd<float>(const float*, const float*, const float*, const float*, const float*,
                                        const float*, float*, float*, std::size_t) noexcept;
template void complexMultiplyAdd<double>(const double*, const double*, const double*, const double*,
                                         const double*, const double*, double*, double*,
                                         std::size_t) noexcept;
template void complexMultiplyAccumulate<float>(const float* const*, const float* const*, const float* const*,
                                               const float* const*, std::size_t, float*, float*, std::size_t,
                                               bool) noexcept;
template void complexMultiplyAccumulate<double>(const double* const*, const double* const*,
                                                const double* const*, const double* const*, std::size_t,
                                                double*, double*, std::size_t, bool) noexcept;
template void complexMultiplySum<float>(const float*, const float*, const float*, const float*, const float*,
                                        const float*, const float*, const float*, float*, float*,
                                        std::size_t) noexcept;
template void complexMultiplySum<double>(const double*, const double*, const double*, const double*,
                                         const double*, const double*, const double*, const double*, double*,
                                         double*, std::size_t) noexcept;

}  // namespace vlm::vdsp
