// The one function a deliverable exports. The host looks it up by name and
// passes its collection; the entry forwards to the plug-in's
// GetEffectDescriptions. Component factories and callbacks reach the host only
// through the description, never as exported symbols.
#pragma once

#include "platform/aax/AAX_Interfaces.h"

// Supplied by the plug-in (its binding).
vlm::aax::AAX_Result GetEffectDescriptions(vlm::aax::AAX_ICollection* collection);

#define AAX_ENTRY_SYMBOL "AAXEntry_DescribeEffects"
extern "C" {
using AAXEntry_DescribeEffectsProc = vlm::aax::AAX_Result (*)(vlm::aax::AAX_ICollection*);
}
