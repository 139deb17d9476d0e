/*
 * Implements the layer tree: properties, animations over them, coordinate conversion and drawing.
 * addAnimation(), also reached through implicitAnimation(), records a start value and time and
 * puts the layer on a shared list, which a frame timer settles until it is empty. Animations do
 * not write to the model: presentationValue() works out what shows at this moment by laying them
 * over the model value, and renderLayer() draws from that. The transaction stack supplies the
 * duration, the timing and the switch for implicit animations.
 */
#include "platform/kit/Layer.h"

#include <algorithm>
#include <cmath>

#include "platform/kit/Image.h"
#include "platform/kit/RunLoop.h"

namespace vlm::kit {

// ---------------------------------------------------------------- timing

double applyTiming(TimingFunction f, double t) {
    // Both ends are pinned, so rounding in the search below cannot leave an animation just short
    // of its target.
    if (t <= 0)
        return 0;
    if (t >= 1)
        return 1;
    double x1 = 0, y1 = 0, x2 = 1, y2 = 1;
    switch (f) {
    case TimingFunction::Linear:
        return t;
    case TimingFunction::EaseIn:
        x1 = 0.42, y1 = 0, x2 = 1, y2 = 1;
        break;
    case TimingFunction::EaseOut:
        x1 = 0, y1 = 0, x2 = 0.58, y2 = 1;
        break;
    case TimingFunction::EaseInEaseOut:
        x1 = 0.42, y1 = 0, x2 = 0.58, y2 = 1;
        break;
    case TimingFunction::Default:
        x1 = 0.25, y1 = 0.1, x2 = 0.25, y2 = 1;
        break;
    }
    // Cubic Bézier from (0,0) to (1,1): find u with x(u) = t by bisection, return y(u).
    auto bez = [](double a, double b, double u) {
        // One coordinate of the curve; a and b are that coordinate of the two inner control
        // points.
        return 3 * a * u * (1 - u) * (1 - u) + 3 * b * u * u * (1 - u) + u * u * u;
    };
    double lo = 0, hi = 1, u = t;
    // x(u) never falls, because both control x values lie within 0..1, so halving the interval
    // finds u. The Default curve at t = 0.5 ends with u near 0.70 and returns about 0.80.
    for (int i = 0; i < 60; ++i) {
        u = (lo + hi) / 2;
        (bez(x1, x2, u) < t ? lo : hi) = u;
    }
    return bez(y1, y2, u);
}

// ---------------------------------------------------------------- transactions

namespace {
// Settings of one open transaction.
struct TransactionFrame {
    bool disableActions = false;
    double duration = 0.25;
    TimingFunction timing = TimingFunction::Default;
};

std::vector<TransactionFrame>& frames() {
    // The bottom frame holds the defaults that apply outside any transaction. commit() does not
    // pop it, so back() has a frame to return.
    static std::vector<TransactionFrame> stack{TransactionFrame{}};
    return stack;
}

// Layers with animations; settled by a frame timer while any remain.
std::vector<std::weak_ptr<Layer>>& animatedLayers() {
    static std::vector<std::weak_ptr<Layer>> layers;
    return layers;
}

RunLoop::TimerId& driverTimer() {
    // 0 stands for no running timer.
    static RunLoop::TimerId id = 0;
    return id;
}

void startDriver() {
    // One timer serves however many layers animate. settleAllAnimations() sets the id back to 0
    // when it stops the timer, and the next animation starts a new one.
    if (driverTimer() == 0)
        driverTimer() = RunLoop::main().scheduleTimer(1.0 / 60, true, settleAllAnimations);
}

LayerValue mix(const LayerValue& from, const LayerValue& to, double t) {
    // Values of different types cannot be blended, so the start value holds until t reaches 1.
    if (from.index() != to.index())
        return t < 1 ? from : to;
    return std::visit(
        [&](const auto& f) -> LayerValue {
            using T = std::decay_t<decltype(f)>;
            const T& e = std::get<T>(to);
            if constexpr (std::is_same_v<T, double>) {
                return f + (e - f) * t;
            } else if constexpr (std::is_same_v<T, Point>) {
                return Point{f.x + (e.x - f.x) * t, f.y + (e.y - f.y) * t};
            } else if constexpr (std::is_same_v<T, Rect>) {
                return Rect{f.origin.x + (e.origin.x - f.origin.x) * t,
                            f.origin.y + (e.origin.y - f.origin.y) * t,
                            f.size.width + (e.size.width - f.size.width) * t,
                            f.size.height + (e.size.height - f.size.height) * t};
            } else if constexpr (std::is_same_v<T, Color>) {
                return Color::mix(f, e, t);
            } else {
                // Matrices are blended entry by entry, not as angles: halfway from the identity to
                // a half turn about z the 2-D part is all zero. Animating transform.rotation.z
                // goes through the angles instead.
                Transform3D r;
                for (int i = 0; i < 4; ++i)
                    for (int j = 0; j < 4; ++j)
                        r.m[i][j] = f.m[i][j] + (e.m[i][j] - f.m[i][j]) * t;
                return r;
            }
        },
        from);
}

// Searching backwards from position 0 can match only at the start, so this is a prefix test.
bool isTransformComponent(const std::string& key) { return key.rfind("transform.", 0) == 0; }

double transformComponent(const Transform3D& t, const std::string& key) {
    // The length of the row does not depend on rotation: a quarter turn at scale 2 has row 0 = (0,
    // 2) and gives 2. The length is never negative, so a mirrored axis reads as a positive scale.
    if (key == "transform.scale" || key == "transform.scale.x")
        return std::hypot(t.m[0][0], t.m[0][1]);
    if (key == "transform.scale.y")
        return std::hypot(t.m[1][0], t.m[1][1]);
    // The angle is in radians and lies between -pi and pi, so full turns cannot be read back from
    // a matrix.
    if (key == "transform.rotation.z" || key == "transform.rotation")
        return std::atan2(t.m[0][1], t.m[0][0]);
    if (key == "transform.translation.x")
        return t.m[3][0];
    if (key == "transform.translation.y")
        return t.m[3][1];
    // Other component names read as 0, and withComponent() returns the matrix unchanged for them.
    return 0;
}

Transform3D withComponent(const Transform3D& t, const std::string& key, double v) {
    Transform3D r = t;
    if (key == "transform.scale" || key == "transform.scale.x" || key == "transform.scale.y") {
        double sx = std::hypot(t.m[0][0], t.m[0][1]), sy = std::hypot(t.m[1][0], t.m[1][1]);
        bool both = key == "transform.scale";
        for (int j = 0; j < 3; ++j) {
            // Stretches the row to length v and keeps its direction: row 0 = (0, 2, 0) with v = 3
            // becomes (0, 3, 0). A row of length 0 has no direction left, so it starts again along
            // its own axis.
            if (both || key == "transform.scale.x")
                r.m[0][j] = sx != 0 ? t.m[0][j] * v / sx : (j == 0 ? v : 0);
            if (both || key == "transform.scale.y")
                r.m[1][j] = sy != 0 ? t.m[1][j] * v / sy : (j == 1 ? v : 0);
        }
        if (both)
            r.m[2][2] = v;
    } else if (key == "transform.rotation.z" || key == "transform.rotation") {
        double current = std::atan2(t.m[0][1], t.m[0][0]);
        // Turns by the difference alone: v = 2 at a current angle of 0.5 adds 1.5 radians. The
        // turn is the first factor, so it acts before the existing transform.
        Transform3D turned = Transform3D::rotation(v - current, 0, 0, 1).concat(t);
        turned.m[3] = t.m[3];
        r = turned;
    } else if (key == "transform.translation.x") {
        r.m[3][0] = v;
    } else if (key == "transform.translation.y") {
        r.m[3][1] = v;
    }
    return r;
}
}  // namespace

// A nested transaction starts with the settings of the one around it, disabled actions included.
void Transaction::begin() { frames().push_back(frames().back()); }

void Transaction::commit() {
    // A commit without a matching begin is ignored, which keeps the bottom frame in place.
    if (frames().size() > 1)
        frames().pop_back();
}

// The setters change the innermost frame, so their effect ends with its commit. Outside any
// transaction they change the defaults.
void Transaction::setDisableActions(bool d) { frames().back().disableActions = d; }
bool Transaction::disableActions() { return frames().back().disableActions; }
// Negative durations become 0, and 0 makes implicitAnimation() start nothing.
void Transaction::setAnimationDuration(double s) { frames().back().duration = std::max(s, 0.0); }
double Transaction::animationDuration() { return frames().back().duration; }
void Transaction::setAnimationTimingFunction(TimingFunction f) { frames().back().timing = f; }
TimingFunction Transaction::animationTimingFunction() { return frames().back().timing; }

void Transaction::run(const std::function<void()>& changes, std::optional<double> duration, bool disable) {
    // The overrides come after begin() so that they land on the new frame. Without a duration, or
    // with disable false, the surrounding setting stays in force.
    begin();
    if (duration)
        setAnimationDuration(*duration);
    if (disable)
        setDisableActions(true);
    changes();
    commit();
}

// ---------------------------------------------------------------- layer

Layer::Layer() = default;

// Sublayers are shared and may outlive this layer, so their plain back pointers are cleared before
// they dangle.
Layer::~Layer() {
    for (auto& s : sublayers_)
        s->superlayer_ = nullptr;
}

Rect Layer::frame() const {
    // The bounds placed around the anchor point: size 100 x 50 with anchor (0.5, 0.5) gives (-50,
    // -25, 100, 50), and position (200, 100) then moves that to (150, 75, 100, 50).
    Rect local{-anchor_.x * bounds_.size.width, -anchor_.y * bounds_.size.height, bounds_.size.width,
               bounds_.size.height};
    // A turned or scaled layer reports the upright box around its transformed outline, which can
    // be larger than its bounds.
    Rect box = transform_.isIdentity() ? local : Path::rect(local).transformed(transform_.affine()).bounds();
    return box.offsetBy(position_.x, position_.y);
}

void Layer::setFrame(const Rect& r0) {
    Rect r = r0.standardized();
    // Reverses the calculation in frame() without looking at the transform, so frame() gives the
    // same rectangle back when the transform is the identity. The origin of the bounds, and with
    // it any scrolling of the content, is kept.
    setBounds({bounds_.origin, r.size});
    setPosition({r.minX() + anchor_.x * r.width(), r.minY() + anchor_.y * r.height()});
}

void Layer::setHidden(bool h) {
    if (h != hidden_) {
        hidden_ = h;
        setNeedsDisplay();
    }
}

void Layer::setContents(std::shared_ptr<const Image> image) {
    contents_ = std::move(image);
    setNeedsDisplay();
}

void Layer::setNeedsDisplay() { needsDisplay_ = true; }

bool Layer::treeNeedsDisplay() const {
    // An animation in the list asks for drawing by itself, because its value changes with the
    // clock and no setter is called.
    if (needsDisplay_ || !animations_.empty())
        return true;
    return std::any_of(sublayers_.begin(), sublayers_.end(),
                       [](const auto& s) { return s->treeNeedsDisplay(); });
}

void Layer::addSublayer(std::shared_ptr<Layer> layer) { insertSublayer(std::move(layer), sublayers_.size()); }

void Layer::insertSublayer(std::shared_ptr<Layer> layer, size_t index) {
    if (!layer || layer.get() == this)
        return;
    // Keeps the layer alive while it moves from its old parent.
    auto keep = layer;
    layer->removeFromSuperlayer();
    // Clamped after the removal: if the layer was already a child here, the list is now one
    // shorter and an index at its old end would lie outside.
    index = std::min(index, sublayers_.size());
    sublayers_.insert(sublayers_.begin() + static_cast<ptrdiff_t>(index), keep);
    keep->superlayer_ = this;
    setNeedsDisplay();
}

void Layer::insertSublayerBelow(std::shared_ptr<Layer> layer, const Layer* sibling) {
    auto it =
        std::find_if(sublayers_.begin(), sublayers_.end(), [&](const auto& s) { return s.get() == sibling; });
    // A sibling that is not a child of this layer gives index 0, behind all the others.
    insertSublayer(std::move(layer),
                   it == sublayers_.end() ? 0 : static_cast<size_t>(it - sublayers_.begin()));
}

void Layer::insertSublayerAbove(std::shared_ptr<Layer> layer, const Layer* sibling) {
    auto it =
        std::find_if(sublayers_.begin(), sublayers_.end(), [&](const auto& s) { return s.get() == sibling; });
    // Without a matching sibling the layer goes to the end of the list, in front of the others.
    insertSublayer(std::move(layer), it == sublayers_.end()
                                         ? sublayers_.size()
                                         : static_cast<size_t>(it - sublayers_.begin()) + 1);
}

void Layer::removeFromSuperlayer() {
    Layer* parent = superlayer_;
    if (!parent)
        return;
    // Cleared before the list changes, because this layer may be destroyed when keep goes out of
    // scope below; no member is touched after that.
    superlayer_ = nullptr;
    auto& list = parent->sublayers_;
    auto it = std::find_if(list.begin(), list.end(), [this](const auto& s) { return s.get() == this; });
    if (it != list.end()) {
        auto keep = std::move(*it);  // the caller's reference may be the last one
        list.erase(it);
        parent->setNeedsDisplay();
    }
}

namespace {
// Affine map from a layer's bounds coordinates to its superlayer's.
AffineTransform toSuperlayer(const Layer& l) {
    // Moves the anchor point to the origin, applies the transform there and then moves it to
    // position. With size 100 x 50, anchor (0.5, 0.5) and position (200, 100), point (0, 0) goes
    // to (-50, -25) and on to (150, 75).
    Rect b = l.bounds();
    return AffineTransform::translation(-b.origin.x - l.anchorPoint().x * b.size.width,
                                        -b.origin.y - l.anchorPoint().y * b.size.height)
        .concat(l.transform().affine())
        .concat(AffineTransform::translation(l.position().x, l.position().y));
}

AffineTransform toRoot(const Layer* l) {
    AffineTransform t;
    // Stops at the layer without a superlayer, whose own position and transform are left out. The
    // result is therefore in the bounds coordinates of the root.
    for (; l && l->superlayer(); l = l->superlayer())
        t = t.concat(toSuperlayer(*l));
    return t;
}
}  // namespace

Point Layer::convertPointToLayer(Point p, const Layer* other) const {
    // The way leads through the root, so both layers must belong to the same tree. A null other
    // means root coordinates.
    Point inRoot = toRoot(this).apply(p);
    return other ? toRoot(other).inverted().apply(inRoot) : inRoot;
}

Point Layer::convertPointFromLayer(Point p, const Layer* other) const {
    Point inRoot = other ? toRoot(other).apply(p) : p;
    return toRoot(this).inverted().apply(inRoot);
}

// ---------------------------------------------------------------- animations

void Layer::implicitAnimation(const std::string& key, const LayerValue& fromPresentation) {
    // An animation needs a layer owned by a shared_ptr, as the timer list holds weak references.
    // During construction there is no owner yet, so values set then take effect at once.
    if (Transaction::disableActions() || !implicitAllowed_ || weak_from_this().expired())
        return;
    auto action = actions_.find(key);
    // An entry with an empty action switches the animation off for this key; a key without an
    // entry is animated.
    if (action != actions_.end() && !action->second)
        return;
    if (Transaction::animationDuration() <= 0)
        return;
    BasicAnimation a;
    // No target is set, so animatedValue() reads the model value each time and follows later
    // changes to it. The key path is also the key, so a second change replaces the first
    // animation, and the start value passed in lets it go on from what is showing.
    a.keyPath = key;
    a.from = fromPresentation;
    a.duration = Transaction::animationDuration();
    a.timing = Transaction::animationTimingFunction();
    addAnimation(std::move(a), key);
}

void Layer::addAnimation(BasicAnimation animation, std::string key) {
    if (animation.keyPath.empty())
        return;
    // Unnamed animations get a key of their own and run side by side. A named one first ends its
    // predecessor, whose completion is called with false before the new animation is in the list.
    if (key.empty())
        key = "\x01" + std::to_string(++anonymousKeys_);  // not a key a caller can name
    else
        removeAnimation(key);
    // A duration that is not positive is replaced, first by the transaction's and then by 0.25,
    // because animatedValue() divides by it.
    if (animation.duration <= 0)
        animation.duration = Transaction::animationDuration() > 0 ? Transaction::animationDuration() : 0.25;
    const double now = Clock::shared().now();
    // The start value is fixed now and does not follow the model later. Without a given one it is
    // what shows at this moment, in which an animation just replaced no longer counts.
    LayerValue from = animation.from ? *animation.from
                      : isTransformComponent(animation.keyPath)
                          ? LayerValue{transformComponent(
                                std::get<Transform3D>(presentationValue("transform")), animation.keyPath)}
                          : presentationValue(animation.keyPath);
    animations_.push_back({key, std::move(animation), now, from});
    setNeedsDisplay();
    // The list holds a layer once, however many animations it has, so a frame settles it once.
    if (auto self = weak_from_this().lock()) {
        auto& list = animatedLayers();
        if (std::none_of(list.begin(), list.end(), [&](const auto& w) { return w.lock() == self; }))
            list.push_back(self);
        startDriver();
    }
}

void Layer::finish(size_t index, bool finished) {
    // The completion is moved out and the entry erased before the call, because the completion may
    // add or remove animations and so shift the list.
    auto completion = std::move(animations_[index].animation.completion);
    animations_.erase(animations_.begin() + static_cast<ptrdiff_t>(index));
    setNeedsDisplay();
    if (completion)
        completion(finished);
}

void Layer::removeAnimation(const std::string& key) {
    for (size_t i = 0; i < animations_.size(); ++i)
        if (animations_[i].key == key) {
            finish(i, false);
            return;
        }
}

void Layer::removeAllAnimations() {
    // Starts from the front each time, as a completion may have changed the list. Animations that
    // a completion adds are ended too.
    while (!animations_.empty())
        finish(0, false);
}

const BasicAnimation* Layer::animationForKey(const std::string& key) const {
    for (const auto& r : animations_)
        if (r.key == key)
            return &r.animation;
    return nullptr;
}

std::vector<std::string> Layer::animationKeys() const {
    std::vector<std::string> keys;
    for (const auto& r : animations_)
        if (r.key.empty() || r.key[0] != '\x01')
            keys.push_back(r.key);
    return keys;
}

namespace {
double totalTime(const BasicAnimation& a) {
    // There and back counts as one cycle: duration 0.5 with autoreverses and repeatCount 3 takes 3
    // seconds. A repeatCount below 1 counts as 1.
    double cycle = a.duration * (a.autoreverses ? 2 : 1);
    return cycle * std::max(1.0, a.repeatCount);
}
}  // namespace

std::optional<LayerValue> Layer::animatedValue(const Running& r, const LayerValue& base, double now) const {
    const BasicAnimation& a = r.animation;
    double t = now - r.start - a.beginOffset;
    // Before its offset has passed an animation has no effect and the value beneath it shows.
    if (t < 0)
        return std::nullopt;
    double phase;
    if (t >= totalTime(a)) {
        // The model value shows from the exact end on, even if the timer has not yet taken the
        // animation off the list.
        if (a.removedOnCompletion)
            return std::nullopt;
        phase = a.autoreverses ? 0 : 1;  // held at the end
    } else {
        double cycle = a.duration * (a.autoreverses ? 2 : 1);
        // Position within the cycle in units of one duration, folded back above 1: at t = 0.75
        // with duration 0.5 and autoreverses, into is 1.5 and phase 0.5. The timing curve is
        // applied after the fold, so the way back mirrors the way out.
        double into = std::fmod(t, cycle) / a.duration;
        phase = into > 1 ? 2 - into : into;
    }
    double k = applyTiming(a.timing, phase);
    if (isTransformComponent(a.keyPath)) {
        // base must be a whole matrix here. presentationValue() ensures this by applying component
        // animations only when it is asked for "transform".
        const Transform3D& current = std::get<Transform3D>(base);
        double to = a.to ? std::get<double>(*a.to)
                         : transformComponent(std::get<Transform3D>(modelValue("transform")), a.keyPath);
        // A start value that is not a number cannot be used for a component; the animation then
        // stays at its target.
        double from = std::holds_alternative<double>(r.from) ? std::get<double>(r.from) : to;
        return withComponent(current, a.keyPath, from + (to - from) * k);
    }
    LayerValue to = a.to ? *a.to : modelValue(a.keyPath);
    return mix(r.from, to, k);
}

LayerValue Layer::modelValue(const std::string& key) const {
    if (key == "bounds")
        return bounds_;
    if (key == "position")
        return position_;
    if (key == "anchorPoint")
        return anchor_;
    if (key == "opacity")
        return opacity_;
    if (key == "backgroundColor")
        return background_;
    if (key == "borderColor")
        return borderColor_;
    if (key == "borderWidth")
        return borderWidth_;
    if (key == "cornerRadius")
        return cornerRadius_;
    if (key == "shadowOpacity")
        return shadowOpacity_;
    if (key == "transform")
        return transform_;
    // Subclasses add their own animatable keys here; the names above are matched first and cannot
    // be replaced.
    if (auto own = ownModelValue(key))
        return *own;
    if (isTransformComponent(key))
        return transformComponent(transform_, key);
    // Unknown keys give the number 0, so a caller expecting another type would fail in std::get.
    return 0.0;
}

LayerValue Layer::presentationValue(const std::string& key) const {
    const double now = Clock::shared().now();
    // A component is read from the finished matrix, so animations of the whole transform and of
    // other components count as well.
    if (isTransformComponent(key))
        return transformComponent(std::get<Transform3D>(presentationValue("transform")), key);
    LayerValue v = modelValue(key);
    // Goes through the animations in the order they were added, each building on the result so
    // far. Component animations therefore combine, while a later one for the same key, or for the
    // whole transform, covers the earlier ones.
    for (const auto& r : animations_) {
        bool applies =
            r.animation.keyPath == key || (key == "transform" && isTransformComponent(r.animation.keyPath));
        if (applies)
            if (auto animated = animatedValue(r, v, now))
                v = *animated;
    }
    return v;
}

double Layer::presentationOpacity() const { return std::get<double>(presentationValue("opacity")); }
Point Layer::presentationPosition() const { return std::get<Point>(presentationValue("position")); }
Rect Layer::presentationBounds() const { return std::get<Rect>(presentationValue("bounds")); }
Transform3D Layer::presentationTransform() const {
    return std::get<Transform3D>(presentationValue("transform"));
}

bool Layer::settleAnimations(double now) {
    for (size_t i = 0; i < animations_.size();) {
        Running& r = animations_[i];
        bool over = !std::isinf(r.animation.repeatCount) &&
                    now - r.start - r.animation.beginOffset >= totalTime(r.animation);
        if (over && r.animation.removedOnCompletion) {
            finish(i, true);
            continue;  // finish() may have changed the list; re-check this index
        }
        if (over && !r.ended) {
            // An animation held after its end stays in the list, so the flag makes its completion
            // run once only. The completion is copied before the call because it may change the
            // list and invalidate r.
            r.ended = true;
            if (auto completion = r.animation.completion)
                completion(true);
        }
        ++i;
    }
    // Held animations no longer count, so a layer that has nothing else left does not keep the
    // timer going.
    return std::any_of(animations_.begin(), animations_.end(), [](const Running& r) { return !r.ended; });
}

void settleAllAnimations() {
    const double now = Clock::shared().now();
    // Completions may add animations (to these or other layers): work on a copy.
    auto layers = animatedLayers();
    std::vector<std::weak_ptr<Layer>> still;
    // Layers that no longer exist fail to lock and drop out of the list here.
    for (auto& weak : layers)
        if (auto layer = weak.lock())
            if (layer->settleAnimations(now))
                still.push_back(layer);
    // A layer that a completion put on the shared list during the loop is not in the copy; it is
    // carried over here, or replacing the list would lose it.
    for (auto& weak : animatedLayers()) {
        auto layer = weak.lock();
        bool known =
            std::any_of(layers.begin(), layers.end(), [&](const auto& w) { return w.lock() == layer; });
        if (layer && !known && layer->hasAnimations())
            still.push_back(layer);
    }
    animatedLayers() = std::move(still);
    // Checked after the list is replaced, so the timer stops in the same pass in which the last
    // animation ends. Without the reset to 0, startDriver() would take the timer for a running
    // one.
    if (animatedLayers().empty() && driverTimer() != 0) {
        RunLoop::main().invalidateTimer(driverTimer());
        driverTimer() = 0;
    }
}

// ---------------------------------------------------------------- drawing

void Layer::drawInContext(Canvas& canvas) {
    if (delegate_)
        delegate_->drawLayerInContext(*this, canvas);
}

void TextLayer::setString(AttributedString s) {
    // While attributed_ is set it takes precedence over the plain text and its font and colour.
    attributed_ = std::move(s);
    setNeedsDisplay();
}

void TextLayer::setString(std::string s) {
    // Clearing the attributed text is what brings the plain text back into use in string().
    attributed_.reset();
    plain_ = std::move(s);
    setNeedsDisplay();
}

AttributedString TextLayer::string() const {
    AttributedString s;
    if (attributed_) {
        s = *attributed_;
    } else {
        // Plain text takes its attributes from the layer each time it is asked for, so changes of
        // font, size or colour need no rebuilding. Without a font the system font is used.
        TextAttributes a;
        a.font = font_ ? font_->withSize(fontSize_) : Font::systemFont(fontSize_);
        a.foreground = foreground_;
        s.append(plain_, a);
    }
    // An alignment set on the layer overrides the one in the text, for attributed strings as well.
    // It is applied to the copy, so the stored text stays as it was.
    if (alignment_)
        s.setAlignment(*alignment_);
    return s;
}

void TextLayer::drawInContext(Canvas& canvas) {
    AttributedString s = string();
    if (!s.empty())
        canvas.drawString(s, bounds());
}

// Makes the shape's own properties known to modelValue(), and through it to presentationValue()
// and the animations. An empty result hands the key back to the base class.
std::optional<LayerValue> ShapeLayer::ownModelValue(const std::string& key) const {
    if (key == "fillColor")
        return fill_;
    if (key == "strokeColor")
        return stroke_;
    if (key == "lineWidth")
        return lineWidth_;
    if (key == "lineDashPhase")
        return dashPhase_;
    return std::nullopt;
}

void ShapeLayer::drawInContext(Canvas& canvas) {
    if (path_.empty())
        return;
    auto color = [this](const char* key) { return std::get<Color>(presentationValue(key)); };
    // Colours, width and dash phase are read as presentation values, so running animations show;
    // path_ and the dash pattern are used as they are set.
    Color fill = color("fillColor"), stroke = color("strokeColor");
    if (!fill.isClear()) {
        canvas.setFillColor(fill);
        canvas.fillPath(path_);
    }
    double width = std::get<double>(presentationValue("lineWidth"));
    // The stroke comes after the fill, so the inner half of the line lies over the filled area.
    if (!stroke.isClear() && width > 0) {
        canvas.setStrokeColor(stroke);
        canvas.setLineWidth(width);
        canvas.setLineDash(std::get<double>(presentationValue("lineDashPhase")), dash_);
        canvas.setLineCap(cap_);
        canvas.setLineJoin(join_);
        canvas.strokePath(path_);
    }
}

void renderLayer(Layer& layer, Canvas& canvas) {
    const double opacity = layer.presentationOpacity();
    // Returns before anything is drawn, so the whole subtree is left out and didDisplay() is not
    // called for it.
    if (layer.isHidden() || opacity <= 0)
        return;
    const Rect bounds = layer.presentationBounds();
    const Point position = layer.presentationPosition();
    const Point anchor = std::get<Point>(layer.presentationValue("anchorPoint"));
    const Transform3D transform = layer.presentationTransform();

    canvas.save();
    canvas.translate(position.x, position.y);
    // Perspective and z are not drawn: the 2-D part of the transform is applied.
    canvas.concat(transform.affine());
    // With the calls above this gives the same mapping as toSuperlayer(), but from presentation
    // values. Canvas calls made first act last on a point, so the order is reversed.
    canvas.translate(-anchor.x * bounds.size.width - bounds.origin.x,
                     -anchor.y * bounds.size.height - bounds.origin.y);
    // The layer and its sublayers are composed first and faded as one. Fading them singly would
    // let the background show through overlapping sublayers.
    const bool group = opacity < 1;
    if (group)
        canvas.beginTransparencyLayer(opacity);

    const double radius = std::get<double>(layer.presentationValue("cornerRadius"));
    const Path shape = Path::roundedRect(bounds, radius, radius);
    const double shadowOpacity = std::get<double>(layer.presentationValue("shadowOpacity"));
    canvas.save();
    if (shadowOpacity > 0)
        canvas.setShadow(Shadow{layer.shadowOffset(), layer.shadowRadius(),
                                layer.shadowColor().withAlpha(layer.shadowColor().a * shadowOpacity)});
    const Color background = std::get<Color>(layer.presentationValue("backgroundColor"));
    // Filled before the clip is set, so masksToBounds does not cut off the shadow that falls
    // outside the shape.
    if (!background.isClear()) {
        canvas.setFillColor(background);
        canvas.fillPath(shape);
    }
    canvas.save();
    if (layer.masksToBounds())
        canvas.clip(shape);
    // Comes before contents() is read below, so that an image replaced by the update is drawn in
    // this same pass.
    if (layer.needsDisplay())
        layer.updateContents();
    const bool ownSurface = layer.drawsInOwnSurface();
    // The layer's own content is drawn into a group cut to its bounds and laid over the background
    // as a whole.
    if (ownSurface) {
        canvas.clipToRect(bounds);
        canvas.beginTransparencyLayer(1);
    }
    if (layer.contents())
        canvas.drawImage(*layer.contents(), bounds);
    layer.drawInContext(canvas);
    if (ownSurface)
        canvas.endTransparencyLayer();
    canvas.restore();  // shadow ends with the layer's own content
    canvas.restore();

    // The restore above also dropped the clip, so it is set again for the sublayers, this time
    // without the shadow.
    canvas.save();
    if (layer.masksToBounds())
        canvas.clip(shape);
    auto sublayers = layer.sublayers();  // drawing must not be disturbed by changes to the tree
    // The sort must be stable: sublayers with equal zPosition keep their order in the tree, and
    // later ones lie in front.
    std::stable_sort(sublayers.begin(), sublayers.end(),
                     [](const auto& a, const auto& b) { return a->zPosition() < b->zPosition(); });
    for (const auto& s : sublayers)
        renderLayer(*s, canvas);
    canvas.restore();

    const double borderWidth = std::get<double>(layer.presentationValue("borderWidth"));
    const Color borderColor = std::get<Color>(layer.presentationValue("borderColor"));
    if (borderWidth > 0 && !borderColor.isClear()) {
        // The border lies inside the bounds, over content and sublayers.
        Rect inner = bounds.insetBy(borderWidth / 2, borderWidth / 2);
        // The line is centred on its path, so path and radius move in by half the width: a border
        // of 4 on bounds of 100 x 50 with radius 10 strokes a 96 x 46 path with radius 8.
        double r = std::max(0.0, radius - borderWidth / 2);
        canvas.setStrokeColor(borderColor);
        canvas.setLineWidth(borderWidth);
        // Resets the dash explicitly so that the border is drawn as a solid line.
        canvas.setLineDash(0, {});
        canvas.strokePath(Path::roundedRect(inner, r, r));
    }
    if (group)
        canvas.endTransparencyLayer();
    // Each save() and transparency layer has to be closed in reverse order, or the state of this
    // layer would leak into its siblings.
    canvas.restore();
    layer.didDisplay();
}

}  // namespace vlm::kit
