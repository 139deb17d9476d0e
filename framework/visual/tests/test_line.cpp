/*
 * Checks the geometry, colours and dashes that a VLMLineAttributes turns into triangle strips and
 * fans. The Line tests route drawing into a recording renderer, fill in the line's fields, call
 * draw() and inspect the recorded shapes. An undashed body appears as three strips in the order
 * left edge, right edge, core, and the checks index them by that order. The last test draws into a
 * Mesa target instead and reads pixels back.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "framework/visual/VLMLineAttributes.h"
#include "platform/gl/context.h"
#include "platform/gl/offscreen.h"
#include "platform/gl/recording_renderer.h"

using vlm::gl::Primitive;
using vlm::gl::RecordingRenderer;

namespace {

QKGLCanvas canvasOf(float w, float h, float scale) {
    QKGLCanvas c{};
    c.width = w;
    c.height = h;
    c.scale = scale;
    return c;
}

struct Line : ::testing::Test {
    // Declared before scope, which refers to it. Members are destroyed in reverse order, so the
    // scope ends while the recorder still exists.
    RecordingRenderer recorder;
    vlm::gl::ScopedRenderer scope{recorder};
};

}  // namespace

TEST_F(Line, VertexCountsDecideWhatIsDrawn) {
    const QKGLCanvas c = canvasOf(100, 100, 1);
    const float xs[] = {10, 20, 30};
    const float ys[] = {10, 10, 10};
    // A body of two or more vertices gives 3 strips whatever its length, and round ends add 2
    // strips and 2 fans. Three vertices with caps therefore give 3 + 2 = 5 strips, while one
    // vertex has no body and leaves just the 2 + 2 of its caps.
    struct Case {
        int count;
        unsigned cap;
        std::size_t strips, fans;
    } cases[] = {{0, 1, 0, 0}, {1, 0, 0, 0}, {1, 1, 2, 2}, {2, 0, 3, 0}, {3, 1, 5, 2}};
    for (const Case& k : cases) {
        // Shapes pile up in the recorder until it is reset, so without this the counts would add
        // up over the cases.
        recorder.reset();
        VLMLineAttributes line;
        line.canvas = &c;
        // The line is given pointers to the canvas and the coordinates, so these must stay alive
        // until draw() has returned.
        line.x = xs;
        line.y = ys;
        line.count = k.count;
        line.capStyle = k.cap;
        line.pointCoordinates = true;
        line.draw();
        EXPECT_EQ(recorder.of(Primitive::TriangleStrip).size(), k.strips) << k.count << " " << k.cap;
        EXPECT_EQ(recorder.of(Primitive::TriangleFan).size(), k.fans) << k.count << " " << k.cap;
    }
    // A single vertex with caps is a dot: the fans cover both halves around it.
    const auto fans = recorder.of(Primitive::TriangleFan);
    EXPECT_EQ(fans[0]->vertices.size(), 14u);
}

TEST_F(Line, BendsAreMitredInsideUpToRootTwo) {
    const QKGLCanvas c = canvasOf(100, 100, 2);
    // With a half-width of 1 the inner corner lies 1 / cos(turn / 2) from the bend. A 45-degree
    // turn gives 1 / cos(22.5) = 1.082 and a right angle gives 1.414. The 135-degree turn to
    // (-10,10) would reach 2.613, so it shows the limit at root two.
    struct Case {
        float endX, endY;  // the second segment turns left from (0,0) towards here
        float mitre;
    } cases[] = {{0, 10, 1.4142135f}, {-10, 10, 1.4142135f}, {10, 10, 1.0f / std::cos(0.3926991f)}};
    for (const Case& k : cases) {
        recorder.reset();
        const float xs[] = {-10, 0, k.endX};
        const float ys[] = {0, 0, k.endY};
        VLMLineAttributes line;
        line.canvas = &c;
        line.x = xs;
        line.y = ys;
        line.count = 3;
        line.width = 2;
        line.feather = 0;
        line.pointCoordinates = true;
        line.draw();
        const auto strips = recorder.of(Primitive::TriangleStrip);
        ASSERT_EQ(strips.size(), 3u);
        // Left strip (inside of a left turn): pair 1 is the bend's mitred pair.
        const auto& inner = strips[0]->vertices[3];
        // The bend sits at the origin, so the length of the vertex is its distance from the bend.
        EXPECT_NEAR(std::hypot(inner.x, inner.y), k.mitre, 1e-5f) << k.endX;
        // Right strip (outside): a rounded join of 15-degree steps.
        EXPECT_GT(strips[1]->vertices.size(), 6u);
    }
}

TEST_F(Line, FeatherWidthsAndEdgeColours) {
    const float xs[] = {0, 50};
    const float ys[] = {0, 0};
    // Even with feather 0 a scale of 1 keeps a soft edge of half a point; at scales 2 and 3 the
    // outer and inner vertices coincide.
    struct Case {
        float scale;
        bool premultiplied;
        float edgeExtent;  // outer half-extent minus inner, points
        std::array<float, 4> edgeColor;
    } cases[] = {
        {1, false, 0.5f, {1, 1, 1, 0}}, {2, true, 0.0f, {0, 0, 0, 0}}, {3, true, 0.0f, {0, 0, 0, 0}}};
    for (const Case& k : cases) {
        recorder.reset();
        const QKGLCanvas c = canvasOf(100, 100, k.scale);
        const float alpha[] = {0.5f, 1.0f};
        VLMLineAttributes line;
        line.canvas = &c;
        line.x = xs;
        line.y = ys;
        line.count = 2;
        line.width = 2;
        line.feather = 0;
        line.alpha = alpha;
        line.color = {0.2f, 0.4f, 0.6f, 1.0f};
        line.premultiplied = k.premultiplied;
        line.pointCoordinates = true;
        line.draw();
        // The line runs towards +x, so its left side is +y. Vertex 0 is the outer one of the first
        // pair and vertex 1 the inner one.
        const auto& left = recorder.of(Primitive::TriangleStrip)[0]->vertices;
        EXPECT_NEAR(left[0].y - left[1].y, k.edgeExtent, 1e-6f) << k.scale;
        EXPECT_EQ(left[0].color, k.edgeColor);
        // The first vertex has alpha 0.5. Premultiplied, that also halves the colour, 0.2 to 0.1
        // and so on; otherwise it goes into the alpha component alone.
        const std::array<float, 4> inner = k.premultiplied ? std::array<float, 4>{0.1f, 0.2f, 0.3f, 0.5f}
                                                           : std::array<float, 4>{0.2f, 0.4f, 0.6f, 0.5f};
        for (int c2 = 0; c2 < 4; ++c2)
            EXPECT_FLOAT_EQ(left[1].color[c2], inner[c2]);
    }
    EXPECT_EQ(recorder.state().blending, false);  // blend state restored
}

TEST_F(Line, DashesAlongTheFirstSegment) {
    const QKGLCanvas c = canvasOf(200, 100, 1);
    const float xs[] = {-1, 1};
    const float ys[] = {0, 0};
    const VLMDash dash{4, 2};
    VLMLineAttributes line;
    line.canvas = &c;
    line.x = xs;
    line.y = ys;
    line.count = 2;
    line.dash = &dash;
    line.blendEquation = vlm::gl::BlendEquation::Max;
    line.draw();
    const auto strips = recorder.of(Primitive::TriangleStrip);
    // The line spans 200 points and a dash with its gap takes 6, so 33.3 periods are rounded up to
    // 34, each dash with its own three strips.
    ASSERT_EQ(strips.size(), 34u * 3u);
    EXPECT_EQ(strips[0]->equation, vlm::gl::BlendEquation::Max);
    // Dash 0 runs from -1 over 4/6 of a 1/34 share of the 200 points.
    const auto& core = strips[2]->vertices;
    EXPECT_NEAR(core.front().x, -1.0f, 1e-6f);
    // One share is 2 / 34 = 0.0588 wide and the dash fills two thirds of it, so it ends near
    // -0.9608.
    EXPECT_NEAR(core.back().x, -1.0f + 2.0f / 34.0f * 4.0f / 6.0f, 1e-5f);

    recorder.reset();
    line.pointCoordinates = true;  // dashes are defined in the -1..1 space only
    line.draw();
    EXPECT_TRUE(recorder.shapes.empty());
    const VLMDash empty{0, 0};
    // Back to the space that allows dashes, so that the zero-length pattern alone accounts for the
    // empty result.
    line.pointCoordinates = false;
    line.dash = &empty;
    line.draw();
    EXPECT_TRUE(recorder.shapes.empty());
}

TEST(LineOnMesa, ThickLineCoversItsCoreAndFadesAtTheEdge) {
    ASSERT_TRUE(vlm::gl::Context::shared());
    auto target = vlm::gl::Offscreen::create(100, 40);
    ASSERT_TRUE(target);
    target->bind();
    auto& r = vlm::gl::current();
    r.clearColor(0, 0, 0, 0);
    r.clear(vlm::gl::ClearColor);
    // The line's ends are given in -1..1 coordinates, so both matrices are set to identity to let
    // them span the whole target.
    r.matrixMode(vlm::gl::MatrixMode::Projection);
    r.loadIdentity();
    r.matrixMode(vlm::gl::MatrixMode::ModelView);
    r.loadIdentity();
    const QKGLCanvas c = canvasOf(100, 40, 1);
    const float xs[] = {-0.8f, 0.8f};
    const float ys[] = {0, 0};
    VLMLineAttributes line;
    line.canvas = &c;
    line.x = xs;
    line.y = ys;
    line.count = 2;
    line.width = 6;
    line.feather = 2;
    line.color = {1, 1, 1, 1};
    line.premultiplied = true;
    line.draw();
    const auto image = target->read();
    // The line lies on row 20 and starts at x = (-0.8 + 1) / 2 * 100 = 10. Row 35 is 15 pixels
    // away, far beyond a width of 6 with a feather of 2, and column 2 is 8 pixels before the
    // start.
    EXPECT_GT(image.atGL(50, 20)[3], 240);  // core
    EXPECT_EQ(image.atGL(50, 35)[3], 0);    // well outside
    EXPECT_EQ(image.atGL(2, 20)[3], 0);     // before the start (no caps)
}
