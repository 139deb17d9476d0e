#include "platform/vdsp/vdsp.h"

#include "platform/vdsp/table_avx2.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace vlm::vdsp {

template <class T>
void copy(const T* src, T* dst, Length n) noexcept {
    if (n == 0 || src == dst)
        return;
    std::memmove(dst, src, n * sizeof(T));
}

template <class T>
void fill(T value, T* dst, Length n) noexcept {
    for (Length i = 0; i < n; ++i)
        dst[i] = value;
}

template <class T>
void clear(T* dst, Length n) noexcept {
    if (n != 0)
        std::memset(dst, 0, n * sizeof(T));
}

namespace {

// out[i] = f(a[i], b[i]) (b unused by unary operations): the element-wise
// operations below run this loop, in the AVX2 registers where the processor
// has them (chosen per call). Each element gets the same operation either way.
template <class In, class Out, class F>
[[gnu::always_inline]] inline void elementLoop(const In* a, const In* b, Out* out, Length n, F f) noexcept {
    for (Length i = 0; i < n; ++i)
        out[i] = f(a[i], b[i]);
}

#if defined(__x86_64__)
template <class In, class Out, class F>
__attribute__((target("avx2"))) void elementAVX2(const In* a, const In* b, Out* out, Length n, F f) noexcept {
    elementLoop(a, b, out, n, f);
}
#endif

template <class In, class Out, class F>
void elementWise(const In* a, const In* b, Out* out, Length n, F f) noexcept {
#if defined(__x86_64__)
    if (__builtin_cpu_supports("avx2"))
        return elementAVX2(a, b, out, n, f);
#endif
    elementLoop(a, b, out, n, f);
}

}  // namespace

void convert(const float* src, double* dst, Length n) noexcept {
    elementWise(src, src, dst, n, [](float x, float) { return static_cast<double>(x); });
}

void convert(const double* src, float* dst, Length n) noexcept {
    elementWise(src, src, dst, n, [](double x, double) { return static_cast<float>(x); });
}

template <class T>
void scale(const T* a, T s, T* out, Length n) noexcept {
    elementWise(a, a, out, n, [s](T x, T) { return x * s; });
}

template <class T>
void scalarAdd(const T* a, T s, T* out, Length n) noexcept {
    elementWise(a, a, out, n, [s](T x, T) { return x + s; });
}

template <class T>
void add(const T* a, const T* b, T* out, Length n) noexcept {
    elementWise(a, b, out, n, [](T x, T y) { return x + y; });
}

template <class T>
void subtract(const T* a, const T* b, T* out, Length n) noexcept {
    elementWise(a, b, out, n, [](T x, T y) { return x - y; });
}

template <class T>
void multiply(const T* a, const T* b, T* out, Length n) noexcept {
    elementWise(a, b, out, n, [](T x, T y) { return x * y; });
}

template <class T>
void multiplyAdd(const T* a, const T* b, const T* c, T* out, Length n) noexcept {
    for (Length i = 0; i < n; ++i)
        out[i] = a[i] * b[i] + c[i];
}

template <class T>
void scaleAdd(const T* a, T s, const T* b, T* out, Length n) noexcept {
    elementWise(a, b, out, n, [s](T x, T y) { return x * s + y; });
}

namespace {

template <class T>
[[gnu::always_inline]] inline void sumAndDifferenceLoop(T* __restrict a, T* __restrict b, T s,
                                                        Length n) noexcept {
    for (Length i = 0; i < n; ++i) {
        const T x = a[i], y = b[i];
        a[i] = (x + y) * s;
        b[i] = (x - y) * s;
    }
}

#if defined(__x86_64__)
template <class T>
__attribute__((target("avx2"))) void sumAndDifferenceAVX2(T* a, T* b, T s, Length n) noexcept {
    sumAndDifferenceLoop(a, b, s, n);
}
#endif

}  // namespace

template <class T>
void sumAndDifference(T* a, T* b, T s, Length n) noexcept {
#if defined(__x86_64__)
    if (__builtin_cpu_supports("avx2"))
        return sumAndDifferenceAVX2(a, b, s, n);
#endif
    sumAndDifferenceLoop(a, b, s, n);
}

namespace {

// `W` outputs of a direct-form FIR, from x (output 0's newest input) on.
template <class T, Length W>
[[gnu::always_inline]] inline void convolveOutputs(const T* x, const T* h, Length taps, T* out) noexcept {
    T acc[W] = {};
    for (Length m = 0; m < taps; ++m)
        for (Length k = 0; k < W; ++k)
            acc[k] = x[std::ptrdiff_t(k) - std::ptrdiff_t(m)] * h[m] + acc[k];
    for (Length k = 0; k < W; ++k)
        out[k] = acc[k];
}

template <class T>
[[gnu::always_inline]] inline void convolveLoop(const T* x, const T* h, Length taps, T* out,
                                                Length n) noexcept {
    for (Length i = 0; i < n; ++i)
        convolveOutputs<T, 1>(x + i, h, taps, out + i);
}

#if defined(__x86_64__)
// 32 bytes of T, read and written at any address.
template <class T>
struct WideOf;
template <>
struct WideOf<float> {
    typedef float type __attribute__((vector_size(32), aligned(4), may_alias));
};
template <>
struct WideOf<double> {
    typedef double type __attribute__((vector_size(32), aligned(8), may_alias));
};
template <class T>
using Wide = typename WideOf<T>::type;

template <class T>
__attribute__((target("avx2"), always_inline)) inline Wide<T> wideAt(const T* p) noexcept {
    return *reinterpret_cast<const Wide<T>*>(p);
}

template <class T>
__attribute__((target("avx2"), always_inline)) inline Wide<T> wideOf(T c) noexcept {
    Wide<T> v;
    for (std::size_t k = 0; k < 32 / sizeof(T); ++k)
        v[k] = c;
    return v;
}

// Four registers of outputs at a time, so every tap's coefficient is loaded
// once for 32 floats (16 doubles) and the sums stay in registers; then one
// register at a time, then the scalar rest.
template <class T>
__attribute__((target("avx2"))) void convolveAVX2(const T* x, const T* h, Length taps, T* out,
                                                  Length n) noexcept {
    using V = Wide<T>;
    constexpr Length w = 32 / sizeof(T);
    Length i = 0;
    for (; i + 4 * w <= n; i += 4 * w) {
        V a0{}, a1{}, a2{}, a3{};
        for (Length m = 0; m < taps; ++m) {
            const V c = wideOf(h[m]);
            const T* p = x + i - m;
            a0 = wideAt(p) * c + a0;
            a1 = wideAt(p + w) * c + a1;
            a2 = wideAt(p + 2 * w) * c + a2;
            a3 = wideAt(p + 3 * w) * c + a3;
        }
        *reinterpret_cast<V*>(out + i) = a0;
        *reinterpret_cast<V*>(out + i + w) = a1;
        *reinterpret_cast<V*>(out + i + 2 * w) = a2;
        *reinterpret_cast<V*>(out + i + 3 * w) = a3;
    }
    for (; i + w <= n; i += w) {
        V a{};
        for (Length m = 0; m < taps; ++m)
            a = wideAt(x + i - m) * wideOf(h[m]) + a;
        *reinterpret_cast<V*>(out + i) = a;
    }
    convolveLoop(x + i, h, taps, out + i, n - i);
}
#endif

}  // namespace

template <class T>
void convolve(const T* x, const T* h, Length taps, T* out, Length n) noexcept {
#if defined(__x86_64__)
    if (__builtin_cpu_supports("avx2"))
        return convolveAVX2(x, h, taps, out, n);
#endif
    // Eight outputs a pass share each coefficient's load.
    Length i = 0;
    for (; i + 8 <= n; i += 8)
        convolveOutputs<T, 8>(x + i, h, taps, out + i);
    convolveLoop(x + i, h, taps, out + i, n - i);
}

template <class T>
void scaleBoth(const T* a, T s, const T* b, T t, T* out, Length n) noexcept {
    elementWise(a, b, out, n, [s, t](T x, T y) { return x * s + y * t; });
}

template <class T>
void negate(const T* a, T* out, Length n) noexcept {
    for (Length i = 0; i < n; ++i)
        out[i] = -a[i];
}

template <class T>
void absolute(const T* a, T* out, Length n) noexcept {
    elementWise(a, a, out, n, [](T x, T) { return std::fabs(x); });
}

template <class T>
void ramp(T start, T step, T* out, Length n) noexcept {
    for (Length i = 0; i < n; ++i)
        out[i] = start + static_cast<T>(i) * step;
}

template <class T>
T dot(const T* a, const T* b, Length n) noexcept {
    T acc = 0;
    for (Length i = 0; i < n; ++i)
        acc += a[i] * b[i];
    return acc;
}

template <class T>
T sum(const T* a, Length n) noexcept {
    T acc = 0;
    for (Length i = 0; i < n; ++i)
        acc += a[i];
    return acc;
}

template <class T>
T sumOfSquares(const T* a, Length n) noexcept {
    return dot(a, a, n);
}

template <class T>
T rms(const T* a, Length n) noexcept {
    if (n == 0)
        return 0;
    return std::sqrt(sumOfSquares(a, n) / static_cast<T>(n));
}

namespace {

// 32 bytes of T, as the compiler's vector type.
template <class T>
struct Lanes32;
template <>
struct Lanes32<float> {
    using Type = float __attribute__((vector_size(32)));
};
template <>
struct Lanes32<double> {
    using Type = double __attribute__((vector_size(32)));
};

// The largest |a[i]|: running maxima in vector lanes (32 bytes of them, in
// two sets) rather than one chain of comparisons, then across the lanes.
// The largest value is the same in any order, and a NaN is passed over in
// every lane as `v > m ? v : m` passes it over.
template <class T>
[[gnu::always_inline]] inline T maxMagnitudeLoop(const T* a, Length n) noexcept {
    using Lanes = typename Lanes32<T>::Type;
    constexpr Length kLanes = sizeof(Lanes) / sizeof(T);
    const Lanes zero = {};
    Lanes m0 = {}, m1 = {};
    Length i = 0;
    for (; i + 2 * kLanes <= n; i += 2 * kLanes) {
        Lanes v0, v1;
        std::memcpy(&v0, a + i, sizeof v0);
        std::memcpy(&v1, a + i + kLanes, sizeof v1);
        v0 = v0 < zero ? -v0 : v0;
        v1 = v1 < zero ? -v1 : v1;
        m0 = v0 > m0 ? v0 : m0;
        m1 = v1 > m1 ? v1 : m1;
    }
    T largest = 0;
    for (Length k = 0; k < kLanes; ++k) {
        largest = m0[k] > largest ? m0[k] : largest;
        largest = m1[k] > largest ? m1[k] : largest;
    }
    for (; i < n; ++i) {
        const T v = std::fabs(a[i]);
        largest = v > largest ? v : largest;
    }
    return largest;
}

#if defined(__x86_64__)
template <class T>
__attribute__((target("avx2"))) T maxMagnitudeAVX2(const T* a, Length n) noexcept {
    return maxMagnitudeLoop(a, n);
}
#endif

}  // namespace

template <class T>
T maxMagnitude(const T* a, Length n) noexcept {
#if defined(__x86_64__)
    if (__builtin_cpu_supports("avx2"))
        return maxMagnitudeAVX2(a, n);
#endif
    return maxMagnitudeLoop(a, n);
}

template <class T>
void slidingMaximum(const T* a, Length window, T* out, Length n) noexcept {
    const Length w = window > 0 ? window : 1;
    // Runs of up to w outputs. Every window of a run holds the run's anchor,
    // the last value of its first window; a window's maximum is the larger of
    // the maximum from its start to the anchor (filled in right to left) and
    // the maximum from the anchor to its end (carried left to right).
    for (Length base = 0; base < n; base += w) {
        const Length m = std::min(w, n - base);
        const T* x = a + base;
        T* y = out + base;
        // The maximum of x[m - 1 .. w - 1] in four running maxima, so that a
        // short run of a long window is not one long chain of comparisons.
        T r[4] = {x[w - 1], x[w - 1], x[w - 1], x[w - 1]};
        Length k = m - 1;
        for (; k + 4 < w; k += 4)
            for (unsigned j = 0; j < 4; ++j)
                r[j] = x[k + j] > r[j] ? x[k + j] : r[j];
        for (; k + 1 < w; ++k)
            r[0] = x[k] > r[0] ? x[k] : r[0];
        T s = r[0] > r[1] ? r[0] : r[1];
        s = r[2] > s ? r[2] : s;
        s = r[3] > s ? r[3] : s;
        y[m - 1] = s;
        for (Length k = m - 1; k-- > 0;) {
            s = x[k] > s ? x[k] : s;
            y[k] = s;
        }
        T p = x[w - 1];
        for (Length k = 0; k < m; ++k) {
            const T v = x[k + w - 1];
            p = v > p ? v : p;
            y[k] = p > y[k] ? p : y[k];
        }
    }
}

namespace {

template <class T>
[[gnu::always_inline]] inline void clipLoop(const T* a, T low, T high, T* out, Length n) noexcept {
    for (Length i = 0; i < n; ++i) {
        const T v = a[i] < low ? low : a[i];
        out[i] = v > high ? high : v;
    }
}

#if defined(__x86_64__)
// The same loop in the AVX2 registers, chosen per call.
template <class T>
__attribute__((target("avx2"))) void clipAVX2(const T* a, T low, T high, T* out, Length n) noexcept {
    clipLoop(a, low, high, out, n);
}
#endif

}  // namespace

template <class T>
void clip(const T* a, T low, T high, T* out, Length n) noexcept {
#if defined(__x86_64__)
    if (__builtin_cpu_supports("avx2"))
        return clipAVX2(a, low, high, out, n);
#endif
    clipLoop(a, low, high, out, n);
}

namespace {

#if defined(__x86_64__)
// lookupLinear in double, four positions at a time: the same operations on
// the same values as the plain loop, so the same results; the ends are
// chosen after the interpolation instead of by branches, which positions
// crossing them at random would mispredict. Tables of 2 .. 2^31 entries.
// Scaled reads the positions a[i] x s + offset, else a[i] itself. Returns
// how many positions it did (a multiple of four).
template <bool Scaled>
__attribute__((target("avx2"), always_inline)) inline Length lookupLinearAVX2(const double* table,
                                                                              Length tableLength,
                                                                              const double* a, double s,
                                                                              double offset, double* out,
                                                                              Length n) noexcept {
    const __m256d last = _mm256_set1_pd(static_cast<double>(tableLength - 1));
    const __m256d first = _mm256_set1_pd(table[0]);
    const __m256d end = _mm256_set1_pd(table[tableLength - 1]);
    const __m256d scale = _mm256_set1_pd(s), add = _mm256_set1_pd(offset);
    Length i = 0;
    for (; i + 4 <= n; i += 4) {
        __m256d x = _mm256_loadu_pd(a + i);
        if constexpr (Scaled)
            x = _mm256_add_pd(_mm256_mul_pd(x, scale), add);
        const __m256d above0 = _mm256_cmp_pd(x, _mm256_setzero_pd(), _CMP_GT_OQ);  // false for NaN
        const __m256d belowLast = _mm256_cmp_pd(x, last, _CMP_LT_OQ);
        // Positions outside read entries 0 and 1, and their results are replaced below.
        const __m256d inside = _mm256_and_pd(x, _mm256_and_pd(above0, belowLast));
        const __m128i k = _mm256_cvttpd_epi32(inside);
        const __m256d f = _mm256_sub_pd(inside, _mm256_cvtepi32_pd(k));
        __m256d low, high;
        neighbourEntries(table, k, low, high);
        const __m256d between = _mm256_add_pd(low, _mm256_mul_pd(f, _mm256_sub_pd(high, low)));
        _mm256_storeu_pd(out + i, _mm256_blendv_pd(first, _mm256_blendv_pd(end, between, belowLast), above0));
    }
    return i;
}

__attribute__((target("avx2"))) Length lookupLinearAVX2(const double* table, Length tableLength,
                                                        const double* positions, double* out,
                                                        Length n) noexcept {
    return lookupLinearAVX2<false>(table, tableLength, positions, 1.0, 0.0, out, n);
}

__attribute__((target("avx2"))) Length lookupLinearScaledAVX2(const double* table, Length tableLength,
                                                              const double* a, double s, double offset,
                                                              double* out, Length n) noexcept {
    return lookupLinearAVX2<true>(table, tableLength, a, s, offset, out, n);
}
#endif

// The plain reading of one position x.
template <class T>
inline T lookupLinearAt(const T* table, Length tableLength, T x) noexcept {
    if (!(x > 0))  // also catches NaN
        return table[0];
    if (x >= static_cast<T>(tableLength - 1))
        return table[tableLength - 1];
    const Length k = static_cast<Length>(x);
    const T f = x - static_cast<T>(k);
    return table[k] + f * (table[k + 1] - table[k]);
}

}  // namespace

namespace {

// lookupLinear at a[i], or with Scaled at a[i] * s + offset.
template <bool Scaled, class T>
void lookupLinearFrom(const T* table, Length tableLength, const T* a, T s, T offset, T* out,
                      Length n) noexcept {
    if (tableLength == 0) {
        clear(out, n);
        return;
    }
    Length done = 0;
#if defined(__x86_64__)
    if constexpr (std::is_same_v<T, double>)
        if (tableLength >= 2 && tableLength <= (Length(1) << 31) && n >= 4 && __builtin_cpu_supports("avx2"))
            done = Scaled ? lookupLinearScaledAVX2(table, tableLength, a, s, offset, out, n)
                          : lookupLinearAVX2(table, tableLength, a, out, n);
#endif
    for (Length i = done; i < n; ++i)
        out[i] = lookupLinearAt(table, tableLength, Scaled ? a[i] * s + offset : a[i]);
}

}  // namespace

template <class T>
void lookupLinear(const T* table, Length tableLength, const T* positions, T* out, Length n) noexcept {
    lookupLinearFrom<false>(table, tableLength, positions, T(1), T(0), out, n);
}

template <class T>
void lookupLinearScaled(const T* table, Length tableLength, const T* a, T s, T offset, T* out,
                        Length n) noexcept {
    lookupLinearFrom<true>(table, tableLength, a, s, offset, out, n);
}

#define VLM_VDSP_INSTANTIATE(T)                                                      \
    template void copy<T>(const T*, T*, Length) noexcept;                            \
    template void fill<T>(T, T*, Length) noexcept;                                   \
    template void clear<T>(T*, Length) noexcept;                                     \
    template void scale<T>(const T*, T, T*, Length) noexcept;                        \
    template void scalarAdd<T>(const T*, T, T*, Length) noexcept;                    \
    template void add<T>(const T*, const T*, T*, Length) noexcept;                   \
    template void subtract<T>(const T*, const T*, T*, Length) noexcept;              \
    template void multiply<T>(const T*, const T*, T*, Length) noexcept;              \
    template void multiplyAdd<T>(const T*, const T*, const T*, T*, Length) noexcept; \
    template void scaleAdd<T>(const T*, T, const T*, T*, Length) noexcept;           \
    template void scaleBoth<T>(const T*, T, const T*, T, T*, Length) noexcept;       \
    template void convolve<T>(const T*, const T*, Length, T*, Length) noexcept;      \
    template void sumAndDifference<T>(T*, T*, T, Length) noexcept;                   \
    template void negate<T>(const T*, T*, Length) noexcept;                          \
    template void absolute<T>(const T*, T*, Length) noexcept;                        \
    template void ramp<T>(T, T, T*, Length) noexcept;                                \
    template T dot<T>(const T*, const T*, Length) noexcept;                          \
    template T sum<T>(const T*, Length) noexcept;                                    \
    template T sumOfSquares<T>(const T*, Length) noexcept;                           \
    template T rms<T>(const T*, Length) noexcept;                                    \
    template T maxMagnitude<T>(const T*, Length) noexcept;                           \
    template void slidingMaximum<T>(const T*, Length, T*, Length) noexcept;          \
    template void clip<T>(const T*, T, T, T*, Length) noexcept;                      \
    template void lookupLinear<T>(const T*, Length, const T*, T*, Length) noexcept;  \
    template void lookupLinearScaled<T>(const T*, Length, const T*, T, T, T*, Length) noexcept;

VLM_VDSP_INSTANTIATE(float)
VLM_VDSP_INSTANTIATE(double)

#undef VLM_VDSP_INSTANTIATE

}  // namespace vlm::vdsp
