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
// and allocates nothing. The tilt is designed in the block in which one of
// its eight parameters changed (the tilt equaliser defers it while its
// previous FIR is still fading in); the cut filters glide to new settings by
// themselves. `reset` leaves every filter, fader and tail as it is.

#include <memory>
#include <vector>

#include "framework/audio/VLMAudioBuffer.h"
#include "framework/audio/VLMBiquadS.h"
#include "framework/audio/VLMEasingFloat.h"
#include "framework/audio/VLMParameterList.h"
#include "framework/audio/VLMProductDSP.h"
#include "framework/audio/VLMSwitchFade.h"
#include "framework/audio/VLMTiltEQ.h"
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
    void process(VLMAudioBuffer<float>* input, VLMAudioBuffer<float>* output, VLMAudioBuffer<float>* sidechain,
                 unsigned frames, const VLMProcessContext& context, bool sidechainActive) noexcept override;
    // Filter memories, FIR state, faders and listen states carry on.
    void reset() override {}
    void cleanup() override;

    // The two cut stages, in place, in the order `process` runs them.
    void process_highCut(VLMAudioBuffer<double>* buffer, unsigned n) noexcept;
    void process_lowCut(VLMAudioBuffer<double>* buffer, unsigned n) noexcept;
    // The ideal magnitude of both cuts as set (linear) at the tilt's grid
    // frequencies: the band the tilt's loudness is measured over.
    void tiltEQ_calcFilterResp(const double* freqs, double* response, double* highScratch,
                               unsigned count) const noexcept;

    // The tilt FIR's length at this instance's rate.
    unsigned firLength() const noexcept { return tiltEQ ? tiltEQ->length() : 0; }

    // Made in `init`, freed in `cleanup`.
    std::unique_ptr<VLMAudioBuffer<float>> floatBuffer;
    std::unique_ptr<VLMAudioBuffer<double>> workBuffer, preCutBuffer, scratchBuffer;
    std::unique_ptr<VLMTiltEQ<float>> tiltEQ;
    unsigned gridCount = 0;
    std::vector<double> highCutResponse, cutResponse;
    std::unique_ptr<VLMParameterList> tiltWatchList;
    std::unique_ptr<VLMBiquadS<double>> highCutFilter, lowCutFilter, highResonance, lowResonance;
    std::unique_ptr<VLMEasingFloat<double>> highEngage, lowEngage;
    std::unique_ptr<VLMSwitchFade> highListenSwitch, lowListenSwitch;
    float highListen = 0, highListenPending = 0;  // applied, and applied at the next silent point
    float lowListen = 0, lowListenPending = 0;
    std::unique_ptr<VLMEasingFloat<float>> outputGain;

private:
    bool changed(Pid pid) const noexcept { return params[pid].changed; }
    float value(Pid pid) const noexcept { return params[pid].value; }
    // Sets a cut's filters for its frequency, slope and resonance (or its
    // listen complement) and starts its engage gain.
    void setCut(bool high) noexcept;
};
