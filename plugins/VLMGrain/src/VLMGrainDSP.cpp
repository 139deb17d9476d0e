#include "plugins/VLMGrain/src/VLMGrainDSP.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <numbers>

#include "platform/vdsp/vdsp.h"

namespace vd = vlm::vdsp;

namespace {

// The target's rise above the corner: 40.31747359663593 (about 32.1 dB) at the top.
constexpr double kTopRise = 39.31747359663593;
constexpr double kShelfCorner = 230.0;
constexpr double kDbPerNeper = 8.685889638065037;

// Four doubles read from any 8-byte aligned address (GCC and Clang vector
// types, so the loops below use the vector unit).
using Quad = double __attribute__((vector_size(32), aligned(8), may_alias));
// Eight doubles: the width of AVX-512. The transforms and the far sums take
// their vector type as a parameter; lane by lane the arithmetic is the same
// at either width, so both give the same bits.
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

// The feedback taps that run directly at every sample: the newest errors'
// kHeldErrors taps on values held in registers, the others' on the error
// history, whose latest kHeldErrors values a sample never reads (a wide read
// of a value just written waits for the write to reach the cache).
constexpr unsigned kNearTaps = 32;
constexpr unsigned kHeldErrors = 4;

// The two channels of a pair side by side: lane 0 the first, lane 1 the
// second; PairBits for choices on the bits, PairAt to read and write two
// doubles at any 8-byte aligned address.
using Pair = double __attribute__((vector_size(16)));
using PairBits = long long __attribute__((vector_size(16)));
using PairAt = double __attribute__((vector_size(16), aligned(8), may_alias));

inline Pair& pairAt(double* p) noexcept { return *reinterpret_cast<PairAt*>(p); }
inline Pair pairAt(const double* p) noexcept { return *reinterpret_cast<const PairAt*>(p); }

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
    __attribute__((target("avx512f"))) void name##AVX512 params noexcept { name##Body<Isa::avx512> args; } \
    __attribute__((target("avx2"))) void name##AVX2 params noexcept { name##Body<Isa::avx2> args; }        \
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

// A pair of channels' part of a run of samples through the quantiser
// (a mono instance's second channel is silence, its output discarded): the
// samples, the dither, the outputs, the last errors and, with error
// feedback, the place of the run's first errors in the pair's error history
// (both channels interleaved, with 36 errors each before it) and the far
// taps' sums for the run's samples (interleaved). Errors and feedback are
// counted in quantiser steps.
struct PairRun {
    const double* xa;
    const double* xb;
    const double* da;
    const double* db;
    double* ya;
    double* yb;
    double* recent;  // null: no feedback
    const double* far;
    Pair e;
    Pair held[kHeldErrors - 1];  // the errors before e, newest first
};

// The near taps: h'(0) .. h'(3) for the newest errors, and h'(35) .. h'(4)
// on the history, each twice for the two channels (zero for h'(35) ..
// h'(32), far taps).
struct NearTaps {
    const double* history;  // 64
    double newest[kHeldErrors];
};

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

// The transform of the feedback's segment pairs: kPoints complex points in
// split form, radix 2, decimation in frequency. Its bins come out in
// bit-reversed order, which the products with the filter's partitions
// (transformed the same way) do not mind, and the inverse (decimation in
// time from that order, conjugate twiddles) puts them back:
// inverse(forward(x) forward(h)) = kPoints (x circularly convolved with h).
// The points stay in vector registers from the first stage to the last.
// The stages of half size w (the lanes) and more run on whole vectors; on
// eight lanes, half size 4 on the halves of two vectors side by side; the
// last two as a four-point transform within each four points.
constexpr unsigned kPoints = 64;

// Twiddles of the stage of half size h (4 .. 32): h real parts, then h
// imaginary parts, e^(-2 pi i j / 2h) for j = 0 .. h - 1.
constexpr unsigned twiddleOffset(unsigned h) noexcept { return 2 * (kPoints - 2 * h); }
constexpr unsigned kTwiddleCount = twiddleOffset(2);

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

// The far sums of one segment for a pair of channels: the products of the
// `count` newest segment spectra (from `newest` down, one after another) with
// the partitions in order, summed bin by bin, then the inverse transform; the
// second half of the circular result is the segment's (both channels
// interleaved into far).
// Two vectors of bins at a time, so that two sums of each part wait for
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

VLM_GRAIN_VERSIONS(quantiseRun, (PairRun & run, unsigned n, const NearTaps& taps, double scale, double step),
                   (run, n, taps, scale, step))
VLM_GRAIN_VERSIONS(transformSplit, (double* re, double* im, const double* twiddles), (re, im, twiddles))

// A segment pair's spectrum: the two channels' interleaved errors (kPoints
// each) split into the real and imaginary parts, then transformed.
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
VLM_GRAIN_VERSIONS(segmentSpectrum, (const double* errors, double* re, double* im, const double* twiddles),
                   (errors, re, im, twiddles))
VLM_GRAIN_VERSIONS(farSums,
                   (const double* newest, const double* partitions, unsigned count, const double* twiddles,
                    double* far),
                   (newest, partitions, count, twiddles, far))
}  // namespace

VLMGrainDSP::VLMGrainDSP() = default;
VLMGrainDSP::~VLMGrainDSP() = default;

VLMGrainDSP::Design VLMGrainDSP::designFor(double sr) noexcept {
    const unsigned rf = sr <= 48000 ? 1 : sr <= 96000 ? 2 : 4;
    return {300 * rf, 2048 * rf,
            sr < 48000   ? 17100.0
            : sr < 88200 ? 18400.0
                         : 20000.0,
            sr < 88200 ? 10.31370849898476 : 4.656854249492379};
}

double VLMGrainDSP::shapingStrength(int noiseShaping, int wordLength) noexcept {
    switch (noiseShaping) {
    case 0:
        return wordLength > 20 ? 0.5 : 0.75;
    case 2:
        return 0.5;
    case 3:
        return 0.75;
    case 4:
        return 1.1;
    default:
        return 0.0;
    }
}

double VLMGrainDSP::targetDb(double f, const Design& d) noexcept {
    const double t = 1 + kTopRise / (1 + std::pow(d.cornerHz / std::max(f, 0.1), 40.0)) +
                     d.lowWeight / std::sqrt(1 + std::pow(f / kShelfCorner, 5.2));
    return std::log(t) * kDbPerNeper;
}

double VLMGrainDSP::besselI0(double x) noexcept {
    const long double half = static_cast<long double>(x) / 2;
    long double term = 1, sum = 1;
    for (int m = 1; m <= 32; ++m) {
        term *= half / m;  // (x/2)^m / m!
        sum += term * term;
    }
    return static_cast<double>(sum);
}

// ---------------------------------------------------------------------------
// Set-up

void VLMGrainDSP::init(unsigned frames, double sr, unsigned numIn, unsigned numOut, unsigned numSidechains,
                       unsigned factor) {
    VLMAbstractDSP::init(frames, sr, numIn, numOut, numSidechains, factor);
    try {
        mReady = allocate();
    } catch (const std::bad_alloc&) {
        mReady = false;
    }
    if (!mReady) {
        release();
        results = false;
    }
}

bool VLMGrainDSP::allocate() {
    release();
    mChannels = std::max(numInputs, 1u);
    const unsigned frames = std::max(maxFrames, 1u);
    mDesign = designFor(sampleRate);
    const unsigned L = mDesign.filterLength;
    const unsigned N = mDesign.designLength;

    mDecimationBuffer = std::make_unique<VLMAudioBuffer<double>>(mChannels);
    mDecimationBuffer->alloc(frames);
    mDitherBuffer = std::make_unique<VLMAudioBuffer<double>>(mChannels);
    mDitherBuffer->alloc(frames);
    // Seeded once here from the project's generator; per block it re-seeds
    // one slot per channel, without allocating or locking.
    mDitherNoise = std::make_unique<VLMNoise<double>>(frames, VLMNoise_Triangular);
    mLastError.assign(2 * ((mChannels + 1) / 2), 0.0);
    // The feedback's L - 1 taps: kSegment near ones, the rest in partitions
    // of kSegment.
    static_assert(kSegment == kNearTaps && kSegment == 32 && kHeldErrors == 4);
    mPartitions = (L - 1 + kSegment - 1) / kSegment;
    const unsigned farCount = mPartitions - 1;
    static_assert(kSegmentFFT == kPoints);
    constexpr unsigned spectrumSize = 2 * kSegmentFFT;
    const unsigned pairs = (mChannels + 1) / 2;
    mErrorFeedback.assign(pairs, ErrorFeedback{});
    for (ErrorFeedback& f : mErrorFeedback) {
        f.recent.assign(2 * (kHistoryExtra + 2 * kSegment), 0.0);
        f.far.assign(2 * kSegment, 0.0);
        f.spectra.assign(2 * static_cast<std::size_t>(farCount) * spectrumSize, 0.0);
    }
    mSilence.assign(frames, 0.0);
    mDiscard.assign(frames, 0.0);
    mSegmentPosition = 0;
    mTwiddles.assign(kTwiddleCount, 0.0);
    for (unsigned h = 4; h < kPoints; h *= 2)
        for (unsigned j = 0; j < h; ++j) {
            const double angle = -std::numbers::pi * j / h;
            mTwiddles[twiddleOffset(h) + j] = std::cos(angle);
            mTwiddles[twiddleOffset(h) + h + j] = std::sin(angle);
        }
    mNearTaps.assign(kHeldErrors + 2 * kSegment, 0.0);
    mStrengthIndex = 0;

    mKaiserHalf.assign(L, 0.0);
    const double i0Beta = besselI0(5.0);
    for (unsigned n = 0; n < L; ++n) {
        const double r = static_cast<double>(n + 1) / L;
        mKaiserHalf[n] = besselI0(5.0 * std::sqrt(std::max(0.0, 1 - r * r))) / i0Beta;
    }
    // The filter of every strength, designed here: a block that changes Bit
    // Depth or Noise Shaping only takes the one it needs.
    mShapingTaps.assign(L, 0.0);
    mDesigns.assign(std::size(kStrengths) * L, 0.0);
    VLMFR2FIR<double> designer(&sampleRate, N, false);
    std::vector<double> binFreqs(N / 2), targetCurve(N / 2), taps(N);
    for (unsigned k = 0; k < N / 2; ++k) {
        binFreqs[k] = k * sampleRate / N;
        targetCurve[k] = targetDb(binFreqs[k], mDesign);
    }
    // Far partition j (1 .. partitions - 1) holds taps h'(jB) .. h'(jB + B - 1),
    // zero past h'(L - 2), and B zeros: its spectrum, scaled so that the
    // inverse transform's gain cancels.
    mFarSpectra.assign(std::size(kStrengths) * farCount * spectrumSize, 0.0);
    const double spectrumScale = 1.0 / kSegmentFFT;
    for (std::size_t s = 0; s < std::size(kStrengths); ++s) {
        designFilter(designer, targetCurve.data(), kStrengths[s], taps.data());
        std::copy(taps.begin(), taps.begin() + L, mDesigns.begin() + static_cast<std::ptrdiff_t>(s * L));
        for (unsigned j = 1; j < mPartitions; ++j) {
            double* spectrum = mFarSpectra.data() + (s * farCount + (j - 1)) * spectrumSize;
            for (unsigned k = 0; k < kSegment; ++k) {
                // h'(m) = -g(m + 1) is stored at taps[L - 2 - m].
                const unsigned m = j * kSegment + k;
                spectrum[k] = m <= L - 2 ? taps[L - 2 - m] : 0.0;
            }
            transformSplit(spectrum, spectrum + kSegmentFFT, mTwiddles.data());
            vd::scale(spectrum, spectrumScale, spectrum, spectrumSize);
        }
    }

    mDecimating = false;
    mQuantScale = mQuantStep = 1;
    mSilentSeconds = 0;
    mFirstLoudFrame = 0;
    mBlanking = TrackedFlag{};
    mBlanking.set(true);
    return true;
}

void VLMGrainDSP::release() noexcept {
    mErrorFeedback = {};
    mSilence = {};
    mDiscard = {};
    mFarSpectra = {};
    mTwiddles = {};
    mNearTaps = {};
    mPartitions = 0;
    mDesigns = {};
    mShapingTaps = {};
    mKaiserHalf = {};
    mLastError = {};
    mDitherBuffer.reset();
    mDitherNoise.reset();
    mDecimationBuffer.reset();
}

void VLMGrainDSP::cleanup() {
    release();
    mReady = false;
    VLMAbstractDSP::cleanup();
}

std::vector<double> VLMGrainDSP::shapingCoefficients() const {
    // The stored taps hold -g(L-1) .. -g0, reversed and negated.
    const unsigned L = mDesign.filterLength;
    std::vector<double> g(L, 0.0);
    if (mShapingTaps.size() < L)
        return g;  // not initialised
    for (unsigned k = 0; k < L; ++k)
        g[k] = -mShapingTaps[L - 1 - k];
    return g;
}

// ---------------------------------------------------------------------------
// Blocks

void VLMGrainDSP::process(VLMAudioBuffer<float>* input, VLMAudioBuffer<float>* output, VLMAudioBuffer<float>*,
                          unsigned frames, const VLMProcessContext&, bool) noexcept {
    if (!mReady) {
        for (unsigned c = 0; c < output->numChannels; ++c)
            vd::clear(output->channels[c], frames);
        return;
    }
    if (changed(kBitDepth))
        mDecimating = index(kBitDepth) != kPassThru;
    VLMGrainSketchFeed* feed = sketch();
    if (!mDecimating) {
        output->fill(input, frames);
        if (feed) {
            feed->setBlankingIndicator(1.0f);
            feed->processBitScopeAudio(output, frames);
        }
        return;
    }
    // The blanking reads the input as it came (the same values as their
    // conversion to double, in half the memory).
    blankingAnalysis(input, frames);
    mDecimationBuffer->fill(input, frames);
    process_decimation(mDecimationBuffer.get(), frames);
    output->fill(mDecimationBuffer.get(), frames);
    if (feed)
        feed->processBitScopeAudio(output, frames);
}

void VLMGrainDSP::process_decimation(VLMAudioBuffer<double>* buffer, unsigned frames) noexcept {
    VLMNoise<double>& noise = *mDitherNoise;
    const int bitDepth = index(kBitDepth);
    const int ditherAmount = index(kDitherAmount);
    if (changed(kBitDepth)) {
        const int B = kWordLength[bitDepth];
        noise.scale = std::ldexp(1.0, -(B - 1)) * kNoiseScalePerStep;
        noise.muted = noise.gain == 0 || noise.scale == 0;
        const double scale = std::ldexp(1.0, B - 1);
        rescaleErrors(scale / mQuantScale);
        mQuantScale = scale;
        mQuantStep = 1 / mQuantScale;
    }
    if (changed(kDitherAmount) || changed(kBitDepth)) {
        if (bitDepth == k32Bit || bitDepth == kPassThru) {
            noise.gain = 0;
            noise.muted = true;
        } else {
            noise.gain = ditherAmount < 4 ? kDitherAmounts[ditherAmount] : 1.0;
            noise.muted = ditherAmount == kNoDither || noise.scale == 0;
        }
    }
    if (changed(kNoiseShaping) || changed(kBitDepth))
        calcFilter();
    noise.processInternal(mDitherBuffer.get(), frames, false);

    const bool autoBlanking = index(kAutoBlanking) != 0;
    if (!(autoBlanking && mBlanking.value)) {
        const bool shaping =
            index(kNoiseShaping) != kNoShaping && ditherAmount != kNoDither && bitDepth != k32Bit;
        quantise(buffer, frames, shaping);
    }
    if (autoBlanking) {
        if (mBlanking.value) {
            buffer->clear();
            std::fill(mLastError.begin(), mLastError.end(), 0.0);
        } else if (mBlanking.changed) {
            const unsigned n = std::min(mFirstLoudFrame, frames);
            for (unsigned c = 0; c < buffer->numChannels; ++c)
                vd::clear(buffer->channels[c], n);
        }
    }
    if (VLMGrainSketchFeed* feed = sketch()) {
        const bool noDither =
            (autoBlanking && mBlanking.value) || ditherAmount == kNoDither || bitDepth == k32Bit;
        feed->setBlankingIndicator(noDither ? 1.0f : 0.0f);
    }
}

void VLMGrainDSP::quantise(VLMAudioBuffer<double>* buffer, unsigned frames, bool shaping) noexcept {
    const NearTaps taps{mNearTaps.data() + kHeldErrors,
                        {mNearTaps[0], mNearTaps[1], mNearTaps[2], mNearTaps[3]}};
    // Channels in pairs; every pair's history is at the same place of its segment.
    for (unsigned first = 0; first < buffer->numChannels; first += 2) {
        const bool two = first + 1 < buffer->numChannels;
        double* a = buffer->channels[first];
        double* b = two ? buffer->channels[first + 1] : mDiscard.data();
        PairRun run{a,
                    two ? b : mSilence.data(),
                    mDitherBuffer->channels[first],
                    two ? mDitherBuffer->channels[first + 1] : mSilence.data(),
                    a,
                    b,
                    nullptr,
                    nullptr,
                    Pair{mLastError[first], mLastError[first + 1]},
                    {}};
        if (!shaping) {
            quantiseRun(run, frames, taps, mQuantScale, mQuantStep);
        } else {
            // Runs that end where a segment does.
            ErrorFeedback& f = mErrorFeedback[first / 2];
            unsigned position = mSegmentPosition;
            for (unsigned i = 0; i < frames;) {
                const unsigned n = std::min(frames - i, kSegment - position);
                run.recent = f.recent.data() + 2 * (kHistoryExtra + kSegment + position);
                run.far = f.far.data() + 2 * position;
                for (unsigned h = 0; h + 1 < kHeldErrors; ++h)
                    run.held[h] = pairAt(run.recent - 2 * (1 + h));
                quantiseRun(run, n, taps, mQuantScale, mQuantStep);
                run.xa += n;
                run.xb += two ? n : 0;
                run.da += n;
                run.db += two ? n : 0;
                run.ya += n;
                run.yb += two ? n : 0;
                i += n;
                position += n;
                if (position == kSegment) {
                    closeSegment(f);
                    position = 0;
                }
            }
        }
        mLastError[first] = run.e[0];
        mLastError[first + 1] = run.e[1];
    }
    // Every pair ran the same frames from the same place of the segment.
    if (shaping)
        mSegmentPosition = (mSegmentPosition + frames) % kSegment;
}

void VLMGrainDSP::rescaleErrors(double factor) noexcept {
    if (factor == 1)
        return;
    for (ErrorFeedback& f : mErrorFeedback) {
        vd::scale(f.recent.data(), factor, f.recent.data(), f.recent.size());
        vd::scale(f.far.data(), factor, f.far.data(), f.far.size());
        vd::scale(f.spectra.data(), factor, f.spectra.data(), f.spectra.size());
    }
    vd::scale(mLastError.data(), factor, mLastError.data(), mLastError.size());
}

void VLMGrainDSP::sumFarTaps(ErrorFeedback& f) noexcept {
    const unsigned farCount = mPartitions - 1;
    if (farCount == 0)
        return;
    constexpr unsigned spectrumSize = 2 * kSegmentFFT;
    const double* partitions = mFarSpectra.data() + mStrengthIndex * farCount * spectrumSize;
    // Partition j meets the spectrum of the segment pair that ended j
    // segments ago (the newest for j = 1).
    const double* newest = f.spectra.data() + static_cast<std::size_t>(f.newest + farCount) * spectrumSize;
    farSums(newest, partitions, farCount, mTwiddles.data(), f.far.data());
}

void VLMGrainDSP::closeSegment(ErrorFeedback& f) noexcept {
    const unsigned farCount = mPartitions - 1;
    if (farCount > 0) {
        f.newest = f.newest + 1 == farCount ? 0 : f.newest + 1;
        constexpr std::size_t spectrumSize = 2 * kSegmentFFT;
        double* re = f.spectra.data() + (f.newest + farCount) * spectrumSize;
        double* im = re + kSegmentFFT;
        segmentSpectrum(f.recent.data() + 2 * kHistoryExtra, re, im, mTwiddles.data());
        std::copy(re, re + spectrumSize, re - farCount * spectrumSize);
        sumFarTaps(f);
    }
    std::copy(f.recent.end() - 2 * (kHistoryExtra + kSegment), f.recent.end(), f.recent.begin());
}

void VLMGrainDSP::blankingAnalysis(const VLMAudioBuffer<float>* buffer, unsigned frames) noexcept {
    bool loud = false;
    double peakSum = 0;
    for (unsigned c = 0; c < buffer->numChannels && !loud; ++c) {
        peakSum += vd::maxMagnitude(buffer->channels[c], frames);
        loud = peakSum > blankingThresh;
    }
    if (mBlanking.value) {
        if (!loud) {
            mSilentSeconds = 0;
            mBlanking.set(true);
            return;
        }
        mFirstLoudFrame = 0;
        mSilentSeconds = 0;
        mBlanking.set(false);
        for (unsigned i = 0; i < frames; ++i) {
            bool found = false;
            for (unsigned c = 0; c < buffer->numChannels && !found; ++c)
                found = std::fabs(buffer->channels[c][i]) > blankingThresh;
            if (found) {
                mFirstLoudFrame = i;
                break;
            }
        }
        return;
    }
    if (loud) {
        mSilentSeconds = 0;
        mBlanking.set(false);
        return;
    }
    mSilentSeconds += frames / sampleRate;
    mBlanking.set(mSilentSeconds >= kBlankingSeconds);
}

void VLMGrainDSP::designFilter(VLMFR2FIR<double>& designer, const double* targetCurve, double strength,
                               double* taps) const noexcept {
    const unsigned N = designer.length();
    const unsigned half = N / 2;
    const unsigned L = mDesign.filterLength;
    double* spectrum = designer.spectrum.data();
    double mean = 0;
    for (unsigned k = 0; k < half; ++k) {
        spectrum[k] = targetCurve[k] * strength;
        mean += spectrum[k];
    }
    mean /= half;
    for (unsigned k = 0; k < half; ++k)
        spectrum[k] = std::clamp(spectrum[k] - mean, -300.0, 300.0);

    designer.calc(taps, true);
    const double first = taps[0];
    for (unsigned k = 1; k < N; ++k)
        taps[k] /= first;
    taps[0] = 1;
    vd::multiply(taps, mKaiserHalf.data(), taps, L);
    vd::clear(taps + L, N - L);
    vd::negate(taps, taps, L);
    std::reverse(taps, taps + L);
}

void VLMGrainDSP::calcFilter() noexcept {
    const double strength = shapingStrength(index(kNoiseShaping), kWordLength[index(kBitDepth)]);
    std::size_t s = 0;
    while (s + 1 < std::size(kStrengths) && kStrengths[s] != strength)
        ++s;
    const unsigned L = mDesign.filterLength;
    const double* design = mDesigns.data() + s * L;
    std::copy(design, design + L, mShapingTaps.begin());
    // h'(m) = -g(m + 1) is stored at taps[L - 2 - m]: h'(0) .. h'(3) for the
    // newest errors, then h'(35) .. h'(4) on the history (h'(35) .. h'(32)
    // belong to the far taps: zero here).
    for (unsigned m = 0; m < kHeldErrors; ++m)
        mNearTaps[m] = design[L - 2 - m];
    for (unsigned m = 0; m < kSegment; ++m) {
        const unsigned tap = kSegment + kHeldErrors - 1 - m;
        mNearTaps[kHeldErrors + 2 * m] = mNearTaps[kHeldErrors + 2 * m + 1] =
            tap < kSegment ? design[L - 2 - tap] : 0.0;
    }
    // The far sums of the segments under way change with the filter.
    mStrengthIndex = s;
    for (ErrorFeedback& f : mErrorFeedback)
        sumFarTaps(f);
}
