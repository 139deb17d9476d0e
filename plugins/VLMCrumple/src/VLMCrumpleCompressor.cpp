// Crumple Box's look-ahead compressor.
#include "plugins/VLMCrumple/src/VLMCrumpleDSP.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>

#include "framework/dsp/VLMFastMath.h"
#include "plugins/VLMCrumple/src/VLMCrumpleStages.h"
#include "platform/vdsp/vdsp.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace vd = vlm::vdsp;
using namespace vlm::crumple;

// The compressor's four-lane exps (VLMDoubleQuad) are always inlined into
// code built for AVX: no call passes a quad by value, so the compiler's note
// on such calls (whose convention differs with and without AVX) does not
// apply here.
#pragma GCC diagnostic ignored "-Wpsabi"
namespace {
// The V tables' level columns: column k stands for 3k - 66 dB (a column
// every 3 dB).
constexpr double kLevelColumnsPerDb = 1.0 / 3.0;

// The fused multiply-add's form in the compressor's body built for Lanes:
// the AVX2 build (quads) has the instruction.
template <class Lanes>
struct FusedFor {
    using Type = VLMFusedPortable;
};
#if defined(__x86_64__)
template <>
struct FusedFor<VLMDoubleQuad> {
    using Type = VLMFusedLanes;
};
#endif

// e^-s for the compressor's two smoothing steps side by side. The steps are
// mostly tiny: below 2^-8 (which holds every release step from 32 kHz up) a
// cubic, 1 - s + s^2 (1/2 - s/6), within 1.1e-11 (s^4 / 24) and so within
// 3e-9 of 1 - e^-s relative, its halves side by side and fused; else the
// short-chain exp.
template <class Fused>
[[gnu::always_inline]] inline VLMDoublePair expOfMinusStep(VLMDoublePair s) noexcept {
    const VLMInt64Pair tiny = (s >= 0.0) & (s < 0x1p-8);
    if (!VLMAllLanes(tiny))
        return VLMFastExpShortChain<Fused>(-s);
    const VLMDoublePair sixth = {-1.0 / 6, -1.0 / 6}, half = {0.5, 0.5};
    return Fused::apply(s * s, Fused::apply(s, sixth, half), 1.0 - s);
}
}  // namespace

unsigned VLMCrumpleDSP::lookaheadForRate(double sr) {
    return static_cast<unsigned>(std::lround(24.0 * sr / 88200.0));
}

unsigned VLMCrumpleDSP::grAverageLengthForRate(double sr) {
    // At least one sample: the compressor averages over this history and
    // reads its last value (below 552 Hz it would round to none).
    return static_cast<unsigned>(std::max(1L, std::lround(80.0 * sr / 88200.0)));
}

VLMCrumpleDSP::CompRows::CompRows(double amount, double invG) noexcept : invG(invG) {
    const double a = std::clamp(amount, 0.0, double(kAmountRows - 1));
    r0 = static_cast<int>(a);
    r1 = std::min(r0 + 1, kAmountRows - 1);
    f = a - r0;
}

VLMCrumpleDSP::LevelColumn VLMCrumpleDSP::CompRows::column(int k) const noexcept {
    const int k1 = std::min(k + 1, kLevelColumns - 1);
    const auto blend = [&](const double* table) {
        const double* row0 = table + r0 * kLevelColumns;
        const double* row1 = table + r1 * kLevelColumns;
        return VLMDoublePair{(1 - f) * row0[k] + f * row1[k], (1 - f) * row0[k1] + f * row1[k1]};
    };
    const VLMDoublePair u0 = blend(compV0Table);
    const VLMDoublePair u1 = blend(compV1Table);
    return LevelColumn{u0 + u1, u1 - u0, u1 * invG, blend(compV2Table)};
}

VLMDoublePair VLMCrumpleDSP::CompRows::target(int c) const noexcept {
    const double* row0 = compGrTargetTable + r0 * kOverColumns;
    const double* row1 = compGrTargetTable + r1 * kOverColumns;
    const int c1 = std::min(c + 1, kOverColumns - 1);
    const double at = (1 - f) * row0[c] + f * row1[c];
    const double next = (1 - f) * row0[c1] + f * row1[c1];
    return VLMDoublePair{at, next - at};
}

void VLMCrumpleDSP::blendRows(double amount) noexcept {
    cachedAmount_ = amount;
    const CompRows rows(amount, 1.0 / grAverageLength_);
    for (int k = 0; k < kLevelColumns; ++k)
        blended_.levelColumns[k] = rows.column(k);
    for (int c = 0; c < kOverColumns; ++c)
        blended_.targets[c] = rows.target(c);
}

void VLMCrumpleDSP::process_comp(VLMAudioBuffer<double>* buffer, unsigned n) noexcept {
    if (changed(kCompressionAmount))
        amountEasing_->setDestWithMinPerc(value(kCompressionAmount) / 5.0, kMinRampFraction);
    if (changed(kCompAttackTimeConstant))
        attackEasing_->setDestWithMinPerc(value(kCompAttackTimeConstant), kMinRampFraction);
    if (changed(kCompReleaseTimeConstant))
        releaseEasing_->setDestWithMinPerc(value(kCompReleaseTimeConstant), kMinRampFraction);
    if (changed(kCompStereoLink))
        compLinked_ = numInputs == 1 ? numOutputs == 2 : value(kCompStereoLink) != 0.0f;
    amountEasing_->vRamp(n);
    attackEasing_->vRamp(n);
    releaseEasing_->vRamp(n);

    compDelayLine_->fillAndTap(buffer, n, true);

    const unsigned channels = buffer->numChannels;
    const unsigned gainChannels = compLinked_ ? 1 : channels;
    std::fill(grMeterValues_.begin(), grMeterValues_.begin() + gainChannels, 0.0f);
    // The block in parts of at most kCompChunk frames, which the per-frame
    // buffers below hold.
    for (unsigned start = 0; start < n; start += kCompChunk) {
        const unsigned m = std::min(kCompChunk, n - start);
        const double* amount = amountEasing_->ramp + start;
        double* thresh = scratchSlot(0);
        // The table lookups clamp the amount rows to 0..20 by themselves.
        double* makeup = makeupCurve_.data();  // dB
        if (amountEasing_->isMoving()) {
            vd::lookupLinear(compThreshTable, kAmountRows, amount, thresh, m);
            vd::lookupLinear(compMakeupTable, kAmountRows, amount, makeup, m);
        } else {
            // A resting amount has one threshold and one makeup gain
            // (compForCh then reads thresh[0] and makeup[0] only).
            vd::lookupLinear(compThreshTable, kAmountRows, amount, thresh, 1);
            vd::lookupLinear(compMakeupTable, kAmountRows, amount, makeup, 1);
        }
        if (compLinked_) {
            // Every channel takes the first channel's gain.
            compForCh(buffer, start, m, 0, channels);
        } else {
            for (unsigned c = 0; c < channels; ++c)
                compForCh(buffer, start, m, c, 1);
        }
    }
    if (compLinked_) {
        // The other channels take over only the history the running mean
        // reads when the link is released.
        for (unsigned c = 1; c < channels; ++c)
            vd::copy(grHistory_->channels[0], grHistory_->channels[c], grAverageLength_);
        grMeterValue_ = grMeterValues_[0];
    } else {
        float sum = 0;
        for (unsigned c = 0; c < channels; ++c)
            sum += grMeterValues_[c];
        grMeterValue_ = sum / static_cast<float>(channels);
    }
    if (VLMCrumpleSketchFeed* feed = sketch())
        feed->grFeed.processAudio(grMeterValue_, true);
}

void VLMCrumpleDSP::compForCh(VLMAudioBuffer<double>* buffer, unsigned start, unsigned n, unsigned c,
                              unsigned channels) noexcept {
#if defined(__x86_64__)
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"))
        compForChAVX2(buffer, start, n, c, channels);
    else
#endif
        compForChBody<VLMDoublePair>(buffer, start, n, c, channels);
}

#if defined(__x86_64__)
// The same operations in the same order, in the shorter AVX encodings, the
// fused multiply-adds (std::fma in the plain build) as single instructions:
// the same results to the bit.
__attribute__((target("avx2,fma"))) void VLMCrumpleDSP::compForChAVX2(VLMAudioBuffer<double>* buffer,
                                                                      unsigned start, unsigned n, unsigned c,
                                                                      unsigned channels) noexcept {
    compForChBody<VLMDoubleQuad>(buffer, start, n, c, channels);
}
#endif

namespace {
// The changes' lanes packed to the front (as eight 32-bit lanes, two for
// each double) and each lane's count of changes up to and including it, by
// the mask of changed lanes among four.
constexpr auto kPackChanges = [] {
    std::array<std::array<int, 8>, 16> pack{};
    for (unsigned mask = 0; mask < 16; ++mask) {
        unsigned to = 0;
        for (int lane = 0; lane < 4; ++lane)
            if (mask >> lane & 1) {
                pack[mask][2 * to] = 2 * lane;
                pack[mask][2 * to + 1] = 2 * lane + 1;
                ++to;
            }
    }
    return pack;
}();
constexpr auto kChangesUpTo = [] {
    std::array<std::array<int, 4>, 16> upTo{};
    for (unsigned mask = 0; mask < 16; ++mask)
        for (int lane = 0, sum = 0; lane < 4; ++lane)
            upTo[mask][lane] = sum += mask >> lane & 1;
    return upTo;
}();
}  // namespace

template <class Lanes>
void VLMCrumpleDSP::lookaheadPeaks(double* x, unsigned window, unsigned n) noexcept {
    // Each pass doubles the span whose maximum x[j] holds (x[j] and x[j +
    // span] side by side, forward, so that x[j + span] is still the previous
    // pass's); a last pass joins two overlapping spans into the window.
    constexpr unsigned kLanes = VLMLanesOf<Lanes>::kCount;
    auto pass = [&](unsigned shift, unsigned length) __attribute__((always_inline)) {
        unsigned j = 0;
        for (; j + kLanes <= length; j += kLanes) {
            Lanes a, b;
            std::memcpy(&a, x + j, sizeof a);
            std::memcpy(&b, x + j + shift, sizeof b);
            a = a < b ? b : a;
            std::memcpy(x + j, &a, sizeof a);
        }
        for (; j < length; ++j)
            x[j] = x[j] < x[j + shift] ? x[j + shift] : x[j];
    };
    unsigned span = 1;
    for (; 2 * span <= window; span *= 2)
        pass(span, n + window - 2 * span);
    if (span < window)
        pass(window - span, n);
}

namespace {
// peakChanges from sample j on, `count` changes before it.
unsigned peakChangesFrom(const double* e, unsigned j, unsigned n, double* changes, unsigned* entryOf,
                         unsigned count) noexcept {
    double held = e[j - 1];
    for (; j < n; ++j) {
        changes[count] = e[j];
        count += e[j] != held;
        held = e[j];
        entryOf[j] = count - 1;
    }
    return count;
}

#if defined(__x86_64__)
// Four samples at a time: the mask of those whose peak differs from the one
// before (NaN differs from everything, as with !=), their peaks packed and
// stored at `count` (a store of four, whose lanes past the changes the next
// store overwrites or nothing reads; count is at most j, so the store stays
// within the n values), and each sample's index from the count of changes
// up to it.
__attribute__((target("avx2"))) unsigned peakChangesAVX2(const double* e, unsigned n, double* changes,
                                                         unsigned* entryOf, unsigned count) noexcept {
    unsigned j = 1;
    for (; j + 4 <= n; j += 4) {
        const __m256d now = _mm256_loadu_pd(e + j);
        const __m256d before = _mm256_loadu_pd(e + j - 1);
        const int mask = _mm256_movemask_pd(_mm256_cmp_pd(now, before, _CMP_NEQ_UQ));
        const __m256i order = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kPackChanges[mask].data()));
        _mm256_storeu_pd(changes + count,
                         _mm256_castsi256_pd(_mm256_permutevar8x32_epi32(_mm256_castpd_si256(now), order)));
        const __m128i upTo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kChangesUpTo[mask].data()));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(entryOf + j),
                         _mm_add_epi32(upTo, _mm_set1_epi32(static_cast<int>(count) - 1)));
        count += static_cast<unsigned>(kChangesUpTo[mask][3]);
    }
    return peakChangesFrom(e, j, n, changes, entryOf, count);
}
#endif
}  // namespace

unsigned VLMCrumpleDSP::peakChanges(const double* e, unsigned n, double* changes,
                                    unsigned* entryOf) noexcept {
    if (n == 0)
        return 0;
    changes[0] = e[0];
    entryOf[0] = 0;
#if defined(__x86_64__)
    if (__builtin_cpu_supports("avx2"))
        return peakChangesAVX2(e, n, changes, entryOf, 1);
#endif
    return peakChangesFrom(e, 1, n, changes, entryOf, 1);
}

// One entry of the compressor's recursion from a look-ahead peak's natural
// logarithm, the threshold (dB), the amount's rows (CompRows while it moves,
// else blendRows') and ln(timeUnit / time constant) of attack and release:
// the gain-reduction target, the weights of the two level columns around the
// level, the columns' values and the parts of the smoothing steps' exponents
// that do not wait for the recursion. Levels at or below the threshold
// (NaN among them) aim at no reduction.
template <class Rows>
void VLMCrumpleDSP::compPrepare(CompEntry& entry, double logLevel, double thresh, const Rows& rows,
                                double attackLog, double releaseLog) noexcept {
    const double level = logLevel * kDecibelsPerNeper;
    const double over = level > thresh ? level - thresh : 0.0;
    const double col = std::min(over, double(kOverColumns - 1));
    const int c0 = static_cast<int>(col);
    const VLMDoublePair target = rows.target(c0);
    const double t = target[0] + (col - c0) * target[1];
    const double lc = (kLevelColumns - 1) -
                      std::clamp((-over - thresh) * kLevelColumnsPerDb, 0.0, double(kLevelColumns - 1));
    const int k0 = static_cast<int>(lc);
    const double w1 = lc - k0;
    const auto& column = rows.column(k0);
    entry.weight = VLMDoublePair{1.0 - w1, w1};
    entry.perSum = column.perSum;
    entry.attackPart = attackLog - column.sum * t;
    entry.releasePart = releaseLog + column.difference * t;
    entry.spread = column.spread;
    entry.target = t;
}

void VLMCrumpleDSP::compPrepareResting(CompEntry* entries, const double* logLevels, unsigned count,
                                       double thresh, double attackLog, double releaseLog) const noexcept {
    unsigned k = 0;
#if defined(__x86_64__)
    if (__builtin_cpu_supports("avx2"))
        k = compPrepareRestingAVX2(entries, logLevels, count, thresh, attackLog, releaseLog);
#endif
    for (; k < count; ++k)
        compPrepare(entries[k], logLevels[k], thresh, blended_, attackLog, releaseLog);
}

#if defined(__x86_64__)
// compPrepare's operations on four levels side by side up to the table
// look-ups (the truncations to columns as roundings toward zero, the
// clamps as minima and maxima, which give the same values), then each
// entry's pairs: the same results to the bit.
__attribute__((target("avx2"))) unsigned VLMCrumpleDSP::compPrepareRestingAVX2(
    CompEntry* entries, const double* logLevels, unsigned count, double thresh, double attackLog,
    double releaseLog) const noexcept {
    const __m256d threshold = _mm256_set1_pd(thresh);
    // The pairs stored side by side below are neighbours in their structs.
    static_assert(offsetof(CompEntry, perSum) == offsetof(CompEntry, weight) + sizeof(VLMDoublePair) &&
                  offsetof(CompEntry, releasePart) ==
                      offsetof(CompEntry, attackPart) + sizeof(VLMDoublePair) &&
                  offsetof(LevelColumn, difference) == offsetof(LevelColumn, sum) + sizeof(VLMDoublePair));
    const __m256d parts = _mm256_setr_pd(attackLog, attackLog, releaseLog, releaseLog);
    const __m256d attackSign = _mm256_setr_pd(-0.0, -0.0, 0.0, 0.0);
    unsigned k = 0;
    for (; k + 4 <= count; k += 4) {
        const __m256d level =
            _mm256_mul_pd(_mm256_loadu_pd(logLevels + k), _mm256_set1_pd(kDecibelsPerNeper));
        // Levels at or below the threshold (NaN among them) are 0 above it.
        const __m256d over =
            _mm256_and_pd(_mm256_cmp_pd(level, threshold, _CMP_GT_OQ), _mm256_sub_pd(level, threshold));
        const __m256d col = _mm256_min_pd(over, _mm256_set1_pd(kOverColumns - 1));
        const __m128i c0 = _mm256_cvttpd_epi32(col);
        const __m256d colFraction = _mm256_sub_pd(col, _mm256_round_pd(col, _MM_FROUND_TO_ZERO));
        const __m256d fromTop =
            _mm256_mul_pd(_mm256_sub_pd(_mm256_xor_pd(over, _mm256_set1_pd(-0.0)), threshold),
                          _mm256_set1_pd(kLevelColumnsPerDb));
        const __m256d lc = _mm256_sub_pd(
            _mm256_set1_pd(kLevelColumns - 1),
            _mm256_min_pd(_mm256_max_pd(fromTop, _mm256_setzero_pd()), _mm256_set1_pd(kLevelColumns - 1)));
        const __m128i k0 = _mm256_cvttpd_epi32(lc);
        const __m256d w1 = _mm256_sub_pd(lc, _mm256_round_pd(lc, _MM_FROUND_TO_ZERO));
        alignas(32) double fractionOf[4];
        alignas(32) double w1Of[4];
        alignas(16) int overColumnOf[4];
        alignas(16) int levelColumnOf[4];
        _mm256_store_pd(fractionOf, colFraction);
        _mm256_store_pd(w1Of, w1);
        _mm_store_si128(reinterpret_cast<__m128i*>(overColumnOf), c0);
        _mm_store_si128(reinterpret_cast<__m128i*>(levelColumnOf), k0);
#pragma GCC unroll 4
        for (int i = 0; i < 4; ++i) {
            CompEntry& entry = entries[k + i];
            const VLMDoublePair target = blended_.targets[overColumnOf[i]];
            const double t = target[0] + fractionOf[i] * target[1];
            const LevelColumn& column = blended_.levelColumns[levelColumnOf[i]];
            // weight and perSum, then attackPart and releasePart, side by
            // side (a - x is a + -x to the bit).
            const __m128d weight = _mm_set_pd(w1Of[i], 1.0 - w1Of[i]);
            _mm256_storeu_pd(&entry.weight[0], _mm256_set_m128d(_mm_load_pd(&column.perSum[0]), weight));
            const __m256d products = _mm256_mul_pd(_mm256_loadu_pd(&column.sum[0]), _mm256_set1_pd(t));
            _mm256_storeu_pd(&entry.attackPart[0], _mm256_add_pd(parts, _mm256_xor_pd(products, attackSign)));
            entry.spread = column.spread;
            entry.target = t;
        }
    }
    return k;
}
#endif

template <class Lanes>
void VLMCrumpleDSP::compForChBody(VLMAudioBuffer<double>* buffer, unsigned start, unsigned n, unsigned c,
                                  unsigned channels) noexcept {
    using Fused = typename FusedFor<Lanes>::Type;
    using Int = typename VLMLanesOf<Lanes>::Int;
    constexpr unsigned kLanes = VLMLanesOf<Lanes>::kCount;
    const unsigned L = lookahead_;
    const unsigned G = grAverageLength_;
    // The delay line's signal of the channels that take this gain, L samples
    // ahead of the output, and the output.
    const auto delayed = [&](unsigned k) __attribute__((always_inline)) {
        return compDelayLine_->readPointers[c + k] + compDelayLine_->tapIndex[c + k] - L + start;
    };
    const auto out = [&](unsigned k) __attribute__((always_inline)) {
        return buffer->channels[c + k] + start;
    };
    // The channels two at a time (the pointers held while a loop runs);
    // a single channel is both of a pair.
    const auto lastOfPair = [channels](unsigned first) { return std::min(first + 1, channels - 1); };
    // The detector: the largest magnitude among those channels (clearing
    // the sign bit is the magnitude; the comparison keeps the earlier
    // channel's value on a tie as std::max does).
    double* detector = detectorBuffer_->channels[0];
    for (unsigned first = 0; first < channels; first += 2) {
        const double* x0 = delayed(first);
        const double* x1 = delayed(lastOfPair(first));
        const auto peakAt = [&](unsigned j) __attribute__((always_inline)) {
            Lanes a, b;
            std::memcpy(&a, x0 + j, sizeof a);
            std::memcpy(&b, x1 + j, sizeof b);
            a = (Lanes)((Int)a & INT64_MAX);
            b = (Lanes)((Int)b & INT64_MAX);
            Lanes peak = a < b ? b : a;
            if (first > 0) {
                Lanes before;
                std::memcpy(&before, detector + j, sizeof before);
                peak = before < peak ? peak : before;
            }
            return peak;
        };
        unsigned j = 0;
        for (; j + kLanes <= n + L; j += kLanes) {
            const Lanes peak = peakAt(j);
            std::memcpy(detector + j, &peak, sizeof peak);
        }
        for (; j < n + L; ++j) {
            const double peak = std::max(std::fabs(x0[j]), std::fabs(x1[j]));
            detector[j] = first > 0 ? std::max(detector[j], peak) : peak;
        }
    }
    // Look-ahead peak: the maximum of the detector over j .. j + L, in its
    // place.
    const double* e = detector;
    lookaheadPeaks<Lanes>(detector, L + 1, n);
    // The peaks where the peak changes go to `changes` and each sample's
    // index there to compEntryOf_ (an index that moves on only where the peak
    // changes, so no branch); their logarithms are taken there, once while
    // the peak holds. The first sample's peak counts as a change.
    double* changes = levels_.data();
    unsigned* entryOf = compEntryOf_.data();
    const unsigned count = peakChanges(e, n, changes, entryOf);
    VLMFastLog(changes, changes, count);

    const double* amount = amountEasing_->ramp + start;
    const double* attack = attackEasing_->ramp + start;
    const double* release = releaseEasing_->ramp + start;
    const double* thresh = scratchSlot(0);
    double* history = grHistory_->channels[c] + G;  // this block's first sample
    double prev = history[-1];
    double total = 0;
    for (unsigned m = 1; m <= G; ++m)
        total += history[-static_cast<int>(m)];
    // The smoothing step of a sample is exp(-timeUnit / D) with D the time
    // constant, D = attack e^z (z from the level column and the distance to
    // the target) or D = max(0.015, release e^z). timeUnit / D is taken as
    // e^(ln(timeUnit / attack) - z) and likewise for release, at the floor
    // where it reaches timeUnit / 0.015. With d = t - sum / G,
    // z = u0 t + u1 d (attack) or u0 t - u1 d (release) splits into a part
    // of t alone and u1 / G times the running sum. The running sum is the
    // previous value plus the rest (the G - 1 values before it), so that the
    // chain from one sample to the next is a product and a sum on the
    // previous value, the exp, e^-step and the weighted sum; the attack or
    // release case is a mask, not a branch, and the two level columns run in
    // the lanes of a pair.
    const double invG = 1.0 / G;
    const auto both = [](double v) { return VLMDoublePair{v, v}; };
    // The exponent of the release's step at its floor.
    const VLMDoublePair floorArgument = both(std::log(timeUnit_ / 0.015));
    const VLMDoublePair zero = {};
    const bool amountMoving = amountEasing_->isMoving();
    const bool timesMoving = attackEasing_->isMoving() || releaseEasing_->isMoving();
    // A resting amount blends its rows once.
    if (!amountMoving) {
        const double a = std::clamp(amount[0], 0.0, double(kAmountRows - 1));
        if (a != cachedAmount_)
            blendRows(a);
    }
    CompEntry* entries = compEntries_.data();
    if (!amountMoving && !timesMoving) {
        // An entry for each peak.
        const double attackLog = std::log(timeUnit_ / attack[0]);
        const double releaseLog = std::log(timeUnit_ / release[0]);
        compPrepareResting(entries, changes, count, thresh[0], attackLog, releaseLog);
    } else {
        // An entry for each sample.
        for (unsigned j = 0; j < n; ++j) {
            const double attackLog = VLMFastLog(timeUnit_ / attack[j]);
            const double releaseLog = VLMFastLog(timeUnit_ / release[j]);
            const double level = changes[entryOf[j]];
            if (amountMoving)
                compPrepare(entries[j], level, thresh[j], CompRows(amount[j], invG), attackLog, releaseLog);
            else
                compPrepare(entries[j], level, thresh[0], blended_, attackLog, releaseLog);
            entryOf[j] = j;
        }
    }
    // The two entries past the block repeat its last, for the look-ahead of
    // the recursion below (whose last two results go unused).
    if (n > 0)
        entryOf[n] = entryOf[n + 1] = entryOf[n - 1];

    double rest = total - prev;
    // A sample's value is sum over the columns of w (T + (p - T) e^-s), with
    // p the previous value, T = max(0, t + k d) (k the spread; three quarters
    // of it in release) and s the step: e^(a + b sum) in attack, in release
    // e^(a - b sum) or the floor's step, whichever is less (b = u1 / G, sum
    // the running sum, rest + p). The case is attack while sum <= G t
    // (d >= 0). T is a straight line in p. e^-s is worked out two samples
    // early around a guess of the running sum (`guessSum`: the rest then
    // known, and the last value known in place of the two not yet known):
    // with S the step and D = e^-S there and x = b (sum - guessSum),
    //   e^-s = D e^(-S (e^x - 1)) = D (1 - S x + S (S - 1) x^2 / 2
    //          + S (3 S - S^2 - 1) x^3 / 6) + O(x^4),
    // a cubic in x whose coefficients do not wait for p. Its remainder,
    // D (S^4 - 6 S^3 + 7 S^2 - S) x^4 / 24 and beyond, stays below 1e-13
    // while |x| < 2^-10 (e^-S times that polynomial stays below 1.2). So
    // the chain from one sample to the next is a fused multiply-add each for
    // x and T, the cubic and the weighted sum. Where x is larger, the case is
    // not the guess's or the step is near the floor (which it might cross),
    // e^-s is taken whole at the sum itself.
    const VLMDoublePair floorStep = VLMFastExpShortChain<Fused>(floorArgument);
    // The release's exponent is kept below its floor's plus 1/16 (above it
    // the step is at the floor) and the attack's at most 6.5, a step of 665
    // (e^-665 is as good as 0 beside the values here), so that the exp stays
    // in its range and the step's powers in the coefficients stay finite.
    const VLMDoublePair releaseCap = floorArgument + 0x1p-4;
    const VLMDoublePair attackCap = both(6.5);
    // Steps this near the floor might cross it within the cubic's reach.
    const VLMDoublePair nearFloorBelow = floorStep * (1.0 - 0x1p-9);
    const VLMDoublePair nearFloorAbove = floorStep * (1.0 + 0x1p-9);
    const double attackLimit = G;  // a sample attacks while sum <= G t
    // x per unit of the sum where the step is so near the floor: no x is
    // within the cubic's reach.
    const VLMDoublePair unreachable = both(std::numeric_limits<double>::quiet_NaN());
    struct Early {
        VLMDoublePair q0, q1, q2, q3;  // e^-s = q0 + q1 x + q2 x^2 + q3 x^3
        VLMDoublePair b;               // x per unit of the sum: 0 at the floor
        double guessSum;
        bool attacking;  // the guess's case
    };
    auto early = [&](const CompEntry& entry, double guessSum) __attribute__((always_inline)) {
        const bool attacking = guessSum <= attackLimit * entry.target;
        const VLMDoublePair sum = both(guessSum);
        const VLMDoublePair attackArgument = Fused::apply(entry.perSum, sum, entry.attackPart);
        const VLMDoublePair releaseArgument = Fused::apply(-entry.perSum, sum, entry.releasePart);
        const VLMDoublePair argument = attacking
                                           ? (attackArgument < attackCap ? attackArgument : attackCap)
                                           : (releaseArgument < releaseCap ? releaseArgument : releaseCap);
        const VLMDoublePair e = VLMFastExpShortChain<Fused>(argument);
        const VLMInt64Pair floored = attacking ? VLMInt64Pair{} : e >= floorStep;
        const VLMDoublePair S = floored ? floorStep : e;
        const VLMDoublePair D = expOfMinusStep<Fused>(S);
        const VLMDoublePair DS = D * S;
        const VLMInt64Pair nearFloor =
            attacking ? VLMInt64Pair{} : (e >= nearFloorBelow) & (e < nearFloorAbove);
        const VLMDoublePair b = floored ? zero : (attacking ? entry.perSum : -entry.perSum);
        return Early{D,
                     -DS,
                     0.5 * DS * (S - 1.0),
                     DS * Fused::apply(S, 3.0 - S, both(-1.0)) * (1.0 / 6),
                     nearFloor ? unreachable : b,
                     guessSum,
                     attacking};
    };
    // The guesses of the first two samples' sums: the values not yet known
    // are taken as the previous one.
    Early next = n > 0 ? early(entries[entryOf[0]], rest + prev) : Early{};
    Early afterNext =
        n > 1 ? early(entries[entryOf[1]], rest + prev - history[-static_cast<int>(G)] + prev) : Early{};
    for (unsigned j = 0; j < n; ++j) {
        const CompEntry& entry = entries[entryOf[j]];
        const Early now = next;
        next = afterNext;
        const double t = entry.target;
        const double sum = rest + prev;
        const bool attacking = sum <= attackLimit * t;
        // T's line, a + b p, in this sample's case.
        const VLMDoublePair k = attacking ? entry.spread : 0.75 * entry.spread;
        const VLMDoublePair slope = k * -invG;
        const VLMDoublePair base = Fused::apply(slope, both(rest), t * (1.0 + k));
        const VLMDoublePair xBase = now.b * (rest - now.guessSum);

        // From here on every value waits for the previous sample's.
        const VLMDoublePair previous = both(prev);
        const VLMDoublePair x = Fused::apply(now.b, previous, xBase);
        VLMDoublePair decay;
        if (attacking == now.attacking && VLMAllLanes((x < 0x1p-10) & (x > -0x1p-10))) {
            decay = Fused::apply(x * x, Fused::apply(now.q3, x, now.q2), Fused::apply(now.q1, x, now.q0));
        } else {
            decay = early(entry, sum).q0;
        }
        const VLMDoublePair raw = Fused::apply(slope, previous, base);
        const VLMDoublePair T = raw > 0.0 ? raw : zero;
        const VLMDoublePair weighted = Fused::apply(entry.weight * (previous - T), decay, entry.weight * T);
        const double out = weighted[0] + weighted[1];
        // The G - 1 values before the next sample's previous one.
        rest = sum - history[static_cast<int>(j) - static_cast<int>(G)];
        // The sample after next: its sum is the next sample's rest, this
        // sample's and the next sample's values (both taken as the previous
        // one here) less the value that leaves the running sum then.
        afterNext = early(entries[entryOf[j + 2]],
                          rest + prev - history[static_cast<int>(j) + 1 - static_cast<int>(G)] + prev);
        history[j] = out;
        prev = out;
    }
    // The block's deepest gain (dB, at most 0), as many samples at a time as
    // Lanes holds: the least of the negated values, a NaN passed over.
    double deepest = 0;
    {
        Lanes least = {};
        unsigned j = 0;
        for (; j + kLanes <= n; j += kLanes) {
            Lanes gain;
            std::memcpy(&gain, history + j, sizeof gain);
            gain = -gain;
            least = gain < least ? gain : least;
        }
        for (unsigned lane = 0; lane < kLanes; ++lane)
            deepest = std::min(deepest, least[lane]);
        for (; j < n; ++j)
            deepest = std::min(deepest, -history[j]);
    }

    // The gain, made up and raised to the Master Mix power in its exponent:
    // e^((makeup - out) k mix) with k the decibels' factor, as many samples
    // at a time as Lanes holds, times the delayed signal of each channel
    // that takes it.
    const double* makeup = makeupCurve_.data();  // dB; one value while the amount rests
    const double* mix = mixEasing_->ramp + start;
    const bool mixMoving = mixEasing_->isMoving();
    const double restingMixFactor = Smoother::kDecibelsToGainFactor * mixEasing_->value;
    auto scaledAt = [&](unsigned j) __attribute__((always_inline)) {
        const double exponent = -history[j] + makeup[amountMoving ? j : 0];
        return mixMoving ? (exponent * mix[j]) * Smoother::kDecibelsToGainFactor
                         : exponent * restingMixFactor;
    };
    // The same for the Lanes samples from j on, side by side.
    auto scaledFrom = [&](unsigned j) __attribute__((always_inline)) {
        const auto at = [](const double* p) __attribute__((always_inline)) {
            Lanes v;
            std::memcpy(&v, p, sizeof v);
            return v;
        };
        Lanes exponent = -at(history + j);
        exponent = amountMoving ? exponent + at(makeup + j) : exponent + makeup[0];
        return mixMoving ? (exponent * at(mix + j)) * Smoother::kDecibelsToGainFactor
                         : exponent * restingMixFactor;
    };
    for (unsigned first = 0; first < channels; first += 2) {
        const bool pair = first + 1 < channels;
        const double* x0 = delayed(first);
        const double* x1 = delayed(lastOfPair(first));
        double* y0 = out(first);
        double* y1 = out(lastOfPair(first));
        unsigned j = 0;
        for (; j + kLanes <= n; j += kLanes) {
            const Lanes g = VLMFastExpShortChain<Fused>(scaledFrom(j));
            Lanes x;
            std::memcpy(&x, x0 + j, sizeof x);
            x *= g;
            std::memcpy(y0 + j, &x, sizeof x);
            if (pair) {
                std::memcpy(&x, x1 + j, sizeof x);
                x *= g;
                std::memcpy(y1 + j, &x, sizeof x);
            }
        }
        for (; j < n; ++j) {
            const double g = VLMFastExpShortChain<Fused>(both(scaledAt(j)))[0];
            y0[j] = x0[j] * g;
            y1[j] = x1[j] * g;
        }
    }
    grMeterValues_[c] = std::min(grMeterValues_[c], static_cast<float>(mixEasing_->value * deepest));
    // The last G values open the next block.
    std::memmove(history - G, history + static_cast<int>(n) - static_cast<int>(G), G * sizeof(double));
}
