#pragma once
// Smearline's signal processing: what a starved data-reducing codec does to a
// signal. Each block runs, in this order:
//   dry        the input is kept by the bypass stage (VLMOnOff), which fades
//              to it, delayed by the latency, while Master Mix is 0
//   encode     with two inputs: left/right, mid/side or mid only by Stereo
//              Mode, every change faded over 150 ms
//   loss       the spectral loss engine: the short-time Fourier transform of
//              every channel (VLMSTFT, N = 1024 / 2048 / 4096 by rate), and in
//              every spectrum the magnitude filter, the loss of Loss Mode
//              (keep the strongest or the weakest bins, jitter the phases of
//              the weak ones, drop or repeat whole spectra), the gate and the
//              automatic gain; then overlap-add resynthesis. It also fills
//              the band grid and the loss indicator of the sketch. A
//              spectrum's work is spread over the blocks between its last
//              input frame and its first output frame, so a short block
//              never carries a whole hop
//   decode     back to left/right
//   gain       Loss Gain scaled by Master Mix, smoothed; the level meter
// The latency is fixed at 3N/4: N/2 frames of the input queue plus the
// transform's N/4. Any channel count; no HQ mode.
//
// Everything is made in `init`; `process` and `reset` run on the host's
// real-time thread and neither allocate, lock nor wait. Random draws come from
// the instance's own generator, seeded in `init`, so every instance renders
// the same input alike.

#include <cstdint>
#include <memory>
#include <vector>

#include "framework/dsp/VLMAudioBuffer.h"
#include "framework/dsp/VLMCircularBuffer.h"
#include "framework/dsp/VLMEasingFloat.h"
#include "framework/dsp/VLMOnOff.h"
#include "framework/audio/VLMProductDSP.h"
#include "framework/dsp/VLMRandom.h"
#include "framework/dsp/VLMSTFT.h"
#include "plugins/VLMSmear/src/VLMSmearSketchFeed.h"
#include "VLMSmearDescription.h"

class VLMSmearDSP : public VLMProductDSP<VLMSmearDescription, QKGLSketchAbstract, VLMSmearSketchFeed> {
public:
    // Pids by name (kLossAmount, kStereoMode, ...), from the generated description.
    using enum VLMSmearDescription::Pid;
    using Pid = VLMSmearDescription::Pid;

    enum StereoMode : int { kStereo = 0, kJointStereo = 1, kMono = 2 };
    enum LossMode : int {
        kStandard = 0,
        kInverse = 1,
        kPhaseJitter = 2,
        kPacketLoss = 3,
        kPacketRepeat = 4,
        kStandardPacketLoss = 5,
        kStandardPacketRepeat = 6,
    };
    static constexpr int kBandCount = VLMSmearSketchFeed::kBandCount;
    // The generator's seed in `init`: every instance draws the same sequence.
    static constexpr std::uint64_t kRandomSeed = 0x536D6561726C696Eull;

    // N by sample rate: 1024 up to 48 kHz, 2048 up to 96 kHz, else 4096.
    static unsigned fftSizeForRate(double sampleRate) noexcept;

    ~VLMSmearDSP() override;

    void init(unsigned maxFrames, double sampleRate, unsigned numInputs, unsigned numOutputs,
              unsigned numSidechains, unsigned oversampling) override;
    void process(VLMAudioBuffer<float>* input, VLMAudioBuffer<float>* output,
                 VLMAudioBuffer<float>* sidechain, unsigned frames, const VLMProcessContext& context,
                 bool sidechainActive) noexcept override;
    // Empties the queues (the input queue back to N/2 zero frames) and the
    // transform's history; masks, memories and packet states carry on.
    void reset() override;
    void cleanup() override;
    // Coercion is the description's (VLMProductDSP): steps of 1 or 0.1 within
    // each range, the modes truncated toward zero, on/off anything but 0.

    // State the tests look at.
    unsigned fftSize() const noexcept { return mFFTSize; }
    int keepCount() const noexcept { return mKeepCount; }
    int packetState(unsigned channel) const noexcept { return mPacketState[channel]; }
    const float* filterCurve() const noexcept { return mFilterCurve.data(); }
    const float* keepMask(unsigned channel) const noexcept { return mKeepMask->channels[channel]; }
    const float* perceptualWeighting() const noexcept { return mPerceptualWeighting.data(); }
    // Band i covers bins [start, end) of a spectrum; start == end: past the
    // spectrum, shown dark.
    unsigned bandStart(int band) const noexcept { return mBandStart[band]; }
    unsigned bandEnd(int band) const noexcept { return mBandEnd[band]; }

private:
    bool allocate();
    void release() noexcept;
    bool changed(Pid pid) const noexcept { return params[pid].changed; }
    float value(Pid pid) const noexcept { return params[pid].value; }
    int lossMode() const noexcept { return static_cast<int>(value(kLossMode)); }
    // Master Mix x Loss Amount as a fraction: every kind of loss scales with it.
    double amount() const noexcept;

    // Stages, in the order `process` runs them, each in place.
    void process_stereoEncode(VLMAudioBuffer<float>* buffer, unsigned frames) noexcept;
    void process_smearline(VLMAudioBuffer<float>* buffer, unsigned frames) noexcept;
    void process_stereoDecode(VLMAudioBuffer<float>* buffer, unsigned frames) noexcept;

    // The state that follows parameters, each computed when one of its
    // parameters changed.
    void updateKeepCount() noexcept;
    void updateFilterCurve() noexcept;
    void updateGate() noexcept;

    // Unit `unit` of the current spectrum's work: the analysis of channel
    // `unit` (below the channel count C), the filter curve when it is stale
    // (C), the loss in channel unit - C - 1 (and after the last channel the
    // metering), or the resynthesis of channel unit - 2C - 1.
    void runSpectrumWork(unsigned unit) noexcept;
    // Whether channel c's spectrum leaves the loss stage as it came: every
    // bin kept, its mask all ones, no filter and no gate. Such a spectrum is
    // neither analysed nor resynthesised by the transforms (VLMSTFT::passSpectrum).
    bool passesUnchanged(unsigned c) const noexcept;
    // One spectrum: row j (0, 1) of the current hop of channel c.
    void processSpectrum(unsigned c, unsigned j) noexcept;
    void processStandardOrInverse(unsigned c, unsigned j) noexcept;
    void processPhase(unsigned c, unsigned j) noexcept;
    void processPacketLoss(unsigned c, unsigned j) noexcept;
    void processPacketRepeat(unsigned c, unsigned j) noexcept;
    // A new run of lost (or repeated) and kept spectra for channel c.
    void drawRun(unsigned c) noexcept;
    // mScratch = 1 at the K bins to keep, 0 elsewhere: the strongest (the
    // weakest when `weakest`) by the ranking of Weighting.
    void rankBins(const float* magnitudes, bool weakest) noexcept;
    void processMetering(VLMSmearSketchFeed& feed) noexcept;
    float draw() noexcept { return static_cast<float>(mRandom.next() * 0x1p-31); }

    bool mReady = false;  // false when `init` could not make its members
    unsigned mChannels = 0;
    unsigned mFFTSize = 0;
    unsigned mNumBins = 0;  // N/2: bins per spectrum and samples per hop

    std::unique_ptr<VLMAudioBuffer<float>> mWorkBuffer, mStereoPair, mOutputView;
    // The current spectrum's N/4 resynthesised frames per channel.
    std::unique_ptr<VLMAudioBuffer<float>> mBlockBuffer;
    std::unique_ptr<VLMSTFT> mSTFT;
    std::unique_ptr<VLMEasingFloat<float>> mStereoFade, mSideGain, mLossGain;
    std::unique_ptr<VLMOnOff<float>> mOnOff;
    int mStereoMode = kStereo;

    std::unique_ptr<VLMCircularBuffer<float>> mInputFifo, mOutputFifo;
    unsigned mSpectrumWork = 0;     // units of the current spectrum's work done
    unsigned mRow = 0;              // the current spectrum's row: 0, 1, 0, ...
    bool mFilterCurveStale = true;  // a filter parameter changed since the curve was made
    bool mFilterCurveFlat = true;   // every bin of the curve is exactly 1
    unsigned mLeadSpectra = 0;      // silent spectra after init still to run (their output is queued)
    // Per channel, two rows (the two spectra of a hop) of N/2 bins.
    std::vector<std::unique_ptr<VLMAudioBuffer<float>>> mMagnitudes, mPhases, mSmoothedMagnitudes;
    std::vector<VLMAudioBuffer<float>*> mMagnitudeRows, mPhaseRows;  // what VLMSTFT takes
    std::unique_ptr<VLMAudioBuffer<float>> mKeepMask, mJitter, mLastMagnitudes, mLastPhases, mPhaseAdvance;
    std::vector<float> mRankOrder;  // a copy of the ranking values, partly ordered
    std::vector<float> mScratch, mBinFrequencies, mLogFrequency, mFilterCurve, mPerceptualWeighting;
    std::vector<unsigned> mBandStart, mBandEnd;
    std::vector<int> mPacketState;
    std::vector<std::uint8_t> mLost;  // per channel: its spectrum of this row was lost
    // Per channel: the current spectrum was analysed; it passes unchanged;
    // the keep mask is all ones (as the last spectrum left it).
    std::vector<std::uint8_t> mAnalysed, mPassed, mMaskOnes;
    int mKeepCount = 0;
    float mGateThreshold = 0;
    bool mGateOn = false;
    VLMRandomGenerator mRandom;
};
