#pragma once
// Layers: a retained tree of rectangles with colours, borders, contents and
// transforms, composited by the backends. Each layer keeps model values (what
// was set) and answers presentation values (what is on screen now) while
// animations run. Geometry is unflipped; a sublayer is placed in its
// superlayer's bounds coordinates.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/kit/Canvas.h"
#include "platform/kit/Color.h"
#include "platform/kit/Geometry.h"
#include "platform/kit/Path.h"
#include "platform/kit/Text.h"

namespace vlm::kit {

class Image;
class Layer;

using LayerValue = std::variant<double, Point, Rect, Color, Transform3D>;

enum class TimingFunction { Linear, EaseIn, EaseOut, EaseInEaseOut, Default };
// Progress 0..1 through the curve.
double applyTiming(TimingFunction f, double t);

struct BasicAnimation {
    // "opacity", "position", "bounds", "anchorPoint", "backgroundColor", "borderColor",
    // "borderWidth", "cornerRadius", "shadowOpacity", "transform", "transform.scale",
    // "transform.rotation.z", "transform.translation.x", "transform.translation.y", and on
    // shape layers "lineDashPhase", "lineWidth", "strokeColor", "fillColor".
    std::string keyPath;
    std::optional<LayerValue> from;  // unset: the presentation value when added
    std::optional<LayerValue> to;    // unset: the model value
    double duration = 0;             // 0: the current transaction's duration
    double beginOffset = 0;          // seconds after it is added
    TimingFunction timing = TimingFunction::Linear;
    bool autoreverses = false;
    double repeatCount = 0;  // 0 and 1 play once; INFINITY repeats until removed
    bool removedOnCompletion = true;
    // Called once, after the animation has left the layer: finished = true at its
    // natural end, false when it was removed or replaced.
    std::function<void(bool finished)> completion;
};

class LayerDelegate {
public:
    virtual ~LayerDelegate() = default;
    virtual void drawLayerInContext(Layer&, Canvas&) {}
};

// Grouped changes. Outside any begin/commit the implicit transaction applies:
// actions enabled, 0.25 s.
class Transaction {
public:
    static void begin();
    static void commit();
    static void setDisableActions(bool disabled);
    static bool disableActions();
    static void setAnimationDuration(double seconds);
    static double animationDuration();
    static void setAnimationTimingFunction(TimingFunction f);
    static TimingFunction animationTimingFunction();
    // Runs `changes` inside begin/commit.
    static void run(const std::function<void()>& changes, std::optional<double> duration = std::nullopt,
                    bool disableActions = false);
};

class Layer : public std::enable_shared_from_this<Layer> {
public:
    static std::shared_ptr<Layer> make() { return std::shared_ptr<Layer>(new Layer()); }
    virtual ~Layer();

    // Model values.
    Rect bounds() const { return bounds_; }
    void setBounds(const Rect& r) { change("bounds", bounds_, r); }
    Point position() const { return position_; }
    void setPosition(Point p) { change("position", position_, p); }
    Point anchorPoint() const { return anchor_; }
    void setAnchorPoint(Point p) { change("anchorPoint", anchor_, p); }
    // The box of the transformed bounds in the superlayer.
    Rect frame() const;
    // Sets position and bounds size so that the untransformed frame is `r`.
    void setFrame(const Rect& r);
    double zPosition() const { return zPosition_; }
    void setZPosition(double z) { zPosition_ = z; }

    Color backgroundColor() const { return background_; }
    void setBackgroundColor(const Color& c) { change("backgroundColor", background_, c); }
    Color borderColor() const { return borderColor_; }
    void setBorderColor(const Color& c) { change("borderColor", borderColor_, c); }
    double borderWidth() const { return borderWidth_; }
    void setBorderWidth(double w) { change("borderWidth", borderWidth_, w); }
    double cornerRadius() const { return cornerRadius_; }
    void setCornerRadius(double r) { change("cornerRadius", cornerRadius_, r); }
    double opacity() const { return opacity_; }
    void setOpacity(double o) { change("opacity", opacity_, o); }
    bool isHidden() const { return hidden_; }
    void setHidden(bool h);
    bool masksToBounds() const { return masksToBounds_; }
    void setMasksToBounds(bool m) { masksToBounds_ = m; }
    // A hint that the tree may be drawn once and reused while it only moves;
    // the kit's renderers draw the same either way.
    bool shouldRasterize() const { return rasterize_; }
    void setShouldRasterize(bool r) { rasterize_ = r; }
    double contentsScale() const { return contentsScale_; }
    void setContentsScale(double s) { contentsScale_ = s > 0 ? s : 1; }
    Transform3D transform() const { return transform_; }
    void setTransform(const Transform3D& t) { change("transform", transform_, t); }

    Color shadowColor() const { return shadowColor_; }
    void setShadowColor(const Color& c) { shadowColor_ = c; }
    double shadowOpacity() const { return shadowOpacity_; }
    void setShadowOpacity(double o) { change("shadowOpacity", shadowOpacity_, o); }
    Size shadowOffset() const { return shadowOffset_; }
    void setShadowOffset(Size s) { shadowOffset_ = s; }
    double shadowRadius() const { return shadowRadius_; }
    void setShadowRadius(double r) { shadowRadius_ = r; }

    // Whether the layer's own contents and drawing are made in a surface of
    // their own, sized to the bounds, and then composited, as a layer with its
    // own backing store is: what the drawing erases (clear and copy blend
    // modes) is then only the layer's own drawing, never what lies under the
    // layer. Off by default: a layer that never erases draws straight into
    // the canvas.
    bool drawsInOwnSurface() const { return ownSurface_; }
    void setDrawsInOwnSurface(bool own) {
        ownSurface_ = own;
        setNeedsDisplay();
    }

    // Pixels shown in the bounds (for example an OpenGL drawing read back).
    std::shared_ptr<const Image> contents() const { return contents_; }
    void setContents(std::shared_ptr<const Image> image);

    const std::string& name() const { return name_; }
    void setName(std::string n) { name_ = std::move(n); }

    // Actions: a key mapped to false has the null action (changes of it never animate).
    void setActionEnabled(const std::string& key, bool enabled) { actions_[key] = enabled; }
    void setActions(std::map<std::string, bool> actions) { actions_ = std::move(actions); }
    // A view's own layer: its property changes never animate implicitly.
    void setImplicitAnimationsAllowed(bool allowed) { implicitAllowed_ = allowed; }

    LayerDelegate* delegate() const { return delegate_; }
    void setDelegate(LayerDelegate* d) { delegate_ = d; }
    void setNeedsDisplay();
    bool needsDisplay() const { return needsDisplay_; }
    // Marks the content drawn; the backends call this after compositing.
    void didDisplay() { needsDisplay_ = false; }

    // Tree.
    Layer* superlayer() const { return superlayer_; }
    const std::vector<std::shared_ptr<Layer>>& sublayers() const { return sublayers_; }
    void addSublayer(std::shared_ptr<Layer> layer);
    void insertSublayer(std::shared_ptr<Layer> layer, size_t index);
    void insertSublayerBelow(std::shared_ptr<Layer> layer, const Layer* sibling);
    void insertSublayerAbove(std::shared_ptr<Layer> layer, const Layer* sibling);
    void removeFromSuperlayer();
    // Whether this layer or a sublayer needs drawing.
    bool treeNeedsDisplay() const;

    Point convertPointToLayer(Point p, const Layer* other) const;
    Point convertPointFromLayer(Point p, const Layer* other) const;
    // Point in this layer's bounds coordinates; presentation geometry is not used.
    bool containsPoint(Point p) const { return bounds_.contains(p); }

    // Explicit animations.
    void addAnimation(BasicAnimation animation, std::string key = {});
    void removeAnimation(const std::string& key);
    void removeAllAnimations();
    const BasicAnimation* animationForKey(const std::string& key) const;
    std::vector<std::string> animationKeys() const;
    bool hasAnimations() const { return !animations_.empty(); }

    // Presentation values at the clock's current time.
    LayerValue modelValue(const std::string& keyPath) const;
    LayerValue presentationValue(const std::string& keyPath) const;
    double presentationOpacity() const;
    Point presentationPosition() const;
    Rect presentationBounds() const;
    Transform3D presentationTransform() const;

    // Draws content of the layer itself (the delegate's drawing by default), in
    // bounds coordinates; subclasses draw text or shapes.
    virtual void drawInContext(Canvas& canvas);
    // Brings the layer's own contents up to date. renderLayer calls it for a
    // layer marked as needing display, before the contents are drawn (an
    // OpenGL layer draws its frame here); nothing by default.
    virtual void updateContents() {}

    // Ends animations that are over (calling completions) for this layer; the
    // animation driver calls it on every frame. Returns whether any remain.
    bool settleAnimations(double now);

protected:
    Layer();
    template <class T>
    void change(const std::string& key, T& field, const T& value);
    virtual std::optional<LayerValue> ownModelValue(const std::string&) const { return std::nullopt; }
    // After a model change: adds the implicit animation from the old presentation
    // value, unless actions are disabled for the transaction, the key or the layer.
    void implicitAnimation(const std::string& key, const LayerValue& fromPresentation);

private:
    struct Running {
        std::string key;
        BasicAnimation animation;
        double start;
        LayerValue from;
        bool ended = false;
    };
    // The value a running animation gives at `now` on top of `base`; nullopt when it is not active.
    std::optional<LayerValue> animatedValue(const Running& r, const LayerValue& base, double now) const;
    void finish(size_t index, bool finished);

    Rect bounds_;
    Point position_;
    Point anchor_{0.5, 0.5};
    double zPosition_ = 0;
    Color background_ = Color::clear();
    Color borderColor_ = Color::white(0, 1);
    double borderWidth_ = 0;
    double cornerRadius_ = 0;
    double opacity_ = 1;
    bool hidden_ = false;
    bool masksToBounds_ = false;
    bool rasterize_ = false;
    bool ownSurface_ = false;
    double contentsScale_ = 1;
    Transform3D transform_;
    Color shadowColor_ = Color::white(0, 1);
    double shadowOpacity_ = 0;
    Size shadowOffset_{0, -3};
    double shadowRadius_ = 3;
    std::shared_ptr<const Image> contents_;
    std::string name_;
    std::map<std::string, bool> actions_;
    bool implicitAllowed_ = true;
    LayerDelegate* delegate_ = nullptr;
    bool needsDisplay_ = true;
    Layer* superlayer_ = nullptr;
    std::vector<std::shared_ptr<Layer>> sublayers_;
    std::vector<Running> animations_;
    uint64_t anonymousKeys_ = 0;
};

template <class T>
void Layer::change(const std::string& key, T& field, const T& value) {
    if (field == value)
        return;
    LayerValue before = presentationValue(key);
    field = value;
    implicitAnimation(key, before);
    setNeedsDisplay();
}

// Text drawn from the top of the bounds. Either an attributed string or a plain
// one with font, size and colour.
class TextLayer : public Layer {
public:
    static std::shared_ptr<TextLayer> make() { return std::shared_ptr<TextLayer>(new TextLayer()); }
    void setString(AttributedString s);
    void setString(std::string s);
    // The text as drawn: the attributed string, or the plain one with this layer's attributes.
    AttributedString string() const;
    void setFont(std::shared_ptr<Font> f) {
        font_ = std::move(f);
        setNeedsDisplay();
    }
    void setFontSize(double s) {
        fontSize_ = s;
        setNeedsDisplay();
    }
    void setForegroundColor(const Color& c) {
        foreground_ = c;
        setNeedsDisplay();
    }
    // Applies to plain strings and overrides an attributed string's own alignment.
    void setAlignment(TextAlignment a) {
        alignment_ = a;
        setNeedsDisplay();
    }
    std::optional<TextAlignment> alignment() const { return alignment_; }
    void drawInContext(Canvas& canvas) override;

private:
    TextLayer() = default;
    std::optional<AttributedString> attributed_;
    std::string plain_;
    std::shared_ptr<Font> font_;
    double fontSize_ = 36;
    Color foreground_ = Color::white(1, 1);
    std::optional<TextAlignment> alignment_;
};

class ShapeLayer : public Layer {
public:
    static std::shared_ptr<ShapeLayer> make() { return std::shared_ptr<ShapeLayer>(new ShapeLayer()); }
    const Path& path() const { return path_; }
    void setPath(Path p) {
        path_ = std::move(p);
        setNeedsDisplay();
    }
    Color fillColor() const { return fill_; }
    void setFillColor(const Color& c) { change("fillColor", fill_, c); }
    Color strokeColor() const { return stroke_; }
    void setStrokeColor(const Color& c) { change("strokeColor", stroke_, c); }
    double lineWidth() const { return lineWidth_; }
    void setLineWidth(double w) { change("lineWidth", lineWidth_, w); }
    const std::vector<double>& lineDashPattern() const { return dash_; }
    void setLineDashPattern(std::vector<double> d) {
        dash_ = std::move(d);
        setNeedsDisplay();
    }
    double lineDashPhase() const { return dashPhase_; }
    void setLineDashPhase(double p) { change("lineDashPhase", dashPhase_, p); }
    LineCap lineCap() const { return cap_; }
    void setLineCap(LineCap c) {
        cap_ = c;
        setNeedsDisplay();
    }
    LineJoin lineJoin() const { return join_; }
    void setLineJoin(LineJoin j) {
        join_ = j;
        setNeedsDisplay();
    }
    void drawInContext(Canvas& canvas) override;

protected:
    // Subclasses (a focus ring) are made through their own factories.
    ShapeLayer() = default;
    std::optional<LayerValue> ownModelValue(const std::string& key) const override;

private:
    Path path_;
    Color fill_ = Color::white(0, 1);
    Color stroke_ = Color::clear();
    double lineWidth_ = 1;
    std::vector<double> dash_;
    double dashPhase_ = 0;
    LineCap cap_ = LineCap::Butt;
    LineJoin join_ = LineJoin::Miter;
};

// Draws a layer tree with presentation values into a canvas whose user space is
// the layer's superlayer space.
void renderLayer(Layer& layer, Canvas& canvas);

// Ends finished animations across every layer that has any; the backends call
// it once per frame and a run-loop timer calls it while animations run.
void settleAllAnimations();

}  // namespace vlm::kit
