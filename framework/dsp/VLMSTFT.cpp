#include "framework/dsp/VLMSTFT.h"

#include "platform/vdsp/vdsp.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <numbers>

using vlm::vdsp::DFTDirection;

namespace {
// Makes the two overlapping synthesis windows (0.8165 each at their peak) add up to 0.9957.
constexpr float kWindowGain = 0.6097561f;

// atan(x) / x as a polynomial in x^2 on 0 <= x <= 1 (a Chebyshev fit): atan
// to within 1e-7 rad in single precision.
constexpr float kAtan[] = {0.999999997546019f,    -0.33333282295506905f, 0.19998230640275869f,
                           -0.14261573679348735f, 0.1094019896051357f,   -0.08372063935005372f,
                           0.0574635576318542f,   -0.03071750869457901f, 0.010680719336596667f,
                           -0.001743701119994512f};

// atan2(y, x) to within about one unit in the last place, with the C
// library's signs and quadrants (also for signed zeros), but without its
// branches, so a loop over a spectrum vectorises; the C library's atan2f
// was most of a spectral effect's time. A NaN gives 0 (its magnitude is NaN).
inline float polarAngle(float y, float x) noexcept {
    const float ax = std::fabs(x), ay = std::fabs(y);
    const float hi = std::max(ax, ay), lo = std::min(ax, ay);
    const float a = lo / std::max(hi, std::numeric_limits<float>::min());  // 0 / 0 would be NaN
    const float u = a * a;
    const float p =
        ((((((((kAtan[9] * u + kAtan[8]) * u + kAtan[7]) * u + kAtan[6]) * u + kAtan[5]) * u + kAtan[4]) * u +
           kAtan[3]) *
              u +
          kAtan[2]) *
             u +
         kAtan[1]) *
            u +
        kAtan[0];
    float r = a * p;
    r = ay > ax ? std::numbers::pi_v<float> / 2 - r : r;
    r = std::copysign(1.0f, x) < 0.0f ? std::numbers::pi_v<float> - r : r;
    return std::copysign(r, y);
}

// (cos x, sin x) to within two units in the last place for |x| below 10^5
// (phases run to a few turns): x less its nearest multiple of pi/2 (in three
// parts, so the remainder stays exact), polynomials on [-pi/4, pi/4], the
// quadrant folded in by selects. Branch-free, so a spectrum's loop
// vectorises; the C library's cosf and sinf were a third of a resynthesis.
inline void cosSin(float x, float& c, float& s) noexcept {
    constexpr float kTwoOverPi = 0.63661977f;
    constexpr float kRound = 12582912.0f;  // 1.5 x 2^23: adding it rounds to a whole number
    const float q = (x * kTwoOverPi + kRound) - kRound;
    const float r = ((x - q * 1.5703125f) - q * 4.8375129699707031e-4f) - q * 7.5497899548918822e-8f;
    const float z = r * r;
    const float sr = r + r * z * ((-1.9515295891e-4f * z + 8.3321608736e-3f) * z - 1.6666654611e-1f);
    const float cr =
        1.0f - 0.5f * z +
        z * z * ((2.443315711809948e-5f * z - 1.388731625493765e-3f) * z + 4.166664568298827e-2f);
    const int quadrant = static_cast<int>(q) & 3;
    const float cosine = (quadrant & 1) ? sr : cr;
    const float sine = (quadrant & 1) ? cr : sr;
    c = ((quadrant + 1) & 2) ? -cosine : cosine;
    s = (quadrant & 2) ? -sine : sine;
}
// The polar conversions of a spectrum, written once and compiled for the
// baseline processor and for AVX2 (no fused multiply-adds: the same values).
[[gnu::always_inline]] inline void toPolarWith(const float* __restrict re, const float* __restrict im,
                                               float scale, float* __restrict magnitude,
                                               float* __restrict phase, unsigned n) noexcept {
    // The squares in double: no overflow and no loss for any finite bin.
    if (magnitude)
        for (unsigned k = 0; k < n; ++k)
            magnitude[k] = scale * float(std::sqrt(double(re[k]) * re[k] + double(im[k]) * im[k]));
    if (phase)
        for (unsigned k = 0; k < n; ++k)
            phase[k] = polarAngle(im[k], re[k]);
}

[[gnu::always_inline]] inline void fromPolarWith(const float* __restrict magnitude,
                                                 const float* __restrict phase, float* __restrict re,
                                                 float* __restrict im, unsigned n) noexcept {
    for (unsigned k = 0; k < n; ++k) {
        float c, s;
        cosSin(phase[k], c, s);
        re[k] = magnitude[k] * c;
        im[k] = magnitude[k] * s;
    }
}

#if defined(__x86_64__)
// Chosen per call from the processor's features (a load of what the C runtime
// found at start), not through a load-time resolver.
__attribute__((target("avx2"))) void toPolarAVX2(const float* re, const float* im, float scale,
                                                 float* magnitude, float* phase, unsigned n) noexcept {
    toPolarWith(re, im, scale, magnitude, phase, n);
}

__attribute__((target("avx2"))) void fromPolarAVX2(const float* magnitude, const float* phase, float* re,
                                                   float* im, unsigned n) noexcept {
    fromPolarWith(magnitude, phase, re, im, n);
}
#endif

void toPolar(const float* re, const float* im, float scale, float* magnitude, float* phase,
             unsigned n) noexcept {
#if defined(__x86_64__)
    if (__builtin_cpu_supports("avx2")) {
        toPolarAVX2(re, im, scale, magnitude, phase, n);
        return;
    }
#endif
    toPolarWith(re, im, scale, magnitude, phase, n);
}

void fromPolar(const float* magnitude, const float* phase, float* re, float* im, unsigned n) noexcept {
#if defined(__x86_64__)
    if (__builtin_cpu_supports("avx2")) {
        fromPolarAVX2(magnitude, phase, re, im, n);
        return;
    }
#endif
    fromPolarWith(magnitude, phase, re, im, n);
}
}  // namespace

VLMFFT<float>::VLMFFT(unsigned n)
    : N(n),
      half(n / 2),
      forwardScale(2.0f / float(n)),
      inverseScale(0.25f),
      splitRe(n / 2),
      splitIm(n / 2),
      forward(n, DFTDirection::forward),
      inverse(n, DFTDirection::inverse) {}

void VLMFFT<float>::forwardPolar(const float* time, float* magnitude, float* phase) noexcept {
    forward.forwardSignal(time, splitRe.data(), splitIm.data());
    splitIm[0] = 0;  // the Nyquist slot
    toPolar(splitRe.data(), splitIm.data(), forwardScale, magnitude, phase, half);
}

void VLMFFT<float>::inversePolar(const float* magnitude, const float* phase, float* time) noexcept {
    fromPolar(magnitude, phase, splitRe.data(), splitIm.data(), half);
    inverse.inverseSignal(splitRe.data(), splitIm.data(), time);
    vlm::vdsp::scale(time, inverseScale, time, N);
}

VLMSTFT::VLMSTFT(unsigned channels, unsigned frameSize)
    : C(std::max(channels, 1u)),
      N(vlm::vdsp::nextPowerOfTwo(std::max(frameSize, 16u))),
      block(N / 2),
      hop(N / 4),
      synthesisWindow(N / 2),
      scratch(N),
      previousHalves(std::make_unique<VLMAudioBuffer<float>>(C)),
      tailIndex(C, 0),
      inputWindow(C, N / 2, true) {
    if (!inputWindow.init())
        throw std::bad_alloc();
    for (unsigned k = 0; k < block; ++k)
        synthesisWindow[k] = float(0.8165 * (1.0 - std::cos(2.0 * std::numbers::pi * k / block)));
    previousHalves->alloc(hop);
    for (unsigned c = 0; c < C; ++c) {
        transforms.push_back(std::make_unique<VLMFFT<float>>(N));
        tails.push_back(std::make_unique<VLMAudioBuffer<float>>(2));
        tails.back()->alloc(block);
    }
}

void VLMSTFT::forward(const VLMAudioBuffer<float>* in, unsigned offset, VLMAudioBuffer<float>** magnitudes,
                      VLMAudioBuffer<float>** phases) noexcept {
    for (unsigned c = 0; c < C; ++c) {
        const float* samples = in->channels[in->numChannels == 1 ? 0 : c] + offset;
        VLMAudioBuffer<float>* mag = magnitudes ? magnitudes[c] : nullptr;
        VLMAudioBuffer<float>* ph = phases ? phases[c] : nullptr;
        for (unsigned j = 0; j < 2; ++j)
            forwardSpectrum(c, samples + j * hop, mag ? mag->channels[j] : nullptr,
                            ph ? ph->channels[j] : nullptr);
    }
}

void VLMSTFT::inverse(VLMAudioBuffer<float>* out, unsigned offset, VLMAudioBuffer<float>* const* magnitudes,
                      VLMAudioBuffer<float>* const* phases, bool window) noexcept {
    for (unsigned c = 0; c < C; ++c)
        for (unsigned j = 0; j < 2; ++j)
            inverseSpectrum(c, magnitudes[c]->channels[j], phases[c]->channels[j], window,
                            out->channels[c] + offset + j * hop);
}

void VLMSTFT::forwardSpectrum(unsigned c, const float* in, float* magnitude, float* phase) noexcept {
    takeInput(c, in);
    analyse(c, magnitude, phase);
}

void VLMSTFT::takeInput(unsigned c, const float* in) noexcept { inputWindow.fillAndTap(in, hop, c, true); }

void VLMSTFT::analyse(unsigned c, float* magnitude, float* phase) noexcept {
    // The frame, unwindowed, in the second half of a zeroed N-point buffer.
    vlm::vdsp::clear(scratch.data(), block);
    vlm::vdsp::copy(inputWindow.readPointers[c], scratch.data() + block, block);
    transforms[c]->forwardPolar(scratch.data(), magnitude, phase);
}

void VLMSTFT::inverseSpectrum(unsigned c, const float* magnitude, const float* phase, bool window,
                              float* out) noexcept {
    transforms[c]->inversePolar(magnitude, phase, scratch.data());
    overlapAdd(c, window, out);
}

void VLMSTFT::passSpectrum(unsigned c, bool window, float* out) noexcept {
    // The frame x sits at N/2 of the zero-padded N points, and N/2 is even:
    // the Nyquist bin is X = sum of x[m] (-1)^m, and without it the N points
    // come back as themselves less (X / N) (-1)^n. Eight samples at a time in
    // vector registers (N/2 is a multiple of 8).
    using Eight = float __attribute__((vector_size(32), aligned(4), may_alias));
    const float* x = inputWindow.readPointers[c];
    Eight sum = {};
    for (unsigned m = 0; m < block; m += 8)
        sum += *reinterpret_cast<const Eight*>(x + m);
    const float alternating =
        ((sum[0] - sum[1]) + (sum[2] - sum[3])) + ((sum[4] - sum[5]) + (sum[6] - sum[7]));
    const float nyquist = alternating / float(N);
    const Eight spill = {-nyquist, nyquist, -nyquist, nyquist, -nyquist, nyquist, -nyquist, nyquist};
    float* frame = scratch.data() + block;
    for (unsigned m = 0; m < block; m += 8) {
        *reinterpret_cast<Eight*>(scratch.data() + m) = spill;
        *reinterpret_cast<Eight*>(frame + m) = *reinterpret_cast<const Eight*>(x + m) + spill;
    }
    overlapAdd(c, window, out);
}

void VLMSTFT::overlapAdd(unsigned c, bool window, float* out) noexcept {
    float* __restrict tail = tails[c]->channels[tailIndex[c]];
    tailIndex[c] ^= 1u;
    // The frame's own span (with what the frame two spectra back spilled into
    // it), windowed, and what spills past its end.
    float* __restrict frame = scratch.data() + block;
    const float* __restrict w = synthesisWindow.data();
    if (window)
        for (unsigned k = 0; k < block; ++k)
            frame[k] = ((frame[k] + tail[k]) * w[k]) * kWindowGain;
    else
        for (unsigned k = 0; k < block; ++k)
            frame[k] = frame[k] + tail[k];
    vlm::vdsp::copy(scratch.data(), tail, block);
    // Its first half completes the output under the last frame's second half.
    float* __restrict previous = previousHalves->channels[c];
    for (unsigned k = 0; k < hop; ++k)
        out[k] = frame[k] + previous[k];
    vlm::vdsp::copy(frame + hop, previous, hop);
}

void VLMSTFT::reset() noexcept {
    inputWindow.clear();
    previousHalves->clear();
    for (auto& t : tails)
        t->clear();
    std::fill(tailIndex.begin(), tailIndex.end(), 0u);
}
