#pragma once
// Resources read by name: the icon font and the background images. A
// deliverable points the kit at its bundle's resource folder; tests and tools
// use the source tree's resources/ folder.
#include <memory>
#include <span>
#include <string>

namespace vlm::kit {

class Font;
class Image;

const std::string& resourceDirectory();
void setResourceDirectory(std::string path);

// The icon font "VLM-Icons-Regular" (an OTF, loaded without registering it).
std::string iconFontPath();
std::shared_ptr<Font> iconFont(double size);

// Every code point the kit promises a glyph for: the controls' symbols, the
// unit glyphs, the note values and the value glyphs of the product tables.
std::span<const char32_t> iconCodePoints();

// A background image by resource name ("noised-ottoman", "noise_dark.png",
// "noised-ottoman-single-res.jpg"). A name without extension finds the PNG or
// JPEG; at a backing scale of 2 or more a "name@2x" variant is preferred and
// carries two pixels per point. nullptr when missing or unreadable.
std::shared_ptr<Image> resourceImage(const std::string& name, double backingScale = 1);

}  // namespace vlm::kit
