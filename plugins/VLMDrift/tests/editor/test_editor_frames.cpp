#include "framework/testing/VLMEditorLayoutTestKit.h"

TEST(EditorLayout, FramesOfTheProductTable) { VLMExpectEditorFrames({504, 336, 354, 25}); }
