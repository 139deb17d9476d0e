#pragma once
// The tone-shaping product's Audio Unit hand-over warp: the inverse of its
// logarithmic coercion of four pids, applied by the engine's Audio Unit build
// to every stored value it hands to a new instance in an HQ swap. Each row
// maps its fixed point (10, 20, 200, 10) onto itself.

#include "framework/audio/VLMEngineSupport.h"

inline constexpr VLMLogWarp kVLMShadeAudioUnitWarps[] = {
    {.pid = 2, .factor = 2629.951f, .scale = 0.1f, .offset = 10.0f},
    {.pid = 4, .factor = 429.95154f, .scale = 0.05f, .offset = 20.0f},
    {.pid = 7, .factor = 4299.515f, .scale = 0.005f, .offset = 200.0f},
    {.pid = 11, .factor = 3082.2703f, .scale = 0.1f, .offset = 10.0f},
};
