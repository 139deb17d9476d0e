#pragma once

#include <memory>
#include <vector>

#include "framework/dsp/VLMAudioBuffer.h"
#include "framework/dsp/VLMBackgroundDesigner.h"
#include "framework/dsp/VLMBiquadS.h"
#include "framework/dsp/VLMEasingFloat.h"
#include "framework/dsp/VLMFAMEQ.h"
#include "framework/dsp/VLMMidSide.h"
#include "framework/dsp/VLMOnOff.h"
#include "framework/audio/VLMProductDSP.h"
#include "plugins/VLMShade/src/VLMShadeSketchFeed.h"
#include "VLMShadeDescription.h"

// Shade Engine's tone shaping. Bass and treble shelves (corner, gain, slope),
// the air curve scaled by Master Air and the signed Master Mix are summed into
// one dB curve on the FIR grid (n = L/2 points, i x fs / L) and realised as
// one minimum-phase FIR (no latency). The HQ instance (factor 1: the same rate,
// flagged oversampled) has FIRs twice as long and splits the curve by Linear
// Phase between a minimum-phase and a linear-phase FIR in series; its latency
// is L/2. After the FIR stage the high and the low cut (variable-slope
// Butterworth, order = slope / 6), each faded in and out over 150 ms; then,
// per channel, the blend with the unprocessed signal that the processing
// modes select (Left/Right Only; Mid/Side Only through the mid/side switch)
// and the output gain.
//
// The engine hands the Audio Unit host's values as they are: the four
// frequencies arrive log-warped and the description's coercion unwarps them
// (VLMProductDSP). Everything is made in init(); process() runs on the host's
// real-time thread and neither allocates, locks nor logs. The FIRs (up to
// 16384 taps) are designed on the background queue and taken up at a fixed
// block 50 ms after the curve parameters changed (VLMBackgroundDesigner; the
// first design in init), then crossfaded in over 75 ms (VLMFAMEQ).
class VLMShadeDSP : public VLMProductDSP<VLMShadeDescription, QKGLSketchAbstract, VLMShadeSketchFeed> {
public:
    using enum VLMShadeDescription::Pid;
    using Pid = VLMShadeDescription::Pid;

    static constexpr double kRampMs = 150.0;
    static constexpr unsigned kNormalFirLength = 2048;  // at up to 48 kHz; x 2 up to 96 kHz, x 4 above
    static constexpr unsigned kMaxCutOrder = 8;

    ~VLMShadeDSP() override;

    void init(unsigned maxFrames, double sampleRate, unsigned numInputs, unsigned numOutputs,
              unsigned numSidechains, unsigned oversampling) override;
    void process(VLMAudioBuffer<float>* input, VLMAudioBuffer<float>* output,
                 VLMAudioBuffer<float>* sidechain, unsigned frames, const VLMProcessContext& context,
                 bool sidechainActive) noexcept override;
    // FIRs take a pending design without a crossfade, the cuts and the delay
    // lines of the unprocessed signal fall silent; curves, gains, on/off ramps
    // and the mid/side switch keep their state.
    void reset() override;
    void cleanup() override;

    // L for a rate: 2048 (normal) or 4096 (HQ) up to 48 kHz, twice that up to
    // 96 kHz, four times above.
    static unsigned firLengthFor(double sampleRate, bool oversampled) noexcept;

    // For tests: the curves of the last calculation (n points each, dB).
    unsigned curveLength() const noexcept { return m_curveLength; }
    const double* airCurve() const noexcept { return m_airCurve.data(); }
    const double* frequencies() const noexcept { return m_freqs.data(); }
    const VLMFAMEQ<double>& minPhaseEQ() const noexcept { return m_minPhaseEQ; }
    const VLMFAMEQ<double>* linearPhaseEQ() const noexcept {
        return isOversampled ? &m_linearPhaseEQ : nullptr;
    }
    std::uint64_t lateDesignAdoptions() const noexcept override { return m_designs.lateAdoptions(); }

private:
    // What the FIRs depend on: the shelves, the air amount, the mix and (HQ)
    // the linear-phase share.
    struct CurveRequest {
        float trebleFreq = 0, trebleGain = 0, trebleSlope = 0;
        float bassFreq = 0, bassGain = 0, bassSlope = 0;
        float air = 0, mix = 0, linearPhase = 0;
        bool operator==(const CurveRequest&) const = default;
    };
    // The FIRs with their convolver partitions (linearPhase in HQ only).
    struct CurveDesign {
        VLMFAMEQDesign<double> minPhase, linearPhase;
    };
    CurveRequest curveRequest() const noexcept;
    // On the background queue (and once in init): the curves and the FIRs.
    void designCurves(const CurveRequest& request, CurveDesign& design) noexcept;
    void updateCurves(unsigned frames, bool offline) noexcept;
    void calcShelf(double* curve, double fc, double gainDb, double slope, bool treble) const noexcept;
    void calcAir(double air, double mix) noexcept;
    void copyTapsToSketch(VLMShadeSketchFeed& sketch) const noexcept;
    void route() noexcept;
    void runCut(VLMVSButterworth<float>& filter, VLMEasingFloat<float>& onOff, Pid on, Pid freq, Pid slope,
                VLMAudioBuffer<float>* block, unsigned frames) noexcept;

    bool changed(Pid pid) const noexcept { return params[pid].changed; }
    float value(Pid pid) const noexcept { return params[pid].value; }

    unsigned m_channels = 1;  // max(inputs, 1)
    std::unique_ptr<VLMAudioBuffer<double>> m_eqBuffer;
    std::unique_ptr<VLMMidSide<float>> m_msSwitch;  // two inputs only
    std::vector<std::unique_ptr<VLMEasingFloat<float>>> m_gains;
    unsigned m_firLength = 0;
    unsigned m_curveLength = 0;
    VLMFAMEQ<double> m_minPhaseEQ;
    VLMFAMEQ<double> m_linearPhaseEQ;  // HQ instance only
    // The designs' scratch, used by designCurves only (m_freqs is read-only).
    std::vector<double> m_airCurve, m_trebleCurve, m_bassCurve, m_freqs, m_totalCurve, m_minPhaseCurve;
    std::vector<double> m_designScratch;
    std::unique_ptr<VLMFR2FIR<double>> m_minPhaseDesigner, m_linearPhaseDesigner;
    VLMBackgroundDesigner<CurveRequest, CurveDesign> m_designs;  // after what its designs use
    std::unique_ptr<VLMAudioBuffer<float>> m_cutBuffer;
    std::unique_ptr<VLMVSButterworth<float>> m_highCut;
    std::unique_ptr<VLMEasingFloat<float>> m_highCutOnOff;
    std::unique_ptr<VLMVSButterworth<float>> m_lowCut;
    std::unique_ptr<VLMEasingFloat<float>> m_lowCutOnOff;
    std::unique_ptr<VLMAudioBuffer<float>> m_channelView;  // one channel, no storage of its own
    std::vector<std::unique_ptr<VLMOnOff<float>>> m_channelOnOff;
};
