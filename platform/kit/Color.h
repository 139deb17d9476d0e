#pragma once
// Colours: device RGB with alpha (components 0..1, not premultiplied), or a
// pattern that tiles an image from the lower left corner of the drawing space.
#include <memory>
#include <optional>
#include <string_view>

namespace vlm::kit {

class Image;

struct Color {
    double r = 0, g = 0, b = 0, a = 0;
    // Set for pattern colours; r, g, b are then unused and a scales the tile.
    std::shared_ptr<const Image> pattern;

    static Color white(double level, double alpha = 1) { return {level, level, level, alpha, nullptr}; }
    static Color rgb(double r, double g, double b, double alpha = 1) { return {r, g, b, alpha, nullptr}; }
    static Color clear() { return {}; }
    static Color patternOf(std::shared_ptr<const Image> tile) { return {0, 0, 0, 1, std::move(tile)}; }
    // "#RRGGBB" or "RRGGBB" (hex digits in either case); anything else has no value.
    static std::optional<Color> fromHex(std::string_view text);

    Color withAlpha(double alpha) const {
        Color c = *this;
        c.a = alpha;
        return c;
    }
    bool isClear() const { return a == 0; }
    // Linear blend per component, used by colour animations.
    static Color mix(const Color& from, const Color& to, double t);
    friend bool operator==(const Color&, const Color&) = default;
};

}  // namespace vlm::kit
