/*
 * Checks the editor's frame sizes and that it is drawn at its own size.
 */
#include "framework/testing/VLMEditorLayoutTestKit.h"
#include "hosts/testing/VLMEditorPictureTesting.h"

using vlm::hosttesting::VLMProductEditorPicture;

TEST(EditorLayout, FramesOfTheProductTable) { VLMExpectEditorFrames({412, 442, 374, 32}); }

TEST_F(VLMProductEditorPicture, VlmhostDrawsTheEditorAtItsSize) { ExpectDrawnAtItsSize(); }
