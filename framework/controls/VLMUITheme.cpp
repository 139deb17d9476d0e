/*
 * Builds the light and the dark theme, keeps a process-wide pointer to the current one, and serves
 * fonts and colours that fit it. Views go through theme(), whose first call selects the light
 * theme and fills the shared font cache; toggleThemeForWindow moves the pointer and then posts the
 * notification, so observers already find the new theme. Each theme reduces its background tile to
 * one plain grey, and foregroundGivenSpecified measures colours against that grey with
 * VLMContrastRatio.
 */
#include "framework/controls/VLMUITheme.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/kit/Image.h"
#include "platform/kit/Resources.h"
#include "platform/kit/RunLoop.h"

using namespace vlm;

namespace {

struct CachedFonts {
    std::shared_ptr<kit::Font> medium10, medium14, medium16, condensedBold12;
};

// One cache serves both themes. Its fonts stay null until theme() or unitFontOfSize fills them, so
// readers test the pointer before using it.
CachedFonts& cachedFonts() {
    static CachedFonts fonts;
    return fonts;
}

// Null until theme() has run once, which is why the pointer is read through theme() and not
// directly.
VLMUITheme*& currentTheme() {
    static VLMUITheme* current = nullptr;
    return current;
}

// A pattern's tile as one plain colour: its median grey, which the noise of
// the tile scatters around. A plain colour stands for itself.
kit::Color medianColor(const kit::Color& c) {
    if (!c.pattern)
        return c;
    const kit::Image& tile = *c.pattern;
    std::vector<kit::Color> pixels;
    pixels.reserve(std::size_t(tile.pixelWidth()) * std::size_t(tile.pixelHeight()));
    for (int y = 0; y < tile.pixelHeight(); ++y)
        for (int x = 0; x < tile.pixelWidth(); ++x) {
            const kit::Image::RGBA p = tile.pixel(x, y);
            pixels.push_back(kit::Color::rgb(p.r / 255.0, p.g / 255.0, p.b / 255.0));
        }
    // A tile without pixels has no median; a middle grey keeps the index below in range.
    if (pixels.empty())
        return kit::Color::white(0.5);
    // Contrast against black rises with luminance, so comparing the ratios orders the pixels by
    // brightness.
    const auto darker = [black = kit::Color::white(0)](const kit::Color& a, const kit::Color& b) {
        return VLMContrastRatio(a, black) < VLMContrastRatio(b, black);
    };
    // Only the middle element has to land in place, so a full sort is not needed. With 4 pixels
    // index 2 is taken, the brighter of the two middle ones.
    std::nth_element(pixels.begin(), pixels.begin() + std::ptrdiff_t(pixels.size() / 2), pixels.end(),
                     darker);
    return pixels[pixels.size() / 2];
}

}  // namespace

// panelColor_ is computed from backgroundPattern_, so it has to stay declared after it in the
// class: members are initialised in declaration order.
VLMUITheme::VLMUITheme(bool dark)
    : textColor_(kit::Color::white(dark ? 1.0 : 0.1)),
      symbolColor_(kit::Color::white(dark ? 0.62 : 0.1)),
      backgroundColor_(kit::Color::white(dark ? 0.0 : 1.0)),
      backgroundPattern_(VLMPatternColorFromResource(dark ? "noise_dark.png" : "noised-ottoman")
                             .value_or(kit::Color::white(dark ? 0.12 : 0.93))),
      panelColor_(medianColor(backgroundPattern_)),
      iconFont_(newIconFontOfSize(22)),
      invertLabels_(dark),
      useSpecifiedForeground_(true) {}

VLMUITheme& VLMUITheme::light() {
    return kit::onceInitialised<VLMUITheme>([] { return new VLMUITheme(false); });
}

VLMUITheme& VLMUITheme::dark() {
    // A lambda of its own so the once-flag differs from light()'s.
    return kit::onceInitialised<VLMUITheme>([] { return new VLMUITheme(true); });
}

VLMUITheme& VLMUITheme::theme() {
    static std::once_flag once;
    std::call_once(once, [] {
        VLMUITheme& l = light();
        currentTheme() = &l;
        CachedFonts& f = cachedFonts();
        f.medium10 = safeFontWithNameSize("HelveticaNeue-Medium", 10);
        f.medium14 = safeFontWithNameSize("HelveticaNeue-Medium", 14);
        f.medium16 = safeFontWithNameSize("HelveticaNeue-Medium", 16);
    });
    return *currentTheme();
}

VLMUITheme& VLMUITheme::toggleThemeForWindow(kit::Window* window) {
    // theme() has to run before the pointer is changed. Otherwise its once-block would run on a
    // later call and set the current theme back to light.
    VLMUITheme& next = &theme() == &light() ? dark() : light();
    currentTheme() = &next;
    kit::NotificationCenter::defaultCenter().post(VLMUIThemeUpdatedNotification, window);
    return next;
}

std::shared_ptr<kit::Font> VLMUITheme::safeFontWithNameSize(std::string_view name, double size) {
    if (auto f = kit::Font::named(name, size))
        return f;
    return kit::Font::systemFont(size);
}

std::shared_ptr<kit::Font> VLMUITheme::newIconFontOfSize(double size) {
    if (auto f = kit::iconFont(size))
        return f;
    return safeFontWithNameSize("HelveticaNeue-Medium", size);
}

std::shared_ptr<kit::Font> VLMUITheme::iconFontOfSize(double size) const {
    if (iconFont_ && iconFont_->pointSize() == size)
        return iconFont_;
    return newIconFontOfSize(size);
}

std::shared_ptr<kit::Font> VLMUITheme::unitFontOfSize(double size) const {
    // Filled on first use rather than in theme(), and shared by both themes. The comparison is
    // exact, so 12.5 pt gets a font of its own.
    if (size == 12) {
        CachedFonts& f = cachedFonts();
        if (!f.condensedBold12)
            f.condensedBold12 = safeFontWithNameSize("HelveticaNeue-CondensedBold", 12);
        return f.condensedBold12;
    }
    return safeFontWithNameSize("HelveticaNeue-CondensedBold", size);
}

std::shared_ptr<kit::Font> VLMUITheme::appropriateFontForValueSizeIconSize(std::string_view text, double size,
                                                                           double iconSize) const {
    // A single character outside ASCII switches the whole text to the icon font. For example, size
    // 13 with iconSize 16 gives a 16 pt icon font, and with iconSize 0 a 13 pt one.
    if (!kit::isASCII(text))
        return iconFontOfSize(iconSize != 0 ? iconSize : size);
    const CachedFonts& f = cachedFonts();
    if (size == 14 && f.medium14)
        return f.medium14;
    if (size == 16 && f.medium16)
        return f.medium16;
    if (size == 10 && f.medium10)
        return f.medium10;
    return safeFontWithNameSize("HelveticaNeue-Medium", size);
}

std::shared_ptr<kit::Font> VLMUITheme::italicFontOfSize(double size) const {
    return safeFontWithNameSize("HelveticaNeue-Italic", size);
}

kit::Color VLMUITheme::foregroundGivenSpecified(const kit::Color& specified) const {
    if (!useSpecifiedForeground_)
        return textColor_;
    // A tenth to spare for the noise of the panel around its median.
    const auto reads = [this](const kit::Color& c) {
        // The candidate is blended over the panel as faded text would be, then has to reach 1.1 *
        // 3 = 3.3. The colour's own alpha plays no part in the test.
        return VLMContrastRatio(kit::Color::mix(panelColor_, c, VLMFadedTextAlpha), panelColor_) >=
               1.1 * VLMReadableContrast;
    };
    if (reads(specified))
        return specified;
    // textColor reads on the panel; bisect towards the least mix that reads
    // (hi reads throughout).
    double lo = 0, hi = 1;
    // Sixteen halvings narrow the mix to 1/65536. Returning hi rather than lo gives the last mix
    // that passed, or textColor itself if no lesser mix did.
    for (int i = 0; i < 16; ++i) {
        const double t = (lo + hi) / 2;
        (reads(kit::Color::mix(specified, textColor_, t)) ? hi : lo) = t;
    }
    return kit::Color::mix(specified, textColor_, hi).withAlpha(specified.a);
}

kit::Color VLMUITheme::newBackgroundPattern() const {
    return VLMPatternColorFromResource("noised-ottoman-single-res.jpg").value_or(kit::Color::white(0.93));
}

// Symmetric in its arguments, and alpha is ignored. White against black gives (1 + 0.05) / (0 +
// 0.05) = 21; the 0.05 also keeps the divisor above zero for black.
double VLMContrastRatio(const kit::Color& a, const kit::Color& b) {
    const auto luminance = [](const kit::Color& c) {
        const auto linear = [](double v) {
            return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * linear(c.r) + 0.7152 * linear(c.g) + 0.0722 * linear(c.b);
    };
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

kit::Color VLMKitColor(const VLMColor& c) { return kit::Color::rgb(c.red, c.green, c.blue, c.alpha); }

std::optional<kit::Color> VLMPatternColorFromResource(const std::string& name) {
    auto image = kit::resourceImage(name);
    if (!image)
        return std::nullopt;
    return kit::Color::patternOf(std::move(image));
}

kit::TextAttributes VLMCentredAttributes(std::shared_ptr<kit::Font> font, kit::Color foreground) {
    kit::TextAttributes a{std::move(font), foreground};
    a.alignment = kit::TextAlignment::Center;
    return a;
}
