#pragma once

// Cascade of second-order sections designed from settings (frequency,
// gain, Q or slope, order, kind). Coefficients are five doubles per section,
// b0 b1 b2 a1 a2, divided by a0, in processing order. A design only writes the
// pending set; it takes effect at the next `process`. A pliable cascade
// crossfades from the old to the new set over 150 ms instead of switching.
//
// Design and processing run on the audio thread and allocate nothing; all
// arrays are made by the constructor.

#include "framework/dsp/VLMEasingFloat.h"

#include <memory>
#include <vector>

enum class VLMBiquadType : unsigned {
    lowPass = 1,    // Butterworth of any order; gain adds resonance (0 = none)
    highPass = 2,   // Butterworth of any order; gain adds resonance
    lowShelf = 3,   // third argument: shelf slope S
    highShelf = 4,  // third argument: shelf slope S
    peaking = 5,    // third argument: Q
    bandPass = 6,   // 0 dB peak scaled by the gain; third argument: Q
    allpass = 7,    // first order; gain ignored
    gain = 8,       // plain gain
};

// The design kinds shared by the cascades of the framework (VLMBiquad and the
// smoothed cascades); lowPassQ is the second-order low pass with a Q.
enum class VLMBiquadDesignKind {
    butterworthLowPass,
    butterworthHighPass,
    lowShelf,
    highShelf,
    peaking,
    bandPass,
    allpass,
    gain,
    lowPassQ,
};

// Limits a design frequency to 0.99 x Nyquist, compared in single precision.
double VLMLimitBiquadFrequency(double frequency, double sampleRate) noexcept;

// Writes the sections of one design into coef (5 doubles per section, already
// divided by a0) and returns how many it wrote: the Butterworth pairs plus a
// first-order section for an odd order (order held at 2 x capacity; 0 sections
// for order 0), 1 for the other kinds, 0 for an allpass at 0 Hz or below, which
// would divide by zero. Sections not written are left as they are.
unsigned VLMDesignBiquadSections(VLMBiquadDesignKind kind, double sampleRate, double frequency, double gainDb,
                                 double third, double order, unsigned capacity, double* coef) noexcept;

template <typename T>
class VLMBiquad {
public:
    VLMBiquad(unsigned sections, unsigned maxFrames, double sampleRate, bool pliable);

    // Designs into the pending set. A kind outside 1..8, or order 0 for the
    // Butterworth kinds, leaves a pass-through pending. The Butterworth order is
    // held at 2 x sections, the most the cascade can run.
    void setCoefFromSpecs(double frequency, double gainDb, double third, double order,
                          VLMBiquadType type) noexcept;
    // One pending section from a numerator and denominator (divided by den[0]).
    void setCoefFromNumDen(const double num[3], const double den[3], unsigned section) noexcept;
    // Every pending section to identity, one section pending.
    void resetCoef() noexcept;

    // Pliable only: the time (ms, at least one sample) of the next
    // crossfades from the old to the new set; a crossfade already running
    // keeps its length. A cascade that is not pliable ignores it.
    void setCrossfadeTime(double ms) noexcept;

    // Filters n <= maxFrames samples in place.
    void process(T* samples, unsigned n) noexcept;
    // a.process(x, n) and b.process(y, n), to the bit; while both rest on sets
    // of the same length their independent recurrences run side by side.
    static void processPair(VLMBiquad& a, T* x, VLMBiquad& b, T* y, unsigned n) noexcept;
    // a.process(x, n) .. d.process(w, n), to the bit (double sets of
    // different lengths: but for the sign of a zero); while all four rest,
    // side by side (four recursions at once), otherwise as two pairs.
    static void processFour(VLMBiquad& a, T* x, VLMBiquad& b, T* y, VLMBiquad& c, T* z, VLMBiquad& d, T* w,
                            unsigned n) noexcept;
    // processFour(a, x, .. d, w) and processPair(e, u, f, v), to the bit; while
    // all six rest, a .. d on two double sections each and e, f on one
    // first-order double section each, the six recursions step side by side.
    static void processFourAndPair(VLMBiquad& a, T* x, VLMBiquad& b, T* y, VLMBiquad& c, T* z, VLMBiquad& d,
                                   T* w, VLMBiquad& e, T* u, VLMBiquad& f, T* v, unsigned n) noexcept;
    // Channel c (c < count) through cascades[c], four at a time, then a pair,
    // then one.
    static void processChannels(const std::vector<std::unique_ptr<VLMBiquad>>& cascades, T* const* channels,
                                unsigned count, unsigned n) noexcept;
    // Zeroes the filter memory; coefficients stay.
    void clear() noexcept;

    unsigned sections() const noexcept { return capacity; }
    bool isPliable() const noexcept { return pliable; }
    bool isPending() const noexcept { return pending; }
    bool isCrossfading() const noexcept { return crossfading; }
    const double* currentCoefficients() const noexcept { return current.coefficients.data(); }
    unsigned currentSectionCount() const noexcept { return current.count; }
    const double* pendingCoefficients() const noexcept { return pendingSet.data(); }
    unsigned pendingSectionCount() const noexcept { return pendingCount; }

    // Copies another cascade's pending set (same section capacity) and marks it pending.
    void takePendingFrom(const VLMBiquad& other) noexcept;

private:
    struct Set {
        std::vector<double> coefficients;  // 5 x sections
        std::vector<T> state;              // 2 x sections + 2
        unsigned count = 0;
    };

    void processNonPliable(T* samples, unsigned n) noexcept;
    void processPliable(T* samples, unsigned n) noexcept;
    // One section of b0 = 1 and no other coefficient (a pass-through).
    static bool passes(const Set& set) noexcept;
    // One section with b2 = a2 = 0.
    static bool isFirstOrder(const Set& set) noexcept;
    static void run(Set& set, T* samples, unsigned n) noexcept;
    static void runPair(Set& a, T* x, Set& b, T* y, unsigned n) noexcept;
    static void runFour(Set* const sets[4], T* const x[4], unsigned n) noexcept;
    static void runFourPadded(Set* const sets[4], T* const x[4], unsigned n) noexcept;
    bool resting() const noexcept { return !pending && !crossfading; }

    unsigned capacity;
    double sampleRate;
    bool pliable;
    bool pending = false;
    bool crossfading = false;
    Set current, next;
    std::vector<double> pendingSet;
    unsigned pendingCount;
    std::vector<T> scratch;
    std::unique_ptr<VLMEasingFloat<T>> weight;  // weight of the new set, pliable only
};

// One cascade per channel, designed together.
template <typename T>
class VLMBiquadM {
public:
    VLMBiquadM(unsigned channels, unsigned sections, unsigned maxFrames, double sampleRate, bool pliable);

    // Designs on channel 0 and copies the pending set to every other channel;
    // each channel applies it at its own next `process`.
    void setCoefFromSpecs(double frequency, double gainDb, double third, double order,
                          VLMBiquadType type) noexcept;
    void clear() noexcept;
    // Channel c of `channels` (c < count <= numChannels()) through its cascade.
    void process(T* const* channels, unsigned count, unsigned n) noexcept {
        VLMBiquad<T>::processChannels(cascades, channels, count, n);
    }

    unsigned numChannels() const noexcept { return unsigned(cascades.size()); }
    VLMBiquad<T>& operator[](unsigned channel) noexcept { return *cascades[channel]; }

private:
    std::vector<std::unique_ptr<VLMBiquad<T>>> cascades;
};

extern template class VLMBiquad<float>;
extern template class VLMBiquad<double>;
extern template class VLMBiquadM<float>;
extern template class VLMBiquadM<double>;
