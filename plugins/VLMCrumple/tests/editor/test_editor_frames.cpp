/*
 * Runs the shared editor checks, one against this product's four frame numbers, one against its
 * drawn size.
 */
#include "framework/testing/VLMEditorLayoutTestKit.h"
#include "hosts/testing/VLMEditorPictureTesting.h"

using vlm::hosttesting::VLMProductEditorPicture;

TEST(EditorLayout, FramesOfTheProductTable) { VLMExpectEditorFrames({400, 370, 380, 18}); }

TEST_F(VLMProductEditorPicture, VlmhostDrawsTheEditorAtItsSize) { ExpectDrawnAtItsSize(); }
