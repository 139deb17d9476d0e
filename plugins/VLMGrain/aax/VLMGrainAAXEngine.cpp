// Grain Floor's engine in the AAX deliverable.
#include "framework/bindings/aax/VLMAAX_PublicEngine.h"
#include "plugins/VLMGrain/src/VLMGrainProduct.h"

VLMAAXEngine* VLMAAXCreateEngine() { return new VLMAAX_PublicEngine<VLMGrainProduct>; }
