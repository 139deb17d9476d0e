// Slantwise in the family suite (framework/testing/VLMFamilySuite.h). Its
// `reset` keeps every filter tail, so the reset test runs at the defaults,
// where the signal passes unchanged.
#include "framework/testing/VLMFamilySuite.h"
#include "plugins/VLMSlant/src/VLMSlantDSP.h"

VLM_FAMILY_SUITE(VLMSlantDSP);
