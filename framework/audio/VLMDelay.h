#pragma once

// Multichannel delay lines whose delay may change every sample. VLMDelay reads
// whole-sample positions; VLMInterpolatedDelay reads fractional positions
// through a 6- or 8-point fifth-order polynomial, with a fixed pre-emphasis in
// front of the line for signals oversampled by 2. Delays are in samples of the
// line's rate. `init` allocates; everything else runs on the audio thread.
//
// T is what the line stores: double, or float for long lines whose signal
// loses nothing that matters by rounding to float (half the memory). Blocks go
// in and reads come out in double either way, and the interpolation runs in
// double on the stored points.

#include "framework/audio/VLMAudioBuffer.h"
#include "framework/audio/VLMBiquad.h"
#include "framework/audio/VLMCircularBuffer.h"

#include <memory>
#include <type_traits>
#include <vector>

template <typename T>
class VLMDelay {
    static_assert(std::is_same_v<T, double> || std::is_same_v<T, float>);

public:
    VLMDelay() = default;
    virtual ~VLMDelay();
    VLMDelay(const VLMDelay&) = delete;
    VLMDelay& operator=(const VLMDelay&) = delete;

    // False when the ring cannot be created.
    bool init(int channels, int maxFrames, int maxDelay);
    // The ring back to all zeros.
    virtual void clear() noexcept;
    // Appends n frames per channel, dropping the oldest n.
    virtual void fill(const VLMAudioBuffer<double>* block, int n) noexcept;
    // One channel: window is that channel's ring window after `fill`, blockStart
    // the index where the block just filled begins (window length - n).
    // out[i] = window[trunc(blockStart - offset + i - delays[i])], so a
    // fractional delay reads the older neighbour. Delays stay within 0..maxDelay.
    virtual void processDelaysForCh(const T* window, double blockStart, const double* delays, double* out,
                                    int n) noexcept;

    // The channel's readable window and where the last filled block begins.
    const T* window(int channel) const noexcept { return ring->readPointers[channel]; }
    double blockStart(int n) const noexcept { return double(ring->mAvailFrames) - n; }

    int offset = 0;  // samples subtracted from every read position

protected:
    bool makeRing(int channels, int maxFrames, int frames);
    // Appends a block (rounded to float first in a float line).
    void store(const VLMAudioBuffer<double>* block, int n) noexcept;

    std::unique_ptr<VLMCircularBuffer<T>> ring;
    std::unique_ptr<VLMAudioBuffer<T>> rounded;  // float lines: the block being stored
};

enum VLMInterpolator_Type : int {
    VLMInterpolator_6p5o = 0,
    VLMInterpolator_6p5o_2x = 1,  // with the pre-filter when oversampled by 2
    VLMInterpolator_8p5o = 2,
};

template <typename T>
struct VLMInterpolator;

// Points y[0..] in time order, fraction t in [0, 1).
template <>
struct VLMInterpolator<double> {
    // 6 points, interval y[2]..y[3].
    static double spline_6p5o(double t, const double* y) noexcept;
    // 8 points, interval y[3]..y[4].
    static double spline_8p5o(double t, const double* y) noexcept;
    // 6 points, interval y[2]..y[3], for signals oversampled by 2 (approximates
    // its points rather than passing through them).
    static double spline_6p5o_2x(double t, const double* y) noexcept;
};

template <typename T>
class VLMInterpolatorOS;

template <>
class VLMInterpolatorOS<double> {
public:
    using Function = double (*)(double, const double*) noexcept;

    VLMInterpolatorOS() = default;
    virtual ~VLMInterpolatorOS();

    void setType(VLMInterpolator_Type type, int channels, int maxFrames, double sampleRate, int oversampling);

    unsigned pointsBefore = 2;
    VLMInterpolator_Type type = VLMInterpolator_6p5o;
    Function function = &VLMInterpolator<double>::spline_6p5o;
    unsigned oversampling = 1;
    bool preFilterPresent = false;
    std::vector<std::unique_ptr<VLMBiquad<double>>> preFilter;  // per channel
};

template <typename T>
class VLMInterpolatedDelay : public VLMDelay<T> {
public:
    ~VLMInterpolatedDelay() override;

    bool init(VLMInterpolator_Type type, int channels, int maxFrames, int maxDelay, double sampleRate,
              int oversampling);
    void fill(const VLMAudioBuffer<double>* block, int n) noexcept override;
    // p_i = blockStart - offset - lead - delays[i] + i, read by the interpolator
    // at trunc(p_i) with fraction p_i - trunc(p_i): the effective delay is
    // delays[i] + lead + offset samples.
    void processDelaysForCh(const T* window, double blockStart, const double* delays, double* out,
                            int n) noexcept override;

    unsigned lead = 3;  // 4 for the 8-point interpolator
    VLMInterpolatorOS<double> interpolator;

private:
    std::unique_ptr<VLMAudioBuffer<double>> preFiltered;
};

extern template class VLMDelay<double>;
extern template class VLMDelay<float>;
extern template class VLMInterpolatedDelay<double>;
extern template class VLMInterpolatedDelay<float>;
