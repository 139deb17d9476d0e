/*
 * Loads fonts through FreeType and Cairo, measures styled text with them, and converts UTF-8 and
 * numbers. A name or path leads to a FontFace, shared through a cache by all sizes in use, and
 * each Font adds a Cairo scaled font for one size. AttributedString sends its pieces through
 * measureAdvance(), which reads that scaled font, to get line widths. The UTF-8 and number helpers
 * stand apart from the fonts.
 */
#include "platform/kit/Text.h"

#include <cairo-ft.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <charconv>
#include <clocale>
#include <cstdio>
#include <locale.h>
#include <map>
#include <mutex>

namespace vlm::kit {

namespace {
constexpr const char* kFontDir = "/usr/share/fonts/truetype/dejavu/";

struct FontChoice {
    const char* file;
    bool oblique;
};

// Names the editor asks for, and the DejaVu face that stands in for each.
std::optional<FontChoice> choiceFor(std::string_view name) {
    // Several names lead to the same file and flag and so share one FontFace. The keys view string
    // literals, which outlive the map.
    static const std::map<std::string_view, FontChoice> table = {
        {".SystemFont", {"DejaVuSans.ttf", false}},
        {".SystemFont-Bold", {"DejaVuSans-Bold.ttf", false}},
        {"HelveticaNeue", {"DejaVuSans.ttf", false}},
        {"HelveticaNeue-Medium", {"DejaVuSans.ttf", false}},
        {"HelveticaNeue-Light", {"DejaVuSans.ttf", false}},
        {"HelveticaNeue-Italic", {"DejaVuSans.ttf", true}},
        {"HelveticaNeue-Bold", {"DejaVuSans-Bold.ttf", false}},
        {"HelveticaNeue-CondensedBold", {"DejaVuSans-Bold.ttf", false}},
        {"Helvetica", {"DejaVuSans.ttf", false}},
        {"Helvetica-Bold", {"DejaVuSans-Bold.ttf", false}},
        {"Menlo-Regular", {"DejaVuSansMono.ttf", false}},
    };
    auto it = table.find(name);
    if (it == table.end())
        return std::nullopt;
    return it->second;
}

FT_Library library() {
    static FT_Library lib = [] {
        FT_Library l = nullptr;
        FT_Init_FreeType(&l);
        return l;
    }();
    return lib;
}

// Held by the face cache and by glyph lookups. A thread that already holds it can lock it again.
std::recursive_mutex& fontMutex() {
    static std::recursive_mutex m;
    return m;
}

// Cairo tells user data apart by the address of the key, so the content is irrelevant but the
// object must be static.
const cairo_user_data_key_t kFaceKey{};
}  // namespace

// One loaded font file (and synthesis flag), shared by every size of it.
class FontFace {
public:
    static std::shared_ptr<FontFace> load(const std::string& path, bool oblique) {
        std::lock_guard lock(fontMutex());
        // Weak pointers let a face go once its last Font is gone; the slot stays and the next
        // request loads the file again. A failed load also leaves an empty slot, so it is retried
        // next time.
        static std::map<std::pair<std::string, bool>, std::weak_ptr<FontFace>> cache;
        auto& slot = cache[{path, oblique}];
        if (auto existing = slot.lock())
            return existing;
        FT_Face ft = nullptr;
        if (!library() || FT_New_Face(library(), path.c_str(), 0, &ft) != 0)
            return nullptr;
        // The constructor is private, which rules out make_shared.
        auto face = std::shared_ptr<FontFace>(new FontFace(ft, oblique));
        slot = face;
        return face;
    }
    // Gives up this object's reference only. A scaled font holds its own reference to the Cairo
    // face and so keeps the FreeType face alive as well.
    ~FontFace() { cairo_font_face_destroy(cairo_); }
    cairo_font_face_t* cairo() const { return cairo_; }
    FT_Face ft() const { return ft_; }

private:
    FontFace(FT_Face ft, bool oblique) : ft_(ft) {
        cairo_ = cairo_ft_font_face_create_for_ft_face(ft, FT_LOAD_NO_HINTING);
        // The FT face lives exactly as long as the Cairo face that uses it.
        cairo_font_face_set_user_data(cairo_, &kFaceKey, ft,
                                      [](void* f) { FT_Done_Face(static_cast<FT_Face>(f)); });
        // The italic name maps to an upright file, so the slant is made by Cairo.
        if (oblique)
            cairo_ft_font_face_set_synthesize(cairo_, CAIRO_FT_SYNTHESIZE_OBLIQUE);
    }
    FT_Face ft_;
    cairo_font_face_t* cairo_;
};

// Needs a non-null face. The font matrix carries the point size and the CTM is the identity, so
// extents come out in the same units as `size`.
Font::Font(std::shared_ptr<FontFace> face, std::string name, double size)
    : face_(std::move(face)), name_(std::move(name)), size_(size) {
    cairo_matrix_t fontMatrix, ctm;
    cairo_matrix_init_scale(&fontMatrix, size, size);
    cairo_matrix_init_identity(&ctm);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    scaled_ = cairo_scaled_font_create(face_->cairo(), &fontMatrix, &ctm, options);
    // The scaled font has its own copy of the options.
    cairo_font_options_destroy(options);
}

Font::~Font() { cairo_scaled_font_destroy(scaled_); }

std::shared_ptr<Font> Font::named(std::string_view name, double size) {
    auto choice = choiceFor(name);
    if (!choice)
        return nullptr;
    auto face = FontFace::load(std::string(kFontDir) + choice->file, choice->oblique);
    if (!face)
        return nullptr;
    // The Font keeps the name that was asked for, not that of the DejaVu file behind it.
    return std::make_shared<Font>(face, std::string(name), size);
}

std::shared_ptr<Font> Font::systemFont(double size) { return named(".SystemFont", size); }
std::shared_ptr<Font> Font::boldSystemFont(double size) { return named(".SystemFont-Bold", size); }

std::shared_ptr<Font> Font::fromFile(const std::string& path, double size) {
    auto face = FontFace::load(path, false);
    if (!face)
        return nullptr;
    const char* family = face->ft()->family_name ? face->ft()->family_name : "";
    const char* style = face->ft()->style_name ? face->ft()->style_name : "";
    // Family and style are joined, so "Foo" and "Bold" give "Foo-Bold"; a missing part counts as
    // empty text.
    return std::make_shared<Font>(face, std::string(family) + "-" + style, size);
}

std::shared_ptr<Font> Font::withSize(double size) const { return std::make_shared<Font>(face_, name_, size); }

double Font::ascender() const {
    cairo_font_extents_t e;
    cairo_scaled_font_extents(scaled_, &e);
    return e.ascent;
}

double Font::descender() const {
    cairo_font_extents_t e;
    cairo_scaled_font_extents(scaled_, &e);
    // Cairo gives descent as a positive distance. Negating it makes lineHeight() add the two:
    // ascent 9 and descent 3 give 9 - (-3) = 12.
    return -e.descent;
}

bool Font::hasGlyph(char32_t cp) const {
    std::lock_guard lock(fontMutex());
    // FreeType keeps index 0 for the missing glyph.
    return FT_Get_Char_Index(face_->ft(), cp) != 0;
}

void AttributedString::append(std::string text, TextAttributes attributes) {
    // The default goes in here because size() dereferences the font of every run.
    if (!attributes.font)
        attributes.font = Font::systemFont(12);
    runs_.push_back({std::move(text), std::move(attributes)});
}

// Puts in no default for null, unlike append(), so pass a real font if the string will be
// measured.
void AttributedString::setFont(std::shared_ptr<Font> font) {
    for (auto& r : runs_)
        r.attributes.font = font;
}

void AttributedString::setForeground(Color c) {
    for (auto& r : runs_)
        r.attributes.foreground = c;
}

void AttributedString::setAlignment(TextAlignment a) {
    for (auto& r : runs_)
        r.attributes.alignment = a;
}

std::string AttributedString::string() const {
    std::string s;
    for (const auto& r : runs_)
        s += r.text;
    return s;
}

double measureAdvance(const std::string& text, const Font& font, double kern) {
    cairo_glyph_t* glyphs = nullptr;
    int count = 0;
    // With `glyphs` null on entry Cairo allocates the array, which is freed below. A failure,
    // malformed UTF-8 included, measures as 0.
    if (cairo_scaled_font_text_to_glyphs(font.scaledFont(), 0, 0, text.data(), static_cast<int>(text.size()),
                                         &glyphs, &count, nullptr, nullptr, nullptr) != CAIRO_STATUS_SUCCESS)
        return 0;
    cairo_text_extents_t e;
    cairo_scaled_font_glyph_extents(font.scaledFont(), glyphs, count, &e);
    cairo_glyph_free(glyphs);
    // Kerning counts once per glyph, the last one included: an advance of 20 over 3 glyphs with
    // kern 0.5 gives 21.5.
    return e.x_advance + kern * count;
}

Size AttributedString::size() const {
    double width = 0, height = 0, lineWidth = 0, lineHeight = 0;
    auto endLine = [&] {
        width = std::max(width, lineWidth);
        height += lineHeight;
        lineWidth = lineHeight = 0;
    };
    // A run boundary does not end a line: "ab\ncd" followed by "e" measures as the lines "ab" and
    // "cde".
    for (const auto& run : runs_) {
        const Font& font = *run.attributes.font;
        size_t start = 0;
        while (true) {
            size_t nl = run.text.find('\n', start);
            std::string piece =
                run.text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
            // An empty piece adds no width but still counts for height, so a trailing newline adds
            // one more line as tall as its run's font.
            lineWidth += measureAdvance(piece, font, run.attributes.kern);
            lineHeight = std::max(lineHeight, font.lineHeight());
            if (nl == std::string::npos)
                break;
            endLine();
            start = nl + 1;
        }
    }
    // The last line has no newline to close it. Without runs there is no line and the size stays
    // zero.
    if (!runs_.empty())
        endLine();
    return {width, height};
}

bool isASCII(std::string_view text) {
    for (unsigned char c : text)
        if (c >= 0x80)
            return false;
    return true;
}

std::string utf8(char32_t cp) {
    std::string s;
    if (cp < 0x80) {
        s += static_cast<char>(cp);
    } else if (cp < 0x800) {
        s += static_cast<char>(0xC0 | (cp >> 6));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        // For example U+20AC: the top 4 bits give E2, the middle 6 give 82 and the low 6 give AC.
        if (cp >= 0xD800 && cp <= 0xDFFF)
            return {};
        s += static_cast<char>(0xE0 | (cp >> 12));
        s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp <= 0x10FFFF) {
        s += static_cast<char>(0xF0 | (cp >> 18));
        s += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    }
    return s;
}

std::u32string decodeUTF8(std::string_view text) {
    std::u32string out;
    size_t i = 0;
    while (i < text.size()) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        // Number of continuation bytes announced by the lead byte's high bits; -1 for a byte that
        // cannot start a sequence.
        int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
        char32_t cp = extra == 0 ? c : extra == 1 ? c & 0x1F : extra == 2 ? c & 0x0F : c & 0x07;
        // The whole sequence must fit in the text. E2 82 at the end announces two more bytes but
        // has one, so it fails.
        bool ok = extra >= 0 && i + static_cast<size_t>(extra) < text.size() + (extra == 0 ? 1 : 0);
        for (int k = 1; ok && k <= extra; ++k) {
            unsigned char d = static_cast<unsigned char>(text[i + static_cast<size_t>(k)]);
            ok = (d & 0xC0) == 0x80;
            cp = (cp << 6) | (d & 0x3F);
        }
        // Skips a single byte, so decoding picks up at the next valid lead. The cut-off E2 82
        // gives two U+FFFD, as 82 cannot start a sequence either.
        if (!ok) {
            out += U'\uFFFD';
            ++i;
            continue;
        }
        out += cp;
        i += static_cast<size_t>(extra) + 1;
    }
    return out;
}

std::string formatNumber(const char* format, double value) {
    static locale_t cLocale = newlocale(LC_ALL_MASK, "C", nullptr);
    // uselocale() affects the calling thread only, and the previous locale is put back before
    // returning. `format` must take exactly one double, as in "%.1f".
    locale_t previous = uselocale(cLocale);
    char buffer[64];
    int n = std::snprintf(buffer, sizeof buffer, format, value);
    uselocale(previous);
    if (n < 0)
        return {};
    // snprintf returns the length the full text would need, so a longer result is cut to the 63
    // characters that fit.
    return std::string(buffer, static_cast<size_t>(std::min<int>(n, sizeof buffer - 1)));
}

std::optional<double> parseNumber(std::string_view text) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    // from_chars accepts neither leading blanks nor a plus sign, so both are stripped first. One
    // plus is allowed; "++5" and a lone "+" give no value.
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    if (text.empty() || text.front() == '+')
        return std::nullopt;
    double value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The number must use up the text: "12 dB" stops after 12 and is rejected.
    if (ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

}  // namespace vlm::kit
