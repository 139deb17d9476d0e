/*
 * Implements the Renderer interface on fixed-function OpenGL, mostly one GL call per method, with
 * small tables that turn the interface's enums into GL constants. The calls act on whatever
 * context is current on the calling thread, so one must be made current first. Drawing code
 * reaches a renderer through current, which returns this GL one unless a ScopedRenderer has
 * installed another on the same thread.
 */
#include "platform/gl/glapi.h"
#include "platform/gl/renderer.h"

namespace vlm::gl {

namespace {

GLenum toGL(Primitive p) {
    switch (p) {
    case Primitive::Points:
        return GL_POINTS;
    case Primitive::Lines:
        return GL_LINES;
    case Primitive::LineStrip:
        return GL_LINE_STRIP;
    case Primitive::Triangles:
        return GL_TRIANGLES;
    case Primitive::TriangleStrip:
        return GL_TRIANGLE_STRIP;
    case Primitive::TriangleFan:
        return GL_TRIANGLE_FAN;
    case Primitive::Quads:
        return GL_QUADS;
    }
    // Reached only for a value outside the enumerators. The switches have no default, so a
    // compiler can warn when a new enumerator is not handled; the other two tables work the same
    // way.
    return GL_POINTS;
}

GLenum toGL(Capability c) {
    switch (c) {
    case Capability::Blend:
        return GL_BLEND;
    case Capability::Texture2D:
        return GL_TEXTURE_2D;
    case Capability::DepthTest:
        return GL_DEPTH_TEST;
    case Capability::PointSmooth:
        return GL_POINT_SMOOTH;
    case Capability::LineSmooth:
        return GL_LINE_SMOOTH;
    }
    return GL_BLEND;
}

GLenum toGL(BlendFactor f) {
    switch (f) {
    case BlendFactor::Zero:
        return GL_ZERO;
    case BlendFactor::One:
        return GL_ONE;
    case BlendFactor::SrcAlpha:
        return GL_SRC_ALPHA;
    case BlendFactor::OneMinusSrcAlpha:
        return GL_ONE_MINUS_SRC_ALPHA;
    }
    return GL_ONE;
}

class GLRenderer final : public Renderer {
public:
    void matrixMode(MatrixMode m) override {
        // Whatever is not Projection selects the modelview matrix.
        glMatrixMode(m == MatrixMode::Projection ? GL_PROJECTION : GL_MODELVIEW);
    }
    void loadIdentity() override { glLoadIdentity(); }
    void ortho(double l, double r, double b, double t, double n, double f) override {
        glOrtho(l, r, b, t, n, f);
    }
    // Drawing is flat: translation leaves z alone, and scale below uses a z factor of 1 for the
    // same reason.
    void translate(float x, float y) override { glTranslatef(x, y, 0.0f); }
    void scale(float x, float y) override { glScalef(x, y, 1.0f); }
    void pushMatrix() override { glPushMatrix(); }
    void popMatrix() override { glPopMatrix(); }
    void viewport(int x, int y, int w, int h) override { glViewport(x, y, w, h); }
    void clearColor(float r, float g, float b, float a) override { glClearColor(r, g, b, a); }
    // The interface has its own flag bits, so they are translated one by one. ClearColor with
    // ClearDepth clears both in one call, and no flags clear nothing.
    void clear(unsigned bits) override {
        GLbitfield mask = 0;
        if (bits & ClearColor)
            mask |= GL_COLOR_BUFFER_BIT;
        if (bits & ClearDepth)
            mask |= GL_DEPTH_BUFFER_BIT;
        if (bits & ClearStencil)
            mask |= GL_STENCIL_BUFFER_BIT;
        glClear(mask);
    }
    void enable(Capability c) override {
        glEnable(toGL(c));
        // Smoothing quality is a separate hint in GL, so it is requested whenever smoothing is
        // switched on.
        if (c == Capability::PointSmooth)
            glHint(GL_POINT_SMOOTH_HINT, GL_NICEST);
        if (c == Capability::LineSmooth)
            glHint(GL_LINE_SMOOTH_HINT, GL_NICEST);
    }
    void disable(Capability c) override { glDisable(toGL(c)); }
    void blendFunc(BlendFactor s, BlendFactor d) override { glBlendFunc(toGL(s), toGL(d)); }
    // There is no table here: the enumerators must carry the GL values themselves, and a new one
    // must do so too.
    void blendEquation(BlendEquation e) override { glBlendEquation(static_cast<GLenum>(e)); }
    // Saves the blend function and equation, the clear colour and the enable switches. Line width,
    // point size and the matrices are not in these groups, so popAttrib does not bring them back.
    void pushAttrib() override { glPushAttrib(GL_COLOR_BUFFER_BIT | GL_ENABLE_BIT); }
    void popAttrib() override { glPopAttrib(); }
    void lineWidth(float w) override { glLineWidth(w); }
    void pointSize(float s) override { glPointSize(s); }
    void color(float r, float g, float b, float a) override { glColor4f(r, g, b, a); }
    void begin(Primitive p) override { glBegin(toGL(p)); }
    void texCoord(float u, float v) override { glTexCoord2f(u, v); }
    void vertex(float x, float y) override { glVertex2f(x, y); }
    void end() override { glEnd(); }

    int maxSamples() override {
        // The query writes nothing if it fails, so the initial 0 is then the answer.
        GLint n = 0;
        glGetIntegerv(GL_MAX_SAMPLES, &n);
        return n;
    }
    unsigned currentFramebuffer() override {
        GLint fb = 0;
        glGetIntegerv(GL_FRAMEBUFFER_BINDING, &fb);
        return static_cast<unsigned>(fb);
    }
    // Asks about the framebuffer bound at this moment, so bind the one of interest first.
    int currentFramebufferSamples() override {
        GLint n = 0;
        glGetIntegerv(GL_SAMPLES, &n);
        return n;
    }
    // Binds for both reading and drawing, which also ends the split binding that blit leaves
    // behind.
    void bindFramebuffer(unsigned fb) override { glBindFramebuffer(GL_FRAMEBUFFER, fb); }
    unsigned framebufferStatus() override { return glCheckFramebufferStatus(GL_FRAMEBUFFER); }

    // Builds a framebuffer whose colour and depth-stencil storage are multisampled renderbuffers.
    // It stays bound on return, so a caller that needs the earlier one must save it with
    // currentFramebuffer and bind it again.
    RenderTarget createMultisampleTarget(int width, int height, int samples) override {
        RenderTarget t;
        t.width = width;
        t.height = height;
        t.samples = samples;
        // An empty size returns before a GL object is made; the requested size and sample count
        // are still recorded.
        if (width <= 0 || height <= 0)
            return t;
        glGenRenderbuffers(1, &t.depth);
        glBindRenderbuffer(GL_RENDERBUFFER, t.depth);
        // Depth and stencil share one packed buffer. It uses the same sample count as the colour
        // buffer, since a framebuffer with mixed counts is incomplete.
        glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_DEPTH24_STENCIL8, width, height);
        glGenRenderbuffers(1, &t.color);
        glBindRenderbuffer(GL_RENDERBUFFER, t.color);
        glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_RGBA8, width, height);
        glGenFramebuffers(1, &t.framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, t.framebuffer);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, t.color);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, t.depth);
        glBindRenderbuffer(GL_RENDERBUFFER, 0);
        // The status is only recorded. The objects exist even when it is not complete, so the
        // caller must check it and still delete the target.
        t.status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
        return t;
    }

    // Builds a framebuffer that draws into a texture, so the result can be sampled later. Both the
    // framebuffer and the texture stay bound on return.
    RenderTarget createTextureTarget(int width, int height) override {
        RenderTarget t;
        t.width = width;
        t.height = height;
        glGenFramebuffers(1, &t.framebuffer);
        glGenTextures(1, &t.color);
        glGenRenderbuffers(1, &t.depth);
        glBindFramebuffer(GL_FRAMEBUFFER, t.framebuffer);
        glBindTexture(GL_TEXTURE_2D, t.color);
        // The default minifying filter needs mipmaps. Only level 0 is made here, so without this
        // line the texture would be incomplete and could not be sampled.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        // Clamping keeps linear filtering at the border from blending in texels of the opposite
        // edge.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        // The null pointer reserves storage without filling it; the contents are undefined until
        // something is drawn or cleared.
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t.color, 0);
        glBindRenderbuffer(GL_RENDERBUFFER, t.depth);
        // This target has a depth buffer but no stencil, unlike the multisample one.
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT16, width, height);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, t.depth);
        glBindRenderbuffer(GL_RENDERBUFFER, 0);
        t.status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
        return t;
    }

    void deleteTarget(RenderTarget& t) override {
        if (t.framebuffer)
            glDeleteFramebuffers(1, &t.framebuffer);
        if (t.depth)
            glDeleteRenderbuffers(1, &t.depth);
        if (t.color) {
            // The colour field names a renderbuffer in a multisample target and a texture
            // otherwise, and the sample count tells which. GL numbers the two kinds separately, so
            // the wrong call could delete an unrelated object with the same number.
            if (t.samples > 0)
                glDeleteRenderbuffers(1, &t.color);
            else
                glDeleteTextures(1, &t.color);
        }
        // Resets the struct so it no longer holds the deleted names, which GL may hand out again.
        t = RenderTarget{};
    }

    void blit(unsigned from, unsigned to, int width, int height) override {
        // Copies colour only, at the same size on both sides, which is also what resolving a
        // multisampled source requires. Afterwards reading stays bound to the source and drawing
        // to the destination, so currentFramebuffer reports the destination.
        glBindFramebuffer(GL_READ_FRAMEBUFFER, from);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, to);
        glBlitFramebuffer(0, 0, width, height, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_LINEAR);
    }
    void bindTexture(unsigned texture) override { glBindTexture(GL_TEXTURE_2D, texture); }
    void flush() override { glFlush(); }
};

// One override per thread, so a renderer installed on one thread does not affect drawing on
// another.
thread_local Renderer* installed = nullptr;

}  // namespace

Renderer& current() {
    // The GL renderer has no fields of its own, so a single instance can serve whichever thread
    // asks.
    static GLRenderer gl;
    return installed ? *installed : gl;
}

// The earlier override is saved before it is replaced, so scopes can nest as long as they end in
// reverse order on the same thread. Only a pointer is kept, so the renderer must outlive the
// scope.
ScopedRenderer::ScopedRenderer(Renderer& renderer) : previous_(installed) { installed = &renderer; }
ScopedRenderer::~ScopedRenderer() { installed = previous_; }

}  // namespace vlm::gl
