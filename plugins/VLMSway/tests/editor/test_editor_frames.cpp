/*
 * Pins the editor's frame numbers and its drawn size, leaving the measuring to shared test
 * helpers.
 */
#include "framework/testing/VLMEditorLayoutTestKit.h"
#include "hosts/testing/VLMEditorPictureTesting.h"

using vlm::hosttesting::VLMProductEditorPicture;

TEST(EditorLayout, FramesOfTheProductTable) { VLMExpectEditorFrames({390, 358, 352, 25}); }

TEST_F(VLMProductEditorPicture, VlmhostDrawsTheEditorAtItsSize) { ExpectDrawnAtItsSize(); }
