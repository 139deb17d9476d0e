#pragma once
// Earbridge Studio's signal processing: headphone crossfeed (each channel fed
// into the other, delayed by the interaural time of a spherical head for the
// loudspeaker angle, cut in the treble, the direct path lifted to match and
// both levelled), a bass/treble FIR equaliser, the monitoring switches
// crossfaded over 150 ms, left/right balance, a soft start when the host
// transport starts, output gain with dim, and the feed of the product's three
// displays. Stereo in, stereo out, no latency, no HQ mode.
//
// Everything is made in `init`; `process`, `reset` and the stage functions run
// on the host's real-time thread and allocate nothing. The EQ's curves and
// FIR design for the starting settings run in the first block; every later
// one runs on the background queue: a block in which a bass or treble
// parameter changed only hands the settings over, and a later block takes the
// finished FIR up with the equaliser's crossfade.

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "framework/dsp/VLMAudioBuffer.h"
#include "framework/dsp/VLMBackgroundDesigner.h"
#include "framework/dsp/VLMCircularBuffer.h"
#include "framework/dsp/VLMEasingFloat.h"
#include "framework/dsp/VLMFAMEQ.h"
#include "framework/dsp/VLMFR2FIR.h"
#include "framework/audio/VLMParameterList.h"
#include "framework/audio/VLMProductDSP.h"
#include "plugins/VLMEarbridge/src/VLMEarbridgeSketchFeed.h"
#include "VLMEarbridgeDescription.h"

// First-order high shelf with a cached design: at 0 Hz it passes the signal,
// towards high frequencies its gain approaches 2^(gain / 6).
struct VLMEarbridgeShelf {
    static constexpr double kAmp = 8.656170245333781;  // 6 / ln 2

    // Designs again only when frequency or gain differ from the last design.
    void design(float frequency, float gain, double sampleRate) noexcept;
    double run(int channel, double x) noexcept {
        state[channel] = m * state[channel] + b * x;
        return x + t * (x - state[channel]);
    }

    bool designed = false;
    float frequency = 0;
    float gain = 0;
    double state[2] = {0, 0};  // one-pole low-pass output, left and right
    double t = 0;              // exp(gain / amp) - 1
    double b = 0;              // 2w / (K + w)
    double m = 0;              // (K - w) / (K + w)
};

// First-order all-pass of the cross path; corner 0 passes the input.
struct VLMEarbridgeAllpass {
    void design(double corner, double sampleRate) noexcept;
    double run(int channel, double x) noexcept {
        const double y = a * x - x1[channel] + a * y1[channel];
        x1[channel] = x;
        y1[channel] = y;
        return y;
    }

    float corner = 0;
    double x1[2] = {0, 0};
    double y1[2] = {0, 0};
    double a = 1;
};

class VLMEarbridgeDSP
    : public VLMProductDSP<VLMEarbridgeDescription, QKGLSketchAbstract, VLMEarbridgeSketchFeed> {
public:
    // Pids by name (kAmount, kCrossfeedRealism, ...), from the generated description.
    using enum VLMEarbridgeDescription::Pid;
    enum Realism : int { kMostRealistic = 0, kMoreRealistic = 1, kStandard = 2 };

    // Head radius 0.093 m over 344 m/s, and pi/4 + sin(pi/4): the interaural
    // delay of a loudspeaker at 90 degrees.
    static constexpr double kHeadSeconds = 0.0002703488372093023;
    static constexpr double kQuarterTurnDelay = 1.4925049445839957;
    static unsigned maxDelayForRate(double sampleRate);
    static unsigned firLengthForRate(double sampleRate);

    struct Monitor {
        bool flip = false;
        bool polarity = false;
        bool mono = false;
    };

    ~VLMEarbridgeDSP() override;

    void init(unsigned maxFrames, double sampleRate, unsigned numInputs, unsigned numOutputs,
              unsigned numSidechains, unsigned oversampling) override;
    void process(VLMAudioBuffer<float>* input, VLMAudioBuffer<float>* output,
                 VLMAudioBuffer<float>* sidechain, unsigned frames, const VLMProcessContext& context,
                 bool sidechainActive) noexcept override;
    void reset() override;
    void cleanup() override;
    std::uint64_t lateDesignAdoptions() const noexcept override { return mEQDesigner.lateAdoptions(); }

    // Stages, in the order `process` runs them, each in place on mMainBuf.
    void process_crossfeed(VLMAudioBuffer<double>* buffer, unsigned n) noexcept;
    void eqCalcCurve(unsigned n, bool offline) noexcept;
    void process_monitoring(VLMAudioBuffer<double>* buffer, unsigned n) noexcept;
    void process_stereoBalance(VLMAudioBuffer<double>* buffer, unsigned n) noexcept;

    // Made in `init`, freed in `cleanup`.
    std::unique_ptr<VLMAudioBuffer<double>> mMainBuf, mMonitorBuf, mBalanceGains, mCrossBuf, mReadPos;
    std::unique_ptr<VLMAudioBuffer<float>> mEQBuf;
    std::unique_ptr<VLMEasingFloat<double>> mMonitorFade, mBalance, mAllpassFreq, mDelay, mGain, mSoftStart,
        mOutGain;
    std::unique_ptr<VLMParameterList> mMonitorPids;
    std::unique_ptr<VLMCircularBuffer<double>> mDelayLine;
    std::unique_ptr<VLMFAMEQ<float>> mEQ;
    std::vector<double> mBinFreqs, mTrebleCurve, mBassCurve, mEQCurve;

    // The EQ design, made by the background designer: the first at `init`,
    // every later one adopted at its fixed block with the equaliser's
    // crossfade. The curves above, the FIR designer and its scratch belong
    // to the design running (one at a time).
    struct EQSettings {
        float bassGain = 0, bassFreq = 0, trebleGain = 0, trebleFreq = 0;
        bool operator==(const EQSettings&) const = default;
    };
    // The FIR with its convolver partitions, made ready on the background.
    using EQDesign = VLMFAMEQDesign<float>;
    std::unique_ptr<VLMFR2FIR<double>> mDesigner;
    std::vector<double> mDesignScratch;
    // The settings of the current parameter values.
    EQSettings eqSettings() const noexcept;
    // Both shelf curves of `settings`, their sum into mEQCurve, and its FIR.
    void designEQ(const EQSettings& settings, EQDesign& design) noexcept;
    // A design becomes the equaliser's next FIR (flat after flat changes nothing).
    void loadEQ(const EQDesign& design) noexcept;
    VLMBackgroundDesigner<EQSettings, EQDesign> mEQDesigner;  // after what its designs use

    VLMEarbridgeShelf mCrossShelf, mDirectShelf;
    VLMEarbridgeAllpass mAllpass;
    Monitor mNewMonitor, mCurMonitor, mFadeMonitor;
    bool mMonitorPending = false;
    bool mMonitorFading = false;
    bool mWasPlaying = false;
    bool mSoftStartOn = false;
    std::uint16_t mFirLength = 0;
    unsigned mBins = 0;
    unsigned mMaxDelay = 0;
    bool mReady = false;  // false when `init` could not make its members

private:
    bool allocate();
    void release() noexcept;
    bool changed(int pid) const noexcept { return params[pid].changed; }
    float value(int pid) const noexcept { return params[pid].value; }
    // A smoother's value, destination and slope to 0, then towards 1: at once
    // while its first destination still jumps, else over its full-scale time.
    static void restartTowardsOne(VLMEasingFloat<double>& smoother) noexcept;
};
