#include "framework/controls/VLMUITheme.h"

#include "platform/kit/Resources.h"
#include "platform/kit/RunLoop.h"

using namespace vlm;

namespace {

struct CachedFonts {
    std::shared_ptr<kit::Font> medium10, medium14, medium16, condensedBold12;
};

CachedFonts& cachedFonts() {
    static CachedFonts fonts;
    return fonts;
}

VLMUITheme*& currentTheme() {
    static VLMUITheme* current = nullptr;
    return current;
}

}  // namespace

VLMUITheme::VLMUITheme(bool dark)
    : textColor_(kit::Color::white(dark ? 1.0 : 0.1)),
      symbolColor_(kit::Color::white(dark ? 0.5 : 0.2)),
      backgroundColor_(kit::Color::white(dark ? 0.0 : 1.0)),
      backgroundPattern_(VLMPatternColorFromResource(dark ? "noise_dark.png" : "noised-ottoman")
                             .value_or(kit::Color::white(dark ? 0.12 : 0.93))),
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
    return useSpecifiedForeground_ ? specified : textColor_;
}

kit::Color VLMUITheme::newBackgroundPattern() const {
    return VLMPatternColorFromResource("noised-ottoman-single-res.jpg").value_or(kit::Color::white(0.93));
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
