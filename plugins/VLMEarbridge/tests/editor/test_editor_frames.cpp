/*
 * Checks the editor's frames against fixed numbers, then its drawn size through a shared fixture.
 */
#include "framework/testing/VLMEditorLayoutTestKit.h"
#include "hosts/testing/VLMEditorPictureTesting.h"

using vlm::hosttesting::VLMProductEditorPicture;

// The expected numbers are literals, so an intended layout change must update them here.
TEST(EditorLayout, FramesOfTheProductTable) { VLMExpectEditorFrames({480, 370, 170, 16}); }

TEST_F(VLMProductEditorPicture, VlmhostDrawsTheEditorAtItsSize) { ExpectDrawnAtItsSize(); }
