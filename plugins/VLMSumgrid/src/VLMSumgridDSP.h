#pragma once

#include <memory>

#include "framework/dsp/VLMAudioBuffer.h"
#include "framework/dsp/VLMEasingFloat.h"
#include "framework/dsp/VLMFadeInFadeOut.h"
#include "framework/dsp/VLMMidSide.h"
#include "framework/audio/VLMProductDSP.h"
#include "plugins/VLMSumgrid/src/VLMSumgridSketchFeed.h"
#include "VLMSumgridDescription.h"

// The mid/side matrix. Each block runs three stages on one double-precision
// stereo work buffer:
//   encode  L | R in: M = (L + R) / 2, S = (L - R) / 2 (crossfaded through
//           silence on an Input Mode change); M | S in: taken as they are
//   gains   mid and side each times their smoothed gain (0 while switched
//           off; the side gain negated while Flip L/R is R | L)
//   decode  L | R out: L = M + S, R = M - S; M | S out: as they are. An
//           Output Mode change fades out to silence, switches, fades back in.
// Stereo only, no latency, no HQ instance. Everything is made in init();
// process() runs on the host's real-time thread and neither allocates,
// locks nor logs.
class VLMSumgridDSP : public VLMProductDSP<VLMSumgridDescription, QKGLSketchAbstract, VLMSumgridSketchFeed> {
public:
    // Pids by name (kInputMode, kMidGain, ...), from the generated description.
    using enum VLMSumgridDescription::Pid;
    using Pid = VLMSumgridDescription::Pid;

    // Ramp times (ms) of a move across the whole range of each smoother.
    static constexpr double kGainRampMs = 150.0;

    ~VLMSumgridDSP() override;

    // The channel counts are not used: the matrix always works on two channels.
    void init(unsigned maxFrames, double sampleRate, unsigned numInputs, unsigned numOutputs,
              unsigned numSidechains, unsigned oversampling) override;
    void process(VLMAudioBuffer<float>* input, VLMAudioBuffer<float>* output,
                 VLMAudioBuffer<float>* sidechain, unsigned frames, const VLMProcessContext& context,
                 bool sidechainActive) noexcept override;
    // Nothing to clear: smoothers, the matrix and the output fade carry on.
    void reset() override {}
    void cleanup() override;
    // Coercion is the description's (VLMProductDSP): on/off anything but 0
    // (NaN too) is on, modes truncate toward zero, gains round to 0.1 dB
    // within -96..12.

    // The decode mode in force: true leaves mid and side undecoded.
    bool msOutput() const noexcept { return msOutput_; }
    const VLMFadeInFadeOut* outputFade() const noexcept { return outputFade_.get(); }

private:
    void process_encode(VLMAudioBuffer<double>* work, unsigned frames) noexcept;
    void process_gains(VLMAudioBuffer<double>* work, unsigned frames) noexcept;
    void process_decode(VLMAudioBuffer<double>* work, unsigned frames) noexcept;

    bool changed(Pid pid) const noexcept { return params[pid].changed; }
    float value(Pid pid) const noexcept { return params[pid].value; }

    std::unique_ptr<VLMAudioBuffer<double>> workBuffer_;
    std::unique_ptr<double[]> decodeBuffer_;
    std::unique_ptr<VLMMidSide<double>> matrix_;
    std::unique_ptr<VLMEasingFloat<double>> midGain_;
    std::unique_ptr<VLMEasingFloat<double>> sideGain_;
    std::unique_ptr<VLMFadeInFadeOut> outputFade_;
    bool wantMSOutput_ = false;
    bool msOutput_ = false;
};
