#pragma once
#include <cstdint>
#include <memory>

#include "framework/visual/VLMGoniometer.h"
#include "framework/visual/VLMLevelMeter.h"
#include "framework/visual/feed/VLMMidSideSketchFeed.h"

// The drawing of a mid/side product's meters, for its sketch to hold: a
// goniometer of the output, and a two-bar level meter of the mid and of the
// side standing in their gain sliders' tracks (bar 0 the lighter, on the
// left; bar 1 the darker, on the right), on the sliders' own taper. Each is
// made the first time its area is initialised and kept until the sketch goes;
// each reads its feed in the sketch the product's DSP writes.
class VLMMidSideMeters {
public:
    struct Layout {
        std::uint32_t goniometerArea, midArea, sideArea;
        // The gain sliders the meters stand in, and the tables' mapping of a
        // parameter value to its slider position.
        std::uint32_t midGainPid, sideGainPid;
        float (*toSlider)(std::uint32_t pid, float value);
    };

    VLMMidSideMeters(const Layout& layout, VLMMidSideSketchFeed& feed) : layout_(layout), feed_(feed) {}
    VLMMidSideMeters(const VLMMidSideMeters&) = delete;
    VLMMidSideMeters& operator=(const VLMMidSideMeters&) = delete;
    ~VLMMidSideMeters();

    // The sketch's calls for an area; each is false (and does nothing) for an
    // area that is none of the three.
    bool init(QKGLCanvas canvas, float sampleRate, unsigned maxFrames);
    bool prepareForDrawing(QKGLCanvas canvas, float dt);
    bool glDraw(QKGLCanvas canvas);

    std::unique_ptr<VLMGoniometer> goniometer;
    std::unique_ptr<VLMLevelMeter> midMeter, sideMeter;

private:
    Layout layout_;
    VLMMidSideSketchFeed& feed_;
};
