#pragma once
// Drift Engine as the engine (VLMPublicDSP) sees it, in every binary that
// runs it: the DSP class, the HQ pid, the generated engine table, and what
// the DSP gets of the editor's sketch.

#include <span>

#include "framework/audio/VLMEngineSupport.h"
#include "framework/audio/VLMEngineTable.h"
#include "plugins/VLMDrift/src/VLMDriftDSP.h"
#include "plugins/VLMDrift/src/VLMDriftSketchFeed.h"

struct VLMDriftProduct {
    using DSP = VLMDriftDSP;
    // The sketch layers hand the product's sketch out as its base class; in
    // this product it is always a VLMDriftGLSketch, whose GL-free part
    // (VLMDriftSketchFeed) the DSP writes.
    using Sketch = QKGLSketchAbstract;
    static constexpr int hqPid = VLMDriftDSP::kHQMode;
    static const VLMProductEngineTable& engineTable() noexcept { return GetEngineTable(); }
    static std::span<const VLMLogWarp> audioUnitWarps() noexcept { return {}; }
    static void* dspVizRef(QKGLSketchAbstract* sketch) noexcept { return static_cast<VLMDriftSketchFeed*>(sketch); }
};
