/*
 * Pins the product editor's frame numbers, then has vlmhost draw the editor and checks the
 * picture's size.
 */
#include "framework/testing/VLMEditorLayoutTestKit.h"
#include "hosts/testing/VLMEditorPictureTesting.h"

using vlm::hosttesting::VLMProductEditorPicture;

TEST(EditorLayout, FramesOfTheProductTable) { VLMExpectEditorFrames({418, 324, 200, 14}); }

TEST_F(VLMProductEditorPicture, VlmhostDrawsTheEditorAtItsSize) { ExpectDrawnAtItsSize(); }
