#include "framework/dsp/VLMBiquad.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <type_traits>

namespace {

constexpr double pi = std::numbers::pi;

bool isDenormal(float v) noexcept {
    std::uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return (bits & 0x7f800000u) == 0;
}

bool isDenormal(double v) noexcept {
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return ((bits >> 52) & 0x7ffu) < 2;
}

void setSection(double* coef, unsigned section, double b0, double b1, double b2, double a1,
                double a2) noexcept {
    double* c = coef + 5 * section;
    c[0] = b0;
    c[1] = b1;
    c[2] = b2;
    c[3] = a1;
    c[4] = a2;
}

// The Butterworth pole terms 2 cos((2k + n - 1) pi / 2n) of the orders n up
// to kTabledOrders, made once when the library loads: a filter whose cutoff
// glides is designed again every sample, and these depend on the order only.
// Each entry is the same expression as the one computed in place beyond the
// table, so the designs are the same to the bit.
constexpr unsigned kTabledOrders = 64;

double poleTerm(unsigned n, unsigned k) noexcept {
    return 2.0 * std::cos((2.0 * k + n - 1) * pi / (2.0 * n));
}

struct PoleTerms {
    // Row n holds k = 1 .. n/2 at [k - 1].
    double terms[kTabledOrders + 1][kTabledOrders / 2]{};
    PoleTerms() noexcept {
        for (unsigned n = 2; n <= kTabledOrders; ++n)
            for (unsigned k = 1; k <= n / 2; ++k)
                terms[n][k - 1] = poleTerm(n, k);
    }
};
const PoleTerms poleTerms;

// Butterworth by bilinear transform with pre-warping; the high pass mirrors the
// low pass (f' = fs/2 - f, z -> -z). A gain other than 0 raises every pair's Q
// by the same factor.
unsigned designButterworth(double fs, double f, double g, double order, bool highPass, unsigned capacity,
                           double* coef) noexcept {
    const double whole = std::trunc(order);
    if (!(whole >= 1))
        return 0;  // order 0 (or below, or NaN): pass-through
    const unsigned n = unsigned(std::min(whole, 2.0 * capacity));
    const unsigned m = n / 2;
    const double fPrime = highPass ? fs / 2 - f : f;
    const double K = std::tan(pi * fPrime / fs);
    const double K2 = K * K;
    const double sign = highPass ? -1.0 : 1.0;
    if (m > 0) {
        const double r = g == 0 ? 1.0 : std::pow(std::pow(2.0, g / 3.0), 1.0 / (2.0 * m));
        const double* tabled = n <= kTabledOrders ? poleTerms.terms[n] : nullptr;
        for (unsigned k = 1; k <= m; ++k) {
            const double d = -(tabled ? tabled[k - 1] : poleTerm(n, k)) / r;
            const double a0 = 1 + d * K + K2;
            setSection(coef, k - 1, K2 / a0, sign * 2 * K2 / a0, K2 / a0, sign * (2 * K2 - 2) / a0,
                       (1 - d * K + K2) / a0);
        }
    }
    if (n % 2 == 0)
        return m;
    const double p = (1 - K) / (1 + K);
    const double b0 = (1 - p) / 2;
    setSection(coef, m, b0, sign * b0, 0.0, -sign * p, 0.0);
    return m + 1;
}

}  // namespace

double VLMLimitBiquadFrequency(double frequency, double sampleRate) noexcept {
    const float f = float(frequency);
    const float limit = float(0.99 * sampleRate / 2.0);
    return double(f > limit ? limit : f);
}

unsigned VLMDesignBiquadSections(VLMBiquadDesignKind kind, double fs, double f, double g, double third,
                                 double order, unsigned capacity, double* coef) noexcept {
    if (capacity == 0)
        return 0;
    // The Butterworth designs need none of the terms below.
    if (kind == VLMBiquadDesignKind::butterworthLowPass || kind == VLMBiquadDesignKind::butterworthHighPass)
        return designButterworth(fs, f, g, order, kind == VLMBiquadDesignKind::butterworthHighPass, capacity,
                                 coef);
    const double w0 = 2 * pi * f / fs;
    const double A = std::pow(10.0, g / 40.0);
    const double cw = std::cos(w0), sw = std::sin(w0);
    switch (kind) {
    case VLMBiquadDesignKind::butterworthLowPass:
    case VLMBiquadDesignKind::butterworthHighPass:
        return 0;  // designed above
    case VLMBiquadDesignKind::lowShelf: {
        const double beta = 2 * std::sqrt(A) * (sw / 2) * std::sqrt((1 / third - 1) * (A + 1 / A) + 2);
        const double a0 = (A + 1) + (A - 1) * cw + beta;
        setSection(coef, 0, A * ((A + 1) - (A - 1) * cw + beta) / a0, 2 * A * ((A - 1) - (A + 1) * cw) / a0,
                   A * ((A + 1) - (A - 1) * cw - beta) / a0, -2 * ((A - 1) + (A + 1) * cw) / a0,
                   ((A + 1) + (A - 1) * cw - beta) / a0);
        return 1;
    }
    case VLMBiquadDesignKind::highShelf: {
        const double beta = 2 * std::sqrt(A) * (sw / 2) * std::sqrt((1 / third - 1) * (A + 1 / A) + 2);
        const double a0 = (A + 1) - (A - 1) * cw + beta;
        setSection(coef, 0, A * ((A + 1) + (A - 1) * cw + beta) / a0, -2 * A * ((A - 1) + (A + 1) * cw) / a0,
                   A * ((A + 1) + (A - 1) * cw - beta) / a0, 2 * ((A - 1) - (A + 1) * cw) / a0,
                   ((A + 1) - (A - 1) * cw - beta) / a0);
        return 1;
    }
    case VLMBiquadDesignKind::peaking: {
        const double alpha = sw / (2 * third);
        const double a0 = 1 + alpha / A;
        setSection(coef, 0, (1 + alpha * A) / a0, -2 * cw / a0, (1 - alpha * A) / a0, -2 * cw / a0,
                   (1 - alpha / A) / a0);
        return 1;
    }
    case VLMBiquadDesignKind::bandPass: {
        const double G = std::exp(g * std::numbers::ln10 / 20.0);
        const double alpha = sw / (2 * third);
        const double a0 = 1 + alpha;
        setSection(coef, 0, G * alpha / a0, 0.0, -G * alpha / a0, -2 * cw / a0, (1 - alpha) / a0);
        return 1;
    }
    case VLMBiquadDesignKind::allpass: {
        // First order, bilinear transform of (s - w)/(s + w) without pre-warping.
        if (!(f > 0))
            return 0;  // 0 Hz would divide by zero: pass-through instead
        const double k = fs / (pi * f);
        setSection(coef, 0, (k - 1) / (k + 1), -1.0, 0.0, (1 - k) / (k + 1), 0.0);
        return 1;
    }
    case VLMBiquadDesignKind::gain:
        setSection(coef, 0, std::exp(g * std::numbers::ln10 / 20.0), 0.0, 0.0, 0.0, 0.0);
        return 1;
    case VLMBiquadDesignKind::lowPassQ: {
        const double alpha = sw / (2 * third);
        const double a0 = 1 + alpha;
        setSection(coef, 0, (1 - cw) / 2 / a0, (1 - cw) / a0, (1 - cw) / 2 / a0, -2 * cw / a0,
                   (1 - alpha) / a0);
        return 1;
    }
    }
    return 0;
}

template <typename T>
VLMBiquad<T>::VLMBiquad(unsigned sections_, unsigned maxFrames_, double sampleRate_, bool pliable_)
    : capacity(sections_),
      sampleRate(sampleRate_),
      pliable(pliable_),
      pendingSet(5 * sections_, 0.0),
      pendingCount(sections_) {
    for (Set* set : {&current, &next}) {
        set->coefficients.assign(5 * capacity, 0.0);
        set->state.assign(2 * capacity + 2, T(0));
        set->count = capacity;
        for (unsigned s = 0; s < capacity; ++s)
            set->coefficients[5 * s] = 1.0;
    }
    for (unsigned s = 0; s < capacity; ++s)
        pendingSet[5 * s] = 1.0;
    if (pliable) {
        scratch.assign(maxFrames_, T(0));
        weight = std::make_unique<VLMEasingFloat<T>>(maxFrames_, &sampleRate);
        weight->rampTime = std::max(150.0, 1000.0 / sampleRate);
        weight->range = 1.0;
        weight->maxStep = 1000.0 / weight->rampTime / sampleRate;
        weight->jumpNext = true;
    }
}

template <typename T>
void VLMBiquad<T>::setCrossfadeTime(double ms) noexcept {
    if (!pliable)
        return;
    weight->setRampTime(ms);
}

template <typename T>
void VLMBiquad<T>::resetCoef() noexcept {
    std::fill(pendingSet.begin(), pendingSet.end(), 0.0);
    for (unsigned s = 0; s < capacity; ++s)
        pendingSet[5 * s] = 1.0;
    pendingCount = 1;
    pending = true;
}

template <typename T>
void VLMBiquad<T>::setCoefFromNumDen(const double num[3], const double den[3], unsigned section) noexcept {
    if (section >= capacity)
        return;
    double* c = &pendingSet[5 * section];
    c[0] = num[0] / den[0];
    c[1] = num[1] / den[0];
    c[2] = num[2] / den[0];
    c[3] = den[1] / den[0];
    c[4] = den[2] / den[0];
    pendingCount = std::max(pendingCount, section + 1);
    pending = true;
}

template <typename T>
void VLMBiquad<T>::takePendingFrom(const VLMBiquad& other) noexcept {
    std::copy(other.pendingSet.begin(), other.pendingSet.begin() + 5 * std::min(capacity, other.capacity),
              pendingSet.begin());
    pendingCount = std::min(other.pendingCount, capacity);
    pending = true;
}

template <typename T>
void VLMBiquad<T>::setCoefFromSpecs(double f, double g, double third, double order,
                                    VLMBiquadType type) noexcept {
    resetCoef();
    VLMBiquadDesignKind kind;
    switch (type) {
    case VLMBiquadType::lowPass:
        kind = VLMBiquadDesignKind::butterworthLowPass;
        break;
    case VLMBiquadType::highPass:
        kind = VLMBiquadDesignKind::butterworthHighPass;
        break;
    case VLMBiquadType::lowShelf:
        kind = VLMBiquadDesignKind::lowShelf;
        break;
    case VLMBiquadType::highShelf:
        kind = VLMBiquadDesignKind::highShelf;
        break;
    case VLMBiquadType::peaking:
        kind = VLMBiquadDesignKind::peaking;
        break;
    case VLMBiquadType::bandPass:
        kind = VLMBiquadDesignKind::bandPass;
        break;
    case VLMBiquadType::allpass:
        kind = VLMBiquadDesignKind::allpass;
        break;
    case VLMBiquadType::gain:
        kind = VLMBiquadDesignKind::gain;
        break;
    default:
        return;  // a kind outside 1..8 leaves the pass-through pending
    }
    if (static_cast<unsigned>(type) <= 5)
        f = VLMLimitBiquadFrequency(f, sampleRate);
    const unsigned written =
        VLMDesignBiquadSections(kind, sampleRate, f, g, third, order, capacity, pendingSet.data());
    pendingCount = std::max(1u, written);
}

namespace {

// A section's state after a block, in the cascade's type; denormal values are
// flushed to 0.
template <typename T>
void keepState(T* state, double w1, double w2) noexcept {
    T s1 = T(w1), s2 = T(w2);
    if (isDenormal(s1))
        s1 = 0;
    if (isDenormal(s2))
        s2 = 0;
    state[0] = s1;
    state[1] = s2;
}

// Up to four sections of a cascade, sample by sample through all of them: each
// section's recursion waits only on its own previous sample, so the processor
// overlaps the sections' chains instead of running one section's chain over
// the whole block before the next. Per section and sample the arithmetic is
// that of one section at a time, so is the output.
template <typename T, unsigned Count>
void runSections(const double* coefficients, T* state, T* x, unsigned n) noexcept {
    double w1[Count], w2[Count];
    for (unsigned s = 0; s < Count; ++s) {
        w1[s] = state[2 * s];
        w2[s] = state[2 * s + 1];
    }
    for (unsigned i = 0; i < n; ++i) {
        T v = x[i];
        // Unrolled, so the sections' states and coefficients stay in registers.
#pragma GCC unroll 4
        for (unsigned s = 0; s < Count; ++s) {
            const double* c = coefficients + 5 * s;
            const double w = double(v) - c[3] * w1[s] - c[4] * w2[s];
            v = T(c[0] * w + c[1] * w1[s] + c[2] * w2[s]);
            w2[s] = w1[s];
            w1[s] = w;
        }
        x[i] = v;
    }
    for (unsigned s = 0; s < Count; ++s)
        keepState(state + 2 * s, w1[s], w2[s]);
}

// runSections on two double cascades of the same length at once, one per
// lane of a pair of doubles.
template <unsigned Count>
void runPairSections(const double* ca, double* stateA, double* x, const double* cb, double* stateB, double* y,
                     unsigned n) noexcept {
    using Lanes = double __attribute__((vector_size(16)));
    Lanes b0[Count], b1[Count], b2[Count], a1[Count], a2[Count], w1[Count], w2[Count];
    for (unsigned s = 0; s < Count; ++s) {
        const double* p = ca + 5 * s;
        const double* q = cb + 5 * s;
        b0[s] = Lanes{p[0], q[0]};
        b1[s] = Lanes{p[1], q[1]};
        b2[s] = Lanes{p[2], q[2]};
        a1[s] = Lanes{p[3], q[3]};
        a2[s] = Lanes{p[4], q[4]};
        w1[s] = Lanes{stateA[2 * s], stateB[2 * s]};
        w2[s] = Lanes{stateA[2 * s + 1], stateB[2 * s + 1]};
    }
    for (unsigned i = 0; i < n; ++i) {
        Lanes v{x[i], y[i]};
        // Unrolled, the sections' coefficients and states stay in registers.
#pragma GCC unroll 4
        for (unsigned s = 0; s < Count; ++s) {
            const Lanes w = v - a1[s] * w1[s] - a2[s] * w2[s];
            v = b0[s] * w + b1[s] * w1[s] + b2[s] * w2[s];
            w2[s] = w1[s];
            w1[s] = w;
        }
        x[i] = v[0];
        y[i] = v[1];
    }
    for (unsigned s = 0; s < Count; ++s) {
        keepState(stateA + 2 * s, w1[s][0], w2[s][0]);
        keepState(stateB + 2 * s, w1[s][1], w2[s][1]);
    }
}

// Two sections of two double cascades, the four section-channel pairs in
// the lanes of one vector: lanes 0 and 1 run section 0 of the cascades on
// sample i while lanes 2 and 3 run section 1 on sample i - 2 (section 0's
// outputs of two steps before). Two steps apart, a step's vector waits on
// the output of the step before the one before it, so consecutive steps
// overlap; one step apart, every step would wait on the whole of the step
// before it. The first two samples' section 0 and the last two's section 1
// run alone, on a pair. Each lane does runPairSections<2>'s operations in its
// order, so the results are the same to the bit. n >= 2.
//
// The run is cut into its start, its steps and its finish over the pair's
// registers, so that two such pairs can step side by side in one loop.
// Everything is taken in place: a helper function that an unoptimised build
// kept apart, compiled without AVX, would receive the AVX2 copy's 256-bit
// vectors in another calling convention.
using PairLanes = double __attribute__((vector_size(16)));
using PairQuad = double __attribute__((vector_size(32)));

struct SkewedPair {
    PairQuad b0, b1, b2, a1, a2, w1, w2;
    PairLanes older, newer;  // section 0's outputs of the last two samples
    double *stateA, *stateB, *x, *y;
};

#define LOW_HALF(q) __builtin_shufflevector(q, q, 0, 1)
#define HIGH_HALF(q) __builtin_shufflevector(q, q, 2, 3)

// Section 0 of samples 0 and 1.
[[gnu::always_inline]] inline void skewedStart(SkewedPair& p, const double* ca, double* stateA, double* x,
                                               const double* cb, double* stateB, double* y) noexcept {
    p.b0 = PairQuad{ca[0], cb[0], ca[5], cb[5]};
    p.b1 = PairQuad{ca[1], cb[1], ca[6], cb[6]};
    p.b2 = PairQuad{ca[2], cb[2], ca[7], cb[7]};
    p.a1 = PairQuad{ca[3], cb[3], ca[8], cb[8]};
    p.a2 = PairQuad{ca[4], cb[4], ca[9], cb[9]};
    p.stateA = stateA;
    p.stateB = stateB;
    p.x = x;
    p.y = y;
    PairLanes h1{stateA[0], stateB[0]}, h2{stateA[1], stateB[1]};
    p.older = p.newer = PairLanes{};
    for (unsigned i = 0; i < 2; ++i) {
        const PairLanes v{x[i], y[i]};
        const PairLanes w = v - LOW_HALF(p.a1) * h1 - LOW_HALF(p.a2) * h2;
        p.older = p.newer;
        p.newer = LOW_HALF(p.b0) * w + LOW_HALF(p.b1) * h1 + LOW_HALF(p.b2) * h2;
        h2 = h1;
        h1 = w;
    }
    p.w1 = PairQuad{h1[0], h1[1], stateA[2], stateB[2]};
    p.w2 = PairQuad{h2[0], h2[1], stateA[3], stateB[3]};
}

// Section 0 of sample i and section 1 of sample i - 2 (i >= 2).
[[gnu::always_inline]] inline void skewedStep(SkewedPair& p, unsigned i) noexcept {
    const PairLanes in{p.x[i], p.y[i]};
    const PairQuad v = __builtin_shufflevector(in, p.older, 0, 1, 2, 3);
    const PairQuad w = v - p.a1 * p.w1 - p.a2 * p.w2;
    const PairQuad out = p.b0 * w + p.b1 * p.w1 + p.b2 * p.w2;
    p.w2 = p.w1;
    p.w1 = w;
    p.x[i - 2] = out[2];
    p.y[i - 2] = out[3];
    p.older = p.newer;
    p.newer = LOW_HALF(out);
}

// Section 1 of the last two samples, and the states.
[[gnu::always_inline]] inline void skewedFinish(SkewedPair& p, unsigned n) noexcept {
    const PairLanes first1 = LOW_HALF(p.w1), first2 = LOW_HALF(p.w2);
    PairLanes h1 = HIGH_HALF(p.w1), h2 = HIGH_HALF(p.w2);
    for (unsigned i = n - 2; i < n; ++i) {
        const PairLanes w = p.older - HIGH_HALF(p.a1) * h1 - HIGH_HALF(p.a2) * h2;
        const PairLanes out = HIGH_HALF(p.b0) * w + HIGH_HALF(p.b1) * h1 + HIGH_HALF(p.b2) * h2;
        p.x[i] = out[0];
        p.y[i] = out[1];
        h2 = h1;
        h1 = w;
        p.older = p.newer;
    }
    keepState(p.stateA, first1[0], first2[0]);
    keepState(p.stateB, first1[1], first2[1]);
    keepState(p.stateA + 2, h1[0], h2[0]);
    keepState(p.stateB + 2, h1[1], h2[1]);
}

#undef LOW_HALF
#undef HIGH_HALF

// One first-order section (b2 = a2 = 0) of two double cascades: the terms of
// the second delay, products with 0, are left out. The second delay is still
// kept, for a set that follows. Cut into its start, its steps and its finish,
// like a skewed pair, so that it can step beside two of them.
struct FirstOrderPair {
    PairLanes b0, b1, a1, w1, w2;
    double *stateA, *stateB, *x, *y;
};

[[gnu::always_inline]] inline void firstOrderStart(FirstOrderPair& p, const double* ca, double* stateA,
                                                   double* x, const double* cb, double* stateB,
                                                   double* y) noexcept {
    p.b0 = PairLanes{ca[0], cb[0]};
    p.b1 = PairLanes{ca[1], cb[1]};
    p.a1 = PairLanes{ca[3], cb[3]};
    p.w1 = PairLanes{stateA[0], stateB[0]};
    p.w2 = PairLanes{stateA[1], stateB[1]};
    p.stateA = stateA;
    p.stateB = stateB;
    p.x = x;
    p.y = y;
}

[[gnu::always_inline]] inline void firstOrderStep(FirstOrderPair& p, unsigned i) noexcept {
    const PairLanes v{p.x[i], p.y[i]};
    const PairLanes w = v - p.a1 * p.w1;
    const PairLanes out = p.b0 * w + p.b1 * p.w1;
    p.x[i] = out[0];
    p.y[i] = out[1];
    p.w2 = p.w1;
    p.w1 = w;
}

[[gnu::always_inline]] inline void firstOrderFinish(FirstOrderPair& p) noexcept {
    keepState(p.stateA, p.w1[0], p.w2[0]);
    keepState(p.stateB, p.w1[1], p.w2[1]);
}

void runPairFirstOrder(const double* ca, double* stateA, double* x, const double* cb, double* stateB,
                       double* y, unsigned n) noexcept {
    FirstOrderPair p;
    firstOrderStart(p, ca, stateA, x, cb, stateB, y);
    for (unsigned i = 0; i < n; ++i)
        firstOrderStep(p, i);
    firstOrderFinish(p);
}

[[gnu::always_inline]] inline void runPairTwoSkewed(const double* ca, double* stateA, double* x,
                                                    const double* cb, double* stateB, double* y,
                                                    unsigned n) noexcept {
    SkewedPair p;
    skewedStart(p, ca, stateA, x, cb, stateB, y);
    for (unsigned i = 2; i < n; ++i)
        skewedStep(p, i);
    skewedFinish(p, n);
}

// Two such pairs, (a, b) on x and y and (c, d) on z and w, stepping side by
// side: their recurrences are independent, so each one's steps fill the
// other's waits.
[[gnu::always_inline]] inline void runTwoPairsSkewed(const double* const c[4], double* const state[4],
                                                     double* const x[4], unsigned n) noexcept {
    SkewedPair p, q;
    skewedStart(p, c[0], state[0], x[0], c[1], state[1], x[1]);
    skewedStart(q, c[2], state[2], x[2], c[3], state[3], x[3]);
    for (unsigned i = 2; i < n; ++i) {
        skewedStep(p, i);
        skewedStep(q, i);
    }
    skewedFinish(p, n);
    skewedFinish(q, n);
}

// Two skewed pairs and a first-order pair (e and f on u and v) stepping side
// by side, each with its own arithmetic: the first-order recursion's waits are
// filled by the pairs' steps. n >= 2.
[[gnu::always_inline]] inline void runTwoPairsTwoAndFirstOrderSkewed(
    const double* const c[4], double* const state[4], double* const x[4], const double* const f[2],
    double* const fState[2], double* const u[2], unsigned n) noexcept {
    SkewedPair p, q;
    FirstOrderPair r;
    skewedStart(p, c[0], state[0], x[0], c[1], state[1], x[1]);
    skewedStart(q, c[2], state[2], x[2], c[3], state[3], x[3]);
    firstOrderStart(r, f[0], fState[0], u[0], f[1], fState[1], u[1]);
    firstOrderStep(r, 0);
    firstOrderStep(r, 1);
    for (unsigned i = 2; i < n; ++i) {
        skewedStep(p, i);
        skewedStep(q, i);
        firstOrderStep(r, i);
    }
    skewedFinish(p, n);
    skewedFinish(q, n);
    firstOrderFinish(r);
}

void runTwoPairsTwoAndFirstOrder(const double* const c[4], double* const state[4], double* const x[4],
                                 const double* const f[2], double* const fState[2], double* const u[2],
                                 unsigned n) noexcept {
    runTwoPairsTwoAndFirstOrderSkewed(c, state, x, f, fState, u, n);
}

void runPairTwo(const double* ca, double* stateA, double* x, const double* cb, double* stateB, double* y,
                unsigned n) noexcept {
    runPairTwoSkewed(ca, stateA, x, cb, stateB, y, n);
}

void runTwoPairsTwo(const double* const c[4], double* const state[4], double* const x[4],
                    unsigned n) noexcept {
    runTwoPairsSkewed(c, state, x, n);
}

#if defined(__x86_64__)
// The same arithmetic compiled for AVX2 (the four lanes in one register),
// chosen per call from the processor's features.
__attribute__((target("avx2"))) void runPairTwoAVX2(const double* ca, double* stateA, double* x,
                                                    const double* cb, double* stateB, double* y,
                                                    unsigned n) noexcept {
    runPairTwoSkewed(ca, stateA, x, cb, stateB, y, n);
}

__attribute__((target("avx2"))) void runTwoPairsTwoAVX2(const double* const c[4], double* const state[4],
                                                        double* const x[4], unsigned n) noexcept {
    runTwoPairsSkewed(c, state, x, n);
}

__attribute__((target("avx2"))) void runTwoPairsTwoAndFirstOrderAVX2(
    const double* const c[4], double* const state[4], double* const x[4], const double* const f[2],
    double* const fState[2], double* const u[2], unsigned n) noexcept {
    runTwoPairsTwoAndFirstOrderSkewed(c, state, x, f, fState, u, n);
}
#endif

}  // namespace

template <typename T>
bool VLMBiquad<T>::isFirstOrder(const Set& set) noexcept {
    const double* c = set.coefficients.data();
    return set.count == 1 && c[2] == 0 && c[4] == 0;
}

template <typename T>
bool VLMBiquad<T>::passes(const Set& set) noexcept {
    const double* c = set.coefficients.data();
    return set.count == 1 && c[0] == 1.0 && c[1] == 0.0 && c[2] == 0.0 && c[3] == 0.0 && c[4] == 0.0;
}

// Direct form II per section; the float instance computes in double and
// stores its state (and the signal between sections) as float. Denormal state
// is flushed at the end of every block.
template <typename T>
void VLMBiquad<T>::run(Set& set, T* x, unsigned n) noexcept {
    // A set that passes its samples (w = x, y = w) leaves the last two of
    // them as its state, which is all running it would do.
    if (passes(set)) {
        if (n > 0)
            keepState(set.state.data(), double(x[n - 1]), n >= 2 ? double(x[n - 2]) : double(set.state[0]));
        return;
    }
    for (unsigned s = 0; s < set.count; s += 4) {
        const double* c = &set.coefficients[5 * s];
        T* state = &set.state[2 * s];
        switch (std::min(set.count - s, 4u)) {
        case 1:
            runSections<T, 1>(c, state, x, n);
            break;
        case 2:
            runSections<T, 2>(c, state, x, n);
            break;
        case 3:
            runSections<T, 3>(c, state, x, n);
            break;
        default:
            runSections<T, 4>(c, state, x, n);
            break;
        }
    }
}

// Two sets of the same length, one per lane: the same operations as run() on
// each, side by side. In double, up to four sections at a time sample by
// sample (as in runSections, so the sections' recursions overlap); in float,
// one section at a time over the block, as the compiler's vectorised form of
// the float interleaving did not round as run() does.
template <typename T>
void VLMBiquad<T>::runPair(Set& a, T* x, Set& b, T* y, unsigned n) noexcept {
    if constexpr (std::is_same_v<T, double>) {
        for (unsigned s = 0; s < a.count; s += 4) {
            const double* ca = &a.coefficients[5 * s];
            const double* cb = &b.coefficients[5 * s];
            T* sa = &a.state[2 * s];
            T* sb = &b.state[2 * s];
            switch (std::min(a.count - s, 4u)) {
            case 1:
                if (ca[2] == 0 && ca[4] == 0 && cb[2] == 0 && cb[4] == 0) {
                    runPairFirstOrder(ca, sa, x, cb, sb, y, n);
                    break;
                }
                runPairSections<1>(ca, sa, x, cb, sb, y, n);
                break;
            case 2:
                if (n < 2) {
                    runPairSections<2>(ca, sa, x, cb, sb, y, n);
                    break;
                }
#if defined(__x86_64__)
                if (__builtin_cpu_supports("avx2")) {
                    runPairTwoAVX2(ca, sa, x, cb, sb, y, n);
                    break;
                }
#endif
                runPairTwo(ca, sa, x, cb, sb, y, n);
                break;
            case 3:
                runPairSections<3>(ca, sa, x, cb, sb, y, n);
                break;
            default:
                runPairSections<4>(ca, sa, x, cb, sb, y, n);
                break;
            }
        }
    } else {
        using Lanes = double __attribute__((vector_size(16)));
        for (unsigned s = 0; s < a.count; ++s) {
            const double* ca = &a.coefficients[5 * s];
            const double* cb = &b.coefficients[5 * s];
            const Lanes b0{ca[0], cb[0]}, b1{ca[1], cb[1]}, b2{ca[2], cb[2]}, a1{ca[3], cb[3]},
                a2{ca[4], cb[4]};
            Lanes w1{double(a.state[2 * s]), double(b.state[2 * s])};
            Lanes w2{double(a.state[2 * s + 1]), double(b.state[2 * s + 1])};
            for (unsigned i = 0; i < n; ++i) {
                const Lanes in{double(x[i]), double(y[i])};
                const Lanes w = in - a1 * w1 - a2 * w2;
                const Lanes out = b0 * w + b1 * w1 + b2 * w2;
                x[i] = T(out[0]);
                y[i] = T(out[1]);
                w2 = w1;
                w1 = w;
            }
            keepState(&a.state[2 * s], w1[0], w2[0]);
            keepState(&b.state[2 * s], w1[1], w2[1]);
        }
    }
}

template <typename T>
void VLMBiquad<T>::processPair(VLMBiquad& a, T* x, VLMBiquad& b, T* y, unsigned n) noexcept {
    if (a.pending || b.pending || a.crossfading || b.crossfading || a.current.count != b.current.count ||
        passes(a.current) || passes(b.current)) {
        a.process(x, n);
        b.process(y, n);
        return;
    }
    runPair(a.current, x, b.current, y, n);
}

namespace {

// One section on four lanes over a block: coefficients b0 b1 b2 a1 a2 and the
// two states, each as four lanes; the signal between sections in T.
template <typename T>
__attribute__((always_inline)) inline void fourLanesWith(const double (&coef)[5][4], double (&state)[2][4],
                                                         T* const x[4], unsigned n) noexcept {
    using Lanes = double __attribute__((vector_size(32)));
    Lanes k[5], w1, w2;
    for (unsigned j = 0; j < 5; ++j)
        std::memcpy(&k[j], coef[j], sizeof(Lanes));
    std::memcpy(&w1, state[0], sizeof(Lanes));
    std::memcpy(&w2, state[1], sizeof(Lanes));
    T* __restrict p = x[0];
    T* __restrict q = x[1];
    T* __restrict r = x[2];
    T* __restrict t = x[3];
    for (unsigned i = 0; i < n; ++i) {
        const Lanes in{double(p[i]), double(q[i]), double(r[i]), double(t[i])};
        const Lanes w = in - k[3] * w1 - k[4] * w2;
        const Lanes out = k[0] * w + k[1] * w1 + k[2] * w2;
        p[i] = T(out[0]);
        q[i] = T(out[1]);
        r[i] = T(out[2]);
        t[i] = T(out[3]);
        w2 = w1;
        w1 = w;
    }
    std::memcpy(state[0], &w1, sizeof(Lanes));
    std::memcpy(state[1], &w2, sizeof(Lanes));
}

#if defined(__x86_64__)
// The same arithmetic compiled for AVX2 (four lanes in one register), chosen
// per call from the processor's features.
template <typename T>
__attribute__((target("avx2"))) void fourLanesAVX2(const double (&coef)[5][4], double (&state)[2][4],
                                                   T* const x[4], unsigned n) noexcept {
    fourLanesWith(coef, state, x, n);
}
#endif

template <typename T>
void fourLanes(const double (&coef)[5][4], double (&state)[2][4], T* const x[4], unsigned n) noexcept {
#if defined(__x86_64__)
    if (__builtin_cpu_supports("avx2")) {
        fourLanesAVX2(coef, state, x, n);
        return;
    }
#endif
    fourLanesWith(coef, state, x, n);
}

}  // namespace

// Four sets of the same length, one per lane: one section at a time over the
// block, with the same operations as run() on each (the signal between
// sections in T, as run() leaves it); two double sections as two skewed pairs
// stepping side by side.
template <typename T>
void VLMBiquad<T>::runFour(Set* const sets[4], T* const x[4], unsigned n) noexcept {
    if constexpr (std::is_same_v<T, double>) {
        // Two sections: as two skewed pairs side by side.
        if (sets[0]->count == 2 && n >= 2) {
            const double* c[4];
            double* state[4];
            for (unsigned k = 0; k < 4; ++k) {
                c[k] = sets[k]->coefficients.data();
                state[k] = sets[k]->state.data();
            }
#if defined(__x86_64__)
            if (__builtin_cpu_supports("avx2")) {
                runTwoPairsTwoAVX2(c, state, x, n);
                return;
            }
#endif
            runTwoPairsTwo(c, state, x, n);
            return;
        }
    }
    for (unsigned s = 0; s < sets[0]->count; ++s) {
        double coef[5][4], state[2][4];
        for (unsigned k = 0; k < 4; ++k) {
            for (unsigned j = 0; j < 5; ++j)
                coef[j][k] = sets[k]->coefficients[5 * s + j];
            state[0][k] = double(sets[k]->state[2 * s]);
            state[1][k] = double(sets[k]->state[2 * s + 1]);
        }
        fourLanes(coef, state, x, n);
        for (unsigned k = 0; k < 4; ++k)
            keepState(&sets[k]->state[2 * s], state[0][k], state[1][k]);
    }
}

// Four double sets of different lengths, each through as many sections as
// the longest: a set past its own sections runs pass-through sections (b0 =
// 1, the rest 0, on states of their own), which leave its signal as it is
// but for the sign of a zero. Two sections at a time as two skewed pairs
// side by side, an odd last one (or a block of one sample) a section at a
// time; each lane's arithmetic is that of run().
template <typename T>
void VLMBiquad<T>::runFourPadded(Set* const sets[4], T* const x[4], unsigned n) noexcept {
    if constexpr (std::is_same_v<T, double>) {
        unsigned most = 0;
        for (unsigned k = 0; k < 4; ++k)
            most = std::max(most, sets[k]->count);
        for (unsigned first = 0; first < most; first += 2) {
            const unsigned span = std::min(2u, most - first);
            // Per lane, sections first and first + 1 (or pass-throughs) and their states.
            double coef[4][10], state[4][4];
            for (unsigned k = 0; k < 4; ++k)
                for (unsigned j = 0; j < 2; ++j) {
                    const unsigned s = first + j;
                    const bool own = j < span && s < sets[k]->count;
                    for (unsigned m = 0; m < 5; ++m)
                        coef[k][5 * j + m] = own ? sets[k]->coefficients[5 * s + m] : (m == 0 ? 1.0 : 0.0);
                    state[k][2 * j] = own ? sets[k]->state[2 * s] : 0.0;
                    state[k][2 * j + 1] = own ? sets[k]->state[2 * s + 1] : 0.0;
                }
            if (span == 2 && n >= 2) {
                const double* c[4] = {coef[0], coef[1], coef[2], coef[3]};
                double* const st[4] = {state[0], state[1], state[2], state[3]};
#if defined(__x86_64__)
                if (__builtin_cpu_supports("avx2"))
                    runTwoPairsTwoAVX2(c, st, x, n);
                else
#endif
                    runTwoPairsTwo(c, st, x, n);
            } else {
                for (unsigned j = 0; j < span; ++j) {
                    double laneCoef[5][4], laneState[2][4];
                    for (unsigned k = 0; k < 4; ++k) {
                        for (unsigned m = 0; m < 5; ++m)
                            laneCoef[m][k] = coef[k][5 * j + m];
                        laneState[0][k] = state[k][2 * j];
                        laneState[1][k] = state[k][2 * j + 1];
                    }
                    fourLanes(laneCoef, laneState, x, n);
                    for (unsigned k = 0; k < 4; ++k) {
                        state[k][2 * j] = laneState[0][k];
                        state[k][2 * j + 1] = laneState[1][k];
                    }
                }
            }
            for (unsigned k = 0; k < 4; ++k)
                for (unsigned j = 0; j < span; ++j)
                    if (first + j < sets[k]->count)
                        keepState(&sets[k]->state[2 * (first + j)], state[k][2 * j], state[k][2 * j + 1]);
        }
    }
}

template <typename T>
void VLMBiquad<T>::processFour(VLMBiquad& a, T* x, VLMBiquad& b, T* y, VLMBiquad& c, T* z, VLMBiquad& d, T* w,
                               unsigned n) noexcept {
    const unsigned count = a.current.count;
    const bool sameLength = b.current.count == count && c.current.count == count && d.current.count == count;
    if (!a.resting() || !b.resting() || !c.resting() || !d.resting() || passes(a.current) ||
        passes(b.current) || passes(c.current) || passes(d.current) ||
        (!sameLength && !std::is_same_v<T, double>)) {
        processPair(a, x, b, y, n);
        processPair(c, z, d, w, n);
        return;
    }
    Set* const sets[4] = {&a.current, &b.current, &c.current, &d.current};
    T* const channels[4] = {x, y, z, w};
    if (sameLength)
        runFour(sets, channels, n);
    else
        runFourPadded(sets, channels, n);
}

template <typename T>
void VLMBiquad<T>::processFourAndPair(VLMBiquad& a, T* x, VLMBiquad& b, T* y, VLMBiquad& c, T* z,
                                      VLMBiquad& d, T* w, VLMBiquad& e, T* u, VLMBiquad& f, T* v,
                                      unsigned n) noexcept {
    if constexpr (std::is_same_v<T, double>) {
        VLMBiquad* const four[4] = {&a, &b, &c, &d};
        bool together = n >= 2 && e.resting() && f.resting() && isFirstOrder(e.current) &&
                        isFirstOrder(f.current) && !passes(e.current) && !passes(f.current);
        for (VLMBiquad* g : four)
            together = together && g->resting() && g->current.count == 2;
        if (together) {
            const double* coef[4];
            double* state[4];
            for (unsigned k = 0; k < 4; ++k) {
                coef[k] = four[k]->current.coefficients.data();
                state[k] = four[k]->current.state.data();
            }
            double* const channels[4] = {x, y, z, w};
            const double* const firstCoef[2] = {e.current.coefficients.data(), f.current.coefficients.data()};
            double* const firstState[2] = {e.current.state.data(), f.current.state.data()};
            double* const firstChannels[2] = {u, v};
#if defined(__x86_64__)
            if (__builtin_cpu_supports("avx2")) {
                runTwoPairsTwoAndFirstOrderAVX2(coef, state, channels, firstCoef, firstState, firstChannels,
                                                n);
                return;
            }
#endif
            runTwoPairsTwoAndFirstOrder(coef, state, channels, firstCoef, firstState, firstChannels, n);
            return;
        }
    }
    processFour(a, x, b, y, c, z, d, w, n);
    processPair(e, u, f, v, n);
}

template <typename T>
void VLMBiquad<T>::processChannels(const std::vector<std::unique_ptr<VLMBiquad>>& cascades,
                                   T* const* channels, unsigned count, unsigned n) noexcept {
    unsigned c = 0;
    for (; c + 4 <= count; c += 4)
        processFour(*cascades[c], channels[c], *cascades[c + 1], channels[c + 1], *cascades[c + 2],
                    channels[c + 2], *cascades[c + 3], channels[c + 3], n);
    for (; c + 2 <= count; c += 2)
        processPair(*cascades[c], channels[c], *cascades[c + 1], channels[c + 1], n);
    if (c < count)
        cascades[c]->process(channels[c], n);
}

template <typename T>
void VLMBiquad<T>::process(T* samples, unsigned n) noexcept {
    if (pliable)
        processPliable(samples, n);
    else
        processNonPliable(samples, n);
}

template <typename T>
void VLMBiquad<T>::processNonPliable(T* samples, unsigned n) noexcept {
    if (pending) {
        std::copy(pendingSet.begin(), pendingSet.end(), current.coefficients.begin());
        std::fill(current.state.begin(), current.state.end(), T(0));
        std::fill(next.state.begin(), next.state.end(), T(0));
        current.count = pendingCount;
        pending = false;
    }
    run(current, samples, n);
}

template <typename T>
void VLMBiquad<T>::processPliable(T* samples, unsigned n) noexcept {
    if (!crossfading) {
        if (!pending) {
            run(current, samples, n);
            return;
        }
        std::copy(pendingSet.begin(), pendingSet.end(), next.coefficients.begin());
        next.count = pendingCount;
        next.state = current.state;  // same size: no allocation
        weight->value = weight->destination = weight->previousValue = 0;
        weight->ramping = false;
        weight->setDestWithMinPerc(1.0, 0.25);
        pending = false;
        crossfading = true;
    }
    std::copy(samples, samples + n, scratch.begin());
    run(current, samples, n);
    run(next, scratch.data(), n);
    weight->vRamp(n);
    for (unsigned i = 0; i < n; ++i) {
        const T w = weight->ramp[i];
        samples[i] = scratch[i] * w + samples[i] * (T(1) - w);
    }
    if (!weight->ramping) {
        std::swap(current, next);
        crossfading = false;
    }
}

template <typename T>
void VLMBiquad<T>::clear() noexcept {
    std::fill(current.state.begin(), current.state.end(), T(0));
    if (pliable)
        std::fill(next.state.begin(), next.state.end(), T(0));
}

template <typename T>
VLMBiquadM<T>::VLMBiquadM(unsigned channels, unsigned sections, unsigned maxFrames, double sampleRate,
                          bool pliable) {
    for (unsigned c = 0; c < std::max(channels, 1u); ++c)
        cascades.push_back(std::make_unique<VLMBiquad<T>>(sections, maxFrames, sampleRate, pliable));
}

template <typename T>
void VLMBiquadM<T>::setCoefFromSpecs(double frequency, double gainDb, double third, double order,
                                     VLMBiquadType type) noexcept {
    cascades[0]->setCoefFromSpecs(frequency, gainDb, third, order, type);
    for (size_t c = 1; c < cascades.size(); ++c)
        cascades[c]->takePendingFrom(*cascades[0]);
}

template <typename T>
void VLMBiquadM<T>::clear() noexcept {
    for (auto& cascade : cascades)
        cascade->clear();
}

template class VLMBiquad<float>;
template class VLMBiquad<double>;
template class VLMBiquadM<float>;
template class VLMBiquadM<double>;
