#pragma once

#include <memory>
#include <vector>

#include "framework/dsp/VLMAudioBuffer.h"
#include "framework/dsp/VLMBackgroundDesigner.h"
#include "framework/dsp/VLMBiquadS.h"
#include "framework/dsp/VLMEasingFloat.h"
#include "framework/dsp/VLMFAMEQ.h"
#include "framework/dsp/VLMFR2FIR.h"
#include "framework/dsp/VLMFadeInFadeOut.h"
#include "framework/dsp/VLMMidSide.h"
#include "framework/dsp/VLMPanner.h"
#include "framework/audio/VLMParameterList.h"
#include "framework/audio/VLMProductDSP.h"
#include "plugins/VLMSumdiff/src/VLMSumdiffSketchFeed.h"
#include "VLMSumdiffDescription.h"

// Mid/side processing. Each block runs these stages on one double-precision
// stereo work buffer (left/right on entry and exit, mid in channel 0 and side
// in channel 1 in between):
//   encode      Input Mode L | R: M = (L + R) / 2, S = (L - R) / 2, crossfaded
//               through silence on a change; M | S: taken as it is
//   gains       mid and side gains with mute, solo, listen and the level law
//               of each Stereo Width Mode
//   flip        the side's sign, ramped over 300 ms through a silent side
//   pan         mid and side each panned (constant power, +3 dB at the sides)
//               and encoded again
//   tilt        a tilt equaliser each for mid and side (minimum-phase FIRs)
//   width       the frequency shaping of the Natural and Shuffler modes
//   mono below  the side high-passed (order follows Strength), the mid's
//               bass made up by a low shelf, or the removed part listened to
//   decode      Output Mode L | R: L = M + S, R = M - S, faded through
//               silence on a change
//   solo        Side Solo and Mono Below Listen put channel 0 on both outputs
// Stereo only, no latency, no HQ instance. Everything is made in init();
// process() runs on the host's real-time thread and neither allocates, locks
// nor logs. The four equaliser curves (mid and side tilt, mid and side width)
// are designed by three background designers (mid tilt, side tilt, both
// width curves): the first designs at init, every later one taken up at its
// fixed adoption block (an offline render waits for it there, so a render
// is the same every time) and faded in over 75 ms, after a running
// crossfade of its equaliser. A flat curve needs no design.
class VLMSumdiffDSP : public VLMProductDSP<VLMSumdiffDescription, QKGLSketchAbstract, VLMSumdiffSketchFeed> {
public:
    using enum VLMSumdiffDescription::Pid;
    using Pid = VLMSumdiffDescription::Pid;

    // Ramp times (ms) of a move of 1.0.
    static constexpr double kRampMs = 150.0;
    static constexpr double kFadeMs = 100.0;

    // The FIR length of the tilt and width equalisers at a sample rate.
    static unsigned firLengthForRate(double sampleRate) noexcept;
    // Linear mid and side gain factors of a width (g = Stereo Width / 100) in
    // a Stereo Width Mode, before the gains in dB.
    static double midWidthFactor(double g, int mode) noexcept;
    static double sideWidthFactor(double g, int mode) noexcept;
    // The width curves in dB of a mode at width g over `bins` bins at the
    // frequencies `freqs` with the Natural weighting `weighting`.
    static void widthCurves(double g, int mode, const double* freqs, const double* weighting, unsigned bins,
                            double* midDb, double* sideDb) noexcept;
    // The Natural mode's weighting at frequency f.
    static double widthWeight(double f) noexcept;

    ~VLMSumdiffDSP() override;

    void init(unsigned maxFrames, double sampleRate, unsigned numInputs, unsigned numOutputs,
              unsigned numSidechains, unsigned oversampling) override;
    void process(VLMAudioBuffer<float>* input, VLMAudioBuffer<float>* output,
                 VLMAudioBuffer<float>* sidechain, unsigned frames, const VLMProcessContext& context,
                 bool sidechainActive) noexcept override;
    // Takes up any designed FIR at once and clears the mono-below filters;
    // smoothers, fades and meters carry on.
    void reset() override;
    void cleanup() override;
    std::uint64_t lateDesignAdoptions() const noexcept override;
    // Coercion is the description's (VLMProductDSP): switches anything but 0
    // (NaN too) is on, lists truncate toward zero, NaN gives the minimum, the
    // gains, tilt gains and tilt ranges round to 0.1, the rest to whole numbers.

    // For tests: the equalisers (0 mid, 1 side), the FIR length and the
    // output decode in force.
    VLMFAMEQ<float>& tiltEQ(int i) noexcept { return *tiltEQ_[i]; }
    VLMFAMEQ<float>& widthEQ(int i) noexcept { return *widthEQ_[i]; }
    unsigned firLength() const noexcept { return firLength_; }
    // The dB curves (firLength / 2 bins) of the designs in place: a tilt's (0
    // mid, 1 side) and a width curve's (0 mid, 1 side).
    const double* tiltCurve(int i) const noexcept { return tiltDesigns_[i].current().curve[0].data(); }
    const double* widthCurve(int i) const noexcept { return widthDesigns_.current().curve[i].data(); }
    bool msOutput() const noexcept { return outputMSApplied_; }

private:
    void process_encode(VLMAudioBuffer<double>* work, unsigned frames) noexcept;
    void process_gains(VLMAudioBuffer<double>* work, unsigned frames) noexcept;
    void process_flip(VLMAudioBuffer<double>* work, unsigned frames) noexcept;
    void process_pan(VLMAudioBuffer<double>* work, unsigned frames) noexcept;
    void process_tiltEQ(VLMAudioBuffer<double>* work, unsigned frames) noexcept;
    void process_stereoWidth(VLMAudioBuffer<double>* work, unsigned frames) noexcept;
    void process_monoBelow(VLMAudioBuffer<double>* work, unsigned frames) noexcept;
    void process_decode(VLMAudioBuffer<double>* work, unsigned frames) noexcept;
    void process_solo(VLMAudioBuffer<double>* work, unsigned frames) noexcept;
    // What a tilt curve (mid or side) and the two width curves depend on.
    struct TiltRequest {
        float gain = 0, low = 0, high = 0;
        int mode = 0;
        bool operator==(const TiltRequest&) const = default;
    };
    struct WidthRequest {
        float width = 0;
        int mode = 0;
        bool operator==(const WidthRequest&) const = default;
    };
    // Curves and FIRs (with their convolver partitions) of one designer: a
    // tilt's in [0], the width's mid and side in [0], [1].
    struct CurveDesign {
        std::vector<double> curve[2];  // dB
        VLMFAMEQDesign<float> fir[2];
    };
    // What one design in flight works in (each designer its own).
    struct DesignScratch {
        std::vector<double> weighted, fir;
        std::unique_ptr<VLMFR2FIR<double>> designer;
    };
    TiltRequest tiltRequest(bool mid) const noexcept;
    WidthRequest widthRequest() const noexcept;
    void designTilt(const TiltRequest& request, DesignScratch& scratch, CurveDesign& design) const noexcept;
    void designWidth(const WidthRequest& request, DesignScratch& scratch, CurveDesign& design) const noexcept;
    // Asks for the designs whose parameters changed and takes up those due.
    void updateDesigns(unsigned frames, bool offline) noexcept;
    // A design becomes the equaliser's next FIR (flat after flat changes nothing).
    static void load(VLMFAMEQ<float>& eq, const CurveDesign& design, int which) noexcept;
    // Runs one channel of the work buffer through a single-precision FIR.
    void filterChannel(VLMFAMEQ<float>& eq, double* samples, unsigned frames) noexcept;

    bool changed(Pid pid) const noexcept { return params[pid].changed; }
    bool anyChanged(const VLMParameterList& list) const noexcept;
    float value(Pid pid) const noexcept { return params[pid].value; }

    std::unique_ptr<VLMAudioBuffer<double>> processBuffer_;
    std::unique_ptr<double[]> decodeScratch_;
    std::unique_ptr<VLMMidSide<double>> inputEncoder_;
    std::unique_ptr<VLMEasingFloat<double>> flipEasing_;
    std::unique_ptr<VLMAudioBuffer<double>> panPair_;
    std::unique_ptr<VLMPanner<double>> midPanner_, sidePanner_;
    unsigned firLength_ = 0;
    std::unique_ptr<VLMFAMEQ<float>> tiltEQ_[2];
    std::vector<double> tiltBinFreqs_, loudnessWeighting_, widthWeighting_;  // made at init
    std::unique_ptr<VLMAudioBuffer<float>> floatBuffer_;  // one channel staged for an equaliser
    std::unique_ptr<VLMFAMEQ<float>> widthEQ_[2];
    DesignScratch tiltScratch_[2], widthScratch_;
    // After what their designs use.
    VLMBackgroundDesigner<TiltRequest, CurveDesign> tiltDesigns_[2];
    VLMBackgroundDesigner<WidthRequest, CurveDesign> widthDesigns_;
    std::unique_ptr<VLMParameterList> midGainTriggers_, sideGainTriggers_;
    std::unique_ptr<VLMEasingFloat<double>> gainEasing_[2];
    std::unique_ptr<VLMBiquadS<double>> monoBelowFilter_[2];
    std::unique_ptr<VLMEasingFloat<double>> monoBelowEasing_;
    std::unique_ptr<VLMAudioBuffer<double>> monoBelowScratch_[2];
    std::unique_ptr<VLMAudioBuffer<double>> monoBelowInPlace_[2];  // views of the work channels
    std::unique_ptr<VLMFadeInFadeOut> listenFade_;
    float listenRequested_ = 0, listenApplied_ = 0;
    std::unique_ptr<VLMFadeInFadeOut> outputFade_;
    bool outputMSRequested_ = false, outputMSApplied_ = false;
    std::unique_ptr<double[]> soloScratch_;
    std::unique_ptr<VLMEasingFloat<double>> soloEasing_;
};
