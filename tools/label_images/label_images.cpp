// Renders caption, banner and logo PNGs for the product description files.
// See README.md for the list format.

#include <cairo-ft.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

const char* const kFontDir = "/usr/share/fonts/truetype/dejavu/";

struct Rgb {
    double r = 0, g = 0, b = 0;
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

std::string trim(const std::string& s) {
    const auto a = s.find_first_not_of(" \t");
    if (a == std::string::npos)
        return {};
    const auto b = s.find_last_not_of(" \t\r");
    return s.substr(a, b - a + 1);
}

class Fonts {
public:
    Fonts() {
        if (FT_Init_FreeType(&library_) != 0)
            throw std::runtime_error("FreeType does not start");
    }
    ~Fonts() {
        for (cairo_font_face_t* f : faces_)
            cairo_font_face_destroy(f);
        FT_Done_FreeType(library_);
    }
    cairo_font_face_t* face(const std::string& file) {
        FT_Face ft = nullptr;
        if (FT_New_Face(library_, (kFontDir + file).c_str(), 0, &ft) != 0)
            throw std::runtime_error("cannot load font " + file);
        cairo_font_face_t* face = cairo_ft_font_face_create_for_ft_face(ft, 0);
        static const cairo_user_data_key_t key{};
        cairo_font_face_set_user_data(face, &key, ft, [](void* f) { FT_Done_Face(static_cast<FT_Face>(f)); });
        faces_.push_back(face);
        return face;
    }

private:
    FT_Library library_ = nullptr;
    std::vector<cairo_font_face_t*> faces_;
};

// Draws text centred, as large as fits `fill` of the height and the width
// less a margin; `spacing` is extra advance between letters (in em).
void drawText(cairo_t* cr, cairo_font_face_t* face, const std::string& text, int width, int height,
              double fill, double spacing) {
    cairo_set_font_face(cr, face);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_set_font_options(cr, options);
    cairo_font_options_destroy(options);

    auto measure = [&](double size, double* w, double* ascent) {
        cairo_set_font_size(cr, size);
        cairo_font_extents_t fe;
        cairo_font_extents(cr, &fe);
        double total = 0;
        for (std::size_t i = 0; i < text.size(); ++i) {
            cairo_text_extents_t te;
            cairo_text_extents(cr, text.substr(i, 1).c_str(), &te);
            total += te.x_advance + (i + 1 < text.size() ? spacing * size : 0);
        }
        *w = total;
        *ascent = fe.ascent;
    };
    double size = height * fill, w = 0, ascent = 0;
    measure(size, &w, &ascent);
    if (w > width - 4) {
        size *= (width - 4) / w;
        measure(size, &w, &ascent);
    }
    cairo_font_extents_t fe;
    cairo_font_extents(cr, &fe);
    double x = (width - w) / 2;
    const double baseline = height / 2.0 + (fe.ascent - fe.descent) / 2;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const std::string letter = text.substr(i, 1);
        cairo_move_to(cr, x, baseline);
        cairo_show_text(cr, letter.c_str());
        cairo_text_extents_t te;
        cairo_text_extents(cr, letter.c_str(), &te);
        x += te.x_advance + spacing * size;
    }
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
        cairo_set_source_rgb(cr, 0, 0, 0);
        drawText(cr, fonts.face("DejaVuSans-Oblique.ttf"), text, width, height, 0.55, 0.0);
    } else if (kind == "clump") {
        cairo_set_source_rgb(cr, 0, 0, 0);
        drawText(cr, fonts.face("DejaVuSans-Bold.ttf"), text, width, height, 0.5, 0.25);
    } else if (kind == "banner") {
        cairo_set_source_rgb(cr, color.r, color.g, color.b);
        drawText(cr, fonts.face("DejaVuSans-BoldOblique.ttf"), text, width, height, 0.55, 0.1);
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
        drawText(cr, fonts.face("DejaVuSans.ttf"), text, vertical ? height : width, vertical ? width : height,
                 0.6, 0.1);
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
        drawText(cr, fonts.face("DejaVuSans-Bold.ttf"), text, static_cast<int>(width * 0.7), height, 0.22,
                 0.05);
    } else {
        throw std::runtime_error("unknown kind " + kind);
    }
    cairo_destroy(cr);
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
