/*
 * Implements the Renderer interface without any GL context, so drawing code can run and be
 * examined afterwards. Geometry lands in `shapes`, with the state it was drawn under, while
 * transforms, clears, binds and similar calls land in `log` in call order. Blend, width and colour
 * changes are not logged; they show up in the shapes drawn after them or through the state
 * accessors.
 */
#pragma once
#include <array>
#include <vector>

#include "platform/gl/renderer.h"

namespace vlm::gl {

// Records what is drawn instead of drawing it: every begin/end pair becomes
// one Shape with its vertices in the coordinates given (colour and texture
// coordinate as current at each vertex), and the state calls are kept in a
// log. Tests check the geometry of meters and lines with it.
class RecordingRenderer final : public Renderer {
public:
    // Colour and texture coordinate are copied in for each vertex, so one shape can hold a
    // gradient, and a later colour change leaves earlier vertices as they were.
    struct Vertex {
        float x, y;
        std::array<float, 4> color;
        float u, v;
    };
    // Everything apart from the vertices is fixed when begin is called, including which
    // framebuffer was bound.
    struct Shape {
        Primitive primitive;
        std::vector<Vertex> vertices;
        BlendEquation equation;
        BlendFactor source, destination;
        bool blending;
        float lineWidth, pointSize;
        unsigned framebuffer;
    };
    enum class Call {
        Viewport,
        Clear,
        Ortho,
        Identity,
        Translate,
        Scale,
        BindFramebuffer,
        Blit,
        BindTexture,
        CreateTarget,
        Flush,
        PushAttrib,
        PopAttrib
    };
    // Arguments are in the order of the call, widened to double; unused places are 0. A viewport
    // of 0, 0, 64, 32 is stored as 0, 0, 64, 32, 0, 0.
    struct Logged {
        Call call;
        std::array<double, 6> args;
    };

    std::vector<Shape> shapes;
    std::vector<Logged> log;
    // Settable by the user of the recorder: this is what maxSamples reports. Target creation does
    // not check its sample count against it.
    int samplesAvailable = 4;
    // Set to false to make new targets and framebufferStatus report an incomplete framebuffer,
    // which exercises a caller's failure path.
    bool targetsComplete = true;

    std::vector<const Shape*> of(Primitive primitive) const;
    int count(Call call) const;
    void reset();

    // The matrix mode is ignored and no matrix is kept, so vertices stay untransformed; the logged
    // transforms do not say which matrix they were meant for.
    void matrixMode(MatrixMode) override {}
    void loadIdentity() override { note(Call::Identity); }
    void ortho(double l, double r, double b, double t, double n, double f) override {
        note(Call::Ortho, {l, r, b, t, n, f});
    }
    void translate(float x, float y) override { note(Call::Translate, {x, y}); }
    void scale(float x, float y) override { note(Call::Scale, {x, y}); }
    void pushMatrix() override {}
    void popMatrix() override {}
    void viewport(int x, int y, int w, int h) override {
        note(Call::Viewport, {double(x), double(y), double(w), double(h)});
    }
    // The colour is discarded; a logged Clear carries only its bits.
    void clearColor(float, float, float, float) override {}
    void clear(unsigned bits) override { note(Call::Clear, {double(bits)}); }
    void enable(Capability c) override;
    void disable(Capability c) override;
    void blendFunc(BlendFactor s, BlendFactor d) override { state_.source = s, state_.destination = d; }
    void blendEquation(BlendEquation e) override { state_.equation = e; }
    void pushAttrib() override;
    void popAttrib() override;
    void lineWidth(float w) override { state_.lineWidth = w; }
    void pointSize(float s) override { state_.pointSize = s; }
    void color(float r, float g, float b, float a) override { color_ = {r, g, b, a}; }
    void begin(Primitive p) override;
    void texCoord(float u, float v) override { u_ = u, v_ = v; }
    void vertex(float x, float y) override;
    void end() override;
    int maxSamples() override { return samplesAvailable; }
    unsigned currentFramebuffer() override { return framebuffer_; }
    // Reports 0 even while a target made with samples is bound.
    int currentFramebufferSamples() override { return 0; }
    void bindFramebuffer(unsigned fb) override {
        framebuffer_ = fb;
        note(Call::BindFramebuffer, {double(fb)});
    }
    unsigned framebufferStatus() override { return targetsComplete ? kFramebufferComplete : 0x8CDD; }
    RenderTarget createMultisampleTarget(int width, int height, int samples) override;
    RenderTarget createTextureTarget(int width, int height) override;
    // Resets the caller's handle only. Nothing is logged, and currentFramebuffer keeps returning
    // the target's name if it was bound.
    void deleteTarget(RenderTarget& target) override { target = RenderTarget{}; }
    void blit(unsigned from, unsigned to, int w, int h) override {
        note(Call::Blit, {double(from), double(to), double(w), double(h)});
    }
    void bindTexture(unsigned t) override { note(Call::BindTexture, {double(t)}); }
    void flush() override { note(Call::Flush); }

    // The part of the state that pushAttrib saves. The defaults equal GL's initial values:
    // blending off, One and Zero as factors, widths of 1.
    struct State {
        BlendEquation equation = BlendEquation::Add;
        BlendFactor source = BlendFactor::One, destination = BlendFactor::Zero;
        bool blending = false;
        float lineWidth = 1.0f, pointSize = 1.0f;
    };
    const State& state() const { return state_; }
    std::array<float, 4> currentColor() const { return color_; }

private:
    // A shorter argument list is padded with zeros by the array's initialisation.
    void note(Call call, std::array<double, 6> args = {}) { log.push_back({call, args}); }
    State state_;
    std::vector<State> saved_;
    // Kept outside State, so popAttrib does not bring back an earlier colour.
    std::array<float, 4> color_{1, 1, 1, 1};
    float u_ = 0, v_ = 0;
    unsigned framebuffer_ = 0;
    unsigned nextName_ = 1;
    // True between begin and end; vertex relies on it before touching the last shape.
    bool inShape_ = false;
};

}  // namespace vlm::gl
