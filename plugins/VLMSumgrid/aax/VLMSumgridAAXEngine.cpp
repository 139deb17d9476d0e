// Sumdiff Grid's engine in the AAX deliverable.
#include "framework/bindings/aax/VLMAAX_PublicEngine.h"
#include "plugins/VLMSumgrid/src/VLMSumgridProduct.h"

VLMAAXEngine* VLMAAXCreateEngine() { return new VLMAAX_PublicEngine<VLMSumgridProduct>; }
