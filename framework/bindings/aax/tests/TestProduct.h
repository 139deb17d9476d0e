// A small product for the binding's tests: four parameters (on/off, a gain with
// a special value, tempo sync and a tempo on a 0.1 grid) on the tempo-synced
// layout; its engine is the recording engine with the gain on pid 1.
#pragma once

#include "framework/bindings/aax/testing/VLMAAXRecordingEngine.h"

namespace testproduct {

enum Pid : int { kOnOff = 0, kGain = 1, kTempoSync = 2, kTempo = 3, kCount = 4 };

using Engine = VLMAAXRecordingEngine;

}  // namespace testproduct
