#pragma once

// One VLMDriftDSP driven block by block with the engine's own parameter
// hand-over, so tests can look at the instance between blocks.
#include "framework/testing/VLMProductTestKit.h"
#include "plugins/VLMDrift/src/VLMDriftDSP.h"

namespace drift_test {

using DriftRunner = vlm::testing::DSPRunner<VLMDriftDSP>;

}  // namespace drift_test
