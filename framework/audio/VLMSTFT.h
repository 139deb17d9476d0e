#pragma once

// Short-time Fourier analysis and overlap-add resynthesis for spectral
// processing on the audio thread. Each call takes N/2 samples per channel and
// yields two frames of N/2 samples, N/4 apart, as magnitude and phase spectra
// of N/2 bins; resynthesis from unchanged spectra returns the input times
// 0.9957 (window on) delayed by N/4 samples. The constructor allocates
// everything; the calls allocate nothing.

#include "framework/audio/VLMAudioBuffer.h"
#include "framework/audio/VLMCircularBuffer.h"
#include "platform/vdsp/dft.h"

#include <memory>
#include <vector>

// One channel's N-point real transform between a time buffer and polar bins.
template <typename T>
class VLMFFT;

template <>
class VLMFFT<float> {
public:
    explicit VLMFFT(unsigned n);

    // time (N samples) -> magnitude (2/N times the packed platform result,
    // i.e. 4/N |X[k]|) and phase of bins 0..N/2-1; the Nyquist slot is dropped.
    void forwardPolar(const float* time, float* magnitude, float* phase) noexcept;
    // magnitude, phase (N/2 bins; the imaginary part of bin 0 is the Nyquist
    // slot) -> N samples, scaled so a spectrum from forwardPolar returns its input.
    void inversePolar(const float* magnitude, const float* phase, float* time) noexcept;

    unsigned size() const noexcept { return N; }

private:
    unsigned N, half;
    float forwardScale, inverseScale;
    std::vector<float> splitRe, splitIm;
    vlm::vdsp::RealDFT<float> forward, inverse;
};

class VLMSTFT {
public:
    // frameSize is rounded up to a power of two N (at least 16).
    VLMSTFT(unsigned channels, unsigned frameSize);

    // Takes N/2 samples per channel from in at offset; writes frame j (0, 1) of
    // channel c into channel j of magnitudes[c] and phases[c] (N/2 bins each).
    // A null array or a null buffer in it is not written.
    void forward(const VLMAudioBuffer<float>* in, unsigned offset, VLMAudioBuffer<float>** magnitudes,
                 VLMAudioBuffer<float>** phases) noexcept;
    // Resynthesises N/2 samples per channel into out at offset from the two
    // frames per channel, with the synthesis window when window is true.
    void inverse(VLMAudioBuffer<float>* out, unsigned offset, VLMAudioBuffer<float>* const* magnitudes,
                 VLMAudioBuffer<float>* const* phases, bool window) noexcept;
    // Back to silence: input window, overlap buffers and tails.
    void reset() noexcept;

    unsigned fftSize() const noexcept { return N; }
    unsigned blockSize() const noexcept { return block; }
    unsigned latency() const noexcept { return hop; }

private:
    unsigned C, N, block, hop;
    std::vector<std::unique_ptr<VLMFFT<float>>> transforms;
    std::vector<float> synthesisWindow;
    std::vector<float> scratch;
    std::vector<std::unique_ptr<VLMAudioBuffer<float>>>
        overlaps;  // per channel: frame 0, frame 1, previous frame 1
    std::vector<std::unique_ptr<VLMAudioBuffer<float>>> tails;  // per channel and frame index
    VLMCircularBuffer<float> inputWindow;
};
