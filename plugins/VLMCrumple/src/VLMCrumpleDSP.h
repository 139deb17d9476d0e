#pragma once

#include "framework/dsp/VLMAudioBuffer.h"
#include "framework/dsp/VLMBackgroundDesigner.h"
#include "framework/dsp/VLMCircularBuffer.h"
#include "framework/dsp/VLMEasingFloat.h"
#include "framework/dsp/VLMFAMEQ.h"
#include "framework/dsp/VLMFastMath.h"
#include "framework/dsp/VLMFR2FIR.h"
#include "framework/audio/VLMParameterList.h"
#include "framework/audio/VLMProductDSP.h"
#include "framework/dsp/VLMUPConv.h"
#include "plugins/VLMCrumple/src/VLMCrumpleSketchFeed.h"
#include "plugins/VLMCrumple/src/VLMCrumpleTables.h"
#include "VLMCrumpleDescription.h"

#include <cstdint>
#include <memory>
#include <vector>

// A lo-fi character compressor. One block runs, in place on one
// double-precision work buffer:
//   input gain -> shift to the internal reference (-18 dBFS) -> hum and hiss
//   -> converter crunch -> look-ahead compressor -> soft clip -> sample-and-hold
//   downsampler -> measured equaliser curve -> wow and flutter -> output gain
//   -> shift back from the reference.
// Master Mix does not blend a dry path at the end: it scales every stage.
// Everything is sized in init(); process() and the stages below it run on the
// host's real-time thread and neither allocate, lock nor log.
class VLMCrumpleDSP : public VLMProductDSP<VLMCrumpleDescription, QKGLSketchAbstract, VLMCrumpleSketchFeed>,
                      public VLMCrumpleTables {
public:
    using enum VLMCrumpleDescription::Pid;
    using Smoother = VLMEasingFloat<double>;

    // One wow or flutter oscillator.
    struct LFO {
        double phase;           // cycles, 0 <= phase < 1, carried from block to block
        double depthMs;         // delay swing at 1 Hz
        double rateMultiplier;  // oscillator rate over the rotation rate
    };

    // Rotation rates (Hz) of 33.3, 45 and 78 RPM, by Wow/Flutter Speed.
    static constexpr float kRotationRates[3] = {0.5555555820465088f, 0.75f, 1.2999999523162842f};
    // Noise gain while Lo-Fi Noise Gain sits at its -96 dB floor (about -144.5 dB).
    static constexpr double kNoiseFloorGain = 5.963483198341264e-08;
    // Fixed delay of the wow/flutter line at the base and at an oversampled rate.
    static constexpr unsigned kWowFlutterDelay = 4;
    static constexpr unsigned kWowFlutterDelayOversampled = 2;

    VLMCrumpleDSP();
    ~VLMCrumpleDSP() override;

    // A ring that cannot be made leaves the instance inert: latency 0 and
    // process() writes silence.
    void init(unsigned maxFrames, double sampleRate, unsigned numInputs, unsigned numOutputs,
              unsigned numSidechains, unsigned oversampling) override;
    void process(VLMAudioBuffer<float>* input, VLMAudioBuffer<float>* output,
                 VLMAudioBuffer<float>* sidechain, unsigned frames, const VLMProcessContext& context,
                 bool sidechainActive) noexcept override;
    void reset() override;
    void cleanup() override;
    std::uint64_t lateDesignAdoptions() const noexcept override { return eqDesigns_.lateAdoptions(); }

    // Sizes and values that init() derives from the sample rate.
    static unsigned lookaheadForRate(double sampleRate);        // 24 samples at 88.2 kHz
    static unsigned grAverageLengthForRate(double sampleRate);  // 80 samples at 88.2 kHz
    static unsigned eqFftSizeForRate(double sampleRate);
    static unsigned humLengthForRate(double sampleRate);
    // The noise gain that Lo-Fi Noise Gain (dB) and Lo-Fi Amount (%) ask for.
    static double noiseGainFor(float noiseGainDb, float lofiAmountPercent);
    // The soft clipper at one input (the table read as the block reads it).
    static double softClip(double s);
    // The converter's normalising gain at a crunch ramp value k.
    static double crunchGain(double k) { return 1.0 / (0.960068541899088 - k); }

    bool ready() const { return ready_; }
    unsigned lookahead() const { return lookahead_; }
    unsigned grAverageLength() const { return grAverageLength_; }
    unsigned latencyPad() const { return latencyPad_; }
    unsigned eqFftSize() const { return eqFftSize_; }
    unsigned holdFactorHigh() const { return holdFactorHigh_; }
    unsigned holdFactorLow() const { return holdFactorLow_; }
    unsigned humLength() const { return humLength_; }
    unsigned humPosition() const { return humPosition_; }
    const double* humTable() const { return humTable_.data(); }
    bool compLinked() const { return compLinked_; }
    const LFO& wowLfo() const { return wowLfo_; }
    const LFO& flutterLfo() const { return flutterLfo_; }
    double noiseGainTarget() const { return noiseGainEasing_ ? noiseGainEasing_->destination : 0.0; }
    double crunchTarget() const { return crunchEasing_ ? crunchEasing_->destination : 0.0; }
    double rotationRate() const { return wfRateEasing_ ? wfRateEasing_->value : 0.0; }
    // The dB curve of the equaliser's current design (eqBinCount values).
    const double* eqCurve() const { return eqDesigns_.current().curve.data(); }
    const double* eqBinFreqs() const { return eqBinFreqs_.data(); }
    unsigned eqBinCount() const { return eqBinCount_; }
    // The compressor's meter value of the last block (dB, at most 0).
    float grMeterValue() const { return grMeterValue_; }

    // The stages, in block order; each works in place on `buffer`.
    void process_noiseA(VLMAudioBuffer<double>* buffer, unsigned n) noexcept;
    void process_dac(VLMAudioBuffer<double>* buffer, unsigned n) noexcept;
    void process_comp(VLMAudioBuffer<double>* buffer, unsigned n) noexcept;
    void process_softClip(VLMAudioBuffer<double>* buffer, unsigned n) noexcept;
    void process_lofiDownsample(VLMAudioBuffer<double>* buffer, unsigned n) noexcept;
    // The equaliser's design for this block: requested when Lo-Fi Amount or
    // Master Mix changed, taken up when due.
    void calcEqCurve(unsigned n, bool offline) noexcept;
    void process_wf(VLMAudioBuffer<double>* buffer, unsigned n) noexcept;

private:
    bool changed(int pid) const { return params[pid].changed; }
    float value(int pid) const { return params[pid].value; }
    std::unique_ptr<Smoother> makeSmoother(double rampMs, double span, int function = 0,
                                           Smoother* source = nullptr) const;
    std::unique_ptr<VLMAudioBuffer<double>> makeBuffer(unsigned channels) const;
    bool allocate();
    void noise_buildHum();
    void designConverterFilters() noexcept;
    void runConverterPair(const double* in0, const double* in1, double* out0, double* out1, unsigned c0,
                          unsigned c1, const double* k, const double* gain, bool moving, unsigned n) noexcept;
    // The gain of channel c for the n frames from `start` on, from the
    // detector (n + lookahead values), applied to the delayed signal of
    // `channels` channels from c on in `buffer`.
    void compForCh(VLMAudioBuffer<double>* buffer, unsigned start, unsigned n, unsigned c,
                   unsigned channels) noexcept;
    // compForCh's work, built for the processor's baseline and, inlined into
    // compForChAVX2, for AVX2 where the processor has it; Lanes is the widest
    // vector of doubles the build has (VLMDoublePair or VLMDoubleQuad).
    template <class Lanes>
    [[gnu::always_inline]] inline void compForChBody(VLMAudioBuffer<double>* buffer, unsigned start,
                                                     unsigned n, unsigned c, unsigned channels) noexcept;
    void compForChAVX2(VLMAudioBuffer<double>* buffer, unsigned start, unsigned n, unsigned c,
                       unsigned channels) noexcept;
    void blendRows(double amount) noexcept;
    void holdGroups(float* samples, unsigned n, unsigned factor) const noexcept;
    void readResponse(const double* table, int entries, double* out) const noexcept;
    // The block's modulation (scratch slots 1 and 2) from the smoothers' ramps; moves
    // the oscillators' phases on. True when every channel reads the first
    // channel's modulation (one channel, or the phase offset resting at 0).
    bool wfModulate(unsigned n) noexcept;

    bool ready_ = false;
    unsigned nOut_ = 1;

    std::unique_ptr<VLMAudioBuffer<double>> mainBuffer_;
    std::unique_ptr<Smoother> mixEasing_;
    // The stages' temporaries: none outlives the stage that writes it, so
    // they share nOut_ + 2 slots of maxFrames doubles and max(nOut_, 2)
    // slots of floats.
    std::vector<double> scratch_;
    std::vector<float> floatScratch_;
    unsigned scratchFrames_ = 0;
    double* scratchSlot(unsigned slot) noexcept {
        return scratch_.data() + std::size_t{slot} * scratchFrames_;
    }
    float* floatScratchSlot(unsigned slot) noexcept {
        return floatScratch_.data() + std::size_t{slot} * scratchFrames_;
    }
    std::vector<float> grMeterValues_;
    float grMeterValue_ = 0;
    std::unique_ptr<Smoother> inputGainEasing_, outputGainEasing_, refGainEasing_;

    // wow and flutter
    std::unique_ptr<VLMParameterList> wfTriggerPids_;
    LFO wowLfo_{0, 13.8, 1};
    LFO flutterLfo_{0, 2.14, 18};
    std::unique_ptr<Smoother> wfRateEasing_, wfPhaseEasing_, wfDepthEasing_, wfMixEasing_;
    std::unique_ptr<VLMCircularBuffer<double>> wfDelayLine_;

    // equaliser
    unsigned eqFftSize_ = 0;
    unsigned eqBinCount_ = 0;
    std::unique_ptr<VLMFAMEQ<float>> eq_;
    std::vector<double> eqAirCurve_, eqBinFreqs_;      // made at init
    std::vector<double> eqBinPositions_;               // the response tables' read positions of the bins
    std::unique_ptr<VLMAudioBuffer<float>> eqBuffer_;  // a view of the single-precision slots
    // The equaliser's designs, made by the background designer (the first at
    // init) and taken up with its crossfade; the scratch below belongs to
    // the design running (one at a time).
    struct EqRequest {
        float loFiAmount = 0, masterMix = 0;
        bool operator==(const EqRequest&) const = default;
    };
    struct EqDesign {
        std::vector<double> curve;  // dB, eqBinCount values
        VLMFAMEQDesign<float> fir;  // eqFftSize taps and their convolver partitions
    };
    std::vector<double> eqLongCurve_, eqDesignScratch_;
    std::unique_ptr<VLMFR2FIR<double>> eqFirDesigner_;
    EqRequest eqRequest() const noexcept;
    void designEq(const EqRequest& request, EqDesign& design) noexcept;
    VLMBackgroundDesigner<EqRequest, EqDesign> eqDesigns_;  // after what its designs use

    // hum and hiss
    unsigned humPosition_ = 0;
    unsigned humLength_ = 0;
    double hissScale_ = 0;
    std::vector<double> humTable_;  // whole periods, then maxFrames values more of them
    std::unique_ptr<Smoother> noiseGainEasing_;
    std::vector<std::uint32_t> hissState_;

    // lo-fi downsampler
    std::unique_ptr<Smoother> lofiAmountEasing_, lofiTypeEasing_;
    unsigned holdFactorHigh_ = 1, holdFactorLow_ = 1;
    std::unique_ptr<VLMFIRFilter<float>> boxFilterHigh_, boxFilterLow_;

    // converter crunch
    std::unique_ptr<Smoother> crunchEasing_;
    // The emphasis and its inverse are first order, one section per channel
    // (a biquad would run them with two more coefficients of zero).
    struct FirstOrderSection {
        double b0 = 1, b1 = 0, a1 = 0;
    };
    FirstOrderSection emphasis_, deemphasis_;
    std::vector<double> emphasisState_, deemphasisState_;  // w1 of each channel; a subnormal ends as 0
    // The DC blocker: one second-order section (b0 b1 b2 a1 a2), in direct
    // form II with b0 taken at its input; b0 w1 and b0 w2 of each channel.
    double dcBlock_[5] = {1, 0, 0, 0, 0};
    std::vector<double> dcBlockState_;
    // The curve's cubic knee, taken after the rest of a channel's block: each
    // four-sample group that meets it as its first sample x 16 + its lanes in
    // the knee (its emphasised samples go to a scratch slot).
    std::vector<unsigned> kneeGroups_;

    // compressor
    // The most frames the compressor's per-frame buffers hold: a longer
    // block runs in parts of this many.
    static constexpr unsigned kCompChunk = 512;
    bool compLinked_ = false;
    unsigned grAverageLength_ = 80;
    unsigned lookahead_ = 24;
    std::unique_ptr<VLMAudioBuffer<double>> detectorBuffer_;
    std::unique_ptr<VLMCircularBuffer<double>> compDelayLine_;
    // The G values before a block (or a part of one), then its own: its
    // last G values move to the front after it.
    std::unique_ptr<VLMAudioBuffer<double>> grHistory_;
    std::unique_ptr<Smoother> attackEasing_, releaseEasing_, amountEasing_;
    // What an entry of the recursion (CompEntry) takes from the V tables at
    // a level column: V0 + V1, V1 - V0, V1 / G and V2, each at the column
    // and at the next (the column itself at the last) side by side.
    struct LevelColumn {
        VLMDoublePair sum, difference, perSum, spread;
    };
    // The tables' two rows around an amount and the weight of the second,
    // blended at each look-up.
    struct CompRows {
        CompRows(double amount, double invG) noexcept;
        LevelColumn column(int k) const noexcept;
        // The blended gain-reduction target at column c and its rise to the next.
        VLMDoublePair target(int c) const noexcept;
        int r0, r1;
        double f, invG;
    };
    // A resting amount's rows, blended once (blendRows).
    struct BlendedRows {
        const LevelColumn& column(int k) const noexcept { return levelColumns[k]; }
        VLMDoublePair target(int c) const noexcept { return targets[c]; }
        LevelColumn levelColumns[kLevelColumns];
        VLMDoublePair targets[kOverColumns];
    };
    double cachedAmount_ = -1;
    BlendedRows blended_ = {};
    // The values of the compressor's recursion that do not wait for it: one
    // entry for each look-ahead peak of a block while the amount and the time
    // constants rest (they hold as long as the peak does), else one for each
    // sample. Pairs hold the two level columns around the level side by side.
    struct CompEntry {
        VLMDoublePair weight, perSum, attackPart, releasePart, spread;
        double target;
    };
    std::vector<CompEntry> compEntries_;
    std::vector<unsigned> compEntryOf_;  // each sample's entry, then two more (the last repeated)
    // logLevel: the peak's natural logarithm.
    template <class Rows>
    [[gnu::always_inline]] inline static void compPrepare(CompEntry& entry, double logLevel, double thresh,
                                                          const Rows& rows, double attackLog,
                                                          double releaseLog) noexcept;
    // compPrepare for `count` peaks while the amount and the time constants
    // rest (blendRows' rows), four at a time where the processor has AVX2
    // (compPrepareRestingAVX2, which returns how many it made).
    void compPrepareResting(CompEntry* entries, const double* logLevels, unsigned count, double thresh,
                            double attackLog, double releaseLog) const noexcept;
    unsigned compPrepareRestingAVX2(CompEntry* entries, const double* logLevels, unsigned count,
                                    double thresh, double attackLog, double releaseLog) const noexcept;
    std::vector<double> makeupCurve_;  // dB
    std::vector<double> levels_;       // the look-ahead peaks where they change, then their logarithms
    // x[j] = the maximum of x[j .. j + window - 1] for j < n, in place (x
    // holds n + window - 1 values; later ones are left changed).
    template <class Lanes>
    [[gnu::always_inline]] inline static void lookaheadPeaks(double* x, unsigned window, unsigned n) noexcept;
    // The values of e (n of them) where they change from the one before (the
    // first counts as a change) in order to `changes`, and each sample's
    // index there to entryOf; returns their count.
    static unsigned peakChanges(const double* e, unsigned n, double* changes, unsigned* entryOf) noexcept;
    double timeUnit_ = 0;

    // HQ latency pad
    unsigned latencyPad_ = 0;
    std::unique_ptr<VLMCircularBuffer<double>> latencyPadLine_;
};
