#pragma once

#include "framework/dsp/VLMAudioBuffer.h"
#include "framework/dsp/VLMBackgroundDesigner.h"
#include "framework/dsp/VLMBiquad.h"
#include "framework/dsp/VLMDelay.h"
#include "framework/dsp/VLMEasingFloat.h"
#include "framework/dsp/VLMFAMEQ.h"
#include "framework/dsp/VLMFR2FIR.h"
#include "framework/dsp/VLMFadeInFadeOut.h"
#include "framework/dsp/VLMNoise.h"
#include "framework/audio/VLMParameterList.h"
#include "framework/audio/VLMProductDSP.h"
#include "plugins/VLMDrift/src/VLMDriftSketchFeed.h"
#include "plugins/VLMDrift/src/VLMDriftTapeTables.h"
#include "VLMDriftDescription.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

// Tape wow and flutter. One host block is cut into chunks of about 10 ms and
// each chunk runs, on one double-precision work buffer:
//   input gain -> tape colour (+ modulation noise) -> wow and flutter
//   -> hiss and hum -> output gain.
// Everything is sized in init(); process() and every stage below it run on
// the host's real-time thread and neither allocate, lock nor log.
class VLMDriftDSP : public VLMProductDSP<VLMDriftDescription, QKGLSketchAbstract, VLMDriftSketchFeed>,
                    public VLMDriftTapeTables {
public:
    // Pids by name (kSpeed, kHQMode, ...), from the generated description.
    using enum VLMDriftDescription::Pid;

    struct lfoSpecs {
        double depthSemitones;
        double rateMultiplier;  // LFO cycles per cycle of the set rate
    };
    struct lfoSyncParams {
        float rateMode;  // 0 Hz, 1 BPM
        float bpm;
        float tempoSync;   // 1 follows the host's beat position
        float noteLength;  // in whole notes
        float noteRate;    // Hz the note and BPM give, within [0.1, 20]
    };

    VLMDriftDSP();
    ~VLMDriftDSP() override;

    // A failed allocation (the wow line alone needs 36 s of audio per channel)
    // leaves the instance inert: getResults() is false, latency 0, and
    // process() writes silence.
    void init(unsigned maxFrames, double sampleRate, unsigned numInputs, unsigned numOutputs,
              unsigned numSidechains, unsigned oversampling) override;
    void process(VLMAudioBuffer<float>* input, VLMAudioBuffer<float>* output,
                 VLMAudioBuffer<float>* sidechain, unsigned frames, const VLMProcessContext& context,
                 bool sidechainActive) noexcept override;
    void reset() override;
    void cleanup() override;
    std::uint64_t lateDesignAdoptions() const noexcept override { return mColourDesigns.lateAdoptions(); }

    // Sizes that init() derives from the sample rate.
    static int chunkSizeForRate(double sampleRate);
    static int firLengthForRate(double sampleRate);
    static int wowMaxDelayForRate(double sampleRate);
    static int flutterMaxDelayForRate(double sampleRate);

    // Levels of hiss and modulation noise for a setting (linear gains).
    struct NoiseLevels {
        double hiss;
        double modulation;
    };
    static NoiseLevels noiseLevelsFor(bool analogOn, float noiseGainDb, int mode, float colorPercent,
                                      double sampleRate);

    // The saturation residual of a format at x, with the table's end slopes
    // continued beyond x = +-2.
    static double saturationResidual(const double* table, double x);

    // Integral of a triangle over one cycle: 0 at 0, 1 at 0.5, slope-continuous.
    static double triIntegral(double phase);

    // The modulation noise's order within a chunk: samples 0, 2, 4, ... then
    // 1, 3, 5, ...; `to` and `from` hold n samples and do not overlap.
    static void foldEvensFirst(const double* from, double* to, unsigned n) noexcept;

    bool ready() const { return mReady; }
    int chunkSize() const { return mChunkSize; }
    int firLength() const { return mCurvePoints * 2; }
    int humLength() const { return mHumLength; }
    const double* humTable() const { return mHumTable.data(); }
    int wowMaxDelay() const { return mWowMaxDelay; }
    int flutterMaxDelay() const { return mFlutterMaxDelay; }

    // Observation of the modulation path for tests and the sketch: the delay
    // times of the last chunk's wow and flutter reads, channel 0.
    double lastWowDelayMin() const { return mWowDelayRange[0]; }
    double lastWowDelayMax() const { return mWowDelayRange[1]; }
    double lastFlutterDelayMin() const { return mFlutterDelayRange[0]; }
    double lastFlutterDelayMax() const { return mFlutterDelayRange[1]; }
    // The wow oscillator's phase at the end of the last chunk (what the
    // sketch shows), the LFO rate in Hz and whether a sync fade runs.
    double wowPhase() const { return mWowPhase; }
    double speedHz() const { return mSpeed ? std::exp(mSpeed->value) : 0.0; }
    bool syncFading() const { return mSyncFading; }
    double hissLevel() const { return mHissLevel ? mHissLevel->destination : 0.0; }
    double modNoiseLevel() const { return mModNoiseLevel ? mModNoiseLevel->destination : 0.0; }

    void process_inputGain(VLMAudioBuffer<double>* buffer, unsigned n) noexcept;
    void process_vibe(VLMAudioBuffer<double>* buffer, unsigned n) noexcept;
    void process_vibeFade(VLMAudioBuffer<double>* buffer, unsigned n) noexcept;
    void process_wf(VLMAudioBuffer<double>* buffer, unsigned n) noexcept;
    void process_tapeNoiseMod(VLMAudioBuffer<double>* buffer, unsigned n) noexcept;
    void process_tapeNoise(VLMAudioBuffer<double>* buffer, unsigned n) noexcept;

private:
    using Smoother = VLMEasingFloat<double>;

    void writeRandomPositions(VLMDriftSketchFeed& feed) const noexcept;
    bool changed(int pid) const { return params[pid].changed; }
    float value(int pid) const { return params[pid].value; }
    bool allocate();
    void release();
    std::unique_ptr<Smoother> makeSmoother(double rampMs, double span, unsigned frames);
    std::unique_ptr<VLMAudioBuffer<double>> makeBuffer(unsigned channels) const;
    void setRampTime(Smoother& s, double rampMs, double span) const;
    void setRandomRamp(Smoother& s, double destination) const;

    // wow and flutter
    void wfUpdateParameters() noexcept;
    // The delay times of one line into mDelayTimes; returns the longest.
    double wfModulate(const lfoSpecs& specs, double& phase, const lfoSyncParams& sync, Smoother& depth,
                      unsigned n) noexcept;
    void updatePhasor(const lfoSpecs& specs, double& phase, const lfoSyncParams& sync, unsigned n) noexcept;
    void makeTriIntegral(const double* phase, double* out, unsigned n) noexcept;
    void readWetPath(VLMInterpolatedDelay<float>& line, const lfoSpecs& specs, double& phase,
                     double& phaseNext, Smoother& depth, double* range, unsigned n) noexcept;
    void readModulatedLine(VLMInterpolatedDelay<float>& line, VLMAudioBuffer<double>& out,
                           unsigned n) noexcept;
    float randomOffset() const noexcept;
    bool drawDue(int pid, bool periodEnded) const noexcept;
    void setRandomTargets(int mode) noexcept;
    void advanceRandomClock(unsigned n) noexcept;

    // tape colour and noise
    // What the colour FIR depends on: the tape format, Analog on/off and Colour.
    struct ColourRequest {
        float analogOn = 0, colour = 0, mode = 0;
        bool operator==(const ColourRequest&) const = default;
    };
    // The FIR with its convolver partitions, made ready on the background.
    using ColourDesign = VLMFAMEQDesign<float>;
    ColourRequest colourRequest() const noexcept;
    // On the background queue (and once in init): the curve and its FIR.
    void designColour(const ColourRequest& request, ColourDesign& design) noexcept;
    void vibeUpdateCurve(unsigned n) noexcept;
    void vibeUpdateGains() noexcept;
    void vibeSetFilterForType(int mode) noexcept;
    void setNoiseFilterForType(int mode) noexcept;
    void tapeHissBuildHum();
    const double* saturationTableFor(int mode) const noexcept;
    const double* responseTableFor(int mode) const noexcept;
    // Designs one section of `filter`'s first channel through the cookbook
    // designs of VLMBiquad (which fill a single section).
    void designSection(VLMBiquad<double>& filter, unsigned section, double frequency, double gainDb,
                       double third, VLMBiquadType type) noexcept;
    static void copyFirstToOthers(VLMBiquadM<double>& bank) noexcept;

    bool mReady = false;

    int mChunkSize = 0;
    double mBeatPosition = 0;
    std::unique_ptr<VLMAudioBuffer<double>> mWorkBuffer;
    std::unique_ptr<VLMParameterList> mParameterList;
    lfoSpecs mWowSpecs{0.484538, 1.0};
    lfoSpecs mFlutterSpecs{0.0832993, 18.0};
    double mWowPhase = 0, mWowPhaseNext = 0;
    double mFlutterPhase = 0, mFlutterPhaseNext = 0;
    lfoSyncParams mSyncCurrent{}, mSyncNext{}, mSyncPending{};
    bool mStereo = false;
    bool mSyncFadePending = false;
    bool mSyncFading = false;
    double mSpeedLogRange = 0;
    std::unique_ptr<Smoother> mSpeed, mStereoPhase, mPhaseOffset, mWowDepth, mFlutterDepth, mWetDry,
        mMultiplier, mShape, mSyncFade;
    std::unique_ptr<VLMAudioBuffer<double>> mWetBuffer;
    std::unique_ptr<VLMAudioBuffer<double>> mWetBufferNext;
    std::unique_ptr<VLMAudioBuffer<double>> mDelayTimes;
    int mWetLatency = 0;
    int mLatencyPad = 0;
    std::unique_ptr<VLMDelay<double>> mDryDelay;
    std::unique_ptr<VLMInterpolatedDelay<float>> mWowDelay, mFlutterDelay;
    int mWowMaxDelay = 0, mFlutterMaxDelay = 0;
    std::unique_ptr<VLMAudioBuffer<double>> mPhaseBuffer;
    std::unique_ptr<VLMAudioBuffer<double>> mCosineBuffer;
    std::unique_ptr<VLMAudioBuffer<double>> mTriangleBuffer;
    std::unique_ptr<VLMAudioBuffer<double>> mScratch;

    int mAnalogMode = 0;
    int mPendingAnalogMode = 0;
    std::unique_ptr<VLMFadeInFadeOut> mModeFade;
    int mCurvePoints = 0;
    // The colour designs' scratch, used by designColour only.
    std::vector<double> mCurveFrequencies, mCurve;
    std::vector<double> mCurvePositions;  // table positions of the curve points
    std::vector<double> mDesignScratch;
    std::unique_ptr<VLMFR2FIR<double>> mFirDesigner;
    std::unique_ptr<VLMFAMEQ<float>> mTapeEQ;
    bool mOffline = false;  // the host renders this block offline
    std::unique_ptr<Smoother> mDrive, mSaturationLevel;
    std::vector<double> mSatLookup;
    std::unique_ptr<VLMAudioBuffer<float>> mFloatBuffer;
    std::unique_ptr<VLMAudioBuffer<double>> mSatBuffer;
    std::unique_ptr<VLMBiquadM<double>> mSatPreFilter, mSatHighpass;

    std::unique_ptr<VLMAudioBuffer<double>> mNoiseBuffer;
    std::unique_ptr<Smoother> mModNoiseLevel, mHissLevel;
    std::unique_ptr<VLMNoise<double>> mNoise;
    std::unique_ptr<VLMBiquadM<double>> mHissFilter;
    int mHumPosition = 0;
    int mHumLength = 0;
    std::vector<double> mHumTable;
    std::unique_ptr<VLMAudioBuffer<double>> mModSignal;
    std::unique_ptr<VLMAudioBuffer<double>> mModNoise;
    std::unique_ptr<VLMBiquadM<double>> mModSignalFilter, mModNoiseFilter;
    std::unique_ptr<VLMBiquad<double>> mDesigner;  // one section, designs only

    // Random mode; set at construction and kept by init.
    bool mRandomOn = false;
    std::array<bool, kParameterCount> mRandomDrawn{};
    std::array<bool, kParameterCount> mRandomTarget{};
    uint64_t mRandomCounter = 0;
    float mRandomAmount = 0;
    float mSampleRateF = 0;
    float mRandomPeriod = 0;
    float mRandomSmoothing = 1.0f;

    std::unique_ptr<Smoother> mInputGain, mOutputGain;

    double mWowDelayRange[2] = {0, 0};
    double mFlutterDelayRange[2] = {0, 0};
    double mDelayExtent[2] = {0, 0};  // channel 0's shortest and longest delay of the last wfModulate

    // Declared last: its destructor waits for a design in flight, which uses
    // the scratch above.
    VLMBackgroundDesigner<ColourRequest, ColourDesign> mColourDesigns;
};
