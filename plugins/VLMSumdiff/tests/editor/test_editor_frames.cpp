#include "framework/testing/VLMEditorLayoutTestKit.h"

TEST(EditorLayout, FramesOfTheProductTable) { VLMExpectEditorFrames({412, 442, 374, 32}); }
