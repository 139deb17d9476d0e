/*
 * Holds the editor's layout frames to four fixed numbers.
 */
#include "framework/testing/VLMEditorLayoutTestKit.h"

TEST(EditorLayout, FramesOfTheProductTable) { VLMExpectEditorFrames({400, 308, 0, 5}); }
