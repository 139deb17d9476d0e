/*
 * Keeps a small model of GL state and turns drawing calls into data. Blend, width and framebuffer
 * state gathers in members until begin copies it into a new shape, which then collects vertices
 * until end. Created targets get invented names and no storage.
 */
#include "platform/gl/recording_renderer.h"

namespace vlm::gl {

// The pointers refer into `shapes`, so a later begin may invalidate them and reset does; use them
// before recording more.
std::vector<const RecordingRenderer::Shape*> RecordingRenderer::of(Primitive primitive) const {
    std::vector<const Shape*> result;
    for (const Shape& s : shapes)
        if (s.primitive == primitive)
            result.push_back(&s);
    return result;
}

int RecordingRenderer::count(Call call) const {
    int n = 0;
    for (const Logged& l : log)
        n += l.call == call;
    return n;
}

// Only the recordings go. Blend state, saved attributes, current colour, bound framebuffer and the
// name counter carry on into the next recording.
void RecordingRenderer::reset() {
    shapes.clear();
    log.clear();
}

void RecordingRenderer::enable(Capability c) {
    if (c == Capability::Blend)
        state_.blending = true;
}
void RecordingRenderer::disable(Capability c) {
    if (c == Capability::Blend)
        state_.blending = false;
}

void RecordingRenderer::pushAttrib() {
    saved_.push_back(state_);
    note(Call::PushAttrib);
}

void RecordingRenderer::popAttrib() {
    // A pop without a matching push leaves the state alone but is still logged below.
    if (!saved_.empty()) {
        // Line width and point size are not colour-buffer or enable state.
        const State keep = state_;
        state_ = saved_.back();
        state_.lineWidth = keep.lineWidth;
        state_.pointSize = keep.pointSize;
        saved_.pop_back();
    }
    note(Call::PopAttrib);
}

void RecordingRenderer::begin(Primitive p) {
    // State is copied at this moment, so changes made before end() do not alter the shape. The
    // empty braces are its vertex list.
    shapes.push_back(Shape{p,
                           {},
                           state_.equation,
                           state_.source,
                           state_.destination,
                           state_.blending,
                           state_.lineWidth,
                           state_.pointSize,
                           framebuffer_});
    inShape_ = true;
}

void RecordingRenderer::vertex(float x, float y) {
    // Vertices given outside a begin/end pair are dropped.
    if (inShape_)
        shapes.back().vertices.push_back(Vertex{x, y, color_, u_, v_});
}

void RecordingRenderer::end() { inShape_ = false; }

RenderTarget RecordingRenderer::createMultisampleTarget(int width, int height, int samples) {
    // Each target takes three consecutive names, 1 to 3 for the first and 4 to 6 for the next, so
    // names never start at 0.
    RenderTarget t{nextName_,
                   nextName_ + 1,
                   nextName_ + 2,
                   width,
                   height,
                   samples,
                   targetsComplete && width > 0 && height > 0 ? kFramebufferComplete : 0x8CDD};
    nextName_ += 3;
    // The new target becomes the current framebuffer, but only CreateTarget is logged, with no
    // BindFramebuffer entry.
    framebuffer_ = t.framebuffer;
    note(Call::CreateTarget, {double(width), double(height), double(samples)});
    return t;
}

RenderTarget RecordingRenderer::createTextureTarget(int width, int height) {
    RenderTarget t{nextName_,
                   nextName_ + 1,
                   nextName_ + 2,
                   width,
                   height,
                   0,
                   targetsComplete && width > 0 && height > 0 ? kFramebufferComplete : 0x8CDD};
    nextName_ += 3;
    framebuffer_ = t.framebuffer;
    // A texture target is logged with 0 as its sample count.
    note(Call::CreateTarget, {double(width), double(height), 0.0});
    return t;
}

}  // namespace vlm::gl
