#pragma once
// Earbridge Studio as the engine (VLMPublicDSP) sees it, in every binary that
// runs it: the DSP class (no HQ mode), the generated engine table, and what
// the DSP gets of the editor's sketch.

#include <span>

#include "framework/audio/VLMEngineSupport.h"
#include "framework/audio/VLMEngineTable.h"
#include "plugins/VLMEarbridge/src/VLMEarbridgeDSP.h"
#include "plugins/VLMEarbridge/src/VLMEarbridgeSketchFeed.h"

struct VLMEarbridgeProduct {
    using DSP = VLMEarbridgeDSP;
    // The sketch layers hand the product's sketch out as its base class; in
    // this product it is always a VLMEarbridgeGLSketch, whose GL-free part
    // (VLMEarbridgeSketchFeed) the DSP feeds.
    using Sketch = QKGLSketchAbstract;
    static constexpr int hqPid = kVLMNoHQ;
    static const VLMProductEngineTable& engineTable() noexcept { return GetEngineTable(); }
    static std::span<const VLMLogWarp> audioUnitWarps() noexcept { return {}; }
    static void* dspVizRef(QKGLSketchAbstract* sketch) noexcept {
        return static_cast<VLMEarbridgeSketchFeed*>(sketch);
    }
};
