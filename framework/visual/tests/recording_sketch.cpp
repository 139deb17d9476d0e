/*
 * Logs each draw call with its area and size and paints the area green, so a test can check both
 * the calls and the pixels. QKCreateProductSketch hands this sketch to the layers as the product's
 * own.
 */
#include "recording_sketch.h"

#include "VLMTestEngineDescription.h"

#include "platform/gl/renderer.h"

static_assert(kParamCount == VLMTestEngineDescription::kParameterCount);

void RecordingSketch::glDraw(QKGLCanvas c) {
    calls.push_back({"draw", c.sid, c.width, c.height});
    // A full-area opaque green quad, so a read-back shows that drawing happened.
    auto& r = vlm::gl::current();
    // With both matrices at identity, corners at -1 and 1 span the whole viewport.
    r.matrixMode(vlm::gl::MatrixMode::Projection);
    r.loadIdentity();
    r.matrixMode(vlm::gl::MatrixMode::ModelView);
    r.loadIdentity();
    r.color(0, 1, 0, 1);
    r.begin(vlm::gl::Primitive::Quads);
    r.vertex(-1, -1);
    r.vertex(1, -1);
    r.vertex(1, 1);
    r.vertex(-1, 1);
    r.end();
}

int RecordingSketch::count(const std::string& what, std::uint32_t sid) const {
    int n = 0;
    // The comparison adds 1 for a match and 0 otherwise.
    for (const Call& c : calls)
        n += c.what == what && c.sid == sid;
    return n;
}

QKGLSketchAbstract* QKCreateProductSketch() { return new RecordingSketch(); }
