#pragma once

#include "framework/audio/VLMAudioBuffer.h"
#include "framework/visual/feed/QKGLSketchAbstract.h"

// What Earbridge's DSP hands to the product's sketch on the audio thread: the
// final output of every block, for the stereoscope, the goniometer and the
// output meter (range -36..12 dB, meter channel 0). The drawing sketch
// (VLMEarbridgeGLSketch) derives from this and forwards the block to its three
// displays, so the DSP reaches them without linking GL.
class VLMEarbridgeSketchFeed : public QKGLSketchAbstract {
public:
    static constexpr VLMFloat32Range kOutputRange{-36, 12};

    // Audio thread: never allocates, locks or waits; a display that does not
    // exist yet is skipped.
    virtual void feedOutput(const VLMAudioBuffer<float>* output, unsigned frames) noexcept = 0;
};
