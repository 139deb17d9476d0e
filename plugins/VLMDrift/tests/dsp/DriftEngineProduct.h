#pragma once

// Drift as the engine sees it, for tests and benchmarks that run it through
// VLMPublicDSP. They never attach a sketch, so the sketch type only has to
// satisfy the engine's interface.
#include "framework/audio/VLMEngineSupport.h"
#include "framework/audio/VLMPublicDSP.h"
#include "framework/model/VLMEngineTable.h"
#include "plugins/VLMDrift/src/VLMDriftDSP.h"

#include <span>

namespace drift_test {

struct UnattachedSketch {
    unsigned paramCount = VLMDriftDSP::kParameterCount;
    void setParameterStatesWithValues(const VLMParameterValue*, unsigned) noexcept {}
    void setParameterStateWithValueForPid(const VLMParameterValue*, int) noexcept {}
};

struct DriftEngineProduct {
    using DSP = VLMDriftDSP;
    using Sketch = UnattachedSketch;
    static constexpr int hqPid = VLMDriftDSP::kHQMode;
    static const VLMProductEngineTable& engineTable() noexcept { return GetEngineTable(); }
    static std::span<const VLMLogWarp> audioUnitWarps() noexcept { return {}; }
};

using DriftEngine = VLMPublicDSP<DriftEngineProduct, VLMHostFormat::AAX>;

}  // namespace drift_test
