#pragma once

#include <array>
#include <memory>
#include <vector>

#include "framework/dsp/VLMAnalogCurves.h"
#include "framework/dsp/VLMAudioBuffer.h"
#include "framework/dsp/VLMBiquadS.h"
#include "framework/dsp/VLMCircularBuffer.h"
#include "framework/dsp/VLMEasingFloat.h"
#include "framework/audio/VLMProductDSP.h"
#include "plugins/VLMSwoop/src/VLMSwoopSketchFeed.h"
#include "VLMSwoopDescription.h"

// The filter with limiter and saturation. One block runs, on a
// double-precision buffer of up to two channels:
//   drive     by -Threshold dB (with Lim/Sat on, scaled by Master Mix)
//   clip      the whole signal through the K2K4 curve, mixed in by a^2 / 2
//   limit A   look-ahead L, detecting a copy through the side-chain filter
//   filter    resonance peak, then high-pass and/or low-pass Butterworth
//             cascades of fractional order (Filter Mix lowers the order)
//   saturate  HP6(x + 2a^2 Sat24(Shelf200(LP2k(x))))
//   limit B   look-ahead L on the program itself
//   clip      at -0.01 dBFS
// and postProcess, at the host rate, applies the output gain (in HQ after a
// second clip). The latency is 2L: L = 128 up to 48 kHz, 256 up to 96 kHz,
// 512 above. Everything is made in init(); process() neither allocates,
// locks nor logs.
class VLMSwoopDSP final : public VLMProductDSP<VLMSwoopDescription, QKGLSketchAbstract, VLMSwoopSketchFeed> {
public:
    using enum VLMSwoopDescription::Pid;
    using Pid = VLMSwoopDescription::Pid;
    using Smoother = VLMEasingFloat<double>;

    // The processor keeps gain-reduction states for two channels: a third
    // input channel is not processed (and its output channels stay silent).
    static constexpr unsigned kMaxChannels = 2;
    static constexpr double kClipLevel = 0.9988493699365052;  // -0.01 dBFS
    // A gain-reduction state under 0.001 dB snaps to 0 at fixed points of
    // the stream, every this many host frames from the start or a reset,
    // wherever the host's blocks end: the output does not depend on the block
    // size (snapped at the end of every block, a host's one-frame blocks
    // would erase each attack step under 0.001 dB).
    static constexpr unsigned kSnapFrames = 512;

    ~VLMSwoopDSP() override;

    void init(unsigned maxFrames, double sampleRate, unsigned numInputs, unsigned numOutputs,
              unsigned numSidechains, unsigned oversampling) override;
    void process(VLMAudioBuffer<float>* input, VLMAudioBuffer<float>* output,
                 VLMAudioBuffer<float>* sidechain, unsigned frames, const VLMProcessContext& context,
                 bool sidechainActive) noexcept override;
    void postProcess(VLMAudioBuffer<float>* output, unsigned frames,
                     const VLMProcessContext& context) noexcept override;
    // Clears the filters, the delay lines and the gain-reduction states; the
    // smoothers and the parameters keep their values.
    void reset() override;
    void cleanup() override;

    static unsigned lookAheadForRate(double sampleRate) noexcept;
    // Filter order in poles for a slope (dB/Oct) and an effective mix 0..1.
    static double filterOrder(double slope, double mix) noexcept;
    // One channel's gain-reduction curve (dB) over n samples from the window
    // peaks of its detector (the largest magnitude over the L detector
    // samples before each sample): target -0.1 dBFS, program-dependent attack
    // and release. `extra` is the link release extra per sample, or null.
    // Returns the deepest value of the curve: at 0 (it reduces nothing)
    // `out` may be left unwritten.
    double limiterCalcGr(double attackMs, double releaseMs, const double* peaks, double& state, double* out,
                         const double* extra, unsigned n) noexcept;

    // Inspection for tests (between blocks).
    unsigned lookAhead() const noexcept { return L_; }
    unsigned processedChannels() const noexcept { return channels_; }
    double grState(unsigned limiter, unsigned channel) const noexcept {
        return limiter == 0 ? grStateA_[channel] : grStateB_[channel];
    }
    double outputGainDb() const noexcept { return outputGain_->destination; }
    const VLMBiquadS<double>& programFilter(unsigned which) const noexcept {
        return which == 0 ? *filterPeak_ : which == 1 ? *filterHighpass_ : *filterLowpass_;
    }

private:
    // A limiter's detector: per channel the magnitudes of its detector
    // samples, the L before the current block first. The window peaks of a
    // block are found only where they can matter: while the gain-reduction
    // state is away from 0 or a magnitude above the ceiling's quiet level
    // lies within L samples; elsewhere every target is 0 and the state stays
    // at 0, so a quiet block costs a pass over its new samples.
    struct Detection {
        std::vector<double> magnitudes;  // per channel `stride` values
        std::vector<double> peaks;       // per channel maxFrames values
        unsigned stride = 0;
        unsigned used = 0;  // values held per channel, the newest last
        // Per channel, samples since the newest magnitude above the quiet
        // level (at least L: none within reach).
        std::array<unsigned, kMaxChannels> sinceLoud{};
        void clear(unsigned lookAhead) noexcept;
    };

    void allocate();
    void release() noexcept;
    void setBranchAmounts() noexcept;
    void setFilterSpecs(bool sidechain) noexcept;
    void runFilter(VLMAudioBuffer<double>& buffer, VLMBiquadS<double>& peak, VLMBiquadS<double>& highpass,
                   VLMBiquadS<double>& lowpass, unsigned n) noexcept;
    void process_analogClip(unsigned n) noexcept;
    // The program through a gain-reduction curve (dB) whose deepest value
    // is `deepest`, into the curve's array.
    void limitedInto(double* curve, const double* program, double deepest, unsigned n) noexcept;
    void process_limiterA(unsigned n) noexcept;
    void process_analogSat(unsigned n) noexcept;
    void process_limiterB(unsigned n) noexcept;
    void clipInto(VLMAudioBuffer<double>& buffer, Smoother& amount, unsigned n) noexcept;
    // Takes n new detector samples per channel in. Where a channel's curve
    // can reduce anything, peaks[c] receives the window peaks of its n
    // samples (linked, both channels take the larger of the two); elsewhere
    // peaks[c] is null: its targets are 0 and its state rests at 0.
    void detect(Detection& detection, double* const* channels, const std::array<double, kMaxChannels>& states,
                unsigned n, const double** peaks) noexcept;

    bool changed(Pid pid) const noexcept { return params[pid].changed; }
    float value(Pid pid) const noexcept { return params[pid].value; }

    std::unique_ptr<Smoother> makeSmoother(unsigned frames, double range, double ms, const double* rate);
    static std::unique_ptr<VLMAudioBuffer<double>> makeBuffer(unsigned channels, unsigned frames);

    unsigned L_ = 128;
    unsigned channels_ = 1;  // min(max(inputs, 1), 2)
    bool linked_ = false;
    bool firstBlock_ = true;
    unsigned snapPeriod_ = kSnapFrames;  // running-rate samples between snapping points
    unsigned snapPhase_ = 0;             // samples since the last one
    double deepestGrA_ = 0, deepestGrB_ = 0;
    std::array<double, kMaxChannels> grStateA_{}, grStateB_{};

    std::unique_ptr<VLMAudioBuffer<double>> main_, scratch_, sidechain_, shape_;
    std::vector<double> targets_, magnitudes_;
    Detection detectionA_, detectionB_;
    std::unique_ptr<VLMCircularBuffer<double>> programRingA_, programRingB_;
    std::unique_ptr<VLMBiquadS<double>> sidechainHighpass_, sidechainLowpass_, sidechainPeak_,
        filterHighpass_, filterLowpass_, filterPeak_;
    std::unique_ptr<VLMAnalogSaturation> saturation_;
    std::unique_ptr<Smoother> lowpassAmount_, highpassAmount_, driveGain_, limiterWet_, linkReleaseExtra_,
        analogClipAmount_, analogSatAmount_, clipAmount_, postClipAmount_, outputGain_;
};
