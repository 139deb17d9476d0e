// Registration of the effect and its real-time algorithm callbacks.
#pragma once

#include "framework/bindings/aax/VLMAAXContextLayout.h"
#include "framework/bindings/aax/VLMAAX_Engine.h"
#include "platform/aax/AAX_Entry.h"

#include <string>

// "com.VELM." followed by the product's identifier.
std::string VLMAAXEffectID();

void DescribeAlgorithmComponent(vlm::aax::AAX_EStemFormat inputStem, vlm::aax::AAX_EStemFormat outputStem,
                                vlm::aax::AAX_IComponentDescriptor& component);

template <int In, int Out>
void VLMAAX_AlgorithmProcessFunction(void* const instancesBegin[], const void* instancesEnd);
template <int In, int Out>
int32_t VLMAAX_AlgorithmInitFunction(const void* instance, vlm::aax::AAX_EComponentInstanceInitAction action);

// The engine's property-change hook: property 12 (latency) updates the
// context's latency field, 0 while the host's master bypass is on.
int32_t PropertyChangeCallback(void* context, uint32_t propertyID);
