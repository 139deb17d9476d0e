/*
 * Turns an OpenGL drawing callback into layer contents. Each frame binds a pixel-sized target,
 * runs the callback, reads the pixels back and repacks them into a new kit image. A frame that
 * fails before drawing leaves the previous contents and pixels in place.
 */
#include "platform/kit/OpenGLLayer.h"

#include <cmath>

#include "platform/gl/context.h"
#include "platform/gl/offscreen.h"
#include "platform/kit/Image.h"

namespace vlm::kit {

OpenGLLayer::OpenGLLayer(Draw draw) : draw_(std::move(draw)) {}
// Defined here because the header only declares gl::Offscreen, and unique_ptr needs the full type
// to delete it.
OpenGLLayer::~OpenGLLayer() = default;

std::shared_ptr<OpenGLLayer> OpenGLLayer::make(Draw draw) {
    return std::shared_ptr<OpenGLLayer>(new OpenGLLayer(std::move(draw)));
}

bool OpenGLLayer::renderFrame() {
    const int w = static_cast<int>(std::lround(bounds().width() * contentsScale()));
    const int h = static_cast<int>(std::lround(bounds().height() * contentsScale()));
    if (w <= 0 || h <= 0 || !draw_ || !gl::Context::shared())
        return false;
    // The target is kept between frames and replaced only when the pixel size changes.
    if (!target_ || target_->width() != w || target_->height() != h)
        target_ = gl::Offscreen::create(w, h);
    if (!target_)
        return false;
    target_->bind();
    draw_(w, h);
    pixels_ = target_->read();
    const gl::Image& pixels = pixels_;
    // Premultiplied RGBA bytes to the kit's premultiplied 0xAARRGGBB words.
    auto image = std::make_shared<Image>(pixels.width, pixels.height, contentsScale());
    for (int y = 0; y < pixels.height; ++y) {
        // Rows are found by stride, which may exceed width * 4. Bytes 11 22 33 FF (hex) become the
        // word 0xFF112233.
        const uint8_t* in = pixels.rgba.data() + static_cast<size_t>(y) * pixels.stride;
        uint32_t* out = image->row(y);
        for (int x = 0; x < pixels.width; ++x, in += 4)
            out[x] = (uint32_t(in[3]) << 24) | (uint32_t(in[0]) << 16) | (uint32_t(in[1]) << 8) | in[2];
    }
    image->markDirty();
    setContents(std::move(image));
    return true;
}

}  // namespace vlm::kit
