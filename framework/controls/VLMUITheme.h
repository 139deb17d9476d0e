#pragma once
// The editor's colours, fonts and background patterns, in a light and a dark
// theme. Both are process-wide singletons; one of them is current, and every
// view asks for the current one whenever it draws or builds a text. Main
// thread only (the singletons themselves are made exactly once).
#include <memory>
#include <string>
#include <string_view>

#include "framework/model/VLMModelTypes.h"
#include "platform/kit/Color.h"
#include "platform/kit/Text.h"

namespace vlm::kit {
class Window;
}

// Posted with the window as object whenever the current theme changes.
inline constexpr const char* VLMUIThemeUpdatedNotification = "VLMUIThemeUpdatedNotification";

// The icon font's file name (without extension) in the resource folder.
inline constexpr const char* VLMIconFontName = "VLM-Icons-Regular";

class VLMUITheme {
public:
    static VLMUITheme& light();
    static VLMUITheme& dark();
    // The current theme (light at first). The first call fills the cached
    // 10, 14 and 16 pt value fonts.
    static VLMUITheme& theme();
    // Switches light <-> dark, posts VLMUIThemeUpdatedNotification with the
    // window as object and returns the new current theme.
    static VLMUITheme& toggleThemeForWindow(vlm::kit::Window* window);
    // The named font, or the system font of that size when the name is unknown.
    static std::shared_ptr<vlm::kit::Font> safeFontWithNameSize(std::string_view name, double size);
    // A new icon font of that size (the text font when the font file is missing).
    static std::shared_ptr<vlm::kit::Font> newIconFontOfSize(double size);

    const vlm::kit::Color& textColor() const { return textColor_; }
    const vlm::kit::Color& symbolColor() const { return symbolColor_; }
    const vlm::kit::Color& backgroundColor() const { return backgroundColor_; }
    // A pattern colour tiling the theme's noise image (a flat grey when it is missing).
    const vlm::kit::Color& backgroundPattern() const { return backgroundPattern_; }
    // The plain grey the background pattern reads as: the median grey of its tile.
    const vlm::kit::Color& panelColor() const { return panelColor_; }
    const std::shared_ptr<vlm::kit::Font>& iconFont() const { return iconFont_; }
    bool invertLabels() const { return invertLabels_; }
    bool useSpecifiedForeground() const { return useSpecifiedForeground_; }

    // The theme's own 22 pt icon font object at 22 pt, a new one otherwise.
    std::shared_ptr<vlm::kit::Font> iconFontOfSize(double size) const;
    // "HelveticaNeue-CondensedBold"; the one cached object at exactly 12 pt.
    std::shared_ptr<vlm::kit::Font> unitFontOfSize(double size) const;
    // The icon font (at iconSize, or size when iconSize is 0) for any text
    // that is not 7-bit ASCII; otherwise "HelveticaNeue-Medium" at size,
    // cached at 10, 14 and 16 pt and new on every call at other sizes.
    std::shared_ptr<vlm::kit::Font> appropriateFontForValueSizeIconSize(std::string_view text, double size,
                                                                        double iconSize) const;
    std::shared_ptr<vlm::kit::Font> italicFontOfSize(double size) const;
    // The specified colour, or textColor when the theme ignores it. A colour
    // that, drawn at VLMFadedTextAlpha over the panel, does not reach
    // VLMReadableContrast is moved towards textColor just far enough that it
    // does (a dark product colour is lightened on the dark panel); one that
    // reads is returned unchanged.
    vlm::kit::Color foregroundGivenSpecified(const vlm::kit::Color& specified) const;
    // A new pattern colour of "noised-ottoman-single-res.jpg".
    vlm::kit::Color newBackgroundPattern() const;

private:
    explicit VLMUITheme(bool dark);
    vlm::kit::Color textColor_, symbolColor_, backgroundColor_, backgroundPattern_, panelColor_;
    std::shared_ptr<vlm::kit::Font> iconFont_;
    bool invertLabels_ = false;
    bool useSpecifiedForeground_ = true;
};

// A model colour as a kit colour.
vlm::kit::Color VLMKitColor(const VLMColor& c);
// Contrast ratio of two opaque colours' relative luminances (sRGB), 1 to 21.
double VLMContrastRatio(const vlm::kit::Color& a, const vlm::kit::Color& b);
// The least contrast a text has against the panel it sits on.
inline constexpr double VLMReadableContrast = 3;
// Opacity of a text shown faded: an unselected entry, a switch that is off.
inline constexpr double VLMFadedTextAlpha = 0.6;
// A pattern colour tiling the image of a resource name; nullopt when it is missing.
std::optional<vlm::kit::Color> VLMPatternColorFromResource(const std::string& name);
// Centred text attributes (the controls' usual paragraph style).
vlm::kit::TextAttributes VLMCentredAttributes(std::shared_ptr<vlm::kit::Font> font,
                                              vlm::kit::Color foreground);
