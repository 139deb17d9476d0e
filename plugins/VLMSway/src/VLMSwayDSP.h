#pragma once

#include <array>
#include <memory>

#include "framework/dsp/VLMAudioBuffer.h"
#include "framework/dsp/VLMBiquad.h"
#include "framework/dsp/VLMCircularBuffer.h"
#include "framework/dsp/VLMEasingFloat.h"
#include "framework/audio/VLMParameterList.h"
#include "framework/audio/VLMProductDSP.h"
#include "framework/dsp/VLMSwitchFade.h"
#include "plugins/VLMSway/src/VLMSwaySketchFeed.h"
#include "VLMSwayDescription.h"

// The panner. One smoothed master pan drives four stages in series, each with
// its own switch, amount and flip (a stage pans by master pan x amount x flip
// sign), all in place on one double-precision stereo work buffer:
//   pre-pan   trims with polarity, then a faded left/right swap
//   level     pan-law gains ("Stereo": a balance; "Dual Mono": each input
//             panned across both outputs); a change of mode, law or volume
//             compensation fades out, switches at silence and fades back in
//   delay     the far ear's extra time on a spherical head; a quintic
//             interpolated read while anything moves, whole samples at rest
//   spectral  a 900 Hz first-order shelf whose gain follows the pan
//   phase     two-section allpasses whose corners follow the pan, crossfaded
//             against the dry signal when the amount leaves or reaches 0
// One or two inputs, always two outputs. The latency, phaseDryDelay() + 3
// samples, is fixed by init. Everything is made in init(); process() runs on
// the host's real-time thread and neither allocates, locks nor logs.
class VLMSwayDSP final : public VLMProductDSP<VLMSwayDescription, QKGLSketchAbstract, VLMSwaySketchFeed> {
public:
    using enum VLMSwayDescription::Pid;
    using Pid = VLMSwayDescription::Pid;

    // The delay stage's fixed look-ahead (the interpolator reads 3 samples ahead).
    static constexpr unsigned kDelayReadOffset = 3;
    // Head radius over the speed of sound (0.0875 m / 344 m/s), in seconds.
    static constexpr double kHeadSeconds = 0.00025436046511627907;
    // Shelf gain above 900 Hz for a channel's pan position x = (i - 100) / 100
    // (+1: the source fully on this channel's side).
    static const std::array<double, 201> kSpectralPanTable;
    // Centre attenuation (dB) and cos/sin exponent of each pan law; law 0 is
    // the quadratic balancer. An unknown law reads 0 dB and the -3 dB exponent.
    static double lawDecibels(int law) noexcept;
    static double lawExponent(int law) noexcept;
    // Left and right gains of a law for a position x in -1..+1 (no
    // compensation).
    static std::array<double, 2> lawGains(int law, double x) noexcept;
    // Shelf weight of a pan position (linear between table entries).
    static double spectralWeight(double x) noexcept;
    // Allpass corner frequencies (Hz) of the left filter at a pan angle in
    // degrees: {f1, f2} of section 0 and {f3, f4} of section 1.
    static std::array<double, 4> phaseCorners(double angle) noexcept;
    // One section of `filter` from two corners (either may be null or below
    // 0.01 Hz, which counts as absent).
    static void setBQCoefFromAPFreqs(VLMBiquad<double>& filter, const double* fa, const double* fb,
                                     unsigned section, double sampleRate) noexcept;

    ~VLMSwayDSP() override;

    void init(unsigned maxFrames, double sampleRate, unsigned numInputs, unsigned numOutputs,
              unsigned numSidechains, unsigned oversampling) override;
    void process(VLMAudioBuffer<float>* input, VLMAudioBuffer<float>* output,
                 VLMAudioBuffer<float>* sidechain, unsigned frames, const VLMProcessContext& context,
                 bool sidechainActive) noexcept override;
    // Clears the delay history, the phase stage's dry line and its allpass
    // states. Smoothers, the level switch, the cached gains and the spectral
    // low-pass states carry on.
    void reset() override;
    void cleanup() override;
    // Coercion is the description's (VLMProductDSP): switches are 1 for
    // anything but 0 (NaN too), indices are read as unsigned (so a negative
    // one is the highest choice), the pan and amounts round to whole numbers,
    // the trims to 0.1 dB, the glide time to 5 ms, NaN of those to the minimum.

    unsigned phaseSubBlock() const noexcept { return phaseSubBlock_; }
    unsigned phaseDryDelay() const noexcept { return phaseDryDelay_; }
    double maxDelay() const noexcept { return maxDelay_; }
    const VLMEasingFloat<double>& masterPan() const noexcept { return *masterPan_; }
    const VLMSwitchFade& levelSwitch() const noexcept { return *levelSwitch_; }
    const VLMBiquad<double>& phaseAllpass(unsigned channel) const noexcept { return *phaseAllpass_[channel]; }
    const VLMBiquad<double>& spectralLowPass(unsigned channel) const noexcept {
        return *spectralLowPass_[channel];
    }

private:
    void process_prePan(VLMAudioBuffer<double>* buffer, unsigned n) noexcept;
    void process_lPan(VLMAudioBuffer<double>* buffer, unsigned n) noexcept;
    void lPanApplyGains(VLMAudioBuffer<double>* buffer, int half, bool dual, unsigned n) noexcept;
    void process_dPan(VLMAudioBuffer<double>* buffer, unsigned n) noexcept;
    void process_eqPan(VLMAudioBuffer<double>* buffer, unsigned n) noexcept;
    void process_pPan(VLMAudioBuffer<double>* buffer, unsigned n) noexcept;
    // Runs the spectral low-passes on their copy of the block if the
    // spectral stage left them to the phase stage.
    void runDueSpectralLowPass(unsigned n) noexcept;
    void setPBQFromAngle(double angle) noexcept;
    // Delay in samples of a pan position (before the multiplier).
    double headDelay(double pan) const noexcept;

    bool changed(Pid pid) const noexcept { return params[pid].changed; }
    bool anyChanged(const VLMParameterList& list) const noexcept;
    float value(Pid pid) const noexcept { return params[pid].value; }
    // The stage's signed amount: amount % x flip sign while its switch is on, else 0.
    double stageAmount(Pid onOff, Pid amount, Pid flip) const noexcept;
    std::unique_ptr<VLMEasingFloat<double>> makeSmoother(double ms, double span) const;

    std::unique_ptr<VLMAudioBuffer<double>> workBuffer_;
    unsigned phaseSubBlock_ = 0;
    std::unique_ptr<VLMEasingFloat<double>> masterPan_;
    bool masterPanChanged_ = false;  // a new master pan destination in this block

    // pre-pan
    std::array<std::unique_ptr<VLMEasingFloat<double>>, 2> trimGains_;
    std::unique_ptr<VLMEasingFloat<double>> lrFlip_;
    std::unique_ptr<VLMAudioBuffer<double>> prePanBuffer_;

    // level pan
    float levelMode_ = 0, levelLaw_ = 2, levelVolComp_ = 1;  // the settings in force
    std::unique_ptr<VLMParameterList> levelWatchList_, levelSwitchWatchList_;
    std::unique_ptr<VLMEasingFloat<double>> levelAmount_;
    std::unique_ptr<VLMSwitchFade> levelSwitch_;
    std::unique_ptr<double[]> levelPositions_;
    std::unique_ptr<VLMAudioBuffer<double>> levelGains_, dualMonoBuffer_;
    bool gainsValid_[2] = {false, false};
    double cachedGains_[2][2] = {};

    // delay pan
    std::unique_ptr<VLMParameterList> delayWatchList_;
    std::unique_ptr<VLMEasingFloat<double>> delayAmount_, delayOffset_, delayMult_;
    std::unique_ptr<double[]> delayTotal_;
    double minDelay_ = 0, maxDelay_ = 0;
    bool staticDelayValid_ = false;
    int staticDelay_ = 0;
    std::unique_ptr<VLMCircularBuffer<double>> delayRing_;

    // spectral pan
    std::unique_ptr<VLMParameterList> spectralWatchList_;
    std::array<std::unique_ptr<VLMBiquad<double>>, 2> spectralLowPass_;
    std::unique_ptr<VLMAudioBuffer<double>> spectralLowBuffer_;
    std::unique_ptr<VLMEasingFloat<double>> spectralAmount_;
    bool spectralLowDue_ = false;  // the low-passes of this block are left to the phase stage

    // phase pan
    std::unique_ptr<VLMParameterList> phaseWatchList_;
    std::array<std::unique_ptr<VLMBiquad<double>>, 2> phaseAllpass_;
    std::unique_ptr<VLMEasingFloat<double>> phaseDryMix_, phaseAmount_;
    bool phaseAmountChanged_ = true;  // a new phase amount destination not yet designed for
    std::unique_ptr<VLMAudioBuffer<double>> phaseDryLine_;
    unsigned phaseDryDelay_ = 0;
};
