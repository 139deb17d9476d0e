#pragma once

#include <array>
#include <memory>
#include <vector>

#include "framework/dsp/VLMAnalogCurves.h"
#include "framework/dsp/VLMAudioBuffer.h"
#include "framework/dsp/VLMBiquad.h"
#include "framework/dsp/VLMCircularBuffer.h"
#include "framework/dsp/VLMEasingFloat.h"
#include "framework/dsp/VLMFAMEQ.h"
#include "framework/dsp/VLMLookAheadGain.h"
#include "framework/audio/VLMProductDSP.h"
#include "plugins/VLMIronclad/src/VLMIroncladSketchFeed.h"
#include "VLMIroncladDescription.h"

// The look-ahead limiter and saturator. One block runs, on a double-precision
// work buffer of max(inputs, 1) channels:
//   drive     by -Threshold dB (and the external side-chain with it)
//   clip      the highs above a 125 Hz split through the K2K4 curve, mixed
//             in by c^2 / 2 (c = Master Mix x Color / 20000)
//   saturate  x + 2c^2 Sat24(Shelf200(LP2k(x))), then a 6 Hz high pass
//   limit     two bands split by a fixed FIR of length L, each with its own
//             gain computer over a look-ahead window of the (high-passed,
//             optionally mid/side, trimmed, linked) detector; the program
//             comes out L samples late
//   output    OutputGain x m + Threshold dB, plus the automatic make-up gain
//   listen    crossfade to the undriven detector signal
// L (the latency) is 512 up to 48 kHz, 1024 up to 96 kHz and 2048 above.
// Everything is made in init(); process() runs on the host's real-time
// thread and neither allocates, locks nor logs.
class VLMIroncladDSP final
    : public VLMProductDSP<VLMIroncladDescription, QKGLSketchAbstract, VLMIroncladSketchFeed> {
public:
    using enum VLMIroncladDescription::Pid;
    using Pid = VLMIroncladDescription::Pid;
    using Smoother = VLMEasingFloat<double>;

    ~VLMIroncladDSP() override;

    void init(unsigned maxFrames, double sampleRate, unsigned numInputs, unsigned numOutputs,
              unsigned numSidechains, unsigned oversampling) override;
    void process(VLMAudioBuffer<float>* input, VLMAudioBuffer<float>* output,
                 VLMAudioBuffer<float>* sidechain, unsigned frames, const VLMProcessContext& context,
                 bool sidechainActive) noexcept override;
    // Clears the windows, the side-chain high pass, the gain states and the
    // saturation filters, and takes up a pending band-split FIR at once. The
    // clip split filter, the smoothers and the meters carry on.
    void reset() override;
    void resetNumericMeter() noexcept override { numericMeter_ = 0.0f; }
    void cleanup() override;

    // The look-ahead length for a running rate.
    static unsigned lookAheadForRate(double sampleRate) noexcept;
    // How far back (samples) the detector window reaches for an Attack Time
    // Constant (0.125 .. 8) at look-ahead L.
    static unsigned lookAheadOffset(double attackTimeConstant, unsigned L) noexcept;
    // The share of the excess over -0.1 dBFS that 2:1, 4:1, 8:1 and 20:1 take away.
    static double ratioFactor(float ratio) noexcept;

    // Inspection for tests (any thread between blocks).
    unsigned lookAhead() const noexcept { return L_; }
    float numericMeter() const noexcept { return numericMeter_; }
    double clipAmount() const noexcept { return clipAmount_->destination; }
    double saturationAmount() const noexcept { return saturationAmount_->destination; }
    double outputGainDb() const noexcept { return outputGain_->destination; }
    double ratioFactor() const noexcept { return rf_; }
    bool externalDetection() const noexcept { return external_; }

private:
    struct ChannelState {
        double band1 = 0;  // gain-reduction states, dB
        double band2 = 0;
        // The band's state rests at 0 dB through the block (its curve is
        // not written).
        bool band1Rests = false, band2Rests = false;
        float blockMinimum = 0;
    };
    // One band of one channel in the gain computer: its laws, its detector
    // window and its state (dB), and where its curve of n samples goes.
    struct GainChain {
        double attackMs, releaseMs, minReleaseMs;
        const double* detector;  // the n positions its windows end with
        VLMLookAheadGain::RunningWindow* window;
        double* state;
        bool* rests;
        double* out;
        double* target;  // scratch of n: the target (dB) per sample
        double* crest;   // scratch of n: the crest weight per sample
    };

    // Builds every member for the instance's rate and block (throws
    // std::bad_alloc); release frees them all.
    void allocate();
    void release() noexcept;
    // The clip stage, then the saturation stage.
    void process_analogColour(unsigned n) noexcept;
    void process_limiter(VLMIroncladSketchFeed* feed, unsigned n) noexcept;
    // The gains of both bands of every channel, the band split of the delayed
    // program from programStart in the program window, and the sum of the
    // bands under their gains into the work buffer.
    void process_bands(unsigned n, unsigned programStart) noexcept;
    // The linked detector of the block's n new positions into the linked
    // window, and the running windows moved on by them; after a change that
    // reaches back, all L + n positions again and the windows started over.
    void process_detector(unsigned n) noexcept;
    void startDetectorOver() noexcept { detectorOffset_ = ~0u; }
    // Every channel's band windows started over: cleared, then given the L - 1
    // positions before the block's first window end.
    void restartWindows(unsigned n) noexcept;
    // Out of rest: the windows started over and the band split run again from
    // the L program samples before the block (all it remembers), so this
    // block's split is what it would have been had it run all along.
    void wake(unsigned programStart, unsigned n) noexcept;
    void process_sidechainMeter(VLMIroncladSketchFeed* feed, unsigned n) noexcept;
    void process_outputMeter(VLMIroncladSketchFeed* feed, unsigned n) noexcept;
    void process_scListen(unsigned n) noexcept;
    // Listen plays the detector signal, fully or fading (its ramp made for
    // the block).
    bool listening() const noexcept { return listen_->isMoving() || listen_->ramp[0] != 0.0; }
    // The gain computer of every chain over n samples. Each chain's targets
    // and crest weights are found first; then the chains that move step
    // through the samples side by side, as their recurrences are independent
    // of each other (and each one a long chain of dependent operations). The
    // chains are reordered.
    void limiterCalcGr(GainChain* chains, unsigned count, unsigned n) noexcept;
    // What every chain's step shares in a block: the sample period (ms), the
    // attack scale, the release law and its log2 k, log2 0.85, and the
    // ratio-change release extra (per sample while it moves, else one value).
    struct StepLaws {
        double T, attackScale, release, log2k, log2Attack;
        const double* ratioRamp;
        double ratioExtra;
    };
    // K chains over n samples, their states in registers. With a fixed
    // release each chain's crest weights have become its release
    // coefficients (releaseCoefficients).
    template <unsigned K, bool kFixedRelease>
    static void stepChains(const GainChain* chains, const StepLaws& laws, unsigned n) noexcept;
    void releaseCoefficients(const GainChain& chain, const StepLaws& laws, unsigned n) noexcept;
    // The targets and crest weights of a chain; false (no crest weights) when
    // its state rests at 0 dB and no target moves it.
    bool findTargets(const GainChain& chain, unsigned n) noexcept;
    // Mid/side form while two channels and on or changing over: the fade of
    // a new form over the old, sample by sample with the mode smoother.
    bool midSideActive(const VLMAudioBuffer<double>& buffer) const noexcept;
    void encodeMidSide(VLMAudioBuffer<double>& buffer, unsigned n) noexcept;
    void decodeMidSide(VLMAudioBuffer<double>& buffer, unsigned n) noexcept;
    // buffer /= the drive gain (per sample while the drive moves).
    void removeDrive(VLMAudioBuffer<double>& buffer, unsigned n) noexcept;

    bool changed(Pid pid) const noexcept { return params[pid].changed; }
    float value(Pid pid) const noexcept { return params[pid].value; }

    static std::unique_ptr<VLMAudioBuffer<double>> makeBuffer(unsigned channels, unsigned frames);
    std::unique_ptr<Smoother> makeSmoother(unsigned frames, double range, double ms);

    unsigned L_ = 512;
    unsigned halfL_ = 256;
    unsigned channels_ = 1;  // max(inputs, 1)
    bool external_ = false;

    std::unique_ptr<VLMAudioBuffer<double>> work_, sidechain_, gain1_, gain2_, meter_, detector_, lowBand_,
        pair_;
    std::unique_ptr<VLMAudioBuffer<float>> firBuffer_;
    std::vector<double> link_;
    std::vector<const double*> detectorInputs_;  // where each channel's new detector positions start
    // The program and the detector input (before linking) of the last
    // 2L + n samples, and the linked detector of the last L + n positions
    // (the window of the block's first gain).
    std::unique_ptr<VLMCircularBuffer<double>> programWindow_, detectorWindow_, linkedWindow_;
    // The detector windows of every channel's two bands (L and L / 2), and
    // what the linked detector they hold was found with: a change of any of
    // these reaches back over the whole window.
    std::vector<VLMLookAheadGain::RunningWindow> windows_;
    unsigned detectorOffset_ = 0;
    // How many of the newest linked positions are at or below the ceiling's
    // quiet level in every channel (held at most at L + maxFrames): where a window
    // holds nothing louder, its target is 0.
    unsigned quietRun_ = 0;
    // The limiter rests: every band's state is at 0 dB and no window of the
    // block reaches a position above the quiet level, so every gain is 1 and
    // the program passes as it is. Resting, the band split and the detector
    // windows are not run; wake() brings them back. Only blocks of at least
    // L / 8 frames rest, so that a wake's extra work (the split over L
    // samples) stays a small share of its block.
    bool resting_ = false;
    double linkWeight_ = 0, sideScale_ = 1;
    std::unique_ptr<VLMFAMEQ<float>> split_;
    std::vector<double> peaks_, msScratch_, targets_, crests_;
    std::vector<ChannelState> state_;
    std::vector<GainChain> chains_;
    float numericMeter_ = 0;
    double rf_ = 1.0;

    std::vector<std::unique_ptr<VLMBiquad<double>>> clipSplit_, sidechainHighPass_;
    std::unique_ptr<VLMAnalogSaturation> saturation_;

    std::unique_ptr<Smoother> mix_, drive_, clipAmount_, saturationAmount_, outputGain_, linkAmount_, trim_,
        listen_, ratioRamp_, mode_;
    bool midSideOn_ = true;

    // Meter state: peaks of the block (linear), six-slot histories updated
    // every quarter second.
    float inputPeak_ = 0;
    double processedPeak_ = 0;
    double outputPeak_ = 0;
    std::array<float, 6> sidechainHistory_{};
    std::array<float, 6> inputHistory_{};
    std::array<float, 6> processedHistory_{};
    double sidechainClock_ = 0;
    double inOutClock_ = 0;
};
