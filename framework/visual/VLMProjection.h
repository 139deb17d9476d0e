#pragma once
#include "framework/visual/feed/QKGLSketchAbstract.h"

// The two coordinate spaces the sketches draw in, set on the current renderer.

// Identity projection and model-view: both axes run -1..1 over the viewport.
void VLMLoadIdentityMatrices();
// Points of the area, origin at the bottom left (depth 0..1), identity model-view.
void VLMLoadPointProjection(const QKGLCanvas& canvas);
