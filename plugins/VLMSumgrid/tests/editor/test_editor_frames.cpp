#include "framework/testing/VLMEditorLayoutTestKit.h"

TEST(EditorLayout, FramesOfTheProductTable) { VLMExpectEditorFrames({391, 250, 0, 8}); }
