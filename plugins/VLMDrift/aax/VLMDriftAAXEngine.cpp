// Drift Engine's engine in the AAX deliverable.
#include "framework/audio/VLMPublicDSP.h"
#include "framework/bindings/aax/VLMAAX_PublicEngine.h"
#include "framework/model/VLMEngineTable.h"
#include "plugins/VLMDrift/src/VLMDriftDSP.h"

namespace {

// The editor's sketch class does not exist in this deliverable yet; no sketch
// can reach the engine (the binding accepts only sketches the editor
// registered), so the hand-over target takes nothing.
struct VLMDriftNoSketch {
    unsigned paramCount = VLMDriftDSP::kParameterCount;
    void setParameterStatesWithValues(const VLMParameterValue*, unsigned) noexcept {}
    void setParameterStateWithValueForPid(const VLMParameterValue*, int) noexcept {}
};

struct VLMDriftEngineProduct {
    using DSP = VLMDriftDSP;
    using Sketch = VLMDriftNoSketch;
    static constexpr int hqPid = VLMDriftDSP::kHQMode;
    static const VLMProductEngineTable& engineTable() noexcept { return GetEngineTable(); }
    static std::span<const VLMLogWarp> audioUnitWarps() noexcept { return {}; }
};

} // namespace

VLMAAXEngine* VLMAAXCreateEngine() { return new VLMAAX_PublicEngine<VLMDriftEngineProduct>; }
