#pragma once
// Grain Floor as the engine (VLMPublicDSP) sees it, in every binary that runs
// it: the DSP class, no HQ instance, the generated engine table, and what the
// DSP gets of the editor's sketch.

#include <span>

#include "framework/audio/VLMEngineSupport.h"
#include "framework/audio/VLMEngineTable.h"
#include "plugins/VLMGrain/src/VLMGrainDSP.h"
#include "plugins/VLMGrain/src/VLMGrainSketchFeed.h"

struct VLMGrainProduct {
    using DSP = VLMGrainDSP;
    // The sketch layers hand the product's sketch out as its base class; in
    // this product it is always a VLMGrainGLSketch, whose GL-free part
    // (VLMGrainSketchFeed) the DSP writes.
    using Sketch = QKGLSketchAbstract;
    static constexpr int hqPid = kVLMNoHQ;
    static const VLMProductEngineTable& engineTable() noexcept { return GetEngineTable(); }
    static std::span<const VLMLogWarp> audioUnitWarps() noexcept { return {}; }
    static void* dspVizRef(QKGLSketchAbstract* sketch) noexcept { return static_cast<VLMGrainSketchFeed*>(sketch); }
};
