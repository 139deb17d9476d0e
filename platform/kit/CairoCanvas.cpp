/*
 * Draws the kit's canvas operations with Cairo. The hooks called by Canvas keep the Cairo context
 * in step with its state stack, while colours, blend mode and line style are read from state() at
 * each draw. Fills, strokes, images and text pass through withShadow, which may run the same
 * drawing code twice, first into a mask with cr_ pointing at another context. Drawing code must
 * therefore use cr_ afresh and set up what it needs itself. ImageCanvas supplies an image and a
 * context whose base space is in points, y up.
 */
#include "platform/kit/CairoCanvas.h"

#include <cairo.h>

#include <cmath>

#include "platform/kit/Image.h"

namespace vlm::kit {

namespace {
// Both sides use the same order: x' = a·x + c·y + tx and y' = b·x + d·y + ty.
cairo_matrix_t toCairo(const AffineTransform& t) {
    cairo_matrix_t m;
    cairo_matrix_init(&m, t.a, t.b, t.c, t.d, t.tx, t.ty);
    return m;
}
}  // namespace

// Holds its own reference, so the caller may drop theirs. The save is matched in the destructor,
// which gives the caller's state back provided the saves and restores in between balance.
CairoCanvas::CairoCanvas(cairo_t* cr, double scale) : cr_(cairo_reference(cr)), scale_(scale) {
    cairo_save(cr_);
}

CairoCanvas::~CairoCanvas() {
    cairo_restore(cr_);
    cairo_destroy(cr_);
}

void CairoCanvas::onSave() { cairo_save(cr_); }
void CairoCanvas::onRestore() { cairo_restore(cr_); }

// cairo_transform applies t before the existing matrix, the same order as t.concat(ctm) in
// Canvas::concat, so the context and state().ctm agree.
void CairoCanvas::onConcat(const AffineTransform& t) {
    cairo_matrix_t m = toCairo(t);
    cairo_transform(cr_, &m);
}

bool CairoCanvas::onBeginGroup() {
    cairo_push_group(cr_);
    return true;
}

// Runs before Canvas::endTransparencyLayer restores, so the alpha is the one still in force inside
// the layer. OVER is set explicitly because an earlier draw may have left another operator in the
// context.
void CairoCanvas::onEndGroup(double opacity) {
    cairo_pop_group_to_source(cr_);
    cairo_set_operator(cr_, CAIRO_OPERATOR_OVER);
    cairo_paint_with_alpha(cr_, opacity * state().alpha);
}

// Points go in as user space and Cairo transforms them as they are added, so the matrix must be in
// place before this call.
void CairoCanvas::setPath(const Path& p) {
    cairo_new_path(cr_);
    for (const auto& e : p.elements()) {
        switch (e.op) {
        case Path::Op::Move:
            cairo_move_to(cr_, e.p[0].x, e.p[0].y);
            break;
        case Path::Op::Line:
            cairo_line_to(cr_, e.p[0].x, e.p[0].y);
            break;
        case Path::Op::Curve:
            cairo_curve_to(cr_, e.p[0].x, e.p[0].y, e.p[1].x, e.p[1].y, e.p[2].x, e.p[2].y);
            break;
        case Path::Op::Close:
            cairo_close_path(cr_);
            break;
        }
    }
}

void CairoCanvas::setSource(const Color& c) {
    const double alpha = c.a * state().alpha;
    if (!c.pattern) {
        cairo_set_source_rgba(cr_, c.r, c.g, c.b, alpha);
        return;
    }
    // Tiles from the base-space origin, one tile pixel per 1/scale point, rows upright.
    const Image& tile = *c.pattern;
    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(tile.surface());
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_REPEAT);
    // A Cairo pattern matrix maps user space to the pattern, not the reverse. Going through the
    // base space keeps the tiles fixed when the user transform changes. With a tile 8 pixels high
    // at scale 2, base (0, 0) maps to (0, 8), the tile's bottom edge, and (1, 1) to (2, 6).
    AffineTransform userToBase = state().ctm;
    AffineTransform baseToTile = AffineTransform::scale(tile.scale(), -tile.scale())
                                     .concat(AffineTransform::translation(0, tile.pixelHeight()));
    cairo_matrix_t m = toCairo(userToBase.concat(baseToTile));
    cairo_pattern_set_matrix(pattern, &m);
    if (alpha < 1) {
        // Fold the alpha into the tile through a group.
        cairo_push_group(cr_);
        cairo_set_source(cr_, pattern);
        cairo_paint_with_alpha(cr_, alpha);
        cairo_pattern_destroy(pattern);
        // The group's result is a new pattern that we own; the old one was released above, so the
        // single destroy at the end serves both cases.
        pattern = cairo_pop_group(cr_);
    }
    // The context takes its own reference, so ours can go right away.
    cairo_set_source(cr_, pattern);
    cairo_pattern_destroy(pattern);
}

void CairoCanvas::applyOperator() {
    switch (state().blend) {
    case BlendMode::Normal:
        cairo_set_operator(cr_, CAIRO_OPERATOR_OVER);
        break;
    case BlendMode::Clear:
        cairo_set_operator(cr_, CAIRO_OPERATOR_CLEAR);
        break;
    case BlendMode::Copy:
        cairo_set_operator(cr_, CAIRO_OPERATOR_SOURCE);
        break;
    }
}

// Draws the shadow of what `draw` paints (blurred, offset, in the shadow colour)
// under it, then `draw` itself.
template <class Draw>
void CairoCanvas::withShadow(const Rect& userBounds, Draw&& draw) {
    const auto& shadow = state().shadow;
    // With no visible shadow, or when clearing or copying, the shape is painted once and nothing
    // else happens.
    if (!shadow || shadow->color.isClear() || state().blend != BlendMode::Normal) {
        draw();
        return;
    }
    // Device-space box of the shape plus the blur's reach.
    const double reach = std::ceil(shadow->blur * scale_ * 3) + 2;
    // Where device y runs downwards, minY becomes the larger device value, hence the min and max
    // below. The reach for blur 4 at scale 2 is ceil(24) + 2 = 26 pixels.
    double x0 = userBounds.minX(), y0 = userBounds.minY(), x1 = userBounds.maxX(), y1 = userBounds.maxY();
    cairo_user_to_device(cr_, &x0, &y0);
    cairo_user_to_device(cr_, &x1, &y1);
    const int left = static_cast<int>(std::floor(std::min(x0, x1) - reach));
    const int top = static_cast<int>(std::floor(std::min(y0, y1) - reach));
    const int w = static_cast<int>(std::ceil(std::max(x0, x1) + reach)) - left;
    const int h = static_cast<int>(std::ceil(std::max(y0, y1) + reach)) - top;
    // An empty or very large box skips only the shadow; the shape is still drawn at the end.
    if (w > 0 && h > 0 && w < 16384 && h < 16384) {
        Image mask(w, h);
        cairo_t* main = cr_;
        cairo_matrix_t device;
        cairo_get_matrix(main, &device);
        cr_ = cairo_create(mask.surface());
        // Moves the box's corner to the mask's origin and keeps the rest of the transform: with
        // left = 90, device x 100 lands on mask pixel 10.
        cairo_matrix_t shifted = device;
        shifted.x0 -= left;
        shifted.y0 -= top;
        cairo_set_matrix(cr_, &shifted);
        // Goes into the mask, because cr_ now points there; cr_ must be put back before anything
        // is drawn for real.
        draw();
        cairo_destroy(cr_);
        cr_ = main;
        auto blurred = mask.blurred(shadow->blur * scale_ / 2);
        cairo_save(cr_);
        // The mask is already in device pixels, so the current transform must not act on it again.
        // The restore below brings it back for the final draw.
        cairo_identity_matrix(cr_);
        // The offset is in base space: points, y up; device y grows downwards.
        const double dx = left + shadow->offset.width * scale_, dy = top - shadow->offset.height * scale_;
        const Color& c = shadow->color;
        cairo_set_source_rgba(cr_, c.r, c.g, c.b, c.a * state().alpha);
        cairo_mask_surface(cr_, blurred->surface(), dx, dy);
        cairo_restore(cr_);
    }
    // Comes last so that the shape lies over its own shadow.
    draw();
}

void CairoCanvas::doFill(const Path& p) {
    // Path, source and operator are set inside the lambda because the mask context starts with
    // Cairo's defaults.
    withShadow(p.bounds(), [&] {
        setPath(p);
        setSource(state().fill);
        applyOperator();
        cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_WINDING);
        cairo_fill(cr_);
    });
}

void CairoCanvas::doStroke(const Path& p) {
    const State& s = state();
    // A stroke paints half its width outside the path, so the shadow's box is grown, here by the
    // full width on each side.
    Rect b = p.bounds().insetBy(-s.lineWidth, -s.lineWidth);
    withShadow(b, [&] {
        setPath(p);
        setSource(s.stroke);
        applyOperator();
        cairo_set_line_width(cr_, s.lineWidth);
        // An empty dash array passes a count of 0, which Cairo takes as a solid line.
        // Canvas::setLineDash has already dropped patterns Cairo would reject, which would put the
        // context into an error state.
        cairo_set_dash(cr_, s.dash.data(), static_cast<int>(s.dash.size()), s.dashPhase);
        switch (s.cap) {
        case LineCap::Butt:
            cairo_set_line_cap(cr_, CAIRO_LINE_CAP_BUTT);
            break;
        case LineCap::Round:
            cairo_set_line_cap(cr_, CAIRO_LINE_CAP_ROUND);
            break;
        case LineCap::Square:
            cairo_set_line_cap(cr_, CAIRO_LINE_CAP_SQUARE);
            break;
        }
        switch (s.join) {
        case LineJoin::Miter:
            cairo_set_line_join(cr_, CAIRO_LINE_JOIN_MITER);
            break;
        case LineJoin::Round:
            cairo_set_line_join(cr_, CAIRO_LINE_JOIN_ROUND);
            break;
        case LineJoin::Bevel:
            cairo_set_line_join(cr_, CAIRO_LINE_JOIN_BEVEL);
            break;
        }
        cairo_stroke(cr_);
    });
}

// The clip lives only in the Cairo context, not in State, so it is the cairo_restore in onRestore
// that lifts it.
void CairoCanvas::doClip(const Path& p) {
    setPath(p);
    cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_WINDING);
    cairo_clip(cr_);
}

void CairoCanvas::doDrawImage(const Image& image, const Rect& into, double opacity, ImageOrientation o) {
    // Besides having nothing to draw, a zero pixel size would divide by zero in the scale below.
    if (image.pixelWidth() == 0 || image.pixelHeight() == 0 || into.isEmpty())
        return;
    Rect r = into.standardized();
    withShadow(r, [&] {
        cairo_save(cr_);
        // Image rows run top to bottom; in unflipped space the top row is at maxY.
        const bool upright = o == ImageOrientation::Upright;
        // From here one unit is one image pixel. An image 10 pixels high drawn into y 20 to 40
        // starts at 40 with scale −2 when upright, so row 0 is at the top; flipped, it starts at
        // 20 with scale +2.
        cairo_translate(cr_, r.minX(), upright ? r.maxY() : r.minY());
        cairo_scale(cr_, r.width() / image.pixelWidth(),
                    (upright ? -1 : 1) * r.height() / image.pixelHeight());
        cairo_set_source_surface(cr_, image.surface(), 0, 0);
        cairo_pattern_set_filter(cairo_get_source(cr_), CAIRO_FILTER_BILINEAR);
        applyOperator();
        // Without this clip, painting with the Clear or Copy operator would also wipe everything
        // around the image.
        cairo_rectangle(cr_, 0, 0, image.pixelWidth(), image.pixelHeight());
        cairo_clip(cr_);
        cairo_paint_with_alpha(cr_, opacity * state().alpha);
        cairo_restore(cr_);
    });
}

void CairoCanvas::doDrawString(const AttributedString& s, const Rect& in) {
    struct Piece {
        const AttributedString::Run* run;
        std::string text;
        double advance;
    };
    // Each newline opens a new line, and a run may spread over several: "ab\ncd" gives "ab" on one
    // and "cd" on the next. Empty pieces are kept, so a blank line still takes its height from its
    // run's font. Every run must have a font, as it is dereferenced here.
    std::vector<std::vector<Piece>> lines(1);
    for (const auto& run : s.runs()) {
        size_t start = 0;
        while (true) {
            size_t nl = run.text.find('\n', start);
            std::string text =
                run.text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
            lines.back().push_back(
                {&run, text, measureAdvance(text, *run.attributes.font, run.attributes.kern)});
            if (nl == std::string::npos)
                break;
            lines.emplace_back();
            start = nl + 1;
        }
    }
    Rect r = in.standardized();
    double top = r.maxY();
    for (const auto& line : lines) {
        double width = 0, ascent = 0, descent = 0;
        for (const auto& p : line) {
            width += p.advance;
            ascent = std::max(ascent, p.run->attributes.font->ascender());
            descent = std::max(descent, -p.run->attributes.font->descender());
        }
        double x = r.minX();
        switch (s.alignment()) {
        case TextAlignment::Left:
            break;
        case TextAlignment::Center:
            x += (r.width() - width) / 2;
            break;
        case TextAlignment::Right:
            x += r.width() - width;
            break;
        }
        const double baseline = top - ascent;
        for (const auto& p : line) {
            const TextAttributes& a = p.run->attributes;
            cairo_glyph_t* glyphs = nullptr;
            int count = 0;
            // With glyphs null Cairo allocates the array, which is why cairo_glyph_free follows.
            // If the conversion fails the piece is not drawn, but x still moves on by its advance.
            if (cairo_scaled_font_text_to_glyphs(a.font->scaledFont(), 0, 0, p.text.data(),
                                                 static_cast<int>(p.text.size()), &glyphs, &count, nullptr,
                                                 nullptr, nullptr) == CAIRO_STATUS_SUCCESS) {
                // Kerning adds up along the piece: at 0.5, the first glyph stays put and the third
                // moves by 1.
                for (int i = 0; i < count; ++i)
                    glyphs[i].x += a.kern * i;
                Rect bounds{x, baseline + a.font->descender(), p.advance, a.font->lineHeight()};
                withShadow(bounds, [&] {
                    cairo_save(cr_);
                    cairo_translate(cr_, x, baseline);
                    cairo_scale(cr_, 1, -1);  // glyph outlines are y-down
                    cairo_set_scaled_font(cr_, a.font->scaledFont());
                    applyOperator();
                    // The stroke width is a percentage of the font size, and its sign picks the
                    // style: zero fills, positive only outlines, negative fills and then outlines.
                    // At 20 points, −3 gives an outline 0.6 wide. The fill keeps the path because
                    // the stroke needs it.
                    if (a.strokeWidth == 0) {
                        setSource(a.foreground);
                        cairo_show_glyphs(cr_, glyphs, count);
                    } else {
                        cairo_glyph_path(cr_, glyphs, count);
                        if (a.strokeWidth < 0) {
                            setSource(a.foreground);
                            cairo_fill_preserve(cr_);
                        }
                        setSource(a.strokeColor.value_or(a.foreground));
                        cairo_set_line_width(cr_, std::abs(a.strokeWidth) / 100 * a.font->pointSize());
                        cairo_stroke(cr_);
                    }
                    cairo_restore(cr_);
                });
                cairo_glyph_free(glyphs);
            }
            x += p.advance;
        }
        top -= ascent + descent;
    }
}

// Rounds up so that a fractional size is fully covered: 10.2 points at scale 1.5 is 15.3, so 16
// pixels.
ImageCanvas::ImageCanvas(Size points, double scale)
    : ImageCanvas(std::make_shared<Image>(static_cast<int>(std::ceil(points.width * scale)),
                                          static_cast<int>(std::ceil(points.height * scale)), scale),
                  scale) {}

// The base is built before image_, so the lambda can still use the parameter that is moved from
// afterwards.
ImageCanvas::ImageCanvas(std::shared_ptr<Image> image, double scale)
    : CairoCanvas(
          [&] {
              cairo_t* cr = cairo_create(image->surface());
              // Points to pixels, y up from the bottom row.
              cairo_translate(cr, 0, image->pixelHeight());
              // At scale 2 on an image 40 pixels high, point y 0 maps to pixel edge 40 and y 20 to
              // 0, the top.
              cairo_scale(cr, scale, -scale);
              return cr;
          }(),
          scale),
      image_(std::move(image)) {
    cairo_destroy(context());  // the base holds its own reference
}

// Cairo requires a flush before pixels are read directly, and the shared image may outlive this
// canvas.
ImageCanvas::~ImageCanvas() { cairo_surface_flush(image_->surface()); }

}  // namespace vlm::kit
