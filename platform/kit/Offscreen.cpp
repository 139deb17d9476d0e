/*
 * Draws a window's views into an image canvas at a chosen pixel scale and hands back the image or
 * writes it as a PNG.
 */
#include "platform/kit/Offscreen.h"

#include "platform/kit/CairoCanvas.h"
#include "platform/kit/Image.h"
#include "platform/kit/Layer.h"
#include "platform/kit/View.h"

namespace vlm::kit {

std::shared_ptr<Image> renderWindow(Window& window, double backingScale) {
    // A negative scale falls back to the window's own, just as 0 does.
    const double scale = backingScale > 0 ? backingScale : window.backingScaleFactor();
    settleAllAnimations();
    ImageCanvas canvas(window.frame().size, scale);
    window.render(canvas);
    return canvas.image();
}

bool writeWindowPNG(Window& window, const std::string& path, double backingScale) {
    return renderWindow(window, backingScale)->writePNG(path);
}

}  // namespace vlm::kit
