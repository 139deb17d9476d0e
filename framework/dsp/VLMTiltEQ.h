#pragma once

// Tilt equaliser: a smooth shelf-like curve rising (or falling) by 2g dB
// between two corner frequencies, with optional loudness compensation, run as
// a minimum-phase FIR through VLMFAMEQ. The response maths is also used on its
// own by displays (main thread, their own arrays) to draw the same curve.
//
// The constructor allocates; parameter changes and processing run on the audio
// thread and allocate nothing.

#include "framework/dsp/VLMFAMEQ.h"

#include <vector>

enum class VLMTiltEQ_LoudnessMode : int {
    weightedRMS = 0,  // the level change of the weighted spectrum is removed
    minusGain = 1,    // the curve runs from -g to +g
    none = 2,         // the curve runs from 0 dB to 2g dB
    zeroAt20k = 3,    // the curve is 0 dB at 20 kHz
};

template <typename T>
class VLMTiltEQ;

template <>
class VLMTiltEQ<float> {
public:
    // The FIR is firLength long up to 48 kHz, twice that up to 96 kHz and four
    // times that above.
    VLMTiltEQ(unsigned maxFrames, unsigned channels, double sampleRate, unsigned firLength);

    // Computes the curve, adds its compensation and hands it to the equaliser
    // (designed at once, or after a running crossfade). reference may be null.
    void setTiltParamsWithLoudnessRef(double gain, double f1, double f2, VLMTiltEQ_LoudnessMode mode,
                                      const double* reference) noexcept;
    // The curve in dB with its compensation added, for owners that design
    // elsewhere (off the audio thread, with eq().design): N/2 values
    // into outDb, work is N/2 doubles of the caller's. Reads only what the
    // constructor made, so any thread may call it while blocks run.
    void designCurve(double gain, double f1, double f2, VLMTiltEQ_LoudnessMode mode, const double* reference,
                     double* work, double* outDb) const noexcept;
    // A design made with eq().design, taken up by pointer (VLMFAMEQ::loadDesign).
    void loadDesign(const VLMFAMEQDesign<float>& design) noexcept { equaliser.loadDesign(design); }
    // Filters n frames of every channel in place.
    void process(VLMAudioBuffer<float>* buffer, unsigned n) noexcept { equaliser.performFir(buffer, n); }
    void reset() noexcept { equaliser.reset(); }

    // outDb receives the tilt curve in dB at each frequency; the return value is
    // the compensation in dB that the caller adds. The double-array form keeps
    // the single-precision steps of the original design; the float form runs
    // all in single precision. reference may be null.
    static double calcRespForParams(const double* freqs, float g, float f1, float f2,
                                    VLMTiltEQ_LoudnessMode mode, const double* weights,
                                    const double* reference, double* work, double* outDb, int count) noexcept;
    static double calcRespForParams(const float* freqs, float g, float f1, float f2,
                                    VLMTiltEQ_LoudnessMode mode, const float* weights, const float* reference,
                                    float* work, float* outDb, int count) noexcept;
    // 20 log10(RMS(w) / RMS(w m)), w = weights (times reference when given).
    static double tiltEQLoudness(const double* response, const double* weights, const double* reference,
                                 double* work, int count) noexcept;
    static double tiltEQLoudness(const float* response, const float* weights, const float* reference,
                                 float* work, int count) noexcept;
    // The loudness weighting at frequency f (Hz).
    static double loudnessWeight(double f) noexcept;

    unsigned length() const noexcept { return N; }
    const std::vector<double>& frequencies() const noexcept { return freqs; }
    const std::vector<double>& curve() const noexcept { return curveDb; }
    const VLMFAMEQ<float>& eq() const noexcept { return equaliser; }

private:
    unsigned N;
    VLMFAMEQ<float> equaliser;
    std::vector<double> freqs, curveDb, weights, work;
};
