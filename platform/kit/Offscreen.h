#pragma once
// The offscreen backend: a window's view tree rendered into pixels.
#include <memory>
#include <string>

namespace vlm::kit {

class Image;
class Window;

// The window's content at the given backing scale (the window's own when 0),
// over a transparent background. Finished animations are settled first.
std::shared_ptr<Image> renderWindow(Window& window, double backingScale = 0);
bool writeWindowPNG(Window& window, const std::string& path, double backingScale = 0);

}  // namespace vlm::kit
