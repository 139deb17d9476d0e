// Shade Engine in the family suite.
#include "framework/testing/VLMFamilySuite.h"
#include "plugins/VLMShade/src/VLMShadeDSP.h"

VLM_FAMILY_SUITE(VLMShadeDSP);
