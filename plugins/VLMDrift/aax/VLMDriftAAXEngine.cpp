// Drift Engine's engine in the AAX deliverable.
#include "framework/bindings/aax/VLMAAX_PublicEngine.h"
#include "plugins/VLMDrift/src/VLMDriftProduct.h"

VLMAAXEngine* VLMAAXCreateEngine() { return new VLMAAX_PublicEngine<VLMDriftProduct>; }
