// Renders caption, banner and logo PNGs for the product description files.
// See README.md for the list format.

#include <cairo-ft.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

const char* const kFontDir = "/usr/share/fonts/truetype/dejavu/";

struct Rgb {
    double r = 0, g = 0, b = 0;
};

// An edge of another colour around every letter, under its fill.
struct Edge {
    Rgb color;
    double width;  // pixels, of which the outer half shows
};

bool parseColor(const std::string& text, Rgb* out) {
    if (text.size() != 7 || text[0] != '#')
        return false;
    char* end = nullptr;
    unsigned long n = std::strtoul(text.c_str() + 1, &end, 16);
    if (*end != '\0')
        return false;
    *out = {((n >> 16) & 255) / 255.0, ((n >> 8) & 255) / 255.0, (n & 255) / 255.0};
    return true;
}

// Parameter captions are drawn as they are in both themes, on a light and on
// a dark panel, so they carry both: a fill for one panel and an edge for the
// other.
const Rgb kCaptionFill{0.15, 0.15, 0.15};
const Edge kCaptionEdge{{0.95, 0.95, 0.95}, 3.0};

std::string trim(const std::string& s) {
    const auto a = s.find_first_not_of(" \t");
    if (a == std::string::npos)
        return {};
    const auto b = s.find_last_not_of(" \t\r");
    return s.substr(a, b - a + 1);
}

// UTF-8 text as code points; a malformed sequence is an error, never a
// silently dropped letter.
std::u32string decodeUtf8(const std::string& text) {
    const auto malformed = [&text] { return std::runtime_error("malformed UTF-8 in \"" + text + "\""); };
    std::u32string out;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i++]);
        const int extra = lead < 0x80         ? 0
                          : (lead >> 5) == 6  ? 1
                          : (lead >> 4) == 14 ? 2
                          : (lead >> 3) == 30 ? 3
                                              : -1;
        if (extra < 0)
            throw malformed();
        char32_t cp = extra == 0 ? lead : lead & (0x3F >> extra);
        for (int k = 0; k < extra; ++k, ++i) {
            if (i >= text.size() || (static_cast<unsigned char>(text[i]) >> 6) != 2)
                throw malformed();
            cp = (cp << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
        }
        out.push_back(cp);
    }
    return out;
}

// A font file loaded once, for Cairo and for FreeType's character map.
struct Face {
    FT_Face ft = nullptr;
    cairo_font_face_t* cairo = nullptr;
};

class Fonts {
public:
    Fonts() {
        if (FT_Init_FreeType(&library_) != 0)
            throw std::runtime_error("FreeType does not start");
    }
    ~Fonts() {
        for (const auto& [path, f] : faces_)
            cairo_font_face_destroy(f.cairo);
        FT_Done_FreeType(library_);
    }
    // A DejaVu face by file name.
    const Face& face(const std::string& file) { return load(kFontDir + file); }

    // The face that draws `cp`: the preferred one when it has the letter,
    // otherwise the installed font fontconfig ranks first among those that
    // have it (Greek, symbols, ...). Throws when no font has it.
    const Face& faceFor(const Face& preferred, char32_t cp) {
        if (FT_Get_Char_Index(preferred.ft, cp) != 0)
            return preferred;
        FcPattern* pattern = FcPatternCreate();
        FcCharSet* set = FcCharSetCreate();
        FcCharSetAddChar(set, cp);
        FcPatternAddCharSet(pattern, FC_CHARSET, set);
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(preferred.ft->family_name));
        FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result = FcResultNoMatch;
        FcFontSet* fonts = FcFontSort(nullptr, pattern, FcTrue, nullptr, &result);
        std::string file;
        for (int i = 0; fonts && i < fonts->nfont && file.empty(); ++i) {
            FcCharSet* has = nullptr;
            FcChar8* path = nullptr;
            if (FcPatternGetCharSet(fonts->fonts[i], FC_CHARSET, 0, &has) == FcResultMatch &&
                FcCharSetHasChar(has, cp) &&
                FcPatternGetString(fonts->fonts[i], FC_FILE, 0, &path) == FcResultMatch)
                file = reinterpret_cast<const char*>(path);
        }
        if (fonts)
            FcFontSetDestroy(fonts);
        FcCharSetDestroy(set);
        FcPatternDestroy(pattern);
        if (file.empty()) {
            char code[16];
            std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(cp));
            throw std::runtime_error(std::string("no installed font has ") + code);
        }
        return load(file);
    }

private:
    const Face& load(const std::string& path) {
        if (auto it = faces_.find(path); it != faces_.end())
            return it->second;
        FT_Face ft = nullptr;
        if (FT_New_Face(library_, path.c_str(), 0, &ft) != 0)
            throw std::runtime_error("cannot load font " + path);
        cairo_font_face_t* face = cairo_ft_font_face_create_for_ft_face(ft, 0);
        static const cairo_user_data_key_t key{};
        cairo_font_face_set_user_data(face, &key, ft, [](void* f) { FT_Done_Face(static_cast<FT_Face>(f)); });
        return faces_[path] = Face{ft, face};
    }

    FT_Library library_ = nullptr;
    std::map<std::string, Face> faces_;
};

// One letter of a text: the face that has it and its glyph there.
struct Letter {
    cairo_font_face_t* face;
    unsigned long index;
};

// Draws text centred, as large as fits `fill` of the height and the width
// less a margin; `spacing` is extra advance between letters (in em). Every
// letter comes from `preferred` or, where that lacks it, a fallback font.
// With an edge, the letters are outlined in its colour before they are filled.
void drawText(cairo_t* cr, Fonts& fonts, const Face& preferred, const std::string& text, int width,
              int height, double fill, double spacing, const Edge* edge = nullptr) {
    std::vector<Letter> letters;
    for (char32_t cp : decodeUtf8(text)) {
        const Face& f = fonts.faceFor(preferred, cp);
        letters.push_back({f.cairo, FT_Get_Char_Index(f.ft, cp)});
    }
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_set_font_options(cr, options);
    cairo_font_options_destroy(options);

    auto advance = [&](const Letter& l) {
        cairo_set_font_face(cr, l.face);
        cairo_glyph_t g{l.index, 0, 0};
        cairo_text_extents_t te;
        cairo_glyph_extents(cr, &g, 1, &te);
        return te.x_advance;
    };
    auto measure = [&](double size) {
        cairo_set_font_size(cr, size);
        double total = 0;
        for (std::size_t i = 0; i < letters.size(); ++i)
            total += advance(letters[i]) + (i + 1 < letters.size() ? spacing * size : 0);
        return total;
    };
    double size = height * fill;
    double w = measure(size);
    if (w > width - 4) {
        size *= (width - 4) / w;
        w = measure(size);
    }
    // The preferred face's extents place the baseline, whatever the fallbacks.
    cairo_set_font_face(cr, preferred.cairo);
    cairo_font_extents_t fe;
    cairo_font_extents(cr, &fe);
    double x = (width - w) / 2;
    const double baseline = height / 2.0 + (fe.ascent - fe.descent) / 2;
    for (const Letter& l : letters) {
        const double a = advance(l);
        cairo_glyph_t g{l.index, x, baseline};
        if (edge)
            cairo_glyph_path(cr, &g, 1);
        else
            cairo_show_glyphs(cr, &g, 1);
        x += a + spacing * size;
    }
    if (edge) {
        cairo_pattern_t* source = cairo_pattern_reference(cairo_get_source(cr));
        cairo_set_source_rgb(cr, edge->color.r, edge->color.g, edge->color.b);
        // A small caption (shown at half its pixel size) keeps its letters'
        // fill: below 40 pixels the edge narrows with the height.
        cairo_set_line_width(cr, edge->width * std::min(1.0, height / 40.0));
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
        cairo_stroke_preserve(cr);
        cairo_set_source(cr, source);
        cairo_pattern_destroy(source);
        cairo_fill(cr);
    }
}

// Whether the image shows anything: some pixel at least half opaque.
bool hasVisibleInk(cairo_surface_t* surface) {
    cairo_surface_flush(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < cairo_image_surface_get_height(surface); ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(data + y * stride);
        for (int x = 0; x < cairo_image_surface_get_width(surface); ++x)
            if ((row[x] >> 24) >= 128)
                return true;
    }
    return false;
}

void render(Fonts& fonts, const std::vector<std::string>& f, const std::filesystem::path& dir) {
    const std::string& kind = f[0];
    const int width = std::stoi(f[2]), height = std::stoi(f[3]);
    const std::string& text = f[4];
    Rgb color;
    if (f.size() > 5 && !parseColor(f[5], &color))
        throw std::runtime_error("bad colour " + f[5]);

    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(surface);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgba(cr, 0, 0, 0, 0);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);

    if (kind == "caption") {
        cairo_set_source_rgb(cr, kCaptionFill.r, kCaptionFill.g, kCaptionFill.b);
        // Below 30 pixels the letters are too thin to hold a fill inside an
        // edge: small captions are set in the bold face.
        drawText(cr, fonts, fonts.face(height < 30 ? "DejaVuSans-BoldOblique.ttf" : "DejaVuSans-Oblique.ttf"),
                 text, width, height, 0.55, 0.0, &kCaptionEdge);
    } else if (kind == "clump") {
        cairo_set_source_rgb(cr, 0, 0, 0);
        drawText(cr, fonts, fonts.face("DejaVuSans-Bold.ttf"), text, width, height, 0.5, 0.25);
    } else if (kind == "banner") {
        cairo_set_source_rgb(cr, color.r, color.g, color.b);
        drawText(cr, fonts, fonts.face("DejaVuSans-BoldOblique.ttf"), text, width, height, 0.55, 0.1);
    } else if (kind == "tag") {
        // A tagged caption in the given colour; "vertical" as the seventh field
        // sets it rotated by 90 degrees, reading upward.
        cairo_set_source_rgb(cr, color.r, color.g, color.b);
        const bool vertical = f.size() > 6 && f[6] == "vertical";
        if (f.size() > 6 && !vertical)
            throw std::runtime_error("unknown tag option " + f[6]);
        if (vertical) {
            cairo_translate(cr, 0, height);
            cairo_rotate(cr, -M_PI / 2);
        }
        drawText(cr, fonts, fonts.face("DejaVuSans.ttf"), text, vertical ? height : width,
                 vertical ? width : height, 0.6, 0.1);
    } else if (kind == "logo") {
        const double radius = std::min(width, height) * 0.46;
        cairo_arc(cr, width / 2.0, height / 2.0, radius, 0, 2 * M_PI);
        cairo_set_source_rgb(cr, color.r, color.g, color.b);
        cairo_fill(cr);
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_set_line_width(cr, width * 0.03);
        cairo_arc(cr, width / 2.0, height / 2.0, radius * 0.86, 0, 2 * M_PI);
        cairo_stroke(cr);
        // The word mark fits inside the ring: centre it in the middle 70 %.
        cairo_translate(cr, width * 0.15, 0);
        drawText(cr, fonts, fonts.face("DejaVuSans-Bold.ttf"), text, static_cast<int>(width * 0.7), height,
                 0.22, 0.05);
    } else {
        throw std::runtime_error("unknown kind " + kind);
    }
    const cairo_status_t drawn = cairo_status(cr);
    cairo_destroy(cr);
    if (drawn != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        throw std::runtime_error(f[1] + ": " + cairo_status_to_string(drawn));
    }
    if (!hasVisibleInk(surface)) {
        cairo_surface_destroy(surface);
        throw std::runtime_error(f[1] + " would show nothing (no visible ink)");
    }
    const std::filesystem::path out = dir / f[1];
    if (cairo_surface_write_to_png(surface, out.c_str()) != CAIRO_STATUS_SUCCESS)
        throw std::runtime_error("cannot write " + out.string());
    cairo_surface_destroy(surface);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: vlm_label_images LIST\n";
        return 2;
    }
    const std::filesystem::path list = argv[1];
    std::ifstream in(list);
    if (!in) {
        std::cerr << "vlm_label_images: cannot read " << list << "\n";
        return 1;
    }
    try {
        Fonts fonts;
        std::string line;
        for (int number = 1; std::getline(in, line); ++number) {
            line = trim(line);
            if (!line.empty() && line[0] == '#')
                continue;
            if (line.empty())
                continue;
            std::vector<std::string> fields;
            std::stringstream ss(line);
            for (std::string field; std::getline(ss, field, '|');)
                fields.push_back(trim(field));
            if (fields.size() < 5)
                throw std::runtime_error("line " + std::to_string(number) + ": too few fields");
            render(fonts, fields, list.parent_path());
        }
    } catch (const std::exception& e) {
        std::cerr << "vlm_label_images: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
