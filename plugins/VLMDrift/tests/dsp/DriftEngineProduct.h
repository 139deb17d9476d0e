#pragma once

// Drift through the engine as every binary runs it (the product's own engine
// description), for tests and benchmarks.
#include "framework/audio/VLMPublicDSP.h"
#include "framework/audio/VLMProductDSP.h"
#include "plugins/VLMDrift/src/VLMDriftDSP.h"

namespace drift_test {

// Tests render faster than real time and want the same output on every run:
// they set the engine to render offline, as a host's file render does, so a
// colour design made in the background is waited for at its block. The
// benchmark leaves it in real time, as a live host runs it.
using DriftEngine = VLMPublicDSP<VLMProduct<VLMDriftDSP>, VLMHostFormat::AAX>;

// Drift's sketch without its drawing, so GL-free tests can attach one and read
// what the DSP writes into it.
struct FeedOnlySketch final : VLMDriftSketchFeed {
    FeedOnlySketch() { addParamCount(VLMDriftDSP::kParameterCount); }
    void init(QKGLCanvas, float, unsigned) override {}
    void glDraw(QKGLCanvas) override {}
};

}  // namespace drift_test
