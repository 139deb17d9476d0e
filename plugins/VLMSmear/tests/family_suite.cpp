// Smearline in the family suite (framework/testing/VLMFamilySuite.h). At its
// defaults the engine keeps every bin, so an impulse comes out at the
// latency; every loss mode draws from the instance's own seeded generator, so
// nothing in it depends on the process.
#include "framework/testing/VLMFamilySuite.h"
#include "plugins/VLMSmear/src/VLMSmearDSP.h"

VLM_FAMILY_SUITE(VLMSmearDSP);
