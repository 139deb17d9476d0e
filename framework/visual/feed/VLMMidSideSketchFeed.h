#pragma once

#include "framework/visual/feed/QKGLSketchAbstract.h"
#include "framework/visual/feed/VLMGoniometerFeed.h"
#include "framework/visual/feed/VLMLevelMeterFeed.h"

// What a mid/side product's DSP writes into its sketch on the audio thread:
// a two-bar meter of the mid and one of the side (the product names its
// bars), and every output block for the goniometer. The product's feed
// derives from this, its drawing sketch from that (drawn by
// VLMMidSideMeters), so the DSP reaches it without linking GL.
class VLMMidSideSketchFeed : public QKGLSketchAbstract {
public:
    // `meterFloor`: the lowest level the meters show, in dB.
    explicit VLMMidSideSketchFeed(float meterFloor) : midFeed{2, meterFloor}, sideFeed{2, meterFloor} {}

    VLMGoniometerFeed goniometerFeed;  // set up by the goniometer's init
    VLMLevelMeterFeed midFeed;
    VLMLevelMeterFeed sideFeed;
};
