// Swayfield in the family suite (framework/testing/VLMFamilySuite.h). The
// defaults are a dry path (the stages beyond the level stage at 0 %) and
// hold no randomness.
#include "framework/testing/VLMFamilySuite.h"
#include "plugins/VLMSway/src/VLMSwayDSP.h"

VLM_FAMILY_SUITE(VLMSwayDSP);
