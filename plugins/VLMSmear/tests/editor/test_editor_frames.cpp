#include "framework/testing/VLMEditorLayoutTestKit.h"

TEST(EditorLayout, FramesOfTheProductTable) { VLMExpectEditorFrames({418, 324, 200, 14}); }
