#pragma once
#include <memory>

#include "platform/gl/image.h"

namespace vlm::gl {

// The pixels a sketch layer draws into: a framebuffer with samples =
// min(4, GL_MAX_SAMPLES), falling back to a single-sampled one when the
// driver cannot complete the multisampled target, plus a single-sampled
// resolve target for read-back. Needs a current context; main thread.
class Offscreen {
public:
    static std::unique_ptr<Offscreen> create(int width, int height, int maxSamples = 4);
    ~Offscreen();
    Offscreen(const Offscreen&) = delete;
    Offscreen& operator=(const Offscreen&) = delete;

    int width() const { return width_; }
    int height() const { return height_; }
    int samples() const { return samples_; }
    unsigned framebuffer() const { return drawFramebuffer_; }

    // Binds the drawing framebuffer and sets the viewport to the whole target.
    void bind() const;
    // Resolves the samples and reads the pixels back (rows top to bottom).
    Image read() const;

private:
    Offscreen() = default;
    bool build(int samples);
    void release();

    int width_ = 0;
    int height_ = 0;
    int samples_ = 0;
    unsigned drawFramebuffer_ = 0;
    unsigned drawColor_ = 0;
    unsigned drawDepth_ = 0;
    unsigned resolveFramebuffer_ = 0;
    unsigned resolveColor_ = 0;
};

}  // namespace vlm::gl
