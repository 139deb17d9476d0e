// The binding tests' product: a test product generated from its description
// (framework/testing/fixture/test_engine; VLM_BINDING_DESCRIPTION names its
// header's struct) on the recording engine, which applies its gain.
#pragma once

#include VLM_BINDING_DESCRIPTION_HEADER
#include "framework/bindings/aax/testing/VLMAAXRecordingEngine.h"

using Product = VLM_BINDING_DESCRIPTION;
using Engine = VLMAAXRecordingEngine;
