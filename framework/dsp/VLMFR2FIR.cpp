#include "framework/dsp/VLMFR2FIR.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {
constexpr double dbToNeper = std::numbers::ln10 / 20.0;
}

template <typename T>
VLMFR2FIR<T>::VLMFR2FIR(const double* sampleRate_, unsigned length, bool linearPhase_)
    : linearPhase(linearPhase_),
      N(vlm::vdsp::nextPowerOfTwo(std::max(length, 4u))),
      half(N / 2),
      sampleRate(sampleRate_ ? *sampleRate_ : 0.0),
      spectrum(N),
      re(N),
      im(N),
      scratchRe(N),
      scratchIm(N),
      forwardDFT(N, true),
      inverseDFT(N, false) {}

template <typename T>
void VLMFR2FIR<T>::calcWithKnownFreqs(const double* curveDb, T* out) noexcept {
    for (unsigned k = 0; k < half; ++k)
        spectrum[k] = std::clamp(curveDb[k], -300.0, 300.0);
    calc(out, true);
}

template <typename T>
void VLMFR2FIR<T>::calcFromMag(const double* magnitude, T* out) noexcept {
    for (unsigned k = 0; k < half; ++k)
        spectrum[k] = std::clamp(magnitude[k], 1e-15, 1e15);
    calc(out, false);
}

template <typename T>
void VLMFR2FIR<T>::calc(T* out, bool inDb) noexcept {
    // 1. Linear magnitude for linear phase, natural-log magnitude for minimum phase.
    for (unsigned k = 0; k < half; ++k) {
        const T m = spectrum[k];
        if (linearPhase)
            spectrum[k] = inDb ? std::exp(m * dbToNeper) : m;
        else
            spectrum[k] = inDb ? m * dbToNeper : std::log(m);
    }
    // 2. Extend to N bins by appending the values in reverse order.
    for (unsigned k = half; k < N; ++k)
        spectrum[k] = spectrum[N - 1 - k];
    // 3. Inverse transform (scaled by 1/N).
    inverseDFT.process(spectrum.data(), nullptr, re.data(), im.data());

    if (linearPhase) {
        // 4. Swap the halves so the impulse is centred on tap N/2.
        for (unsigned k = 0; k < N; ++k)
            out[k] = re[(k + half) % N];
        return;
    }

    // 5. Fold the cepstrum onto its causal half.
    scratchRe[0] = re[0];
    scratchIm[0] = im[0];
    for (unsigned k = 1; k < half; ++k) {
        scratchRe[k] = 2 * re[k];
        scratchIm[k] = im[k] - im[N - k];
    }
    scratchRe[half] = 0;
    scratchIm[half] = -im[half];
    for (unsigned k = half + 1; k < N; ++k)
        scratchRe[k] = scratchIm[k] = 0;

    // 6. Z = forward transform; 7. E = exp(Z); 8. out = Re inverse(E).
    forwardDFT.process(scratchRe.data(), scratchIm.data(), re.data(), im.data());
    for (unsigned k = 0; k < N; ++k) {
        const T magnitude = std::exp(re[k]);
        scratchRe[k] = magnitude * std::cos(im[k]);
        scratchIm[k] = magnitude * std::sin(im[k]);
    }
    inverseDFT.process(scratchRe.data(), scratchIm.data(), re.data(), nullptr);
    std::copy(re.begin(), re.end(), out);
}

template class VLMFR2FIR<double>;
