#pragma once

// FIR design from a magnitude response sampled at k * fs / N, k = 0 .. N/2-1:
// linear phase (inverse transform of the zero-phase spectrum, centred on tap
// N/2) or minimum phase (real-cepstrum method). All arrays and transforms are
// made at construction; a design allocates nothing and may run on the audio
// thread between blocks.

#include "framework/dsp/VLMDFT.h"

#include <vector>

template <typename T>
class VLMFR2FIR {
public:
    // length is rounded up to a power of two (at least 4).
    VLMFR2FIR(const double* sampleRate, unsigned length, bool linearPhase);

    // N/2 gains in dB (each limited to -300..+300) -> N taps.
    void calcWithKnownFreqs(const double* curveDb, T* out) noexcept;
    // N/2 linear magnitudes (each limited to 1e-15..1e15) -> N taps.
    void calcFromMag(const double* magnitude, T* out) noexcept;
    // Designs from the N/2 values already in `spectrum`.
    void calc(T* out, bool inDb) noexcept;

    unsigned length() const noexcept { return N; }
    unsigned bins() const noexcept { return half; }

    bool linearPhase;
    unsigned N, half;
    double sampleRate;
    std::vector<T> spectrum;

private:
    std::vector<T> re, im, scratchRe, scratchIm;
    VLMDFT<T> forwardDFT, inverseDFT;
};

extern template class VLMFR2FIR<double>;
