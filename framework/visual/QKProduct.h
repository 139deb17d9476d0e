#pragma once
#include "framework/model/QKSketchTables.h"
#include "framework/visual/feed/QKGLSketchAbstract.h"

// What the sketch layer needs of the one product linked into a binary, under
// fixed names: its sketch class (here) and its two generated sketch tables
// (QKSketchTables.h).

// A new object of the product's sketch class, every field zero except the
// base defaults (empty numeric meter texts, firstUpdate true).
QKGLSketchAbstract* QKCreateProductSketch();
