#include "plugins/VLMGrain/src/VLMGrainFeedback.h"

#include <cmath>
#include <cstddef>
#include <limits>

namespace vlm::grain {
namespace {

// Four doubles read from any 8-byte aligned address (GCC and Clang vector
// types, so the loops below use the vector unit).
using Quad = double __attribute__((vector_size(32), aligned(8), may_alias));
// Eight doubles: the width of AVX-512, which the AVX-512 versions of the
// loops below use; lane by lane the arithmetic is the same at either width,
// so both give the same bits.
// (The types go to templates by their number of lanes: a type given as a
// template argument would lose its alignment and aliasing attributes.)
using Oct = double __attribute__((vector_size(64), aligned(8), may_alias));
template <unsigned lanes>
struct VectorOf;
template <>
struct VectorOf<4> {
    using type = Quad;
};
template <>
struct VectorOf<8> {
    using type = Oct;
};
template <unsigned lanes = 4>
inline typename VectorOf<lanes>::type& quadAt(double* p) noexcept {
    return *reinterpret_cast<typename VectorOf<lanes>::type*>(p);
}
template <unsigned lanes = 4>
inline const typename VectorOf<lanes>::type& quadAt(const double* p) noexcept {
    return *reinterpret_cast<const typename VectorOf<lanes>::type*>(p);
}

// The instruction sets a version of the loops below is built for (see
// VLM_GRAIN_VERSIONS), and the lanes of its widest vector.
enum class Isa { base, avx2, avx512 };
template <Isa isa>
constexpr unsigned kLanes = isa == Isa::avx512 ? 8 : 4;

// Sums of a[2k] b[2k] and of a[2k + 1] b[2k + 1] over 32 k (two channels'
// values interleaved), in sixteen interleaved partial sums each, where b's
// first eight values (the taps of the oldest four errors, which belong to
// the far taps) are zero: their products, which add nothing, are left out.
// b comes as the vectors of its last 56 values (Quad 2 .. 15, or Oct 1 .. 7).
template <Isa isa>
struct HistoryTaps {
    using V = typename VectorOf<kLanes<isa>>::type;
    static constexpr unsigned kFirst = 8 / kLanes<isa>;
    static constexpr unsigned kCount = 64 / kLanes<isa>;
    V v[kCount];  // v[0 .. kFirst - 1] unused
    explicit HistoryTaps(const double* b) noexcept {
        for (unsigned k = kFirst; k < kCount; ++k)
            v[k] = quadAt<kLanes<isa>>(b + k * kLanes<isa>);
    }
};

template <Isa isa>
__attribute__((always_inline)) inline Pair dot32(const double* a, const HistoryTaps<isa>& y) noexcept {
    if constexpr (isa == Isa::avx512) {
        // The same sums in the same order on eight lanes: Oct k holds Quads
        // 2k and 2k + 1, so the products of Quads (2, 3) and (10, 11) add up
        // to (p2 + p10, p3 + p11), and so on, and (p8, p9) stand in one Oct.
        const Oct* x = reinterpret_cast<const Oct*>(a);
        const Oct p23 = x[1] * y.v[1] + x[5] * y.v[5];
        const Oct p45 = x[2] * y.v[2] + x[6] * y.v[6];
        const Oct p67 = x[3] * y.v[3] + x[7] * y.v[7];
        const Oct p89 = x[4] * y.v[4];
        // (p8 + p9, (p4 + p12) + (p5 + p13)) and ((p2 + p10) + (p3 + p11),
        // (p6 + p14) + (p7 + p15)), then their sum's halves added.
        const Oct low = __builtin_shufflevector(p89, p45, 0, 1, 2, 3, 8, 9, 10, 11) +
                        __builtin_shufflevector(p89, p45, 4, 5, 6, 7, 12, 13, 14, 15);
        const Oct high = __builtin_shufflevector(p23, p67, 0, 1, 2, 3, 8, 9, 10, 11) +
                         __builtin_shufflevector(p23, p67, 4, 5, 6, 7, 12, 13, 14, 15);
        const Oct both = low + high;
        const Quad s =
            __builtin_shufflevector(both, both, 0, 1, 2, 3) + __builtin_shufflevector(both, both, 4, 5, 6, 7);
        return Pair{s[0], s[1]} + Pair{s[2], s[3]};
    } else {
        const Quad* x = reinterpret_cast<const Quad*>(a);
        const Quad* w = y.v;
        const Quad s =
            ((x[8] * w[8] + x[9] * w[9]) + ((x[2] * w[2] + x[10] * w[10]) + (x[3] * w[3] + x[11] * w[11]))) +
            (((x[4] * w[4] + x[12] * w[12]) + (x[5] * w[5] + x[13] * w[13])) +
             ((x[6] * w[6] + x[14] * w[14]) + (x[7] * w[7] + x[15] * w[15])));
        return Pair{s[0], s[1]} + Pair{s[2], s[3]};
    }
}

// std::round (halves away from zero) without a call into the C library and
// without a branch, which dithered samples would take at random: x plus the
// largest double below one half, towards x's sign, then the whole part. The
// sum rounds up to the next whole number exactly when x's fraction is at
// least one half (at 0.5 itself it is 1 - 2^-54, which rounds to 1).
template <Isa isa>
__attribute__((always_inline)) inline Pair roundHalfAway(Pair x) noexcept {
    constexpr Pair half = {0x1.fffffffffffffp-2, 0x1.fffffffffffffp-2};
#if defined(__x86_64__)
    if constexpr (isa != Isa::base) {
        // Both sums, the one x's sign bit picks, truncated: two packed AVX
        // instructions, written out because this body is built for the
        // default instruction set too. x - half is x + (-half) exactly.
        const Pair up = x + half, down = x - half;
        Pair s, whole;
        asm("vblendvpd %3, %2, %1, %0" : "=x"(s) : "x"(up), "x"(down), "x"(x));
        asm("vroundpd $11, %1, %0" : "=x"(whole) : "x"(s));
        return whole;
    }
#endif
    constexpr long long kSign = static_cast<long long>(0x8000000000000000ULL);
    const PairBits sign = reinterpret_cast<PairBits>(x) & PairBits{kSign, kSign};
    const Pair nudge = reinterpret_cast<Pair>(sign | reinterpret_cast<PairBits>(half));
    const Pair s = x + nudge;
    return Pair{std::trunc(s[0]), std::trunc(s[1])};
}

// On x86-64 a version for AVX2 and one for AVX-512 are chosen per call where
// the processor has them (no fused multiply-adds: the products and sums
// round as in the default version, lane by lane, at any width). Not by a
// load-time resolver: those run before a sanitizer's runtime is ready.
#if defined(__x86_64__)
#define VLM_GRAIN_VERSIONS(name, params, args)                                                             \
    __attribute__((target("avx512f"))) static void name##AVX512 params noexcept {                          \
        name##Body<Isa::avx512> args;                                                                      \
    }                                                                                                      \
    __attribute__((target("avx2"))) static void name##AVX2 params noexcept { name##Body<Isa::avx2> args; } \
    void name params noexcept {                                                                            \
        if (__builtin_cpu_supports("avx512f"))                                                             \
            name##AVX512 args;                                                                             \
        else if (__builtin_cpu_supports("avx2"))                                                           \
            name##AVX2 args;                                                                               \
        else                                                                                               \
            name##Body<Isa::base> args;                                                                    \
    }
#else
#define VLM_GRAIN_VERSIONS(name, params, args) \
    void name params noexcept { name##Body<Isa::base> args; }
#endif

// Sample i of a run, in steps: t = (x + d) / step less the feedback is
// rounded; its error is the rounded value less (t - d / step), the input
// without dither. With feedback the sample first takes the error before it
// into the history and subtracts the far sum and the near taps over the
// errors before it; only the newest error's product waits for the sample
// before, and nothing after the rounding but one difference.
template <bool feedback, Isa isa>
__attribute__((always_inline)) inline void quantisePair(PairRun& r, unsigned i, const NearTaps& taps,
                                                        const HistoryTaps<isa>& history, double scale,
                                                        double step) noexcept {
    const Pair x = {r.xa[i], r.xb[i]};
    const Pair dither = {r.da[i], r.db[i]};
    Pair t = (x + dither) * scale;
    if constexpr (feedback) {
        const Pair early =
            (pairAt(r.far + 2 * i) +
             dot32<isa>(r.recent + 2 * i - 2 * (kNearTaps + kHeldErrors - 1), history)) +
            (taps.newest[1] * r.held[0] + taps.newest[2] * r.held[1] + taps.newest[3] * r.held[2]);
        pairAt(r.recent + 2 * i) = r.e;
        t = (t - early) - taps.newest[0] * r.e;
        r.held[2] = r.held[1];
        r.held[1] = r.held[0];
        r.held[0] = r.e;
    }
    const Pair rounded = roundHalfAway<isa>(t);
    // A non-finite input sample passes as it is, but its error would feed
    // every later sample of the channel: it counts as none (a NaN fails the
    // comparison too). A finite one gives a finite error.
    const Pair e = rounded - (t - dither * scale);
    constexpr double kMax = std::numeric_limits<double>::max();
    const PairBits finite = Pair{std::fabs(x[0]), std::fabs(x[1])} <= Pair{kMax, kMax};
    r.e = reinterpret_cast<Pair>(reinterpret_cast<PairBits>(e) & finite);
    const Pair y = rounded * step;
    r.ya[i] = y[0];
    r.yb[i] = y[1];
}

// n samples of a pair of channels: each sample waits for the one before it.
template <Isa isa>
__attribute__((always_inline)) inline void quantiseRunBody(PairRun& run, unsigned n, const NearTaps& nearTaps,
                                                           double scale, double step) noexcept {
    // Local copies, which the outputs' stores cannot reach: held in registers
    // (as many as there are).
    const NearTaps taps = nearTaps;
    PairRun r = run;
    const HistoryTaps<isa> history(taps.history);
    if (r.recent) {
        for (unsigned i = 0; i < n; ++i)
            quantisePair<true>(r, i, taps, history, scale, step);
    } else {
        for (unsigned i = 0; i < n; ++i)
            quantisePair<false>(r, i, taps, history, scale, step);
    }
    run = r;
}

// The points of a transform held in vector registers, n vectors of w lanes
// for the real parts and as many for the imaginary parts.
template <Isa isa>
struct Points {
    static constexpr unsigned w = kLanes<isa>;
    static constexpr unsigned n = kPoints / w;
    using V = typename VectorOf<w>::type;
    V re[n], im[n];
};

// One stage of each direction, of half size h (w .. 32), on whole vectors:
// a constant, so the loops unroll and every index is fixed.
template <unsigned h, Isa isa>
__attribute__((always_inline)) inline void forwardStage(Points<isa>& p, const double* twiddles) noexcept {
    constexpr unsigned w = Points<isa>::w;
    using V = typename Points<isa>::V;
    const double* wr = twiddles + twiddleOffset(h);
    const double* wi = wr + h;
#pragma GCC unroll 16
    for (unsigned g = 0; g < kPoints; g += 2 * h)
#pragma GCC unroll 8
        for (unsigned j = 0; j < h; j += w) {
            const unsigned a = (g + j) / w, b = (g + j + h) / w;
            const V xr = p.re[a], xi = p.im[a], yr = p.re[b], yi = p.im[b];
            const V dr = xr - yr, di = xi - yi;
            const V cr = quadAt<w>(wr + j), ci = quadAt<w>(wi + j);
            p.re[a] = xr + yr;
            p.im[a] = xi + yi;
            p.re[b] = dr * cr - di * ci;
            p.im[b] = dr * ci + di * cr;
        }
}

template <unsigned h, Isa isa>
__attribute__((always_inline)) inline void inverseStage(Points<isa>& p, const double* twiddles) noexcept {
    constexpr unsigned w = Points<isa>::w;
    using V = typename Points<isa>::V;
    const double* wr = twiddles + twiddleOffset(h);
    const double* wi = wr + h;
#pragma GCC unroll 16
    for (unsigned g = 0; g < kPoints; g += 2 * h)
#pragma GCC unroll 8
        for (unsigned j = 0; j < h; j += w) {
            const unsigned a = (g + j) / w, b = (g + j + h) / w;
            const V xr = p.re[a], xi = p.im[a], br = p.re[b], bi = p.im[b];
            const V cr = quadAt<w>(wr + j), ci = quadAt<w>(wi + j);
            const V yr = br * cr + bi * ci, yi = bi * cr - br * ci;
            p.re[a] = xr + yr;
            p.im[a] = xi + yi;
            p.re[b] = xr - yr;
            p.im[b] = xi - yi;
        }
}

// Half size 4 on eight lanes: each vector's halves are the two sides of
// the butterflies, so the halves of two vectors are put side by side, with
// the four twiddles twice.
// a and b become (a's low half, b's low half) and (a's high half, b's high
// half); done twice, they are as they were.
__attribute__((always_inline)) inline void swapHalves(Oct& a, Oct& b) noexcept {
    const Oct low = __builtin_shufflevector(a, b, 0, 1, 2, 3, 8, 9, 10, 11);
    const Oct high = __builtin_shufflevector(a, b, 4, 5, 6, 7, 12, 13, 14, 15);
    a = low;
    b = high;
}

__attribute__((always_inline)) inline void forwardHalfFour(Points<Isa::avx512>& p,
                                                           const double* twiddles) noexcept {
    const Quad r4 = quadAt(twiddles + twiddleOffset(4)), i4 = quadAt(twiddles + twiddleOffset(4) + 4);
    const Oct cr = __builtin_shufflevector(r4, r4, 0, 1, 2, 3, 0, 1, 2, 3);
    const Oct ci = __builtin_shufflevector(i4, i4, 0, 1, 2, 3, 0, 1, 2, 3);
#pragma GCC unroll 4
    for (unsigned a = 0; a < Points<Isa::avx512>::n; a += 2) {
        Oct xr = p.re[a], yr = p.re[a + 1], xi = p.im[a], yi = p.im[a + 1];
        swapHalves(xr, yr);
        swapHalves(xi, yi);
        const Oct dr = xr - yr, di = xi - yi;
        Oct sr = xr + yr, si = xi + yi;
        Oct tr = dr * cr - di * ci, ti = dr * ci + di * cr;
        swapHalves(sr, tr);
        swapHalves(si, ti);
        p.re[a] = sr;
        p.re[a + 1] = tr;
        p.im[a] = si;
        p.im[a + 1] = ti;
    }
}

__attribute__((always_inline)) inline void inverseHalfFour(Points<Isa::avx512>& p,
                                                           const double* twiddles) noexcept {
    const Quad r4 = quadAt(twiddles + twiddleOffset(4)), i4 = quadAt(twiddles + twiddleOffset(4) + 4);
    const Oct cr = __builtin_shufflevector(r4, r4, 0, 1, 2, 3, 0, 1, 2, 3);
    const Oct ci = __builtin_shufflevector(i4, i4, 0, 1, 2, 3, 0, 1, 2, 3);
#pragma GCC unroll 4
    for (unsigned a = 0; a < Points<Isa::avx512>::n; a += 2) {
        Oct xr = p.re[a], br = p.re[a + 1], xi = p.im[a], bi = p.im[a + 1];
        swapHalves(xr, br);
        swapHalves(xi, bi);
        const Oct yr = br * cr + bi * ci, yi = bi * cr - br * ci;
        Oct sr = xr + yr, si = xi + yi;
        Oct dr = xr - yr, di = xi - yi;
        swapHalves(sr, dr);
        swapHalves(si, di);
        p.re[a] = sr;
        p.re[a + 1] = dr;
        p.im[a] = si;
        p.im[a + 1] = di;
    }
}

// Half sizes 2 and 1 (forward: 2, the second difference times -i, then 1;
// inverse: 1, then 2, the second value of the second pair times +i) within
// each four points. A product with +-1 and a sum give the same bits as the
// sum or difference.
__attribute__((always_inline)) inline void forwardLastTwo(Quad& re, Quad& im) noexcept {
    const Quad pairs = {1, 1, -1, -1}, neighbours = {1, -1, 1, -1}, lastNegated = {1, 1, 1, -1};
    const Quad r = re, i = im;
    const Quad r2 =
        __builtin_shufflevector(r, r, 0, 1, 0, 1) + __builtin_shufflevector(r, r, 2, 3, 2, 3) * pairs;
    const Quad i2 =
        __builtin_shufflevector(i, i, 0, 1, 0, 1) + __builtin_shufflevector(i, i, 2, 3, 2, 3) * pairs;
    const Quad r1 = __builtin_shufflevector(r2, i2, 0, 1, 2, 7);
    const Quad i1 = __builtin_shufflevector(i2, r2 * lastNegated, 0, 1, 2, 7);
    re = __builtin_shufflevector(r1, r1, 0, 0, 2, 2) +
         __builtin_shufflevector(r1, r1, 1, 1, 3, 3) * neighbours;
    im = __builtin_shufflevector(i1, i1, 0, 0, 2, 2) +
         __builtin_shufflevector(i1, i1, 1, 1, 3, 3) * neighbours;
}

__attribute__((always_inline)) inline void inverseFirstTwo(Quad& re, Quad& im) noexcept {
    const Quad pairs = {1, 1, -1, -1}, neighbours = {1, -1, 1, -1}, lastNegated = {1, 1, 1, -1};
    const Quad r = re, i = im;
    const Quad r1 =
        __builtin_shufflevector(r, r, 0, 0, 2, 2) + __builtin_shufflevector(r, r, 1, 1, 3, 3) * neighbours;
    const Quad i1 =
        __builtin_shufflevector(i, i, 0, 0, 2, 2) + __builtin_shufflevector(i, i, 1, 1, 3, 3) * neighbours;
    const Quad r2 = __builtin_shufflevector(r1, i1 * lastNegated, 0, 1, 2, 7);
    const Quad i2 = __builtin_shufflevector(i1, r1, 0, 1, 2, 7);
    re = __builtin_shufflevector(r2, r2, 0, 1, 0, 1) + __builtin_shufflevector(r2, r2, 2, 3, 2, 3) * pairs;
    im = __builtin_shufflevector(i2, i2, 0, 1, 0, 1) + __builtin_shufflevector(i2, i2, 2, 3, 2, 3) * pairs;
}

// f on every four points (an eight-lane vector as its two halves).
template <void (*f)(Quad&, Quad&), Isa isa>
__attribute__((always_inline)) inline void eachFour(Points<isa>& p) noexcept {
#pragma GCC unroll 16
    for (unsigned k = 0; k < Points<isa>::n; ++k) {
        if constexpr (Points<isa>::w == 8) {
            const Oct r = p.re[k], i = p.im[k];
            Quad rl = __builtin_shufflevector(r, r, 0, 1, 2, 3),
                 rh = __builtin_shufflevector(r, r, 4, 5, 6, 7);
            Quad il = __builtin_shufflevector(i, i, 0, 1, 2, 3),
                 ih = __builtin_shufflevector(i, i, 4, 5, 6, 7);
            f(rl, il);
            f(rh, ih);
            p.re[k] = __builtin_shufflevector(rl, rh, 0, 1, 2, 3, 4, 5, 6, 7);
            p.im[k] = __builtin_shufflevector(il, ih, 0, 1, 2, 3, 4, 5, 6, 7);
        } else {
            f(p.re[k], p.im[k]);
        }
    }
}

template <Isa isa>
__attribute__((always_inline)) inline void forwardTransform(Points<isa>& p, const double* twiddles) noexcept {
    static_assert(kPoints == 64);
    forwardStage<32>(p, twiddles);
    forwardStage<16>(p, twiddles);
    forwardStage<8>(p, twiddles);
    if constexpr (Points<isa>::w == 8)
        forwardHalfFour(p, twiddles);
    else
        forwardStage<4>(p, twiddles);
    eachFour<forwardLastTwo>(p);
}

template <Isa isa>
__attribute__((always_inline)) inline void inverseTransform(Points<isa>& p, const double* twiddles) noexcept {
    eachFour<inverseFirstTwo>(p);
    if constexpr (Points<isa>::w == 8)
        inverseHalfFour(p, twiddles);
    else
        inverseStage<4>(p, twiddles);
    inverseStage<8>(p, twiddles);
    inverseStage<16>(p, twiddles);
    inverseStage<32>(p, twiddles);
}

// The transform of split points in place.
template <Isa isa>
__attribute__((always_inline)) inline void transformSplitBody(double* re, double* im,
                                                              const double* twiddles) noexcept {
    constexpr unsigned w = Points<isa>::w;
    Points<isa> p;
#pragma GCC unroll 16
    for (unsigned k = 0; k < Points<isa>::n; ++k) {
        p.re[k] = quadAt<w>(re + k * w);
        p.im[k] = quadAt<w>(im + k * w);
    }
    forwardTransform(p, twiddles);
#pragma GCC unroll 16
    for (unsigned k = 0; k < Points<isa>::n; ++k) {
        quadAt<w>(re + k * w) = p.re[k];
        quadAt<w>(im + k * w) = p.im[k];
    }
}

// Far sums (see the header): two vectors of bins at a time, so that two sums of each part wait for
// their additions side by side.
template <Isa isa>
__attribute__((always_inline)) inline void farSumsBody(const double* newest, const double* partitions,
                                                       unsigned count, const double* twiddles,
                                                       double* far) noexcept {
    constexpr std::ptrdiff_t size = 2 * kPoints;
    constexpr unsigned w = Points<isa>::w;
    using V = typename Points<isa>::V;
    Points<isa> p;
#pragma GCC unroll 4
    for (unsigned k = 0; k < kPoints; k += 2 * w) {
        V re0 = {}, im0 = re0, re1 = re0, im1 = re0;
        const double* x = newest + k;
        const double* h = partitions + k;
        for (unsigned j = 0; j < count; ++j, x -= size, h += size) {
            const V xr0 = quadAt<w>(x), xi0 = quadAt<w>(x + kPoints);
            const V hr0 = quadAt<w>(h), hi0 = quadAt<w>(h + kPoints);
            const V xr1 = quadAt<w>(x + w), xi1 = quadAt<w>(x + kPoints + w);
            const V hr1 = quadAt<w>(h + w), hi1 = quadAt<w>(h + kPoints + w);
            re0 += xr0 * hr0 - xi0 * hi0;
            im0 += xr0 * hi0 + xi0 * hr0;
            re1 += xr1 * hr1 - xi1 * hi1;
            im1 += xr1 * hi1 + xi1 * hr1;
        }
        p.re[k / w] = re0;
        p.re[k / w + 1] = re1;
        p.im[k / w] = im0;
        p.im[k / w + 1] = im1;
    }
    inverseTransform(p, twiddles);
    // The second half of the circular result, both channels interleaved.
#pragma GCC unroll 8
    for (unsigned k = Points<isa>::n / 2; k < Points<isa>::n; ++k) {
        const V a = p.re[k], b = p.im[k];
        double* out = far + 2 * (k * w - kPoints / 2);
        if constexpr (w == 8) {
            quadAt<w>(out) = __builtin_shufflevector(a, b, 0, 8, 1, 9, 2, 10, 3, 11);
            quadAt<w>(out + w) = __builtin_shufflevector(a, b, 4, 12, 5, 13, 6, 14, 7, 15);
        } else {
            quadAt<w>(out) = __builtin_shufflevector(a, b, 0, 4, 1, 5);
            quadAt<w>(out + w) = __builtin_shufflevector(a, b, 2, 6, 3, 7);
        }
    }
}

// A segment pair's spectrum (see the header), split straight into registers.
template <Isa isa>
__attribute__((always_inline)) inline void segmentSpectrumBody(const double* errors, double* re, double* im,
                                                               const double* twiddles) noexcept {
    constexpr unsigned w = Points<isa>::w;
    Points<isa> p;
#pragma GCC unroll 16
    for (unsigned k = 0; k < Points<isa>::n; ++k) {
        const auto low = quadAt<w>(errors + 2 * k * w), high = quadAt<w>(errors + 2 * k * w + w);
        if constexpr (w == 8) {
            p.re[k] = __builtin_shufflevector(low, high, 0, 2, 4, 6, 8, 10, 12, 14);
            p.im[k] = __builtin_shufflevector(low, high, 1, 3, 5, 7, 9, 11, 13, 15);
        } else {
            p.re[k] = __builtin_shufflevector(low, high, 0, 2, 4, 6);
            p.im[k] = __builtin_shufflevector(low, high, 1, 3, 5, 7);
        }
    }
    forwardTransform(p, twiddles);
#pragma GCC unroll 16
    for (unsigned k = 0; k < Points<isa>::n; ++k) {
        quadAt<w>(re + k * w) = p.re[k];
        quadAt<w>(im + k * w) = p.im[k];
    }
}

}  // namespace

VLM_GRAIN_VERSIONS(quantiseRun, (PairRun & run, unsigned n, const NearTaps& taps, double scale, double step),
                   (run, n, taps, scale, step))
VLM_GRAIN_VERSIONS(transformSplit, (double* re, double* im, const double* twiddles), (re, im, twiddles))
VLM_GRAIN_VERSIONS(segmentSpectrum, (const double* errors, double* re, double* im, const double* twiddles),
                   (errors, re, im, twiddles))
VLM_GRAIN_VERSIONS(farSums,
                   (const double* newest, const double* partitions, unsigned count, const double* twiddles,
                    double* far),
                   (newest, partitions, count, twiddles, far))
}  // namespace vlm::grain
