#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "framework/dsp/VLMAudioBuffer.h"
#include "framework/dsp/VLMFR2FIR.h"
#include "framework/dsp/VLMNoise.h"
#include "framework/audio/VLMProductDSP.h"
#include "platform/vdsp/dft.h"
#include "plugins/VLMGrain/src/VLMGrainSketchFeed.h"
#include "VLMGrainDescription.h"

// Word-length reduction with dither and noise shaping. Every sample is rounded
// to the word length Bit Depth chooses after adding TPDF dither scaled by
// Dither Amount and a feedback term made of the earlier errors, so that the
// total error reaches the output through a minimum-phase shaping filter:
//   y[i] = x[i] + e[i] + g1 e[i-1] + ... + g(L-1) e[i-L+1].
// The filter follows the target strength that Bit Depth and Noise Shaping
// select; there are four strengths, so init() designs all four (a
// minimum-phase design of up to 8192 points each) and the block in which one
// of the two changes only takes the right filter. With Auto
// Blanking on, the output becomes exact silence after 0.5 s of input below
// about -192.7 dB and stays silent until the input rises above it again.
// "Pass Thru" copies the input untouched. Channels are independent; no
// latency; nothing allocates, locks or logs after init().
// The parameters' coercion is the description's (switches and whole
// numbers within their ranges).
class VLMGrainDSP : public VLMProductDSP<VLMGrainDescription, QKGLSketchAbstract, VLMGrainSketchFeed> {
public:
    using enum VLMGrainDescription::Pid;
    using Pid = VLMGrainDescription::Pid;

    static constexpr int kPassThru = 6;   // Bit Depth
    static constexpr int k32Bit = 5;      // Bit Depth
    static constexpr int kNoDither = 0;   // Dither Amount
    static constexpr int kNoShaping = 1;  // Noise Shaping

    // The amplitude of -192.66 dB: a block whose summed channel peaks stay at
    // or below it counts as silent.
    static constexpr double blankingThresh = 2.3280912576650105e-10;
    static constexpr double kBlankingSeconds = 0.5;

    // One quantiser step over the half range of the generator's centred integers.
    static constexpr double kNoiseScalePerStep = 9.313225754828403e-10;

    // Word length by Bit Depth index ("Pass Thru" never reaches the quantiser).
    static constexpr int kWordLength[7] = {8, 12, 16, 20, 24, 32, 32};
    static constexpr double kDitherAmounts[4] = {0.0, 0.6, 0.8, 1.0};

    // Design settings by sample rate.
    struct Design {
        unsigned filterLength;  // L: taps of the error feedback
        unsigned designLength;  // N: points of the minimum-phase design
        double cornerHz;        // fc: where the target rises steeply
        double lowWeight;       // k_w: height of the low-frequency shelf
    };
    static Design designFor(double sampleRate) noexcept;
    // Strength of the target curve for a Noise Shaping index and word length.
    static double shapingStrength(int noiseShaping, int wordLength) noexcept;
    // Every strength shapingStrength gives.
    static constexpr double kStrengths[4] = {0.0, 0.5, 0.75, 1.1};
    // The noise-shaping target in dB (before strength and mean removal).
    static double targetDb(double frequency, const Design& design) noexcept;
    // I0, the modified Bessel function of order 0 (33 terms in long double).
    static double besselI0(double x) noexcept;

    // A setting of the blanking state: value, previous value, whether the last
    // set changed it, and a pending change that the next set reports.
    struct TrackedFlag {
        bool value = false;
        bool previous = false;
        bool changed = true;
        bool pending = true;
        void set(bool v) noexcept {
            changed = pending || value != v;
            pending = false;
            if (changed) {
                previous = value;
                value = v;
            }
        }
    };

    VLMGrainDSP();
    ~VLMGrainDSP() override;

    void init(unsigned maxFrames, double sampleRate, unsigned numInputs, unsigned numOutputs,
              unsigned numSidechains, unsigned oversampling) override;
    void process(VLMAudioBuffer<float>* input, VLMAudioBuffer<float>* output,
                 VLMAudioBuffer<float>* sidechain, unsigned frames, const VLMProcessContext& context,
                 bool sidechainActive) noexcept override;
    // Error states, histories, the dither generator and the blanking state
    // all survive a reset.
    void reset() override {}
    void cleanup() override;

    // A block after the blanking analysis of its input.
    void process_decimation(VLMAudioBuffer<double>* buffer, unsigned frames) noexcept;
    void blankingAnalysis(const VLMAudioBuffer<float>* buffer, unsigned frames) noexcept;
    // Puts the filter of the current Bit Depth and Noise Shaping in place.
    void calcFilter() noexcept;
    // One design (init): the target scaled by `strength`, its mean removed,
    // minimum phase, normalised to a first tap of 1, windowed to L taps,
    // negated and reversed into taps[0 .. L-1]; N taps of room.
    void designFilter(VLMFR2FIR<double>& designer, const double* targetCurve, double strength,
                      double* taps) const noexcept;

    // Observation for tests and the benchmark.
    bool ready() const noexcept { return mReady; }
    bool decimating() const noexcept { return mDecimating; }
    const TrackedFlag& blanking() const noexcept { return mBlanking; }
    double silentSeconds() const noexcept { return mSilentSeconds; }
    unsigned firstLoudFrame() const noexcept { return mFirstLoudFrame; }
    const Design& design() const noexcept { return mDesign; }
    double quantStep() const noexcept { return mQuantStep; }
    // g0 .. g(L-1) of the current filter, windowed (the feedback uses g1 on).
    std::vector<double> shapingCoefficients() const;
    const std::vector<double>& kaiserHalf() const noexcept { return mKaiserHalf; }
    const VLMNoise<double>* ditherNoise() const noexcept { return mDitherNoise.get(); }

private:
    // The error feedback of a pair of channels (a mono instance's second is
    // silence): an FIR over the errors in the order they come (the newest
    // included), with taps h'(m) = -g(m + 1), m = 0 .. L - 2 (the stored
    // taps). Its first kSegment taps run directly over the latest errors
    // (`recent` holds the last segment's errors, then this segment's, the two
    // channels interleaved). The others only reach errors of earlier
    // segments: once per segment of kSegment errors their sums for all of the
    // next segment (`far`, interleaved) come from the spectra of the segments
    // (uniform partitions, overlap-save), which costs a fraction of summing
    // every tap at every sample. The two channels share one complex transform
    // (the first as its real part, the second as its imaginary part): the
    // filter is real, so their convolutions stay apart. The spectra of the
    // last partitions - 1 segment pairs, in split form (kSegmentFFT real
    // parts, then as many imaginary parts, each), round a ring whose newest
    // slot is `newest`; every spectrum is held twice, at its slot and
    // partitions - 1 slots later, so that the newest back to the oldest lie
    // one after another.
    // Values on whole cache lines: the feedback's transforms read and write
    // them a vector of eight at a time, which costs twice where one straddles
    // two lines.
    using Aligned = std::unique_ptr<vlm::vdsp::AlignedArray<double>>;
    static Aligned lineAligned(std::size_t count) {
        return std::make_unique<vlm::vdsp::AlignedArray<double>>(count);
    }
    struct ErrorFeedback {
        std::vector<double> recent;  // 2 (kHistoryExtra + 2 kSegment)
        Aligned far;                 // 2 kSegment
        Aligned spectra;             // 2 (partitions - 1) spectra
        unsigned newest = 0;
    };
    static constexpr unsigned kSegment = 32;
    static constexpr unsigned kSegmentFFT = 2 * kSegment;
    static constexpr unsigned kHistoryExtra = 8;  // older errors the near taps reach before a segment pair

    bool changed(int pid) const noexcept { return params[pid].changed; }
    // Parameter values are whole numbers within their range after coercion.
    int index(int pid) const noexcept { return static_cast<int>(params[pid].value); }
    bool allocate();
    void release() noexcept;
    void quantise(VLMAudioBuffer<double>* buffer, unsigned frames, bool shaping) noexcept;
    // The errors and the feedback are held in quantiser steps: a new word
    // length multiplies them by the ratio of the steps (a power of two, so
    // exactly).
    void rescaleErrors(double factor) noexcept;
    // The far taps' sums for the next kSegment samples of a pair of
    // channels, from its segment spectra and the partitions of the filter in
    // use.
    void sumFarTaps(ErrorFeedback& feedback) noexcept;
    // The newest segment pair of a pair of channels becomes a spectrum; then
    // the far sums of their next segment.
    void closeSegment(ErrorFeedback& feedback) noexcept;

    bool mReady = false;
    bool mDecimating = false;
    unsigned mChannels = 0;
    Design mDesign{};
    std::unique_ptr<VLMAudioBuffer<double>> mDecimationBuffer;
    std::unique_ptr<VLMAudioBuffer<double>> mDitherBuffer;
    std::unique_ptr<VLMNoise<double>> mDitherNoise;
    double mQuantScale = 1;
    double mQuantStep = 1;
    std::vector<double> mLastError;  // in quantiser steps, two per pair of channels
    double mSilentSeconds = 0;
    unsigned mFirstLoudFrame = 0;
    TrackedFlag mBlanking;
    // The taps in use (-g(L-1) .. -g0), the designs of every strength in
    // kStrengths order (L taps each) and the falling Kaiser half.
    std::vector<double> mShapingTaps, mDesigns, mKaiserHalf;
    // The far partitions of every design (mPartitions - 1 spectra of
    // 2 kSegmentFFT values each, scaled for the transforms' gain), and the
    // design in use.
    Aligned mFarSpectra;
    unsigned mPartitions = 0;
    std::size_t mStrengthIndex = 0;
    unsigned mSegmentPosition = 0;  // errors in the current segment so far, the same for every channel
    Aligned mTwiddles;              // the transform's twiddle factors
    // The near taps of the filter in use: h'(0) .. h'(3), then 0 x 4 and
    // h'(31) .. h'(4), each of these twice (see quantise).
    std::vector<double> mNearTaps;
    std::vector<ErrorFeedback> mErrorFeedback;  // channels 2k and 2k + 1
    std::vector<double> mSilence, mDiscard;     // a mono instance's second channel: input and output
};
