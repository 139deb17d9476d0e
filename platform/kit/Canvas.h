#pragma once
// The one drawing interface of the kit. Coordinates are points, unflipped.
// The graphics state (transform, colours, line style, blend mode, alpha,
// shadow, clip) is kept here; implementations draw with it.
#include <optional>
#include <vector>

#include "platform/kit/Color.h"
#include "platform/kit/Geometry.h"
#include "platform/kit/Path.h"
#include "platform/kit/Text.h"

namespace vlm::kit {

class Image;

enum class BlendMode { Normal, Clear, Copy };
enum class LineCap { Butt, Round, Square };
enum class LineJoin { Miter, Round, Bevel };
// Flipped draws the image mirrored top to bottom (for callers in flipped space).
enum class ImageOrientation { Upright, Flipped };

struct Shadow {
    Size offset;      // in the canvas' base space, unaffected by the transform
    double blur = 0;  // Gaussian radius in points
    Color color = Color::white(0, 1.0 / 3);
    friend bool operator==(const Shadow&, const Shadow&) = default;
};

class Canvas {
public:
    struct State {
        AffineTransform ctm;  // user space to the canvas' base space
        Color fill = Color::white(0, 1);
        Color stroke = Color::white(0, 1);
        double lineWidth = 1;
        std::vector<double> dash;  // empty: solid
        double dashPhase = 0;
        LineCap cap = LineCap::Butt;
        LineJoin join = LineJoin::Miter;
        BlendMode blend = BlendMode::Normal;
        double alpha = 1;
        std::optional<Shadow> shadow;
    };

    virtual ~Canvas() = default;

    void save();
    // An unbalanced restore is ignored.
    void restore();
    void concat(const AffineTransform& t);
    void translate(double x, double y) { concat(AffineTransform::translation(x, y)); }
    void scale(double sx, double sy) { concat(AffineTransform::scale(sx, sy)); }
    void rotate(double radians) { concat(AffineTransform::rotation(radians)); }

    void setFillColor(const Color& c) { state_.back().fill = c; }
    void setStrokeColor(const Color& c) { state_.back().stroke = c; }
    void setLineWidth(double w) { state_.back().lineWidth = w; }
    void setLineDash(double phase, std::vector<double> lengths);
    void setLineCap(LineCap c) { state_.back().cap = c; }
    void setLineJoin(LineJoin j) { state_.back().join = j; }
    void setBlendMode(BlendMode m) { state_.back().blend = m; }
    void setAlpha(double a) { state_.back().alpha = a; }
    void setShadow(std::optional<Shadow> s) { state_.back().shadow = std::move(s); }
    const State& state() const { return state_.back(); }

    void fillPath(const Path& p) { doFill(p); }
    void strokePath(const Path& p) { doStroke(p); }
    void fillRect(const Rect& r) { doFill(Path::rect(r)); }
    void strokeRect(const Rect& r) { doStroke(Path::rect(r)); }
    void fillEllipse(const Rect& r) { doFill(Path::ellipse(r)); }
    void strokeEllipse(const Rect& r) { doStroke(Path::ellipse(r)); }
    // Erases to transparent, whatever the blend mode.
    void clearRect(const Rect& r);
    // Intersects the clip with the path (non-zero winding); undone by restore().
    void clip(const Path& p) { doClip(p); }
    void clipToRect(const Rect& r) { doClip(Path::rect(r)); }
    void drawImage(const Image& image, const Rect& into, double opacity = 1,
                   ImageOrientation orientation = ImageOrientation::Upright) {
        doDrawImage(image, into, opacity, orientation);
    }
    // Lines from the top of the rectangle down, each aligned within its width.
    void drawString(const AttributedString& s, const Rect& in) { doDrawString(s, in); }

    // Draws what follows into a group composited with `opacity` at the end
    // (overlaps inside the group do not show through each other).
    void beginTransparencyLayer(double opacity);
    void endTransparencyLayer();

    // Device pixels per point.
    virtual double backingScale() const = 0;

protected:
    virtual void onSave() {}
    virtual void onRestore() {}
    virtual void onConcat(const AffineTransform&) {}
    // Return false when groups are not supported: the opacity then multiplies the alpha.
    virtual bool onBeginGroup() { return false; }
    virtual void onEndGroup(double /*opacity*/) {}
    virtual void doFill(const Path& p) = 0;
    virtual void doStroke(const Path& p) = 0;
    virtual void doClip(const Path& p) = 0;
    virtual void doDrawImage(const Image& image, const Rect& into, double opacity, ImageOrientation o) = 0;
    virtual void doDrawString(const AttributedString& s, const Rect& in) = 0;

private:
    std::vector<State> state_{State{}};
    std::vector<std::pair<double, bool>> groups_;  // opacity, handled by the implementation
};

}  // namespace vlm::kit
