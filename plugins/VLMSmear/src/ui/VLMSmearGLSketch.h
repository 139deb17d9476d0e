#pragma once
#include <array>
#include <memory>

#include "framework/visual/VLMLevelMeter.h"
#include "plugins/VLMSmear/src/VLMSmearSketchFeed.h"

// Smearline's sketch: one object behind the product's two areas. Area 0 is
// the band grid, 10 x 10 grey squares, one per band, whose brightness shows
// how much of the band survives the loss (band 0 bottom left, rows running
// back and forth, band 99 top left); the whole grid dims while spectra are
// lost. Area 1 is the level meter of the processed signal beside Loss Gain,
// on that slider's scale.
class VLMSmearGLSketch final : public VLMSmearSketchFeed {
public:
    enum Area : std::uint32_t { BandGrid = 0, OutputMeter = 1 };

    // The grid's geometry for a canvas width and scale (points; every length
    // snapped to whole pixels, the grid centred across the width).
    struct Grid {
        float gap = 0;
        float cell = 0;
        float margin = 0;
        std::array<float, kGridSize> positions{};  // left edge of column i, bottom edge of row i
    };
    static Grid gridFor(float width, float scale);
    // The cell of a band: column and row from the bottom left, rows back and forth.
    static std::pair<int, int> cellOfBand(int band);

    void init(QKGLCanvas canvas, float sampleRate, unsigned maxFrames) override;
    void prepareForDrawing(QKGLCanvas canvas, float dt) override;
    void glDraw(QKGLCanvas canvas) override;
    ~VLMSmearGLSketch() override;

    Grid grid;
    bool gridReady = false;
    std::unique_ptr<VLMLevelMeter> meter;  // made by the first init of area 1
};
