#pragma once

// Inline exp and log for per-sample loops.
//
// e^x in double precision, inline, for loops over independent values where
// the library's exp (a call, its error handling and its table) is the larger
// part of the work. Within one unit in the last place of the exact value
// (the library's is within half of one), so a result may differ from
// std::exp's by one step of the last bit. Outside -708 < x < 709 (where the
// result would leave the normal range), and for NaN and infinities, it is
// std::exp itself.
//
// The forms for one value and for an array (two values side by side where
// the processor can) give the same results to the bit: the same operations
// in the same order, without fused multiply-adds. Its chain of dependent
// operations is longer than the library's, so a recursion that waits for
// each result runs faster on std::exp.

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <type_traits>
#include <utility>

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vlm::fastexp {
constexpr double kLowest = -708.0, kHighest = 709.0;  // the range of the inline form (exclusive)
constexpr double kLog2e = 1.4426950408889634;
// ln 2 in two parts, so that k times the first is exact.
constexpr double kLn2Hi = 6.93147180369123816490e-01;
constexpr double kLn2Lo = 1.90821492927058770002e-10;
constexpr double kRound = 0x1.8p52;  // adding it rounds to a whole number, held in the low bits
// e^r by its Taylor series to r^13 for |r| <= ln 2 / 2 (the rest is below
// 1e-17 of it), highest power first.
constexpr double kSeries[] = {1.0 / 6227020800.0,
                              1.0 / 479001600.0,
                              1.0 / 39916800.0,
                              1.0 / 3628800.0,
                              1.0 / 362880.0,
                              1.0 / 40320.0,
                              1.0 / 5040.0,
                              1.0 / 720.0,
                              1.0 / 120.0,
                              1.0 / 24.0,
                              1.0 / 6.0,
                              0.5,
                              1.0,
                              1.0};

// The series by Horner's rule, written out so that every coefficient is a
// constant of the code.
template <std::size_t... I>
inline double series(double r, std::index_sequence<I...>) noexcept {
    double p = kSeries[0];
    ((p = p * r + kSeries[I + 1]), ...);
    return p;
}
#if defined(__SSE2__)
// The constants of the two-value form in both lanes: the range's ends,
// log2 e, the rounding constant, ln 2's two parts and the series. The
// compiler is kept from knowing them (it would build each from a single
// value, two instructions each time), so that each is one load and the
// products and sums take it from memory.
struct alignas(16) Pair {
    double lanes[2];
};
enum PairIndex { kLowestAt, kHighestAt, kLog2eAt, kRoundAt, kLn2HiAt, kLn2LoAt, kSeriesAt };
template <std::size_t... I>
constexpr std::array<Pair, kSeriesAt + sizeof...(I)> pairsOf(std::index_sequence<I...>) noexcept {
    return {Pair{{kLowest, kLowest}},         Pair{{kHighest, kHighest}}, Pair{{kLog2e, kLog2e}},
            Pair{{kRound, kRound}},           Pair{{kLn2Hi, kLn2Hi}},     Pair{{kLn2Lo, kLn2Lo}},
            Pair{{kSeries[I], kSeries[I]}}...};
}
inline constexpr auto kPairs = pairsOf(std::make_index_sequence<std::size(kSeries)>());
inline const Pair* pairs() noexcept {
    const Pair* p = kPairs.data();
    asm("" : "+r"(p));
    return p;
}

template <std::size_t... I>
inline __m128d series(__m128d r, const Pair* c, std::index_sequence<I...>) noexcept {
    __m128d p = _mm_load_pd(c[kSeriesAt].lanes);
    ((p = _mm_add_pd(_mm_mul_pd(p, r), _mm_load_pd(c[kSeriesAt + I + 1].lanes))), ...);
    return p;
}
#endif
constexpr auto kSteps = std::make_index_sequence<std::size(kSeries) - 1>();
}  // namespace vlm::fastexp

inline double VLMFastExp(double x) noexcept {
    using namespace vlm::fastexp;
    if (!(x > kLowest && x < kHighest))
        return std::exp(x);
    // x = k ln 2 + r with k whole and |r| <= ln 2 / 2.
    const double shifted = x * kLog2e + kRound;
    const double k = shifted - kRound;
    const double r = (x - k * kLn2Hi) - k * kLn2Lo;
    const double p = series(r, kSteps);
    // 2^k from its exponent bits.
    const auto whole = static_cast<std::int64_t>(std::bit_cast<std::uint64_t>(shifted) -
                                                 std::bit_cast<std::uint64_t>(kRound));
    return p * std::bit_cast<double>(static_cast<std::uint64_t>(whole + 1023) << 52);
}

#if defined(__SSE2__)
// Two values side by side.
inline __m128d VLMFastExp(__m128d x) noexcept {
    using namespace vlm::fastexp;
    const Pair* c = pairs();
    auto at = [c](int i) { return _mm_load_pd(c[i].lanes); };
    const __m128d inRange = _mm_and_pd(_mm_cmpgt_pd(x, at(kLowestAt)), _mm_cmplt_pd(x, at(kHighestAt)));
    if (_mm_movemask_pd(inRange) != 3) {
        alignas(16) double v[2];
        _mm_store_pd(v, x);
        return _mm_setr_pd(VLMFastExp(v[0]), VLMFastExp(v[1]));
    }
    const __m128d round = at(kRoundAt);
    const __m128d shifted = _mm_add_pd(_mm_mul_pd(x, at(kLog2eAt)), round);
    const __m128d k = _mm_sub_pd(shifted, round);
    const __m128d r = _mm_sub_pd(_mm_sub_pd(x, _mm_mul_pd(k, at(kLn2HiAt))), _mm_mul_pd(k, at(kLn2LoAt)));
    const __m128d p = series(r, c, kSteps);
    const __m128i whole = _mm_sub_epi64(_mm_castpd_si128(shifted), _mm_castpd_si128(round));
    const __m128i bits = _mm_slli_epi64(_mm_add_epi64(whole, _mm_set1_epi64x(1023)), 52);
    return _mm_mul_pd(p, _mm_castsi128_pd(bits));
}
#endif

#if defined(__x86_64__)
namespace vlm::fastexp {
// The array form four values at a time in the AVX2 registers, each lane with
// the operations of VLMFastExp(double) in its order; a group with a value
// outside the inline range is taken value by value. Returns how many values
// it took (all but the last n % 4).
__attribute__((target("avx2"))) inline unsigned quads(const double* x, double* out, unsigned n) noexcept {
    const __m256d lowest = _mm256_set1_pd(kLowest), highest = _mm256_set1_pd(kHighest);
    const __m256d log2e = _mm256_set1_pd(kLog2e), round = _mm256_set1_pd(kRound);
    const __m256d ln2Hi = _mm256_set1_pd(kLn2Hi), ln2Lo = _mm256_set1_pd(kLn2Lo);
    const __m256i bias = _mm256_set1_epi64x(1023);
    unsigned i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m256d v = _mm256_loadu_pd(x + i);
        const __m256d inRange =
            _mm256_and_pd(_mm256_cmp_pd(v, lowest, _CMP_GT_OQ), _mm256_cmp_pd(v, highest, _CMP_LT_OQ));
        if (_mm256_movemask_pd(inRange) != 15) {
            for (unsigned k = i; k < i + 4; ++k)
                out[k] = VLMFastExp(x[k]);
            continue;
        }
        const __m256d shifted = _mm256_add_pd(_mm256_mul_pd(v, log2e), round);
        const __m256d k = _mm256_sub_pd(shifted, round);
        const __m256d r = _mm256_sub_pd(_mm256_sub_pd(v, _mm256_mul_pd(k, ln2Hi)), _mm256_mul_pd(k, ln2Lo));
        __m256d p = _mm256_set1_pd(kSeries[0]);
        for (std::size_t j = 1; j < std::size(kSeries); ++j)
            p = _mm256_add_pd(_mm256_mul_pd(p, r), _mm256_set1_pd(kSeries[j]));
        const __m256i whole = _mm256_sub_epi64(_mm256_castpd_si256(shifted), _mm256_castpd_si256(round));
        const __m256i bits = _mm256_slli_epi64(_mm256_add_epi64(whole, bias), 52);
        _mm256_storeu_pd(out + i, _mm256_mul_pd(p, _mm256_castsi256_pd(bits)));
    }
    return i;
}
}  // namespace vlm::fastexp
#endif

// out[i] = e^x[i]; out may be x.
inline void VLMFastExp(const double* x, double* out, unsigned n) noexcept {
    unsigned i = 0;
#if defined(__x86_64__)
    if (__builtin_cpu_supports("avx2"))
        i = vlm::fastexp::quads(x, out, n);
#endif
#if defined(__SSE2__)
    for (; i + 2 <= n; i += 2)
        _mm_storeu_pd(out + i, VLMFastExp(_mm_loadu_pd(x + i)));
#endif
    for (; i < n; ++i)
        out[i] = VLMFastExp(x[i]);
}

// Two doubles (and two 64-bit integers) side by side, as the compiler's
// vector types: the processor's two-lane registers wherever it has them.
using VLMDoublePair = double __attribute__((vector_size(16)));
using VLMInt64Pair = std::int64_t __attribute__((vector_size(16)));

// Whether every lane of a pair's mask (all bits set or none, as the
// comparisons of pairs give) is set: one instruction's test on SSE2.
inline bool VLMAllLanes(VLMInt64Pair mask) noexcept {
#if defined(__SSE2__)
    return _mm_movemask_pd(reinterpret_cast<__m128d>(mask)) == 3;
#else
    return mask[0] && mask[1];
#endif
}

// a b + c lane by lane, rounded once. In code built for FMA this is one
// fused multiply-add of the pair; elsewhere std::fma's, so the result is the
// same to the bit either way.
[[gnu::always_inline]] inline VLMDoublePair VLMFusedMultiplyAdd(VLMDoublePair a, VLMDoublePair b,
                                                                VLMDoublePair c) noexcept {
    return VLMDoublePair{std::fma(a[0], b[0], c[0]), std::fma(a[1], b[1], c[1])};
}

namespace vlm::fastexp {
// The short-chain form: x = (2048 m + i) ln 2 / 2048 + r with
// |r| <= ln 2 / 4096, e^x = 2^m 2^(i / 2048) (1 + r + r^2 / 2), 2^(i / 2048)
// from a table (its nearest double). The series' remainder, r^3 / 6, is
// below 1e-12 of the result.
constexpr int kFractionBits = 11;
constexpr int kFractions = 1 << kFractionBits;
constexpr double kFractionsPerLn2 = kLog2e * kFractions;
constexpr double kLn2PerFraction = 0.6931471805599453 / kFractions;
// Made from long double powers when the library loads, so that the audio
// thread never meets a guarded first-use initialisation.
inline const std::array<double, kFractions> kFractionPowers = [] {
    std::array<double, kFractions> t{};
    for (int i = 0; i < kFractions; ++i)
        t[i] = static_cast<double>(std::exp2(static_cast<long double>(i) / kFractions));
    return t;
}();
}  // namespace vlm::fastexp

// Four doubles (and four 64-bit integers) side by side: one register in code
// built for AVX, two pairs elsewhere. Only for functions that are inlined
// into code built for AVX, or that do not take or give them by value.
using VLMDoubleQuad = double __attribute__((vector_size(32)));
using VLMInt64Quad = std::int64_t __attribute__((vector_size(32)));

// Every function (and lambda) below that takes or gives a quad by value is
// always inlined, so no call passes one: a call from code built for AVX into
// one built without it would disagree on where the quad goes (the compiler's
// note on such calls, which applies to none here).  Keep it so for any added.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

// The integer lanes beside a vector of doubles, and a vector built lane by
// lane from f(lane) in one initialisation (so that the compiler keeps it in
// registers).
template <class V>
struct VLMLanesOf {
    static constexpr int kCount = sizeof(V) / sizeof(double);
    using Int = std::conditional_t<kCount == 2, VLMInt64Pair, VLMInt64Quad>;
    template <class F>
    [[gnu::always_inline]] static V from(F f) noexcept {
        return [&f]<std::size_t... I>(std::index_sequence<I...>) __attribute__((always_inline)) {
            return V{f(static_cast<int>(I))...};
        }
        (std::make_index_sequence<kCount>());
    }
};

// Whether every lane of a four-lane mask is set.
[[gnu::always_inline]] inline bool VLMAllLanes(VLMInt64Quad mask) noexcept {
    return VLMAllLanes(__builtin_shufflevector(mask, mask, 0, 1) & __builtin_shufflevector(mask, mask, 2, 3));
}

// a b + c lane by lane for four lanes (see the pair's).
[[gnu::always_inline]] inline VLMDoubleQuad VLMFusedMultiplyAdd(VLMDoubleQuad a, VLMDoubleQuad b,
                                                                VLMDoubleQuad c) noexcept {
    return VLMDoubleQuad{std::fma(a[0], b[0], c[0]), std::fma(a[1], b[1], c[1]), std::fma(a[2], b[2], c[2]),
                         std::fma(a[3], b[3], c[3])};
}

// Where a function is built for FMA, the compiler does not always join the
// lanes' std::fma's above into one instruction of the pair or quad: it may
// take the lanes apart, fuse each on its own and put them back together, at
// several times the instructions. VLMFusedLanes::apply is
// VLMFusedMultiplyAdd as the one instruction, for code that runs only where
// the processor has FMA (inlined into a function built for "avx2,fma");
// VLMFusedPortable::apply is VLMFusedMultiplyAdd itself. The two give the
// same results to the bit. Code built both ways takes one of them as a
// parameter.
struct VLMFusedPortable {
    template <class V>
    [[gnu::always_inline]] static V apply(V a, V b, V c) noexcept {
        return VLMFusedMultiplyAdd(a, b, c);
    }
};
#if defined(__x86_64__)
// The instruction is written out: the compiler inlines no function built
// for FMA into the always-inlined templates between it and the function
// built for FMA that they are inlined into.
struct VLMFusedLanes {
    [[gnu::always_inline]] static VLMDoublePair apply(VLMDoublePair a, VLMDoublePair b,
                                                      VLMDoublePair c) noexcept {
        asm("vfmadd231pd %2, %1, %0" : "+x"(c) : "x"(a), "x"(b));
        return c;
    }
    [[gnu::always_inline]] static VLMDoubleQuad apply(VLMDoubleQuad a, VLMDoubleQuad b,
                                                      VLMDoubleQuad c) noexcept {
        asm("vfmadd231pd %2, %1, %0" : "+x"(c) : "x"(a), "x"(b));
        return c;
    }
};
#endif

// e^x of two (VLMDoublePair) or four (VLMDoubleQuad) values side by side
// with the shortest chain of dependent operations, for recursions that wait
// for each result: its products and sums are fused (Fused::apply, see
// above), so that in code built for FMA the chain is five operations deep.
// Within 1e-12 of e^x, relative. Where a lane is outside -708 < x < 709 (NaN
// and infinities among them), every lane is std::exp.
template <class Fused = VLMFusedPortable, class V>
[[gnu::always_inline]] inline V VLMFastExpShortChain(V x) noexcept {
    using namespace vlm::fastexp;
    using Lanes = VLMLanesOf<V>;
    using Int = typename Lanes::Int;
    const auto all = [](double v) __attribute__((always_inline)) {
        return Lanes::from([v](int) { return v; });
    };
    if (!VLMAllLanes((x > kLowest) & (x < kHighest)))
        return Lanes::from([x](int lane) { return std::exp(x[lane]); });
    // n = 2048 m + i, whole, in the low bits of `shifted`.
    const V shifted = Fused::apply(x, all(kFractionsPerLn2), all(kRound));
    const V k = shifted - kRound;
    // r, and r / 2 beside it (the halves of the same operation, so exactly
    // half of r).
    const V r = Fused::apply(k, all(-kLn2PerFraction), x);
    const V halfR = Fused::apply(k, all(-0.5 * kLn2PerFraction), 0.5 * x);
    const Int n = (Int)shifted - (Int)all(kRound);
    const Int i = n & (kFractions - 1);
    // 2^m 2^(i / 2048): m joins the table value's exponent bits, (n - i) << 41 = m << 52.
    const Int m = (n - i) << (52 - kFractionBits);
    const V power = Lanes::from([i](int lane) { return kFractionPowers[static_cast<std::size_t>(i[lane])]; });
    const V scale = (V)((Int)power + m);
    return Fused::apply(scale, Fused::apply(r, halfR, r), scale);
}
#pragma GCC diagnostic pop

namespace vlm::fastlog {
inline constexpr double kSmallestNormal = 0x1p-1022;
inline constexpr double kLargest = 0x1.fffffffffffffp1023;
inline constexpr double kLn2Hi = 6.93147180369123816490e-01;
inline constexpr double kLn2Lo = 1.90821492927058770002e-10;
inline constexpr std::uint64_t kMantissa = (std::uint64_t(1) << 52) - 1;
inline constexpr std::uint64_t kSqrtHalf = 0x3fe6a09e667f3bcd;
// Moving the exponent's bits by the distance of 1 from sqrt(1/2) puts the
// boundary between two exponents at sqrt(2).
inline constexpr std::uint64_t kOffset = 0x3ff0000000000000 - kSqrtHalf;
// R's series: its even and its odd terms.
inline constexpr double kEven[3] = {3.999999999940941908e-01, 2.222219843214978396e-01,
                                    1.531383769920937332e-01};
inline constexpr double kOdd[4] = {6.666666666666735130e-01, 2.857142874366239149e-01,
                                   1.818357216161805012e-01, 1.479819860511658591e-01};
}  // namespace vlm::fastlog

// ln x in double precision, inline, for the same loops: within one unit in
// the last place of the exact value. For x that is not a positive normal
// number (zero, subnormal, negative, infinite or NaN) it is std::log itself.
inline double VLMFastLog(double x) noexcept {
    using namespace vlm::fastlog;
    if (!(x >= kSmallestNormal && x <= kLargest))
        return std::log(x);
    // x = 2^k m with sqrt(1/2) <= m < sqrt(2), f = m - 1, s = f / (2 + f):
    // ln m = ln(1 + s) - ln(1 - s) = 2s + s R(s^2) with R's series in s^2.
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(x) + kOffset;
    const auto k = static_cast<double>(static_cast<std::int64_t>(bits >> 52) - 1023);
    const double m = std::bit_cast<double>((bits & kMantissa) + kSqrtHalf);
    const double f = m - 1.0;
    const double s = f / (2.0 + f);
    const double z = s * s;
    const double w = z * z;
    const double even = w * (kEven[0] + w * (kEven[1] + w * kEven[2]));
    const double odd = z * (kOdd[0] + w * (kOdd[1] + w * (kOdd[2] + w * kOdd[3])));
    const double R = odd + even;
    const double halfSquare = 0.5 * f * f;
    return k * kLn2Hi - ((halfSquare - (s * (halfSquare + R) + k * kLn2Lo)) - f);
}

#if defined(__x86_64__)
// Four values side by side, for code built for AVX2 (it is inlined there):
// the same operations as the one-value form, so the same results; lanes
// outside the normal range go to std::log one by one.
__attribute__((target("avx2"), always_inline)) inline __m256d VLMFastLog(__m256d x) noexcept {
    using namespace vlm::fastlog;
    const __m256d normal = _mm256_and_pd(_mm256_cmp_pd(x, _mm256_set1_pd(kSmallestNormal), _CMP_GE_OQ),
                                         _mm256_cmp_pd(x, _mm256_set1_pd(kLargest), _CMP_LE_OQ));
    if (_mm256_movemask_pd(normal) != 0xF) {
        alignas(32) double v[4];
        _mm256_store_pd(v, x);
        return _mm256_setr_pd(VLMFastLog(v[0]), VLMFastLog(v[1]), VLMFastLog(v[2]), VLMFastLog(v[3]));
    }
    const __m256i bits =
        _mm256_add_epi64(_mm256_castpd_si256(x), _mm256_set1_epi64x(static_cast<long long>(kOffset)));
    // The exponent field (below 2^11) as a double: placed in the mantissa
    // of 2^52, less 2^52.
    const __m256d exponent =
        _mm256_sub_pd(_mm256_castsi256_pd(_mm256_or_si256(_mm256_srli_epi64(bits, 52),
                                                          _mm256_set1_epi64x(0x4330000000000000))),
                      _mm256_set1_pd(0x1p52));
    const __m256d k = _mm256_sub_pd(exponent, _mm256_set1_pd(1023.0));
    const __m256d m = _mm256_castsi256_pd(
        _mm256_add_epi64(_mm256_and_si256(bits, _mm256_set1_epi64x(static_cast<long long>(kMantissa))),
                         _mm256_set1_epi64x(static_cast<long long>(kSqrtHalf))));
    const __m256d f = _mm256_sub_pd(m, _mm256_set1_pd(1.0));
    const __m256d s = _mm256_div_pd(f, _mm256_add_pd(_mm256_set1_pd(2.0), f));
    const __m256d z = _mm256_mul_pd(s, s);
    const __m256d w = _mm256_mul_pd(z, z);
    __m256d even = _mm256_add_pd(_mm256_set1_pd(kEven[1]), _mm256_mul_pd(w, _mm256_set1_pd(kEven[2])));
    even = _mm256_mul_pd(w, _mm256_add_pd(_mm256_set1_pd(kEven[0]), _mm256_mul_pd(w, even)));
    __m256d odd = _mm256_add_pd(_mm256_set1_pd(kOdd[2]), _mm256_mul_pd(w, _mm256_set1_pd(kOdd[3])));
    odd = _mm256_add_pd(_mm256_set1_pd(kOdd[1]), _mm256_mul_pd(w, odd));
    odd = _mm256_mul_pd(z, _mm256_add_pd(_mm256_set1_pd(kOdd[0]), _mm256_mul_pd(w, odd)));
    const __m256d R = _mm256_add_pd(odd, even);
    const __m256d halfSquare = _mm256_mul_pd(_mm256_mul_pd(_mm256_set1_pd(0.5), f), f);
    const __m256d inner = _mm256_add_pd(_mm256_mul_pd(s, _mm256_add_pd(halfSquare, R)),
                                        _mm256_mul_pd(k, _mm256_set1_pd(kLn2Lo)));
    return _mm256_sub_pd(_mm256_mul_pd(k, _mm256_set1_pd(kLn2Hi)),
                         _mm256_sub_pd(_mm256_sub_pd(halfSquare, inner), f));
}

namespace vlm::fastlog {
__attribute__((target("avx2"))) inline void logsAVX2(const double* x, double* out, unsigned n) noexcept {
    unsigned i = 0;
    for (; i + 4 <= n; i += 4)
        _mm256_storeu_pd(out + i, VLMFastLog(_mm256_loadu_pd(x + i)));
    for (; i < n; ++i)
        out[i] = VLMFastLog(x[i]);
}
}  // namespace vlm::fastlog
#endif

// out[i] = ln x[i] (out may be x): the one-value form's results, four at a
// time where the processor has AVX2.
inline void VLMFastLog(const double* x, double* out, unsigned n) noexcept {
#if defined(__x86_64__)
    if (__builtin_cpu_supports("avx2")) {
        vlm::fastlog::logsAVX2(x, out, n);
        return;
    }
#endif
    for (unsigned i = 0; i < n; ++i)
        out[i] = VLMFastLog(x[i]);
}
