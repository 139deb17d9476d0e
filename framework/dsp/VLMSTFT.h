#pragma once

// Short-time Fourier analysis and overlap-add resynthesis for spectral
// processing on the audio thread. Frames of N/2 samples, N/4 apart, become
// magnitude and phase spectra of N/2 bins; resynthesis from unchanged spectra
// returns the input times 0.9957 (window on) delayed by N/4 samples. The
// calls come in two sizes with one result: a hop (N/2 samples per channel,
// two spectra) for every channel at once, or one spectrum of one channel
// (N/4 samples), so a caller can spread a hop's work over several short
// blocks. The constructor allocates everything; the calls allocate nothing.

#include "framework/dsp/VLMAudioBuffer.h"
#include "framework/dsp/VLMCircularBuffer.h"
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

    // One spectrum of channel c: takes the next N/4 samples of the channel
    // from in and writes the spectrum of the N/2 samples ending with them
    // (a null output is not written). The same as takeInput, then analyse.
    void forwardSpectrum(unsigned c, const float* in, float* magnitude, float* phase) noexcept;
    // The two halves of forwardSpectrum: takeInput moves channel c's frame on
    // by the next N/4 samples; analyse writes the spectrum of that frame, at
    // any time before the channel's next takeInput.
    void takeInput(unsigned c, const float* in) noexcept;
    void analyse(unsigned c, float* magnitude, float* phase) noexcept;
    // Resynthesises channel c's next spectrum and writes the next N/4 output
    // samples of the channel to out, with the synthesis window when window is
    // true. Channel c's spectra go in in the order forwardSpectrum made them.
    void inverseSpectrum(unsigned c, const float* magnitude, const float* phase, bool window,
                         float* out) noexcept;
    // What inverseSpectrum gives for the unchanged spectrum of channel c's
    // current frame (as analyse writes it), within float rounding, without
    // either transform: the frame less its Nyquist component, the one bin the
    // spectra drop. For a caller whose processing leaves a spectrum as it is.
    void passSpectrum(unsigned c, bool window, float* out) noexcept;

    // Back to silence: input window, overlap buffers and tails.
    void reset() noexcept;

    unsigned fftSize() const noexcept { return N; }
    unsigned blockSize() const noexcept { return block; }
    // Samples per spectrum: N/4.
    unsigned spectrumStep() const noexcept { return hop; }
    unsigned latency() const noexcept { return hop; }

private:
    // Channel c's resynthesised N-point frame, in scratch, joins the output:
    // the tail of the frame two spectra back is added, its own spill kept, the
    // window applied, and its first half completes the last frame's second.
    void overlapAdd(unsigned c, bool window, float* out) noexcept;

    unsigned C, N, block, hop;
    std::vector<std::unique_ptr<VLMFFT<float>>> transforms;
    std::vector<float> synthesisWindow;
    std::vector<float> scratch;
    // Per channel: the second half of the last resynthesised frame, which
    // overlaps the next one's first half.
    std::unique_ptr<VLMAudioBuffer<float>> previousHalves;
    // Per channel and spectrum parity: what a frame's transform spills past
    // its end, added to the frame two spectra later (which starts where it ends).
    std::vector<std::unique_ptr<VLMAudioBuffer<float>>> tails;
    std::vector<unsigned> tailIndex;  // per channel: the parity of its next spectrum
    VLMCircularBuffer<float> inputWindow;
};
