#pragma once
#include "framework/visual/feed/QKGLSketchAbstract.h"
#include "platform/gl/renderer.h"

// Dash and gap lengths in points.
struct VLMDash {
    float on;
    float off;
};

// One polyline drawn as an anti-aliased thick line of triangle strips: a solid
// core, a feathered edge fading to transparent, mitred joins inside each bend
// and rounded ones outside, optional round caps, dashes and per-vertex
// opacity. Filled by the caller for each draw (usually on the stack); draws
// through the current renderer, main thread, no allocation.
struct VLMLineAttributes {
    const QKGLCanvas* canvas = nullptr;
    VLMRGBAColor color{1, 1, 1, 1};
    float width = 1.0f;    // core, points
    float feather = 1.0f;  // soft edge, points
    const float* x = nullptr;
    const float* y = nullptr;
    const float* alpha = nullptr;  // per-vertex opacity, or none
    const VLMDash* dash = nullptr;
    int count = 0;
    vlm::gl::BlendEquation blendEquation = vlm::gl::BlendEquation::Add;
    bool closed = false;            // the last vertex repeats the first and the line continues through it
    bool pointCoordinates = false;  // points of the area; otherwise the area's -1..1 space
    bool premultiplied = false;
    unsigned capStyle = 0;  // 1: round caps at both ends of an open line

    void draw() const;
    void drawLineStrip(const float* xs, const float* ys, int n) const;
    void setColor(const VLMRGBAColor* c, const float* alphas, int i) const;
};
