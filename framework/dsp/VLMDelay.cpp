/*
 * Delays multichannel audio by an amount that may change with each sample, reading whole samples
 * or interpolating between them. A block is first stored in one ring per channel, all sharing a
 * single write position, and is then read back with one delay per output frame. The start of each
 * ring is repeated after its end, so a short run of samples can be read without wrapping. The
 * interpolating line builds on the plain one: it may filter a block before storing it, and it
 * reads a few samples later to have points on both sides of the position. A line can also start
 * with a short ring and grow to full length without losing history.
 */
#include "framework/dsp/VLMDelay.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>
#include <numbers>
#include <type_traits>

template <typename T>
VLMDelay<T>::~VLMDelay() = default;

// The rings come from calloc, so they must go back through free and not delete.
template <typename T>
void VLMDelay<T>::FreeDeleter::operator()(T* p) const noexcept {
    std::free(p);
}

// Allocates the zeroed rings and resets all positions. `frames` is the ring length and maxDelay
// the part of it that holdShort may give up. When memory runs out, the rings already made are
// released and false is returned instead of an exception.
template <typename T>
bool VLMDelay<T>::makeRing(int channels, int maxFrames, int frames, int maxDelay) {
    if (channels < 1 || maxFrames < 1 || frames < 1)
        return false;
    lines_.clear();
    // Reads span at most a block and an interpolator's points.
    frames_ = fullFrames_ = frames;
    reach_ = maxDelay;
    maxFrames_ = maxFrames;
    // The guard repeats the first samples of the ring after its end. For blocks of 512 it is 520
    // samples, so a run of up to 520 can start at any ring position and be read straight on. It
    // cannot exceed the ring, since it is a copy of its start.
    guard_ = std::min(long(maxFrames) + 8, frames_);
    write_ = 0;
    stored_ = 0;
    try {
        // With the space reserved, emplace_back does not reallocate, so it cannot throw while the
        // new ring is still held by a bare pointer.
        lines_.reserve(std::size_t(channels));
        for (int c = 0; c < channels; ++c) {
            T* ring = static_cast<T*>(std::calloc(std::size_t(frames_ + guard_), sizeof(T)));
            if (!ring)
                throw std::bad_alloc();
            lines_.emplace_back(ring);
        }
        // Blocks arrive as double; a float line needs a place to convert them, made here so that
        // storing does not allocate.
        if constexpr (std::is_same_v<T, float>) {
            rounded = std::make_unique<VLMAudioBuffer<T>>(unsigned(channels));
            rounded->alloc(unsigned(maxFrames));
        }
    } catch (const std::bad_alloc&) {
        lines_.clear();
        return false;
    }
    return true;
}

// One block plus the longest delay is enough: after a block of 512 is stored, its first frame
// delayed by 1000 is the oldest of 1512 samples.
template <typename T>
bool VLMDelay<T>::init(int channels, int maxFrames, int maxDelay) {
    if (maxFrames < 1 || maxDelay < 0)
        return false;
    return makeRing(channels, maxFrames, maxFrames + maxDelay, maxDelay);
}

// Shortens the ring to what the given delay needs. With blocks of 512, a reach of 1000 and a delay
// of 300, 1512 frames become 812. A delay at or beyond the reach keeps the full ring, and a
// negative one counts as 0. The positions restart at 0, so the line has to be silent when this is
// called. The allocation stays at full size, which lets growToLongest work without allocating.
template <typename T>
void VLMDelay<T>::holdShort(int delay) noexcept {
    frames_ = fullFrames_ - std::clamp(reach_ - long(delay), 0L, reach_);
    guard_ = std::min(maxFrames_ + 8, frames_);
    write_ = 0;
    stored_ = 0;
    if (frames_ == fullFrames_)
        return;
    // Everything growToLongest writes: the short ring with its guard, and the
    // end of the longest ring with the longer guard. The ring is zero already;
    // writing the zeros again makes those pages resident now.
    const long end = fullFrames_ + std::min(maxFrames_ + 8, fullFrames_);
    for (auto& line : lines_) {
        T* ring = line.get();
        std::fill(ring, ring + frames_ + guard_, T(0));
        std::fill(ring + std::max(0L, fullFrames_ - frames_), ring + end, T(0));
    }
}

template <typename T>
void VLMDelay<T>::bringIn() noexcept {
    // The ring is zero already; writing the zeros again makes its pages
    // resident now.
    for (auto& line : lines_)
        std::fill(line.get(), line.get() + frames_ + guard_, T(0));
}

// Returns to the full ring while each stored sample keeps its age. The samples before write_ are
// the newest and stay; those from write_ on are older and move to the end. Growing from 812 to
// 1512 with write_ at 200 moves 200..811 to 900..1511 and silences 200..899. The copy runs
// backward because source and target can overlap, and the guard is rebuilt last from the start of
// the ring, which by then is final.
template <typename T>
void VLMDelay<T>::growToLongest() noexcept {
    if (frames_ == fullFrames_)
        return;
    const long gap = fullFrames_ - frames_;
    const long newGuard = std::min(maxFrames_ + 8, fullFrames_);
    for (auto& line : lines_) {
        T* ring = line.get();
        // The older part of the window moves to the end of the longest one;
        // what lies between (the old guard included) reads as silence. Beyond
        // frames_ + guard_ the ring was never written: zero pages.
        std::copy_backward(ring + write_, ring + frames_, ring + fullFrames_);
        std::fill(ring + write_, ring + std::min(write_ + gap, frames_ + guard_), T(0));
        std::copy_n(ring, newGuard, ring + fullFrames_);
    }
    frames_ = fullFrames_;
    guard_ = newGuard;
}

// The stored history ends at write_ and may wrap around. In a ring of 1512 with write_ at 200 and
// 500 samples stored, 200 lie at 0..199 and the other 300 at 1212..1511. The ring keeps its
// current length, short or full.
template <typename T>
void VLMDelay<T>::clear() noexcept {
    // Only the history stored and the guard can be other than zero: a long
    // line is not brought in whole by a reset.
    const long newest = std::min(stored_, write_), older = stored_ - newest;
    for (auto& line : lines_) {
        T* ring = line.get();
        std::fill(ring + write_ - newest, ring + write_, T(0));
        std::fill(ring + frames_ - older, ring + frames_ + guard_, T(0));
    }
    write_ = 0;
    stored_ = 0;
}

// Copies one channel's samples from write_ on, in two pieces when they cross the end of the ring,
// and repeats in the guard whatever lands in its first guard_ samples. It leaves write_ alone,
// because the next channel has to start at the same place; store moves it once after the last
// channel.
template <typename T>
void VLMDelay<T>::append(std::size_t channel, const T* samples, long n) noexcept {
    T* line = lines_[channel].get();
    long at = write_;
    for (long done = 0; done < n;) {
        const long piece = std::min(n - done, frames_ - at);
        std::copy_n(samples + done, piece, line + at);
        // The start of the ring again after its end.
        if (at < guard_)
            std::copy_n(samples + done, std::min(piece, guard_ - at), line + frames_ + at);
        done += piece;
        at += piece;
        if (at == frames_)
            at = 0;
    }
}

template <typename T>
void VLMDelay<T>::store(const VLMAudioBuffer<double>* block, int n) noexcept {
    const VLMAudioBuffer<T>* source = nullptr;
    if constexpr (std::is_same_v<T, float>) {
        rounded->fill(block, unsigned(n));
        source = rounded.get();
    } else {
        source = block;
    }
    // Equal channel counts map channel to channel, a mono block feeds every
    // channel.
    const bool mono = source->numChannels == 1;
    // A mismatch returns before the positions move, so the line does not advance by this block.
    if (!mono && source->numChannels != lines_.size())
        return;
    for (std::size_t c = 0; c < lines_.size(); ++c)
        append(c, source->channels[mono ? 0 : c], n);
    write_ = (write_ + n) % frames_;
    // Saturates at the ring length, since older samples have been overwritten by then.
    stored_ = std::min(stored_ + n, frames_);
}

template <typename T>
void VLMDelay<T>::fill(const VLMAudioBuffer<double>* block, int n) noexcept {
    store(block, n);
}

// Reads without interpolation: the fraction of the position is cut off. If blockStart - offset is
// 1000, frame 2 with a delay of 10.5 gives 991.5 and reads index 991. Positions before the first
// stored sample give 0 without touching the ring.
template <typename T>
void VLMDelay<T>::processDelaysForCh(int channel, double blockStart, const double* delays, double* out,
                                     int n) noexcept {
    const long silent = silentBelow();
    for (int i = 0; i < n; ++i) {
        const long index = long(std::trunc(blockStart - offset + i - delays[i]));
        out[i] = index < silent ? 0.0 : double(*at(channel, index));
    }
}

VLMInterpolatorOS<double>::~VLMInterpolatorOS() = default;

// Chooses the spline and how many of its points lie before the read position: 3 of 8, or 2 of 6.
// The 2x spline is used only at an oversampling of exactly 2; with another factor the plain
// six-point spline takes its place and no filter is made. This allocates when the filter is
// needed.
void VLMInterpolatorOS<double>::setType(VLMInterpolator_Type type_, int channels, int maxFrames,
                                        double sampleRate, int oversampling_) {
    type = type_;
    oversampling = unsigned(std::max(oversampling_, 1));
    preFilterPresent = false;
    preFilter.clear();
    switch (type) {
    case VLMInterpolator_8p5o:
        function = &VLMInterpolator<double>::spline_8p5o;
        pointsBefore = 3;
        return;
    case VLMInterpolator_6p5o_2x:
        pointsBefore = 2;
        if (oversampling != 2)
            break;
        function = &VLMInterpolator<double>::spline_6p5o_2x;
        preFilterPresent = true;
        break;
    case VLMInterpolator_6p5o:
        break;
    }
    if (!preFilterPresent) {
        function = &VLMInterpolator<double>::spline_6p5o;
        pointsBefore = 2;
        return;
    }

    // Two peaking sections at a quarter of the line's rate that lift what the
    // 2x interpolator would otherwise dull near the original Nyquist frequency.
    for (int c = 0; c < std::max(channels, 1); ++c)
        preFilter.push_back(std::make_unique<VLMBiquad<double>>(2, unsigned(maxFrames), sampleRate, false));
    // With an oversampling of 2 the centre is a quarter of sampleRate, for example 24000 at 96000,
    // which is well under this limit.
    const float limit = float(0.99 * sampleRate / 2);
    const float quarter = float(sampleRate / 2 / oversampling);
    const double f = double(quarter > limit ? limit : quarter);
    const double w0 = 2 * std::numbers::pi * f / sampleRate;
    struct Section {
        double D, A;
    };
    const Section sections[2] = {{3.32803481267431, 1.1447160577180815},
                                 {1.27540037597137, 1.263322902389972}};
    VLMBiquad<double>& first = *preFilter[0];
    first.resetCoef();
    // Standard peaking sections, whose gain at the centre is A squared. The two give about 1.31
    // and 1.60 there, together 2.09 or some 6.4 dB. Numerator and denominator are passed on
    // without dividing by den[0].
    for (unsigned s = 0; s < 2; ++s) {
        const double alpha = std::sin(w0) / sections[s].D, A = sections[s].A;
        const double num[3] = {1 + alpha * A, -2 * std::cos(w0), 1 - alpha * A};
        const double den[3] = {1 + alpha / A, -2 * std::cos(w0), 1 - alpha / A};
        first.setCoefFromNumDen(num, den, s);
    }
    // The design is computed once and handed to the other channels; each channel has its own
    // filter object, because the filter memory must not be shared.
    for (size_t c = 1; c < preFilter.size(); ++c)
        preFilter[c]->takePendingFrom(first);
}

template <typename T>
VLMInterpolatedDelay<T>::~VLMInterpolatedDelay() = default;

template <typename T>
bool VLMInterpolatedDelay<T>::init(VLMInterpolator_Type type, int channels, int maxFrames, int maxDelay,
                                   double sampleRate, int oversampling) {
    if (maxFrames < 1 || maxDelay < 0 || channels < 1)
        return false;
    try {
        interpolator.setType(type, channels, maxFrames, sampleRate, oversampling);
        lead = interpolator.function == &VLMInterpolator<double>::spline_8p5o ? 4 : 3;
        if (interpolator.preFilterPresent) {
            preFiltered = std::make_unique<VLMAudioBuffer<double>>(unsigned(channels));
            preFiltered->alloc(unsigned(maxFrames));
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    // The ring must also hold the samples by which reads are moved back and the points before the
    // position: 4 + 3 for eight points, 3 + 2 for six. They are not counted in the reach, so
    // holdShort leaves them in place.
    const int extra = lead == 4 ? 8 : 6;
    return this->makeRing(channels, maxFrames, maxFrames + maxDelay + extra, maxDelay);
}

// The filters remember past input as well; without clearing them, the old signal would ring on
// into the emptied line.
template <typename T>
void VLMInterpolatedDelay<T>::clear() noexcept {
    VLMDelay<T>::clear();
    for (auto& filter : interpolator.preFilter)
        filter->clear();
}

template <typename T>
void VLMInterpolatedDelay<T>::fill(const VLMAudioBuffer<double>* block, int n) noexcept {
    if (!interpolator.preFilterPresent) {
        this->store(block, n);
        return;
    }
    // The filter runs in place, so it works on a copy and the caller's block stays as it is.
    // Filtering before storing means each sample is filtered once, however often it is read.
    preFiltered->fill(block, unsigned(n));
    // Channels side by side, in pairs or fours: the same arithmetic per channel.
    VLMBiquad<double>::processChannels(interpolator.preFilter, preFiltered->channels,
                                       preFiltered->numChannels, unsigned(n));
    this->store(preFiltered.get(), n);
}

namespace {

// One read loop per interpolator, so the polynomial inlines into it: the
// interpolator is chosen once per call, not per sample. The points are read
// into doubles first, so a float line interpolates in double as well.
// `Young`: some reads of the block may lie in the silence before the line's
// first stored sample; one whose points all lie there gives zero (what the
// points would give) without touching the ring.
template <typename T, int Points, double (*Spline)(double, const double*) noexcept, bool Young>
void readInterpolated(const VLMDelay<T>& line, int channel, double start, long before, const double* delays,
                      double* out, int n) noexcept {
    // Lowered so that a read is skipped only if its last point is silent too. With eight points
    // and silence below 100, the limit is 93: a first point at 92 ends at 99, all silent, while
    // one at 93 reaches sample 100.
    const long silent = line.silentBelow() - (Points - 1);
    for (int i = 0; i < n; ++i) {
        // The whole part selects the points and the fraction places the result between the two
        // middle ones. For p = 1000.25 and eight points, samples 997..1004 are read and the spline
        // gets 0.25, a quarter of the way from y[3] to y[4].
        const double p = start - delays[i] + i;
        const double whole = std::trunc(p);
        if (Young && long(whole) - before < silent) {
            out[i] = 0.0;
            continue;
        }
        const T* from = line.at(channel, long(whole) - before);
        double y[Points];
        for (int k = 0; k < Points; ++k)
            y[k] = from[k];
        out[i] = Spline(p - whole, y);
    }
}

// Two channels' points side by side, one lane each.
using Lanes = double __attribute__((vector_size(16)));

// Both channels share the delays, so position, fraction and the test for silence are worked out
// once, and one spline evaluation yields both results. One test is enough because the channels of
// a line are always stored together.
template <typename T, int Points, Lanes (*Spline)(double, const Lanes*) noexcept, bool Young>
void readInterpolatedPair(const VLMDelay<T>& line, int first, int second, double start, long before,
                          const double* delays, double* outFirst, double* outSecond, int n) noexcept {
    const long silent = line.silentBelow() - (Points - 1);
    for (int i = 0; i < n; ++i) {
        const double p = start - delays[i] + i;
        const double whole = std::trunc(p);
        if (Young && long(whole) - before < silent) {
            outFirst[i] = outSecond[i] = 0.0;
            continue;
        }
        const T* a = line.at(first, long(whole) - before);
        const T* b = line.at(second, long(whole) - before);
        Lanes y[Points];
        for (int k = 0; k < Points; ++k)
            y[k] = Lanes{double(a[k]), double(b[k])};
        const Lanes v = Spline(p - whole, y);
        outFirst[i] = v[0];
        outSecond[i] = v[1];
    }
}

}  // namespace

// Tells whether a read in this block may touch a point from before the first stored sample. The
// callers use it to choose the loop with the per-sample test only while the line is filling up;
// once it is full, the answer is false without looking at the delays.
template <typename T>
bool VLMInterpolatedDelay<T>::readsSilence(double start, const double* delays, int n) const noexcept {
    if (this->storedWhole())
        return false;
    // Reads of points from window index `bound` - pointsBefore on stay within what was stored.
    const double bound = double(this->silentBelow() + long(interpolator.pointsBefore));
    for (int i = 0; i < n; ++i)
        if (start - delays[i] + i < bound)
            return true;
    return false;
}

template <typename T>
template <bool Young>
void VLMInterpolatedDelay<T>::readPair(int first, int second, double start, const double* delays,
                                       double* outFirst, double* outSecond, int n) const noexcept {
    using I = VLMInterpolator<double>;
    // The stored function pointer serves only to identify the spline; the call goes to a template
    // instance that has the spline built in. The number of points in each branch must match that
    // spline.
    const auto fn = interpolator.function;
    const long before = long(interpolator.pointsBefore);
    if (fn == &I::spline_8p5o)
        readInterpolatedPair<T, 8, &I::spline_8p5oOf<Lanes>, Young>(*this, first, second, start, before,
                                                                    delays, outFirst, outSecond, n);
    else if (fn == &I::spline_6p5o_2x)
        readInterpolatedPair<T, 6, &I::spline_6p5o_2xOf<Lanes>, Young>(*this, first, second, start, before,
                                                                       delays, outFirst, outSecond, n);
    else
        readInterpolatedPair<T, 6, &I::spline_6p5oOf<Lanes>, Young>(*this, first, second, start, before,
                                                                    delays, outFirst, outSecond, n);
}

template <typename T>
template <bool Young>
void VLMInterpolatedDelay<T>::readOne(int channel, double start, const double* delays, double* out,
                                      int n) const noexcept {
    using I = VLMInterpolator<double>;
    const auto fn = interpolator.function;
    const long before = long(interpolator.pointsBefore);
    if (fn == &I::spline_8p5o)
        readInterpolated<T, 8, &I::spline_8p5o, Young>(*this, channel, start, before, delays, out, n);
    else if (fn == &I::spline_6p5o_2x)
        readInterpolated<T, 6, &I::spline_6p5o_2x, Young>(*this, channel, start, before, delays, out, n);
    else
        readInterpolated<T, 6, &I::spline_6p5o, Young>(*this, channel, start, before, delays, out, n);
}

template <typename T>
void VLMInterpolatedDelay<T>::processDelaysForPair(int first, int second, double blockStart,
                                                   const double* delays, double* outFirst, double* outSecond,
                                                   int n) noexcept {
    // Moves reads back by the points that lie after the position, so none is newer than the frame
    // being made. With eight points and a delay of 0, the points for a frame run from 7 samples
    // before it up to the frame itself. The output is therefore `lead` samples later than the
    // delays alone say.
    const double start = blockStart - this->offset - double(lead);
    if (readsSilence(start, delays, n))
        readPair<true>(first, second, start, delays, outFirst, outSecond, n);
    else
        readPair<false>(first, second, start, delays, outFirst, outSecond, n);
}

template <typename T>
void VLMInterpolatedDelay<T>::processDelaysForCh(int channel, double blockStart, const double* delays,
                                                 double* out, int n) noexcept {
    const double start = blockStart - this->offset - double(lead);
    if (readsSilence(start, delays, n))
        readOne<true>(channel, start, delays, out, n);
    else
        readOne<false>(channel, start, delays, out, n);
}

// The sample type sets only the precision of the stored history; blocks go in and come out as
// double for both.
template class VLMDelay<double>;
template class VLMDelay<float>;
template class VLMInterpolatedDelay<double>;
template class VLMInterpolatedDelay<float>;
