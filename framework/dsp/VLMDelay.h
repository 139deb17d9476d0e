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
//
// Storage: one plain ring per channel with a copy of its first maxFrames + 8
// samples after its end, so every read of up to that many consecutive samples
// is contiguous. Lines can be long (seconds of audio): a mirrored mapping
// would count every page twice in the process's resident memory.
//
// A line sized for a worst case that its settings seldom reach may hold a
// shorter window at first (`holdShort`): the ring's memory is reserved for the
// longest delay, but only the short window is written, so the rest never
// becomes resident until `growToLongest` widens the window on the audio thread.
//
// A page's first touch is costly (far more than the few samples a small block
// reads or writes in it), so the audio thread keeps away from pages it has no
// need of: a read of history older than the line has stored since it was made,
// cleared or widened gives silence without touching the ring, and holdShort
// brings in at set-up the pages that growToLongest writes (bringIn those of a
// line held whole).

#include "framework/dsp/VLMAudioBuffer.h"
#include "framework/dsp/VLMBiquad.h"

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
    // Set-up, right after init: the line holds at most `delay` samples of
    // history (at least one block's reads) until growToLongest. Writes zeros
    // over the short window and over the end of the longest one, where the
    // growth moves the short window's older part.
    void holdShort(int delay) noexcept;
    // Set-up, right after init, for a line that holds its whole window from
    // the start: writes the ring's zeros, so that its pages are resident
    // before the first block rather than touched one by one on the audio
    // thread as the line fills.
    void bringIn() noexcept;
    // The longest delay whose reads stay within what the line holds now.
    long heldDelay() const noexcept { return reach_ - (fullFrames_ - frames_); }
    bool holdsLongest() const noexcept { return frames_ == fullFrames_; }
    // Audio thread: the window becomes the longest one init sized. Costs a
    // move of the short window within pages holdShort brought in; the history
    // it did not hold reads as zeros, as a line that was silent before it.
    void growToLongest() noexcept;
    // The window back to all zeros (only the history stored is written).
    virtual void clear() noexcept;
    // Window indices below this hold silence that was never stored (the line
    // is younger than its window): reads there give zeros without touching
    // the ring.
    long silentBelow() const noexcept { return fullFrames_ - stored_; }
    // The line has stored as much history as it holds: no read falls in silence.
    bool storedWhole() const noexcept { return stored_ == frames_; }
    // Appends n frames per channel, dropping the oldest n.
    virtual void fill(const VLMAudioBuffer<double>* block, int n) noexcept;
    // One channel's window after `fill` holds the line's last `windowLength()`
    // samples in time order, index 0 the oldest; blockStart is the index where
    // the block just filled begins (window length - n). Indices are those of
    // the longest window: while the line holds a short one, the indices below
    // windowLength() - heldLength() are not held and must not be read.
    // out[i] = window[trunc(blockStart - offset + i - delays[i])], so a
    // fractional delay reads the older neighbour. Delays stay within 0..maxDelay
    // (0..heldDelay() while the window is short).
    virtual void processDelaysForCh(int channel, double blockStart, const double* delays, double* out,
                                    int n) noexcept;

    // Window index `index` of `channel` (a held index), followed in memory by
    // the next `span()` - 1 window samples.
    const T* at(int channel, long index) const noexcept {
        long p = write_ - (fullFrames_ - frames_) + index;
        if (p >= frames_)
            p -= frames_;
        return lines_[std::size_t(channel)].get() + p;
    }
    long windowLength() const noexcept { return fullFrames_; }
    long heldLength() const noexcept { return frames_; }
    long span() const noexcept { return guard_; }
    double blockStart(int n) const noexcept { return double(fullFrames_) - n; }

    int offset = 0;  // samples subtracted from every read position

protected:
    // `frames` is the window of a line whose longest delay is maxDelay.
    bool makeRing(int channels, int maxFrames, int frames, int maxDelay);
    // Appends a block (rounded to float first in a float line).
    void store(const VLMAudioBuffer<double>* block, int n) noexcept;

private:
    void append(std::size_t channel, const T* samples, long n) noexcept;

    struct FreeDeleter {
        void operator()(T* p) const noexcept;
    };
    // fullFrames_ + guard_ samples each, from calloc: a long ring comes as
    // fresh zero pages, resident only where written.
    std::vector<std::unique_ptr<T[], FreeDeleter>> lines_;
    long frames_ = 0;      // window length
    long fullFrames_ = 0;  // the longest window
    long reach_ = 0;       // the longest delay the longest window serves
    long maxFrames_ = 0;
    long guard_ = 0;                             // samples copied after the end
    long write_ = 0;                             // where the next sample goes: the oldest one
    long stored_ = 0;                            // samples of history stored, up to the window
    std::unique_ptr<VLMAudioBuffer<T>> rounded;  // float lines: the block being stored
};

enum VLMInterpolator_Type : int {
    VLMInterpolator_6p5o = 0,
    VLMInterpolator_6p5o_2x = 1,  // with the pre-filter when oversampled by 2
    VLMInterpolator_8p5o = 2,
};

template <typename T>
struct VLMInterpolator;

// Points y[0..] in time order, fraction t in [0, 1). The `Of` forms take
// points of any type with double arithmetic (a vector of two doubles reads
// two channels at once, each lane exactly as the double form).
template <>
struct VLMInterpolator<double> {
    // 6 points, interval y[2]..y[3].
    static double spline_6p5o(double t, const double* y) noexcept { return spline_6p5oOf(t, y); }
    // 8 points, interval y[3]..y[4].
    static double spline_8p5o(double t, const double* y) noexcept { return spline_8p5oOf(t, y); }
    // 6 points, interval y[2]..y[3], for signals oversampled by 2 (approximates
    // its points rather than passing through them).
    static double spline_6p5o_2x(double t, const double* y) noexcept { return spline_6p5o_2xOf(t, y); }

    template <class V>
    static V spline_6p5oOf(double t, const V* y) noexcept;
    template <class V>
    static V spline_8p5oOf(double t, const V* y) noexcept;
    template <class V>
    static V spline_6p5o_2xOf(double t, const V* y) noexcept;
};

// Defined here so that the read loops inline them.
template <class V>
[[gnu::always_inline]] inline V VLMInterpolator<double>::spline_6p5oOf(double t, const V* y) noexcept {
    const V c1 = 2 * (y[0] - y[4]) + 16 * (y[3] - y[1]);
    const V c2 = -y[0] + 16 * y[1] - 30 * y[2] + 16 * y[3] - y[4];
    const V c3 = -9 * y[0] + 39 * y[1] - 70 * y[2] + 66 * y[3] - 33 * y[4] + 7 * y[5];
    const V c4 = 13 * y[0] - 64 * y[1] + 126 * y[2] - 124 * y[3] + 61 * y[4] - 12 * y[5];
    const V c5 = 5 * (y[5] - y[0]) + 25 * (y[1] - y[4]) + 50 * (y[3] - y[2]);
    return y[2] + t * (c1 + t * (c2 + t * (c3 + t * (c4 + t * c5)))) / 24;
}

template <class V>
[[gnu::always_inline]] inline V VLMInterpolator<double>::spline_8p5oOf(double t, const V* y) noexcept {
    const V a1 = 1078 * (y[6] - y[0]) + 4532 * (y[1] - y[5]) + 13566 * (y[4] - y[2]);
    const V a2 = 2171 * (y[0] + y[6]) - 5102 * (y[1] + y[5]) + 17169 * (y[2] + y[4]) - 28476 * y[3];
    const V a3 = 45 * (y[6] - y[0]) + 5403 * (y[5] - y[1]) + 6659 * (y[2] - y[4]) + 2141 * (y[3] - y[7]);
    const V a4 = -2111 * y[0] + 9062 * (y[1] + y[5]) - 15093 * (y[2] + y[4]) + 17352 * y[3] - 6383 * y[6] +
                 3204 * y[7];
    const V a5 = 1063 * (y[0] - y[7]) + 3089 * (y[6] - y[1]) + 4831 * (y[2] - y[5]) + 6489 * (y[4] - y[3]);
    return y[3] + t * (a1 + t * (a2 + t * (a3 + t * (a4 + t * a5)))) / 15472;
}

template <class V>
[[gnu::always_inline]] inline V VLMInterpolator<double>::spline_6p5o_2xOf(double t, const V* y) noexcept {
    const double z = t - 0.5;
    const V e1 = y[3] + y[2], e2 = y[4] + y[1], e3 = y[5] + y[0];
    const V o1 = y[3] - y[2], o2 = y[4] - y[1], o3 = y[5] - y[0];
    const V c0 = 0.40513396007145713 * e1 + 0.09251794438424393 * e2 + 0.0023480660357067 * e3;
    const V c1 = 0.2834280633890669 * o1 + 0.217032770240549 * o2 + 0.01309294748731515 * o3;
    const V c2 = -0.19133768254035194 * e1 + 0.16187844487943592 * e2 + 0.02946017143111912 * e3;
    const V c3 = -0.16471626190554542 * o1 - 0.00154547203542499 * o2 + 0.03399271444851909 * o3;
    const V c4 = 0.03845798729588149 * e1 - 0.05712936104242644 * e2 + 0.0186675092992107 * e3;
    const V c5 = 0.04317950185225609 * o1 - 0.01802814255926417 * o2 + 0.00152170021558204 * o3;
    return ((((c5 * z + c4) * z + c3) * z + c2) * z + c1) * z + c0;
}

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
    // The line and the pre-filter's memory back to zeros.
    void clear() noexcept override;
    // p_i = blockStart - offset - lead - delays[i] + i, read by the interpolator
    // at trunc(p_i) with fraction p_i - trunc(p_i): the effective delay is
    // delays[i] + lead + offset samples.
    void processDelaysForCh(int channel, double blockStart, const double* delays, double* out,
                            int n) noexcept override;
    // processDelaysForCh of two channels that read at the same delays, both in
    // one pass (the same values to the bit).
    void processDelaysForPair(int first, int second, double blockStart, const double* delays,
                              double* outFirst, double* outSecond, int n) noexcept;

    unsigned lead = 3;  // 4 for the 8-point interpolator
    VLMInterpolatorOS<double> interpolator;

private:
    // Whether a read from `start` (the block start less offset and lead) may
    // reach history the line has not stored.
    bool readsSilence(double start, const double* delays, int n) const noexcept;
    // The reads, Young when some may reach history not stored. Not inlined:
    // the loops of the usual case stay as tight as in a function of their own.
    template <bool Young>
    [[gnu::noinline]] void readOne(int channel, double start, const double* delays, double* out,
                                   int n) const noexcept;
    template <bool Young>
    [[gnu::noinline]] void readPair(int first, int second, double start, const double* delays,
                                    double* outFirst, double* outSecond, int n) const noexcept;

    std::unique_ptr<VLMAudioBuffer<double>> preFiltered;
};

extern template class VLMDelay<double>;
extern template class VLMDelay<float>;
extern template class VLMInterpolatedDelay<double>;
extern template class VLMInterpolatedDelay<float>;
