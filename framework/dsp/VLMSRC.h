#pragma once

// Sample-rate converter for multichannel float streams: a Kaiser-windowed sinc
// low-pass run as a polyphase interpolator (up), a decimator (down) or a
// rational polyphase filter (non-integer ratios). Equal rates copy. The
// converter keeps its own input history, so it runs block by block on the
// audio thread without allocating; everything is allocated by `setup`.

#include "framework/dsp/VLMAudioBuffer.h"
#include "framework/dsp/VLMCircularBuffer.h"

#include <cstdint>
#include <memory>
#include <vector>

// 0..5 select a filter design (stop-band attenuation, pass and stop
// edges); any other value selects the fallback: 186 dB, 0.93, 1.0.
enum VLMSRCQuality : int {
    VLMSRCQuality0 = 0,
    VLMSRCQuality1 = 1,
    VLMSRCQuality2 = 2,
    VLMSRCQuality3 = 3,
    VLMSRCQuality4 = 4,
    VLMSRCQuality5 = 5,
};

enum class VLMSRCFilterType : int { linearPhase = 0, minimumPhase = 1 };

template <typename T>
class VLMSRC;

template <>
class VLMSRC<float> {
public:
    VLMSRC() = default;
    ~VLMSRC();
    VLMSRC(const VLMSRC&) = delete;
    VLMSRC& operator=(const VLMSRC&) = delete;

    // Exactly one of inMaxFrames and outMaxFrames is given and fixes that
    // side's largest block; the other side's is derived. Returns 0 on success,
    // 1 for rates outside 8000..1536000 Hz, for both or neither pointer given,
    // for a second call (which also disables the converter) and for an
    // allocation failure. Not for the audio thread. `option` has no effect.
    std::uint16_t setup(double inRate, const unsigned* inMaxFrames, double outRate,
                        const unsigned* outMaxFrames, unsigned channels, VLMSRCQuality quality,
                        VLMSRCFilterType filterType, bool option = false);

    // Converts `frames` input frames; outFrames receives the number of output
    // frames written to `out`. Returns 1 (writing nothing, outFrames untouched)
    // when not set up or frames > maxInFrames, else 0. `flag` has no effect.
    std::uint16_t processSrc(const VLMAudioBuffer<float>* in, unsigned frames, VLMAudioBuffer<float>* out,
                             unsigned& outFrames, bool flag = false) noexcept;

    // Group delay in output samples (0 when not set up, for minimum phase and
    // for equal rates).
    double getLatencyInSamps() const noexcept;

    // Returns the history to its state after `setup`. 1 when not set up.
    std::uint16_t clear() noexcept;

    bool enabled = false;
    unsigned maxInFrames = 0;
    unsigned maxOutFrames = 0;
    double inRate = 0, outRate = 0;
    int mode = 0;     // 0 copy, 1 up, 2 down
    float ratio = 1;  // always >= 1
    bool fractional = false;
    float upFactor = 1, downFactor = 1;
    double attenuation = 0, cutoff = 0, beta = 0;
    unsigned taps = 0;
    VLMSRCFilterType filterType = VLMSRCFilterType::linearPhase;
    std::vector<float> kernel;  // stored reversed
    unsigned lead = 0;
    unsigned inPosition = 0, outPosition = 0;

private:
    std::uint16_t renderKernel();
    unsigned processWholeUp(unsigned channels) noexcept;
    unsigned processWholeDown(unsigned channels) noexcept;
    unsigned processFractional(unsigned channels) noexcept;

    bool setUp = false;
    unsigned channels = 0;
    std::unique_ptr<VLMCircularBuffer<float>> history;
    std::unique_ptr<VLMAudioBuffer<float>> staging;
    std::vector<float> phaseScratch;
    std::vector<float> phaseOutputs;  // one phase's outputs before they are interleaved
    std::vector<float> polyphase;     // one phase of the window while decimating
};
