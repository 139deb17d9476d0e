/*
 * Builds an off-screen framebuffer for drawing and reads its pixels back as an Image. Creation
 * tries a multisampled target first and falls back to one framebuffer that serves for both drawing
 * and reading. With samples, reading first resolves them into a second framebuffer. Both building
 * and reading put back the framebuffer binding they found, whereas bind leaves the target current
 * for the drawing that follows.
 */
#include "platform/gl/offscreen.h"

#include <algorithm>

#include "platform/gl/glapi.h"

namespace vlm::gl {

std::unique_ptr<Offscreen> Offscreen::create(int width, int height, int maxSamples) {
    if (width <= 0 || height <= 0)
        return nullptr;
    // Stays 0 if the query writes nothing, which leads to the single-sampled build.
    GLint driverMax = 0;
    glGetIntegerv(GL_MAX_SAMPLES, &driverMax);
    std::unique_ptr<Offscreen> target(new Offscreen());
    target->width_ = width;
    target->height_ = height;
    // A driver that offers a single sample (softpipe) has no multisampling.
    const int samples = std::min(maxSamples, static_cast<int>(driverMax));
    if (samples >= 2 && target->build(samples))
        return target;
    // A failed multisampled build leaves its GL names in the members, and the next build would
    // overwrite them and leak the objects. Nothing happens here if no build was tried, as all
    // names are still 0.
    target->release();
    if (target->build(0))
        return target;
    return nullptr;
}

Offscreen::~Offscreen() { release(); }

bool Offscreen::build(int samples) {
    samples_ = samples;
    GLint previous = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);

    glGenFramebuffers(1, &resolveFramebuffer_);
    glGenRenderbuffers(1, &resolveColor_);
    glBindRenderbuffer(GL_RENDERBUFFER, resolveColor_);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width_, height_);
    glBindFramebuffer(GL_FRAMEBUFFER, resolveFramebuffer_);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, resolveColor_);
    bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;

    if (complete && samples > 0) {
        glGenFramebuffers(1, &drawFramebuffer_);
        glGenRenderbuffers(1, &drawColor_);
        glBindRenderbuffer(GL_RENDERBUFFER, drawColor_);
        glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_RGBA8, width_, height_);
        glBindFramebuffer(GL_FRAMEBUFFER, drawFramebuffer_);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, drawColor_);
    } else if (complete) {
        // Without samples both names are the same framebuffer. read compares them to skip the
        // resolve, and release to avoid deleting it twice.
        drawFramebuffer_ = resolveFramebuffer_;
    }
    if (complete) {
        glGenRenderbuffers(1, &drawDepth_);
        glBindRenderbuffer(GL_RENDERBUFFER, drawDepth_);
        // The depth and stencil storage needs the same sample count as the colour storage, or the
        // framebuffer is incomplete.
        if (samples > 0)
            glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_DEPTH24_STENCIL8, width_, height_);
        else
            glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, width_, height_);
        // Attaches to whichever framebuffer is bound: the multisampled one from the branch above,
        // or the resolve framebuffer when it doubles as the drawing one.
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, drawDepth_);
        complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    }
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previous));
    // Storage allocation can fail with only an error flag to show for it, so any pending error
    // fails the build. The loop also clears the flags, so that a fallback build starts without
    // them.
    while (glGetError() != GL_NO_ERROR) {
        complete = false;
    }
    return complete;
}

void Offscreen::release() {
    if (drawFramebuffer_ && drawFramebuffer_ != resolveFramebuffer_)
        glDeleteFramebuffers(1, &drawFramebuffer_);
    if (resolveFramebuffer_)
        glDeleteFramebuffers(1, &resolveFramebuffer_);
    if (drawColor_)
        glDeleteRenderbuffers(1, &drawColor_);
    if (drawDepth_)
        glDeleteRenderbuffers(1, &drawDepth_);
    if (resolveColor_)
        glDeleteRenderbuffers(1, &resolveColor_);
    // Zeroing the names makes a second release harmless and lets build run again on the same
    // object.
    drawFramebuffer_ = drawColor_ = drawDepth_ = resolveFramebuffer_ = resolveColor_ = 0;
}

void Offscreen::bind() const {
    glBindFramebuffer(GL_FRAMEBUFFER, drawFramebuffer_);
    glViewport(0, 0, width_, height_);
}

Image Offscreen::read() const {
    GLint previous = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
    // glReadPixels cannot read a multisampled framebuffer, so the colour is first blitted into the
    // single-sampled one. Source and destination rectangles are equal, as a resolving blit
    // requires.
    if (drawFramebuffer_ != resolveFramebuffer_) {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, drawFramebuffer_);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, resolveFramebuffer_);
        glBlitFramebuffer(0, 0, width_, height_, 0, 0, width_, height_, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, resolveFramebuffer_);
    Image image(width_, height_);
    std::vector<std::uint8_t> bottomUp(image.rgba.size());
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, bottomUp.data());
    // OpenGL returns the bottom row first, while Image starts at the top. With a height of 3, row
    // 0 is copied from row 2, row 1 from itself and row 2 from row 0.
    for (int y = 0; y < height_; ++y)
        std::copy_n(bottomUp.data() + static_cast<std::size_t>(height_ - 1 - y) * image.stride, image.stride,
                    image.rgba.data() + static_cast<std::size_t>(y) * image.stride);
    // GL_FRAMEBUFFER sets the read and the draw binding together, so both end up on the
    // framebuffer that was bound for drawing on entry.
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previous));
    return image;
}

}  // namespace vlm::gl
