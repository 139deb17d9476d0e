#pragma once

// Cascade of second-order sections designed from specifications (frequency,
// gain, Q or slope, order, kind). Coefficients are five doubles per section,
// b0 b1 b2 a1 a2, divided by a0, in processing order. A design only writes the
// pending set; it takes effect at the next `process`. A pliable cascade
// crossfades from the old to the new set over 150 ms instead of switching.
//
// Design and processing run on the audio thread and allocate nothing; all
// arrays are made by the constructor.

#include "framework/audio/VLMEasingFloat.h"

#include <memory>
#include <vector>

enum class VLMBiquadType : unsigned {
    lowPass = 1,  // Butterworth of any order; gain adds resonance (0 = none)
    highPass = 2,  // Butterworth of any order; gain adds resonance
    lowShelf = 3,  // third argument: shelf slope S
    highShelf = 4,  // third argument: shelf slope S
    peaking = 5,  // third argument: Q
    bandPass = 6,  // 0 dB peak scaled by the gain; third argument: Q
    allpass = 7,  // first order; gain ignored
    gain = 8,  // plain gain
};

template <typename T>
class VLMBiquad {
public:
    VLMBiquad(unsigned sections, unsigned maxFrames, double sampleRate, bool pliable);

    // Designs into the pending set. A kind outside 1..8, or order 0 for the
    // Butterworth kinds, leaves a pass-through pending. The Butterworth order is
    // held at 2 x sections, the most the cascade can run.
    void setCoefFromSpecs(double frequency, double gainDb, double third, double order, VLMBiquadType type) noexcept;
    // One pending section from a numerator and denominator (divided by den[0]).
    void setCoefFromNumDen(const double num[3], const double den[3], unsigned section) noexcept;
    // Every pending section to identity, one section pending.
    void resetCoef() noexcept;

    // Filters n <= maxFrames samples in place.
    void process(T* samples, unsigned n) noexcept;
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
        std::vector<T> state;  // 2 x sections + 2
        unsigned count = 0;
    };

    void processNonPliable(T* samples, unsigned n) noexcept;
    void processPliable(T* samples, unsigned n) noexcept;
    static void run(Set& set, T* samples, unsigned n) noexcept;
    void designButterworth(double frequency, double gainDb, double order, bool highPass) noexcept;
    void setPendingSection(unsigned section, double b0, double b1, double b2, double a1, double a2) noexcept;

    unsigned capacity;
    unsigned maxFrames;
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
    void setCoefFromSpecs(double frequency, double gainDb, double third, double order, VLMBiquadType type) noexcept;
    void clear() noexcept;

    unsigned numChannels() const noexcept { return unsigned(cascades.size()); }
    VLMBiquad<T>& operator[](unsigned channel) noexcept { return *cascades[channel]; }

private:
    std::vector<std::unique_ptr<VLMBiquad<T>>> cascades;
};

extern template class VLMBiquad<float>;
extern template class VLMBiquad<double>;
extern template class VLMBiquadM<double>;
