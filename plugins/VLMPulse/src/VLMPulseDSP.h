#pragma once

#include "framework/dsp/VLMAudioBuffer.h"
#include "framework/dsp/VLMBiquad.h"
#include "framework/dsp/VLMEasingFloat.h"
#include "framework/dsp/VLMNoise.h"
#include "framework/audio/VLMProductDSP.h"
#include "plugins/VLMPulse/src/VLMPulseSketchFeed.h"
#include "plugins/VLMPulse/src/VLMPulseTubeTable.h"
#include "VLMPulseDescription.h"

#include <memory>
#include <vector>

// Tremolo. One block runs in place on one work buffer:
//   input trim -> tube noise -> tremolo -> tube colour -> tube noise per
//   channel -> output trim.
// The tremolo drives a two-cycle phasor (Hz or note mode, optionally locked to
// the host's beat), warps it by Swing, Bias and Symmetry, shapes it into a
// gain per lane (triangle, sine and square morphed by Wave), smooths each lane
// and applies it by trem type (whole signal, bands, or mid and side), with a
// fade out and in around a type change. Everything is sized in init();
// process() and every stage below it run on the host's real-time thread and
// neither allocate, lock nor log. The HQ instance is the same class at a
// raised rate: every time constant is in ms or Hz.
class VLMPulseDSP : public VLMProductDSP<VLMPulseDescription, QKGLSketchAbstract, VLMPulseSketchFeed>,
                    public VLMPulseTubeTable {
public:
    using enum VLMPulseDescription::Pid;
    using Smoother = VLMEasingFloat<float>;

    // Note lengths in whole notes for the values of Note, and the factors of
    // Rate Multiplier.
    static constexpr float kNoteLengths[16] = {1.0f,    0.75f,     2.0f / 3,  0.5f,    0.375f,   1.0f / 3,
                                               0.25f,   0.1875f,   1.0f / 6,  0.125f,  0.09375f, 1.0f / 12,
                                               0.0625f, 0.046875f, 1.0f / 24, 0.03125f};
    static constexpr float kRateMultipliers[8] = {0.25f, 0.5f, 1, 2, 4, 8, 16, 32};
    // The level at which the tube stage shapes the lows and highs (-18 dB),
    // and the scale of the shaped signal.
    static constexpr double kTubeResidualLevel = 0.12589254117941673;
    static constexpr double kTubeOutputScale = 1.0;
    // The noise level that Tube Noise Gain's "Off" (-96 dB) stands for.
    static constexpr float kNoiseOffLevel = 5.963483198341264e-08f;
    // Start of the noise generator's own seed sequence.
    static constexpr std::uint64_t kNoiseSeed = 0x50554C5345ull;

    VLMPulseDSP() = default;
    ~VLMPulseDSP() override;

    void init(unsigned maxFrames, double sampleRate, unsigned numInputs, unsigned numOutputs,
              unsigned numSidechains, unsigned oversampling) override;
    void process(VLMAudioBuffer<float>* input, VLMAudioBuffer<float>* output,
                 VLMAudioBuffer<float>* sidechain, unsigned frames, const VLMProcessContext& context,
                 bool sidechainActive) noexcept override;
    void reset() override;
    void cleanup() override;

    // The stages of one block, in the order process() runs them; each works
    // in place on buf and does nothing for 0 frames.
    void process_noisePre(VLMAudioBuffer<float>* buf, unsigned frames) noexcept;
    void process_trem(VLMAudioBuffer<float>* buf, unsigned frames) noexcept;
    void process_tube(VLMAudioBuffer<float>* buf, unsigned frames) noexcept;
    void process_noisePost(VLMAudioBuffer<float>* buf, unsigned frames) noexcept;

    // The tube curve at v: the table read linearly between entries, clamped
    // at both ends (a NaN reads the first entry).
    static double tubeCurve(double v) noexcept {
        const double x = v * kScale + kOffset;
        constexpr double last = kEntries - 1;
        if (!(x > 0))
            return tubeTable[0];
        if (x >= last)
            return tubeTable[kEntries - 1];
        const int k = static_cast<int>(x);
        const double f = x - k;
        return tubeTable[k] + f * (tubeTable[k + 1] - tubeTable[k]);
    }

    // out[i] = std::cos(2 pi x[i]) (2 pi and the product in single
    // precision) to the bit, for phases in [-0.25, 1.25], at a fraction of
    // the library's cost per value; `unsure` is scratch for n values.
    static void cosinesOfPhases(const float* x, float* out, float* unsure, unsigned n) noexcept;

    // Observation for tests and the benchmark.
    float phaseAccumulator() const noexcept { return mPhaseAccumulator; }
    float rateHz() const noexcept { return mRate ? float(mRate->value) : 0.0f; }
    float depthFactor() const noexcept { return mDepth ? float(mDepth->value) : 0.0f; }
    float fadeGain() const noexcept { return mTypeFade ? float(mTypeFade->value) : 0.0f; }
    float noiseLevel() const noexcept { return mNoiseLevel ? float(mNoiseLevel->destination) : 0.0f; }
    int activeType() const noexcept { return mActiveType; }
    int typeFadeState() const noexcept { return mTypeFadeState; }
    unsigned laneCount() const noexcept { return mPhaseLanes ? mPhaseLanes->numChannels : 0; }
    const float* phaseLane(unsigned lane) const noexcept { return mPhaseLanes->channels[lane]; }
    const float* gainLane(unsigned lane) const noexcept { return mGainLanes->channels[lane]; }
    const VLMBiquad<float>& lfoLowpass(unsigned lane) { return (*mLfoLowpass)[lane]; }

private:
    bool changed(int pid) const noexcept { return params[pid].changed; }
    float value(int pid) const noexcept { return params[pid].value; }
    // A stored list value as an index in 0 .. last (values reach the DSP
    // coerced; the clamp keeps a cast from ever leaving the range).
    int index(int pid, int last) const noexcept;
    std::unique_ptr<Smoother> makeSmoother(double rampMs, double span) const;

    // The tube stage between its shelves and its high-pass, in place on
    // drive: the curve of drive and of the lows and highs the shelves took
    // out (residual - drive), at their own level.
    static void tubeShape(double* drive, const double* residual, unsigned n) noexcept;
    void trem_advancePhasor(float* phase, unsigned frames) noexcept;
    void trem_swing(float* phase, unsigned frames) noexcept;
    void trem_biasAndSymmetry(float* phase, unsigned frames) noexcept;
    void trem_phase(float** lanes, unsigned n, unsigned frames) noexcept;
    void trem_symmetry(float** lanes, unsigned n, unsigned frames) noexcept;
    void trem_shapeAndDepth(unsigned n, unsigned frames) noexcept;
    // The shape of one lane while Wave and Bias rest (exponent 1), with only
    // the shapes Wave weighs in.
    void shapeAtRest(const float* x, float wave, float* gain, unsigned frames) noexcept;
    void trem_depthGate(unsigned frames) noexcept;
    void trem_typeChange(unsigned frames) noexcept;
    void trem_preVolComp(unsigned frames) noexcept;
    void trem_type(VLMAudioBuffer<float>* buf, int type, unsigned frames) noexcept;
    void trem_volComp(float* samples, unsigned frames) noexcept;
    void trem_updateLpFilt() noexcept;
    void designBandSplit(int type) noexcept;
    // One block of shelved noise at the block's level into mNoiseBuffer.
    void noiseBlock(unsigned frames) noexcept;

    unsigned mChannels = 0;  // C: 1 or 2
    std::unique_ptr<VLMAudioBuffer<float>> mWorkBuffer;
    std::unique_ptr<VLMNoise<float>> mNoise;
    std::unique_ptr<VLMAudioBuffer<float>> mNoiseBuffer;
    std::unique_ptr<Smoother> mNoiseLevel;
    std::unique_ptr<VLMBiquad<float>> mNoiseShelf;
    std::unique_ptr<Smoother> mInputTrim, mOutputTrim;

    float mPhaseAccumulator = 0;
    std::unique_ptr<VLMAudioBuffer<float>> mPhaseLanes, mGainLanes, mLfoScratch;
    std::unique_ptr<Smoother> mSymmetry, mBiasExponent, mRate, mWave, mStereoPhase, mDepth, mPhaseOffset;
    double mNoteLength = 1.0;
    double mRateMultiplier = 1.0;
    float mSwing = 0;
    double mSwingBreak = 1.0;
    float mSwingSecondScale = 1.0f;
    float mSwingFirstScale = 1.0f;
    int mRateMode = 1;
    std::unique_ptr<VLMBiquadM<float>> mLfoLowpass;
    std::unique_ptr<VLMAudioBuffer<float>> mBandBuffer;
    std::unique_ptr<VLMBiquadM<float>> mBandSplit;
    std::unique_ptr<Smoother> mVolumeComp;
    std::vector<float> mVolumeCompGain;
    std::unique_ptr<Smoother> mTypeFade;
    int mTypeFadeState = 2;  // 0 idle, 1 fading out, 2 fading in
    int mActiveType = 0;
    int mPendingType = 0;
    bool mDepthGated = false;
    bool mLfoLowpassPending = false;

    std::unique_ptr<VLMEasingFloat<double>> mTubeAmount;
    std::unique_ptr<VLMAudioBuffer<double>> mTubeScratch;  // drive, residual, dry of each channel
    std::unique_ptr<VLMBiquadM<double>> mTubeLowShelf, mTubeHighShelf, mTubeHighpass;
};
