#pragma once
#include "framework/visual/VLMMidSideMeters.h"
#include "plugins/VLMSumgrid/src/VLMSumgridSketchFeed.h"

// Sumdiff Grid's sketch: one object for the product's areas. Area 1 is a
// goniometer of the output; areas 2 and 3 are two-bar meters of the mid and
// the side channel in the gain sliders' tracks (bar 0 before the gain, bar 1
// after it), on the sliders' own taper. Area 0 draws nothing.
class VLMSumgridGLSketch final : public VLMSumgridSketchFeed {
public:
    enum Area : std::uint32_t { Goniometer = 1, MidLevel = 2, SideLevel = 3 };

    VLMSumgridGLSketch();
    void init(QKGLCanvas canvas, float sampleRate, unsigned maxFrames) override;
    void prepareForDrawing(QKGLCanvas canvas, float dt) override;
    void glDraw(QKGLCanvas canvas) override;

    VLMMidSideMeters meters;
};
