// Earbridge Studio's engine in the AAX deliverable.
#include "framework/bindings/aax/VLMAAX_PublicEngine.h"
#include "plugins/VLMEarbridge/src/VLMEarbridgeProduct.h"

VLMAAXEngine* VLMAAXCreateEngine() { return new VLMAAX_PublicEngine<VLMEarbridgeProduct>; }
