#pragma once
#include <array>

#include "framework/visual/feed/QKGLSketchAbstract.h"
#include "framework/visual/feed/VLMLevelMeterFeed.h"
#include "framework/visual/feed/VLMRelaxed.h"

// What Smearline's DSP writes into the product's sketch on the audio thread:
// the brightness of the 100 bands of the grid (band 0 lowest), the loss
// indicator that dims the whole grid while spectra are lost, and the peak of
// the processed signal for the Loss Gain meter. The drawing sketch
// (VLMSmearGLSketch) derives from this, so the DSP reaches it without linking
// GL. Every word is written and read with relaxed atomics: a frame may show
// a mix of two updates, never a torn value.
class VLMSmearSketchFeed : public QKGLSketchAbstract {
public:
    static constexpr int kGridSize = 10;
    static constexpr int kBandCount = kGridSize * kGridSize;
    // The meter's dB range: the Loss Gain slider's range.
    static constexpr VLMFloat32Range kMeterRange{-24, 24};

    VLMSmearSketchFeed() { bands.fill(1.0f); }

    // Audio thread.
    void setBand(int band, float brightness) noexcept { vlmStoreRelaxed(bands[band], brightness); }
    void setLossIndicator(float value) noexcept { vlmStoreRelaxed(lossIndicator, value); }
    // Any thread.
    float band(int band) const noexcept { return vlmLoadRelaxed(bands[band]); }
    float loss() const noexcept { return vlmLoadRelaxed(lossIndicator); }

    // Fully lit until the DSP writes its first spectrum.
    std::array<float, kBandCount> bands{};
    float lossIndicator = 1.0f;
    VLMLevelMeterFeed meterFeed{1, kMeterRange.min};
};
