#pragma once
// Fonts, attributed strings and locale-independent numbers.
//
// Fonts are looked up by the names the editor uses and stand in for them with
// the DejaVu Sans family, loaded by file. Hinting is off, so advances and
// heights are fractional and the same on every machine with the same font files.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/kit/Color.h"
#include "platform/kit/Geometry.h"

typedef struct _cairo_scaled_font cairo_scaled_font_t;

namespace vlm::kit {

class FontFace;

class Font {
public:
    // A font the kit knows by name ("HelveticaNeue-Medium", "HelveticaNeue-CondensedBold",
    // "HelveticaNeue-Italic", ...); nullptr for an unknown name.
    static std::shared_ptr<Font> named(std::string_view name, double size);
    static std::shared_ptr<Font> systemFont(double size);
    static std::shared_ptr<Font> boldSystemFont(double size);
    // The first face of a font file, not registered by name anywhere; nullptr when
    // the file is missing or not a font.
    static std::shared_ptr<Font> fromFile(const std::string& path, double size);

    const std::string& name() const { return name_; }
    double pointSize() const { return size_; }
    double ascender() const;
    double descender() const;  // negative, below the baseline
    double lineHeight() const { return ascender() - descender(); }
    // Whether the face has a glyph for the code point.
    bool hasGlyph(char32_t codePoint) const;
    std::shared_ptr<Font> withSize(double size) const;

    cairo_scaled_font_t* scaledFont() const { return scaled_; }

    Font(std::shared_ptr<FontFace> face, std::string name, double size);
    ~Font();
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

private:
    std::shared_ptr<FontFace> face_;
    std::string name_;
    double size_;
    cairo_scaled_font_t* scaled_;
};

enum class TextAlignment { Left, Center, Right };

struct TextAttributes {
    TextAttributes(std::shared_ptr<Font> f = nullptr, Color fg = Color::white(0, 1))
        : font(std::move(f)), foreground(fg) {}

    std::shared_ptr<Font> font;  // the system font at 12 points when unset
    Color foreground = Color::white(0, 1);
    TextAlignment alignment = TextAlignment::Left;
    // Percent of the point size. 0: filled glyphs; > 0: outline only; < 0: filled and outlined.
    double strokeWidth = 0;
    std::optional<Color> strokeColor;  // the foreground when unset
    double kern = 0;                   // extra advance after each character, in points
};

class AttributedString {
public:
    struct Run {
        std::string text;  // UTF-8
        TextAttributes attributes;
    };

    AttributedString() = default;
    AttributedString(std::string text, TextAttributes attributes) {
        append(std::move(text), std::move(attributes));
    }

    void append(std::string text, TextAttributes attributes);
    // Applies to every run (the editor's "set these attributes on the whole string").
    void setFont(std::shared_ptr<Font> font);
    void setForeground(Color c);
    void setAlignment(TextAlignment a);

    std::string string() const;
    const std::vector<Run>& runs() const { return runs_; }
    bool empty() const { return runs_.empty(); }
    TextAlignment alignment() const {
        return runs_.empty() ? TextAlignment::Left : runs_.front().attributes.alignment;
    }

    // Laid out on lines split at '\n': the widest line's advance, and the sum of
    // the line heights (each the tallest font of its line).
    Size size() const;

private:
    std::vector<Run> runs_;
};

// Advance of UTF-8 text in one font (kerning per character included).
double measureAdvance(const std::string& text, const Font& font, double kern = 0);

// Whether every byte is 7-bit ASCII (an empty text is).
bool isASCII(std::string_view text);
// UTF-8 of one code point; empty for a surrogate or a value above U+10FFFF.
std::string utf8(char32_t codePoint);
// Code points of UTF-8 text; malformed bytes become U+FFFD.
std::u32string decodeUTF8(std::string_view text);

// printf-style formatting of one number in the C locale whatever the process locale.
std::string formatNumber(const char* format, double value);
// The whole text as a decimal number in the C locale (leading/trailing blanks
// allowed, "+" allowed); no value for anything else.
std::optional<double> parseNumber(std::string_view text);

}  // namespace vlm::kit
