/*
 * Passes the product's four frame numbers to a shared layout check and runs the picture fixture's
 * size check.
 */
#include "framework/testing/VLMEditorLayoutTestKit.h"
#include "hosts/testing/VLMEditorPictureTesting.h"

using vlm::hosttesting::VLMProductEditorPicture;

TEST(EditorLayout, FramesOfTheProductTable) { VLMExpectEditorFrames({476, 324, 140, 15}); }

TEST_F(VLMProductEditorPicture, VlmhostDrawsTheEditorAtItsSize) { ExpectDrawnAtItsSize(); }
