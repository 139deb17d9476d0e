#include "framework/testing/VLMEditorLayoutTestKit.h"

TEST(EditorLayout, FramesOfTheProductTable) { VLMExpectEditorFrames({546, 374, 360, 21}); }
