#pragma once
// Slantwise's signal processing: a loudness-compensated tilt run as a long
// minimum-phase FIR (4096 taps, 8192 in the HQ instance, both longer at high
// rates), then a high cut and a low cut, each a resonance peak followed by a
// Butterworth cascade of continuously variable order, switched off at the
// ends of their range by a 150 ms fade; "listen" plays the band a cut
// removes instead, switched through silence by a switch fade; last the output
// gain. Input and output levels feed the sketch's meter. No latency; a mono
// input is processed once and copied to every output.
//
// Everything is made in `init`; `process` runs on the host's real-time thread
// and allocates nothing. The tilt FIR for the settings at `init` is designed
// there; every later design (when one of the tilt's eight parameters
// changed) runs on the background designer and is taken up at its fixed
// adoption block with the equaliser's crossfade, so a render offline is the
// same whatever the machine does: a long FIR at a high rate takes longer to
// design than a block lasts. The cut filters glide to new
// settings by themselves. `reset` leaves every filter, fader and tail as it is.

#include <memory>
#include <vector>

#include "framework/dsp/VLMAudioBuffer.h"
#include "framework/dsp/VLMBackgroundDesigner.h"
#include "framework/dsp/VLMBiquadS.h"
#include "framework/dsp/VLMFR2FIR.h"
#include "framework/dsp/VLMEasingFloat.h"
#include "framework/audio/VLMParameterList.h"
#include "framework/audio/VLMProductDSP.h"
#include "framework/dsp/VLMSwitchFade.h"
#include "framework/dsp/VLMTiltEQ.h"
#include "plugins/VLMSlant/src/VLMSlantSketchFeed.h"
#include "VLMSlantDescription.h"

class VLMSlantDSP final : public VLMProductDSP<VLMSlantDescription, QKGLSketchAbstract, VLMSlantSketchFeed> {
public:
    // Pids by name (kTiltGain, kFilterRangeHigh, ...), from the generated description.
    using Pid = VLMSlantDescription::Pid;
    using enum VLMSlantDescription::Pid;

    static constexpr unsigned kFirLength = 4096;
    static constexpr unsigned kHQFirLength = 8192;
    static constexpr unsigned kCutSections = 8;  // orders up to 16: a listen at 48 dB/oct
    static constexpr double kEngageMs = 150;
    static constexpr double kOutputGainMs = 150;
    // The cuts are off at the ends of their range.
    static constexpr float kHighCutOff = 24000;
    static constexpr float kLowCutOff = 4;

    ~VLMSlantDSP() override;

    void init(unsigned maxFrames, double sampleRate, unsigned numInputs, unsigned numOutputs,
              unsigned numSidechains, unsigned oversampling) override;
    void process(VLMAudioBuffer<float>* input, VLMAudioBuffer<float>* output,
                 VLMAudioBuffer<float>* sidechain, unsigned frames, const VLMProcessContext& context,
                 bool sidechainActive) noexcept override;
    // Filter memories, FIR state, faders and listen states carry on.
    void reset() override {}
    void cleanup() override;

    // What a tilt design depends on: its own settings and the cuts', which
    // set the band its loudness is measured over.
    struct TiltRequest {
        float gain = 0, rangeLow = 0, rangeHigh = 0;
        int mode = 0;
        float lowCut = 0, lowSlope = 0, highCut = 0, highSlope = 0;
        bool operator==(const TiltRequest&) const = default;
    };
    // The FIR with its convolver partitions, made ready on the background.
    using TiltDesign = VLMFAMEQDesign<float>;

    // The two cut stages, in place, in the order `process` runs them.
    void process_highCut(VLMAudioBuffer<double>* buffer, unsigned n) noexcept;
    void process_lowCut(VLMAudioBuffer<double>* buffer, unsigned n) noexcept;
    // The ideal magnitude of both cuts as `request` sets them (linear) at
    // the tilt's grid frequencies: the band its loudness is measured over.
    static void tiltEQ_calcFilterResp(const TiltRequest& request, const double* freqs, double* response,
                                      double* highScratch, unsigned count) noexcept;
    // The tilt settings of the current parameter values.
    TiltRequest tiltRequest() const noexcept;

    // The tilt FIR's length at this instance's rate.
    unsigned firLength() const noexcept { return tiltEQ ? tiltEQ->length() : 0; }

    // Made in `init`, freed in `cleanup`.
    std::unique_ptr<VLMAudioBuffer<float>> floatBuffer;
    std::unique_ptr<VLMAudioBuffer<double>> workBuffer, preCutBuffer, scratchBuffer;
    std::unique_ptr<VLMTiltEQ<float>> tiltEQ;
    unsigned gridCount = 0;
    // The designer's scratch: touched by one design at a time.
    std::vector<double> highCutResponse, cutResponse, designCurve, designWork, designScratch;
    std::unique_ptr<VLMFR2FIR<double>> firDesigner;
    VLMBackgroundDesigner<TiltRequest, TiltDesign> tiltDesigner;  // after what its designs use
    std::unique_ptr<VLMParameterList> tiltWatchList;
    std::unique_ptr<VLMBiquadS<double>> highCutFilter, lowCutFilter, highResonance, lowResonance;
    std::unique_ptr<VLMEasingFloat<double>> highEngage, lowEngage;
    std::unique_ptr<VLMSwitchFade> highListenSwitch, lowListenSwitch;
    float highListen = 0, highListenPending = 0;  // applied, and applied at the next silent point
    float lowListen = 0, lowListenPending = 0;
    std::unique_ptr<VLMEasingFloat<float>> outputGain;

private:
    // The design of `request` into `design`, with the designer's scratch.
    void designTilt(const TiltRequest& request, TiltDesign& design) noexcept;
    bool changed(Pid pid) const noexcept { return params[pid].changed; }
    float value(Pid pid) const noexcept { return params[pid].value; }
    // Sets a cut's filters for its frequency, slope and resonance (or its
    // listen complement) and starts its engage gain.
    void setCut(bool high) noexcept;
};
