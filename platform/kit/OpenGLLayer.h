#pragma once
// A layer whose content OpenGL draws: each frame renders through the shared
// headless context of platform/gl into an offscreen target the size of the
// layer in pixels, reads the pixels back and shows them as the layer's
// contents, composited like any other layer. A layer marked as needing
// display draws its frame when it is composited. Main thread only.
#include <functional>
#include <memory>

#include "platform/gl/image.h"
#include "platform/kit/Layer.h"

namespace vlm::gl {
class Offscreen;
}

namespace vlm::kit {

class OpenGLLayer : public Layer {
public:
    // Called with the target bound and the viewport set to the whole target.
    using Draw = std::function<void(int pixelWidth, int pixelHeight)>;
    static std::shared_ptr<OpenGLLayer> make(Draw draw);
    ~OpenGLLayer() override;

    // Draws a frame now. False (contents unchanged) when no GL context can be
    // made or the layer has no pixels.
    bool renderFrame();
    // The pixels of the last frame as read back (RGBA, premultiplied, rows
    // top down); empty before the first.
    const gl::Image& pixels() const { return pixels_; }

    void updateContents() override { renderFrame(); }

protected:
    // Subclasses (a layer that draws through its own object) are made through
    // their own factories.
    explicit OpenGLLayer(Draw draw);

private:
    Draw draw_;
    std::unique_ptr<gl::Offscreen> target_;
    gl::Image pixels_;
};

}  // namespace vlm::kit
