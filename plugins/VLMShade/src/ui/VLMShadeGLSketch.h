#pragma once

#include <memory>
#include <vector>

#include "framework/visual/VLMFreqResp.h"
#include "framework/visual/VLMLevelMeter.h"
#include "framework/visual/VLMScopeFramebuffer.h"
#include "plugins/VLMShade/src/VLMShadeSketchFeed.h"

// Shade Engine's sketch: one object for its six areas.
//   0 the magnitude response of the whole tone shaping (shelves, air, mix and
//     both cuts), computed here from the gliding parameter values with a
//     64-point air table and ideal Butterworth cuts: a display curve, not the
//     DSP's response;
//   1, 2, 4 the bass, treble and air indicators: the gain (or air) as a
//     signed position scaled by Master Mix;
//   3 the output level (written by the DSP) on Master Gain's scale;
//   5 the impulse response of the FIR equaliser as a 27-tap stem plot with
//     dots, drawn into a multisampled buffer and copied into the area.
class VLMShadeGLSketch final : public VLMShadeSketchFeed {
public:
    enum Area : std::uint32_t {
        Response = 0,
        BassIndicator = 1,
        TrebleIndicator = 2,
        OutputLevel = 3,
        AirIndicator = 4,
        ImpulseResponse = 5
    };
    static constexpr int m_irConvLength = 79;
    static constexpr int kAirTableCount = 64;
    // The 64-point air curve in dB at k x 344.53125 Hz (22050 / 64).
    static const float m_airRespTable[kAirTableCount];

    void init(QKGLCanvas canvas, float sampleRate, unsigned maxFrames) override;
    void prepareForDrawing(QKGLCanvas canvas, float dt) override;
    void glDraw(QKGLCanvas canvas) override;
    ~VLMShadeGLSketch() override;

    // The response in dB at the plot's m_respCount frequencies.
    const float* calcRespWithFreqs(const float* frequencies) noexcept;
    // The plot's dB range: +-max(7.5, largest shelf gain x |mix| + |3 x air| + 1.5).
    float plotRange() const noexcept;
    // (0, 0) then (cos 2 pi i / n, aspect x sin 2 pi i / n), i = 0 .. n.
    static std::vector<float> glCircle(float aspect, int segments);

    std::unique_ptr<VLMFreqResp> m_freqResp;
    std::unique_ptr<VLMLevelMeter> m_bassIndicator, m_trebleIndicator, m_airIndicator, m_outputLevel;
    int m_respCount = 0;
    std::vector<float> m_respCurve;
    std::vector<float> m_respWork[2];
    std::vector<float> m_irPadded, m_irConv, m_irX, m_irDisplay, m_dotVertices;

private:
    // The value of a pid as drawn (interpolated towards the latest); the
    // default before the first hand-over.
    float value(unsigned pid) const noexcept;
    void prepareScalarIndicator(unsigned pid, unsigned mixPid, VLMLevelMeter& meter, VLMLevelMeterFeed& feed,
                                float dt);
    void prepareImpulseResponse();
    void drawImpulseResponse(const QKGLCanvas& canvas);

    VLMLevelMeterFeed bassFeed_{1, 0}, trebleFeed_{1, 0}, airFeed_{1, 0};
    VLMScopeFramebuffer irSurface_;
};
