#pragma once

// Filters whose frequency, gain, Q/slope and even order sweep continuously
// without zipper noise or clicks. A fractional order n runs two cascades of the
// neighbouring integer orders side by side and mixes them by the fractional
// part; the cascades take turns, so a cascade changes its integer order only
// while its weight is 0.
//
// Constructors allocate; everything else runs on the audio thread without
// allocating.

#include "framework/dsp/VLMAudioBuffer.h"
#include "framework/dsp/VLMBiquad.h"
#include "framework/dsp/VLMEasingFloat.h"

#include <memory>
#include <vector>

// Not the numbering of VLMBiquadType.
enum class VLMBiquadSType : unsigned {
    lowPass = 1,   // Butterworth of the given order
    highPass = 2,  // Butterworth of the given order
    peaking = 3,
    lowShelf = 4,
    highShelf = 5,
    lowPassQ = 6,  // second order with Q
};

template <typename T>
class VLMBiquadS;

// Multichannel cascade whose four design settings are smoothed per sample; the
// coefficients are recalculated every `updateInterval` samples while they move.
template <>
class VLMBiquadS<double> {
public:
    // One cascade pair (A, B) per channel set, `sections` sections each.
    struct biquadStruct {
        std::vector<double> coefficients;  // 5 x sections: b0 b1 b2 a1 a2
        // Per channel 2 x sections + 2 values: the input history pair first,
        // then one output history pair per section, each pair older value first.
        std::vector<std::vector<double>> state;
        unsigned sectionsInUse = 1;
        double frequency = -1, gain = 0, third = 0, order = -1;
        unsigned type = 0;
    };

    VLMBiquadS(unsigned sections, unsigned channels, unsigned maxFrames, double sampleRate);

    // Starts smoothing towards new design settings; repeating the stored ones
    // does nothing. The type is not smoothed: it applies at the next recalculation.
    void setFromSpecs(double frequency, double gainDb, double third, double order,
                      VLMBiquadSType type) noexcept;
    // Filters n <= maxFrames frames of every channel in place.
    void process(VLMAudioBuffer<double>* buffer, unsigned n) noexcept;
    // front.process(buffer, n), then process(buffer, n), with the same
    // results; while both rest, front has one section and the channels
    // match, in one sample loop.
    void processAfter(VLMBiquadS& front, VLMAudioBuffer<double>* buffer, unsigned n) noexcept;
    // a.process(x, n) and b.process(y, n) for two one-channel filters, with
    // the same results; while both rest, in one sample loop.
    static void processTwo(VLMBiquadS& a, VLMAudioBuffer<double>* x, VLMBiquadS& b, VLMAudioBuffer<double>* y,
                           unsigned n) noexcept;
    // Ramp time (ms) of the frequency over two decades and of the gain and
    // the third setting over 18; every change still lasts at least a quarter
    // of it. The order keeps its 1000 ms over ln 17.
    void setGlideTime(double ms) noexcept;
    // Silence in the memory of every section of both cascades; the settings
    // and a glide towards new ones go on.
    void clear() noexcept;
    // Designs both cascades for a (fractional) order and returns the weight of A.
    double calcAllCoefForSpecs(double frequency, double gainDb, double third, double order) noexcept;
    void calcCoefForSpecs(biquadStruct& cascade, double frequency, double gainDb, double third,
                          double order) noexcept;

    bool isSmoothing() const noexcept { return smoothing; }
    double currentWeight() const noexcept { return weight; }
    const biquadStruct& cascadeA() const noexcept { return A; }
    const biquadStruct& cascadeB() const noexcept { return B; }

    // Samples between recalculations while smoothing; 0 and 1 mean every sample.
    unsigned updateInterval = 0;

private:
    // Cascades A and B over samples [start, end) of every channel, mixed into
    // it by the current weight of A; with a front filter, the channels run
    // through it first, in the same sample loop.
    void runSegment(VLMAudioBuffer<double>& io, unsigned start, unsigned end, VLMBiquadS* front) noexcept;

    bool smoothing = false;
    bool hasSpecs = false;
    unsigned sections, channels, maxFrames;
    double sampleRate;
    double weight = 1;
    std::vector<double> lanes;  // between the passes of a long cascade
    VLMEasingFloat<double> frequencySmoother, gainSmoother, thirdSmoother, orderSmoother;
    double targetFrequency = 0, targetGain = 0, targetThird = 0, targetOrder = 0;
    VLMBiquadSType type = VLMBiquadSType::lowPass;
    unsigned counter = 0;
    biquadStruct A, B;
};

template <typename T>
class VLMVSButterworth;

// Variable-slope Butterworth low or high pass: two multichannel cascades of
// neighbouring orders mixed by one smoothed weight.
template <>
class VLMVSButterworth<float> {
public:
    VLMVSButterworth(unsigned channels, unsigned maxOrder, unsigned maxFrames, double sampleRate,
                     bool pliable, bool highPass);

    void setFromSpecs(double frequency, double order) noexcept;
    // Filters n <= maxFrames frames of every channel in place.
    void process(VLMAudioBuffer<float>* buffer, unsigned n) noexcept;
    // Silence in both cascades (the designs and the order weight stay).
    void clear() noexcept;

    const VLMEasingFloat<double>& mixWeight() const noexcept { return weight; }

private:
    VLMBiquadM<double> cascadesA, cascadesB;
    VLMAudioBuffer<double> signalA, signalB;
    VLMEasingFloat<double> weight;
    int maxOrder;
    VLMBiquadType kind;
};
