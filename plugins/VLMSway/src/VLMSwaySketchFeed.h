#pragma once

#include "framework/visual/feed/QKGLSketchAbstract.h"
#include "framework/visual/feed/VLMGoniometerFeed.h"

// What Swayfield's DSP writes into the product's sketch on the audio thread:
// every output block, for the goniometer. The pan indicators are computed on
// the main thread from the parameter states the engine hands over. The drawing
// sketch (VLMSwayGLSketch) derives from this, so the DSP reaches it without
// linking GL.
class VLMSwaySketchFeed : public QKGLSketchAbstract {
public:
    VLMGoniometerFeed goniometerFeed;  // set up by the goniometer's init
};
