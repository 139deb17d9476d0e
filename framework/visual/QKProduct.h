#pragma once
#include "framework/visual/QKGLSketchAbstract.h"

// What the sketch layer needs of the one product linked into a binary, under
// fixed names: its sketch class and its two generated sketch tables.

// A new object of the product's sketch class, every field zero except the
// base defaults (empty numeric meter texts, firstUpdate true).
QKGLSketchAbstract* QKCreateProductSketch();

extern const QKSketch QK_Sketches[];
extern const unsigned QK_SketchCount;
extern const QKParameterRow QK_Parameters[];
extern const unsigned QK_ParameterCount;
