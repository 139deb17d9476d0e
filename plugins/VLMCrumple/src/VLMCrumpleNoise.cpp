// Crumple Box's hum and hiss.
#include "plugins/VLMCrumple/src/VLMCrumpleDSP.h"

#include <cstddef>
#include <cstdint>
#include <numbers>
#include <vector>

#include "plugins/VLMCrumple/src/VLMCrumpleStages.h"
#include "platform/vdsp/vdsp.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace vd = vlm::vdsp;
using namespace vlm::crumple;

namespace {
// Hum: harmonics of the mains frequency and their levels (dB) before a common
// -16 dB.
constexpr int kHumHarmonics[] = {1, 3, 5, 7, 9, 15, 21};
constexpr double kHumLevelsDb[] = {-78.3, -81.0, -93.5, -94.8, -94.6, -95.4, -99.5};
constexpr double kHumCommonDb = -16.0;

// The hiss generator: state = state x 69069 + add, wrapping in 32 bits.
constexpr std::uint32_t kHissMultiplier = 69069u;
constexpr std::uint32_t kHissIncrement = static_cast<std::uint32_t>(-2147121210);

// The hiss generators' next states: state = state x 69069 + add, wrapping
// in 32 bits.
void hissStep(std::uint32_t* state, unsigned count) noexcept {
    for (unsigned i = 0; i < count; ++i)
        state[i] = state[i] * kHissMultiplier + kHissIncrement;
}

// One channel's hum and hiss added to x: the hiss from the 2n states, two
// sequences added for a triangular distribution: an even channel pairs
// neighbouring states, an odd one the first n with the last n in reverse, so
// that they are decorrelated. x[j] = (x[j] + hum[j] x gain[j]) + (a + b) x
// scale x gain[j], a and b read as signed 32-bit.
void addHumAndHiss(const std::uint32_t* state, unsigned n, bool odd, double scale, const double* gain,
                   const double* hum, double* x, unsigned from = 0) noexcept {
    for (unsigned j = from; j < n; ++j) {
        const std::uint32_t a = odd ? state[j] : state[2 * j];
        const std::uint32_t b = odd ? state[2 * n - 1 - j] : state[2 * j + 1];
        x[j] = (x[j] + hum[j] * gain[j]) + (static_cast<double>(static_cast<std::int32_t>(a)) +
                                            static_cast<double>(static_cast<std::int32_t>(b))) *
                                               scale * gain[j];
    }
}

#if defined(__x86_64__)
__attribute__((target("avx2"))) void hissStepAVX2(std::uint32_t* state, unsigned count) noexcept {
    const __m256i multiplier = _mm256_set1_epi32(static_cast<int>(kHissMultiplier));
    const __m256i increment = _mm256_set1_epi32(static_cast<int>(kHissIncrement));
    unsigned i = 0;
    for (; i + 8 <= count; i += 8) {
        auto* p = reinterpret_cast<__m256i*>(state + i);
        _mm256_storeu_si256(
            p, _mm256_add_epi32(_mm256_mullo_epi32(_mm256_loadu_si256(p), multiplier), increment));
    }
    hissStep(state + i, count - i);
}

__attribute__((target("avx2"))) void addHumAndHissAVX2(const std::uint32_t* state, unsigned n, bool odd,
                                                       double scale, const double* gain, const double* hum,
                                                       double* x) noexcept {
    const __m256d s = _mm256_set1_pd(scale);
    const __m256i evensThenOdds = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
    unsigned j = 0;
    for (; j + 4 <= n; j += 4) {
        __m128i a, b;
        if (odd) {
            a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state + j));
            b = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 2 * n - 4 - j)),
                                  0x1B);
        } else {
            const __m256i pairs = _mm256_permutevar8x32_epi32(
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(state + 2 * j)), evensThenOdds);
            a = _mm256_castsi256_si128(pairs);
            b = _mm256_extracti128_si256(pairs, 1);
        }
        const __m256d sum = _mm256_add_pd(_mm256_cvtepi32_pd(a), _mm256_cvtepi32_pd(b));
        const __m256d g = _mm256_loadu_pd(gain + j);
        const __m256d hiss = _mm256_mul_pd(_mm256_mul_pd(sum, s), g);
        const __m256d withHum =
            _mm256_add_pd(_mm256_loadu_pd(x + j), _mm256_mul_pd(_mm256_loadu_pd(hum + j), g));
        _mm256_storeu_pd(x + j, _mm256_add_pd(withHum, hiss));
    }
    // The plain code after this must not meet dirty upper halves of the
    // vector registers (the compiler leaves them so before a tail call).
    _mm256_zeroupper();
    addHumAndHiss(state, n, odd, scale, gain, hum, x, j);
}
#endif
}  // namespace

unsigned VLMCrumpleDSP::humLengthForRate(double sr) {
    return std::max(1u, static_cast<unsigned>(std::lround(sr / 60.0)));
}

double VLMCrumpleDSP::noiseGainFor(float noiseGainDb, float lofiAmountPercent) {
    if (noiseGainDb == -96.0f)
        return kNoiseFloorGain;
    return decibelsToGain(static_cast<double>(noiseGainDb) + 0.12 * static_cast<double>(lofiAmountPercent) -
                          12.0);
}

void VLMCrumpleDSP::noise_buildHum() {
    double levels[std::size(kHumHarmonics)];
    for (std::size_t h = 0; h < std::size(kHumHarmonics); ++h)
        levels[h] = decibelsToGain(kHumLevelsDb[h]) * decibelsToGain(kHumCommonDb);
    // The fundamental f0 = rate / length has one period in the table, so
    // harmonic h at sample k is sin(2 pi h k / length): one period of a sine,
    // read h steps at a time.
    std::vector<double> sine(humLength_);
    for (unsigned m = 0; m < humLength_; ++m)
        sine[m] = std::sin(2.0 * std::numbers::pi * m / humLength_);
    for (unsigned k = 0; k < humLength_; ++k) {
        double sum = 0;
        for (std::size_t h = 0; h < std::size(kHumHarmonics); ++h)
            sum += levels[h] * sine[(static_cast<std::size_t>(kHumHarmonics[h]) * k) % humLength_];
        humTable_[k] = sum;
    }
    // The periods go on past the end, so that a block reads its hum in one run.
    for (std::size_t k = humLength_; k < humTable_.size(); ++k)
        humTable_[k] = humTable_[k - humLength_];
}

void VLMCrumpleDSP::process_noiseA(VLMAudioBuffer<double>* buffer, unsigned n) noexcept {
    const double* hum = humTable_.data() + humPosition_;
    humPosition_ = static_cast<unsigned>((humPosition_ + std::size_t{n}) % humLength_);

    if (changed(kLoFiAmount) || changed(kLoFiNoiseGain) || changed(kDigitalRefLevel))
        noiseGainEasing_->setDestWithMinPerc(noiseGainFor(value(kLoFiNoiseGain), value(kLoFiAmount)),
                                             kMinRampFraction);
    noiseGainEasing_->vRamp(n);
    const double* gain = noiseGainEasing_->ramp;
    // At the reference level, so the noise leaves the chain at its own level
    // (a reference gain resting at 1 leaves the ramp as it is).
    if (refGainEasing_->isMoving() || refGainEasing_->ramp[0] != 1.0) {
        double* shifted = scratchSlot(0);
        vd::copy(gain, shifted, n);
        refGainEasing_->vMult(shifted, n);
        gain = shifted;
    }

    std::uint32_t* state = hissState_.data();
#if defined(__x86_64__)
    const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2)
        hissStepAVX2(state, 2 * n);
    else
#endif
        hissStep(state, 2 * n);
    for (unsigned c = 0; c < buffer->numChannels; ++c) {
#if defined(__x86_64__)
        if (avx2)
            addHumAndHissAVX2(state, n, c % 2 != 0, hissScale_, gain, hum, buffer->channels[c]);
        else
#endif
            addHumAndHiss(state, n, c % 2 != 0, hissScale_, gain, hum, buffer->channels[c]);
    }
}
