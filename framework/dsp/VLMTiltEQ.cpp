/*
 * Computes a tilt curve on the equaliser's frequency grid, works out one level offset for the
 * chosen mode, and passes their sum to the FIR equaliser as its target in dB. The constructor
 * fixes the length, grid and weights first, and every later design reads them. Both public array
 * forms run the same templates, so a displayed curve follows the same formula as the audible one.
 * Setting parameters overwrites the member scratch and curve arrays, while designCurve writes only
 * to the caller's.
 */
#include "framework/dsp/VLMTiltEQ.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// The limits are inclusive: 96000 Hz still doubles the length, 192000 Hz quadruples it. Scaling
// with the rate keeps the bin spacing similar, so low corners stay resolved.
unsigned lengthForRate(unsigned firLength, double sampleRate) {
    if (sampleRate <= 48000)
        return firLength;
    if (sampleRate <= 96000)
        return firLength * 2;
    return firLength * 4;
}

// Takes linear magnitudes, not dB, and overwrites work with the weights in use. A response of 2 in
// every bin gives about -6.02 dB, the gain that undoes it.
template <typename A>
double loudness(const A* response, const A* weights, const A* reference, A* work, int count) noexcept {
    A weighted = 0, shaped = 0;
    for (int i = 0; i < count; ++i) {
        work[i] = reference ? weights[i] * reference[i] : weights[i];
        weighted += work[i] * work[i];
        const A product = work[i] * response[i];
        shaped += product * product;
    }
    // RMS ratio: the 1/count of both means cancels.
    return 20.0 * std::log10(std::sqrt(double(weighted)) / std::sqrt(double(shaped)));
}

// A is the array type; the first term of r(f) and the square root of its second
// are evaluated in single precision in both forms.
template <typename A>
double response(const A* freqs, float g, float f1, float f2, VLMTiltEQ_LoudnessMode mode, const A* weights,
                const A* reference, A* work, A* outDb, int count) noexcept {
    // With s = 2g, r(f) falls from 1 at low frequencies to d squared at high ones, and the
    // exponent turns that into 0 to s dB. For g = 3: s = 6, b = 12, d is about 0.251, the exponent
    // is -0.5, and 0.251^-0.5 is about 2, or +6 dB.
    const A s = A(2) * A(g);
    // The 12 dB floor keeps the logarithm for n positive at small gains; at g = 0 the exponent is
    // 0 and the curve flat.
    const A b = std::max(std::abs(s), A(12));
    // At least an octave between the corners keeps the divisor log(upper / f1) away from zero.
    const A upper = std::max(A(f2), A(2) * A(f1));
    const A d = std::exp(-b * A(std::numbers::ln10) / A(20));
    const A n = std::log(A(1) / (d * d) - A(1)) / std::log(upper / A(f1));
    const A h = A(1) / (std::pow(upper / A(f1), n) + A(1));
    const A exponent = -s / b;
    auto r = [&](A f) {
        // The lowest bin may be 0 Hz, which would divide by zero in upper / f.
        f = std::max(f, A(1));
        const float first = 1.0f / (std::pow(float(f / A(f1)), float(n)) + 1.0f);
        const float second = std::sqrt(float(A(1) / (std::pow(upper / f, n) + A(1))));
        return A(first) + h * A(second);
    };
    // The magnitude goes into outDb first, so the loudness can read it.
    for (int i = 0; i < count; ++i)
        outDb[i] = std::pow(std::sqrt(r(freqs[i])), exponent);
    double compensation = 0;
    // Only weightedRMS touches weights, reference and work.
    switch (mode) {
    case VLMTiltEQ_LoudnessMode::weightedRMS:
        compensation = loudness(outDb, weights, reference, work, count);
        break;
    case VLMTiltEQ_LoudnessMode::minusGain:
        compensation = -double(g);
        break;
    case VLMTiltEQ_LoudnessMode::none:
        compensation = 0;
        break;
    case VLMTiltEQ_LoudnessMode::zeroAt20k:
        // The negated dB value of the curve at 20 kHz, computed directly because no bin need fall
        // there.
        compensation = -double(exponent) * 20.0 * std::log10(std::sqrt(double(r(A(20000)))));
        break;
    }
    for (int i = 0; i < count; ++i)
        outDb[i] = A(20) * std::log10(outDb[i]);
    return compensation;
}

}  // namespace

double VLMTiltEQ<float>::loudnessWeight(double f) noexcept {
    // Keeps 63 / f and 500 / f finite at 0 Hz.
    f = std::max(f, 1.0);
    // Each factor is 1/sqrt(2) at its corner. Between about 63 and 500 Hz the rising 500 Hz slope
    // cancels the falling 20 Hz one, leaving the weight nearly flat; it drops above that, faster
    // past 5 kHz.
    return std::sqrt(1 / (std::pow(63 / f, 2.7) + 1)) * std::sqrt(1 / (std::pow(500 / f, 2) + 1)) *
           std::sqrt(1 / (std::pow(f / 5000, 4.8) + 1)) * std::sqrt(1 / (std::pow(f / 20, 2) + 1));
}

VLMTiltEQ<float>::VLMTiltEQ(unsigned maxFrames, unsigned channels, double sampleRate, unsigned firLength)
    : N(lengthForRate(firLength, sampleRate)) {
    equaliser.init(maxFrames, sampleRate, channels, N, false);
    // The equaliser's own length replaces the requested one before the arrays are sized from it.
    N = equaliser.length();
    freqs.resize(N / 2);
    equaliser.getFreqs(freqs.data());
    curveDb.assign(N / 2, 0.0);
    work.assign(N / 2, 0.0);
    weights.resize(N / 2);
    for (unsigned k = 0; k < N / 2; ++k)
        weights[k] = loudnessWeight(freqs[k]);
}

void VLMTiltEQ<float>::designCurve(double gain, double f1, double f2, VLMTiltEQ_LoudnessMode mode,
                                   const double* reference, double* work_, double* outDb) const noexcept {
    const int count = int(N / 2);
    const double compensation = calcRespForParams(freqs.data(), float(gain), float(f1), float(f2), mode,
                                                  weights.data(), reference, work_, outDb, count);
    // A constant shift in dB, so the curve's shape is unchanged.
    for (int i = 0; i < count; ++i)
        outDb[i] += compensation;
}

void VLMTiltEQ<float>::setTiltParamsWithLoudnessRef(double gain, double f1, double f2,
                                                    VLMTiltEQ_LoudnessMode mode,
                                                    const double* reference) noexcept {
    designCurve(gain, f1, f2, mode, reference, work.data(), curveDb.data());
    // The new values must be in place before curveChanged announces them.
    std::copy(curveDb.begin(), curveDb.end(), equaliser.curve());
    equaliser.curveChanged();
}

double VLMTiltEQ<float>::calcRespForParams(const double* freqs, float g, float f1, float f2,
                                           VLMTiltEQ_LoudnessMode mode, const double* weights,
                                           const double* reference, double* work, double* outDb,
                                           int count) noexcept {
    return response(freqs, g, f1, f2, mode, weights, reference, work, outDb, count);
}

double VLMTiltEQ<float>::calcRespForParams(const float* freqs, float g, float f1, float f2,
                                           VLMTiltEQ_LoudnessMode mode, const float* weights,
                                           const float* reference, float* work, float* outDb,
                                           int count) noexcept {
    return response(freqs, g, f1, f2, mode, weights, reference, work, outDb, count);
}

// response_ holds linear magnitudes, so a curve in dB must be converted first.
double VLMTiltEQ<float>::tiltEQLoudness(const double* response_, const double* weights,
                                        const double* reference, double* work, int count) noexcept {
    return loudness(response_, weights, reference, work, count);
}

double VLMTiltEQ<float>::tiltEQLoudness(const float* response_, const float* weights, const float* reference,
                                        float* work, int count) noexcept {
    return loudness(response_, weights, reference, work, count);
}
