#pragma once
#include <cstdint>
#include <vector>

namespace vlm::gl {

// The thin drawing interface every meter, scope and sketch draws through: the
// fixed-function subset of OpenGL they use. Two implementations: GLRenderer
// (the real thing, into the current context) and RecordingRenderer (keeps the
// geometry for tests). Main thread only.
enum class Primitive { Points, Lines, LineStrip, Triangles, TriangleStrip, TriangleFan, Quads };
enum class Capability { Blend, Texture2D, DepthTest, PointSmooth, LineSmooth };
enum class BlendFactor { Zero, One, SrcAlpha, OneMinusSrcAlpha };
// Values are OpenGL's enums, so a stored equation reads the same in both worlds.
enum class BlendEquation : unsigned { Add = 0x8006, Max = 0x8008 };
enum class MatrixMode { Projection, ModelView };

enum ClearBits : unsigned { ClearColor = 1u, ClearDepth = 2u, ClearStencil = 4u };

// An offscreen framebuffer made by the renderer; names are OpenGL names
// (or the recorder's own counters).
struct RenderTarget {
    unsigned framebuffer = 0;
    unsigned color = 0;  // renderbuffer, or texture for texture targets
    unsigned depth = 0;
    int width = 0;
    int height = 0;
    int samples = 0;
    unsigned status = 0;  // framebuffer status, kFramebufferComplete when usable
};
inline constexpr unsigned kFramebufferComplete = 0x8CD5;

class Renderer {
public:
    virtual ~Renderer() = default;

    virtual void matrixMode(MatrixMode mode) = 0;
    virtual void loadIdentity() = 0;
    virtual void ortho(double left, double right, double bottom, double top, double nearZ, double farZ) = 0;
    virtual void translate(float x, float y) = 0;
    virtual void scale(float x, float y) = 0;
    virtual void pushMatrix() = 0;
    virtual void popMatrix() = 0;
    virtual void viewport(int x, int y, int width, int height) = 0;

    virtual void clearColor(float r, float g, float b, float a) = 0;
    virtual void clear(unsigned bits) = 0;
    virtual void enable(Capability capability) = 0;
    virtual void disable(Capability capability) = 0;
    virtual void blendFunc(BlendFactor source, BlendFactor destination) = 0;
    virtual void blendEquation(BlendEquation equation) = 0;
    // Saves / restores the colour-buffer and enable state (blend function and
    // equation, enables); the current colour is not part of it.
    virtual void pushAttrib() = 0;
    virtual void popAttrib() = 0;
    virtual void lineWidth(float pixels) = 0;
    virtual void pointSize(float pixels) = 0;

    virtual void color(float r, float g, float b, float a) = 0;
    virtual void begin(Primitive primitive) = 0;
    virtual void texCoord(float u, float v) = 0;
    virtual void vertex(float x, float y) = 0;
    virtual void end() = 0;

    virtual int maxSamples() = 0;
    virtual unsigned currentFramebuffer() = 0;
    // Samples per pixel of the bound framebuffer (0: single-sampled).
    virtual int currentFramebufferSamples() = 0;
    virtual void bindFramebuffer(unsigned framebuffer) = 0;
    virtual unsigned framebufferStatus() = 0;
    // Multisampled colour and depth renderbuffers of the given pixel size.
    virtual RenderTarget createMultisampleTarget(int width, int height, int samples) = 0;
    // An RGBA texture with linear filtering and clamp-to-edge and a 16-bit
    // depth renderbuffer; left bound.
    virtual RenderTarget createTextureTarget(int width, int height) = 0;
    virtual void deleteTarget(RenderTarget& target) = 0;
    // Copies the colour of framebuffer `from` into `to`, same rectangle, linear filter.
    virtual void blit(unsigned from, unsigned to, int width, int height) = 0;
    virtual void bindTexture(unsigned texture) = 0;
    virtual void flush() = 0;
};

// The renderer of the calling thread: the one a ScopedRenderer installed, or
// the OpenGL renderer of the current context.
Renderer& current();

class ScopedRenderer {
public:
    explicit ScopedRenderer(Renderer& renderer);
    ~ScopedRenderer();
    ScopedRenderer(const ScopedRenderer&) = delete;
    ScopedRenderer& operator=(const ScopedRenderer&) = delete;

private:
    Renderer* previous_;
};

}  // namespace vlm::gl
