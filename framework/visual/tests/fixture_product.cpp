#include "fixture_product.h"

#include "framework/model/VLMDescription.h"
#include "framework/model/VLMProductTables.h"
#include "platform/gl/renderer.h"

void FixtureSketch::glDraw(QKGLCanvas c) {
    calls.push_back({"draw", c.sid, c.width, c.height});
    // A full-area opaque green quad, so a read-back shows that drawing happened.
    auto& r = vlm::gl::current();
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

int FixtureSketch::count(const std::string& what, std::uint32_t sid) const {
    int n = 0;
    for (const Call& c : calls)
        n += c.what == what && c.sid == sid;
    return n;
}

QKGLSketchAbstract* QKCreateProductSketch() { return new FixtureSketch(); }

const QKSketch QK_Sketches[] = {
    {0, -1, {0, 0, 40, 30}, false, {0.8f, 0.2f, 0.2f}, false},
    {1, 1, {40, 0, 20, 60}, false, {0.6f, 0.1f, 0.1f}, false},
    {2, 2, {60, 0, 20, 60}, true, {0.6f, 0.1f, 0.1f}, true},
};
const unsigned QK_SketchCount = 3;

const QKParameterRow QK_Parameters[] = {
    {1, 0, 1, {0, 0, 0, 0}, 1, 0, 0, 0, 0, 0, 10, 10, 0, 0, 10, 10, 6},
    {-6, -24, 12, {1, 0, 0, 0}, 0.1f, 0.5f, 0.25f, 0.75f, 40, 0, 20, 60, 2, 3, 16, 54, 0},
    {0, 0, 100, {0, 1, 0, 0}, 1, 0.2f, 0.4f, 0.6f, 60, 0, 20, 60, 2, 3, 16, 54, 0},
    {0, 0, 1, {0, 0, 0, 0}, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 6},
};
const unsigned QK_ParameterCount = kFixtureParamCount;

// The model's per-product functions. The sketch views reach the model only
// through the numeric meter button, which shows texts the frame loop
// formats itself, so this product keeps values as they are and has no texts.
float VLMParameter::restrictValue(float v, VLMChannelLayout) const { return v; }
float VLMParameter::castValue(float v, VLMChannelLayout) const { return v; }
std::string ParameterValueToString(unsigned, float) { return {}; }
std::optional<std::string> ParameterValueToSuffix(unsigned, float) { return std::nullopt; }
