#pragma once
// Responders, views, controls and windows. Main thread only.
//
// Every view is backed by a layer: the view draws into it, its subviews' layers
// are its sublayers, and controls may add layers of their own. View geometry is
// unflipped; a view's frame is in its superview's bounds coordinates.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/kit/Canvas.h"
#include "platform/kit/Event.h"
#include "platform/kit/Geometry.h"
#include "platform/kit/Layer.h"
#include "platform/kit/RunLoop.h"

namespace vlm::kit {

class Menu;
class Window;

class Responder {
public:
    virtual ~Responder() = default;
    virtual Responder* nextResponder() const { return next_; }
    void setNextResponder(Responder* r) { next_ = r; }

    virtual bool acceptsFirstResponder() const { return false; }
    virtual bool becomeFirstResponder() { return true; }
    virtual bool resignFirstResponder() { return true; }

    // Unhandled events go on along the chain.
    virtual void mouseDown(const Event& e);
    virtual void mouseDragged(const Event& e);
    virtual void mouseUp(const Event& e);
    virtual void rightMouseDown(const Event& e);
    virtual void rightMouseDragged(const Event& e);
    virtual void rightMouseUp(const Event& e);
    virtual void mouseMoved(const Event& e);
    virtual void scrollWheel(const Event& e);
    virtual void keyDown(const Event& e);
    virtual void keyUp(const Event& e);
    virtual void flagsChanged(const Event& e);
    // Keys go here (through the view tree) before key-down; true when handled.
    virtual bool performKeyEquivalent(const Event&) { return false; }

protected:
    // The end of the chain: nobody handled the event.
    virtual void noResponderFor(const Event&) {}

private:
    Responder* next_ = nullptr;
};

constexpr double kNoIntrinsicMetric = -1;

class View : public Responder, public LayerDelegate, public std::enable_shared_from_this<View> {
public:
    explicit View(const Rect& frame = {});
    ~View() override;
    View(const View&) = delete;
    View& operator=(const View&) = delete;

    Responder* nextResponder() const override;

    Rect frame() const { return frame_; }
    virtual void setFrame(const Rect& r);
    void setFrameOrigin(Point p) { setFrame({p, frame_.size}); }
    void setFrameSize(Size s) { setFrame({frame_.origin, s}); }
    Rect bounds() const { return bounds_; }
    void setBounds(const Rect& r);

    View* superview() const { return superview_; }
    const std::vector<std::shared_ptr<View>>& subviews() const { return subviews_; }
    void addSubview(std::shared_ptr<View> view);
    enum class Order { Below, Above };
    // Relative to `other` (a subview), or at the bottom/top of all when null.
    void addSubview(std::shared_ptr<View> view, Order order, const View* other);
    void removeFromSuperview();
    bool isDescendantOf(const View* other) const;
    Window* window() const { return window_; }

    bool isHidden() const { return hidden_; }
    void setHidden(bool hidden);
    // Hidden here or in any superview.
    bool isHiddenOrHasHiddenAncestor() const;
    double alphaValue() const { return layer_->opacity(); }
    // Animated: the change takes the current transaction's duration (0.25 s by default).
    void setAlphaValue(double alpha, bool animated = false);
    const std::string& toolTip() const { return toolTip_; }
    void setToolTip(std::string t) { toolTip_ = std::move(t); }
    int tag() const { return tag_; }
    void setTag(int t) { tag_ = t; }

    bool needsDisplay() const { return layer_->needsDisplay(); }
    void setNeedsDisplay(bool needs = true) {
        if (needs)
            layer_->setNeedsDisplay();
    }
    // Draws the view's own content in its bounds coordinates.
    virtual void draw(Canvas&, const Rect& /*dirty*/) {}

    // nullptr: the window's coordinates.
    Point convertPointToView(Point p, const View* other) const;
    Point convertPointFromView(Point p, const View* other) const;
    Rect convertRectToView(const Rect& r, const View* other) const;
    Rect convertRectFromView(const Rect& r, const View* other) const;
    Point convertPointToScreen(Point p) const;

    const std::shared_ptr<Layer>& layer() const { return layer_; }
    bool wantsLayer() const { return wantsLayer_; }
    // Every view has a layer; the flag is kept for callers that set it.
    void setWantsLayer(bool w) { wantsLayer_ = w; }

    virtual bool acceptsFirstMouse(const Event*) const { return false; }
    virtual Size intrinsicContentSize() const { return {kNoIntrinsicMetric, kNoIntrinsicMetric}; }
    virtual bool mouseDownCanMoveWindow() const { return true; }
    virtual void viewWillMoveToWindow(Window*) {}
    virtual void viewDidMoveToWindow() {}
    virtual void viewDidChangeBackingProperties() {}
    double backingScaleFactor() const;

    // The deepest visible view at `p` (superview coordinates), or nullptr.
    virtual View* hitTest(Point p);
    // The context menu for a right click or Control-click; none by default.
    virtual std::shared_ptr<Menu> menuForEvent(const Event&) { return nullptr; }
    void rightMouseDown(const Event& e) override;
    bool performKeyEquivalent(const Event& e) override;

    // Cursor rectangles (bounds coordinates), rebuilt by resetCursorRects.
    virtual void resetCursorRects() {}
    void addCursorRect(const Rect& r, Cursor c) { cursorRects_.push_back({r, c}); }
    // Removes the rectangles equal to r with cursor c.
    void removeCursorRect(const Rect& r, Cursor c);
    void discardCursorRects() { cursorRects_.clear(); }
    struct CursorRect {
        Rect rect;
        Cursor cursor;
    };
    const std::vector<CursorRect>& cursorRects() const { return cursorRects_; }

    void drawLayerInContext(Layer&, Canvas& canvas) override { draw(canvas, bounds_); }

private:
    friend class Window;
    void setWindow(Window* w);
    void syncLayerGeometry();

    Rect frame_, bounds_;
    View* superview_ = nullptr;
    Window* window_ = nullptr;
    std::vector<std::shared_ptr<View>> subviews_;
    std::shared_ptr<Layer> layer_;
    bool hidden_ = false;
    bool wantsLayer_ = false;
    std::string toolTip_;
    int tag_ = 0;
    std::vector<CursorRect> cursorRects_;
};

// A view with a value and an action sent to its target.
class Control : public View {
public:
    using Action = std::function<void(Control& sender)>;
    using View::View;

    void setAction(Action a) { action_ = std::move(a); }
    bool hasAction() const { return static_cast<bool>(action_); }
    // Calls the action; false when there is none or the control is disabled.
    bool sendAction();
    bool isEnabled() const { return enabled_; }
    virtual void setEnabled(bool e) {
        enabled_ = e;
        setNeedsDisplay();
    }
    double doubleValue() const { return value_; }
    virtual void setDoubleValue(double v) {
        value_ = v;
        setNeedsDisplay();
    }
    const std::string& stringValue() const { return string_; }
    virtual void setStringValue(std::string s) {
        string_ = std::move(s);
        setNeedsDisplay();
    }

private:
    Action action_;
    bool enabled_ = true;
    double value_ = 0;
    std::string string_;
};

// What a menu session did; filled by the presenter.
struct MenuChoice {
    std::optional<size_t> index;  // the chosen item; none: dismissed
    // The mouse button that opened the menu was released while it was open.
    bool mouseUpDuringSession = false;
};

class Window : public Responder {
public:
    // Notification names; the object is the window.
    static constexpr const char* DidBecomeKeyNotification = "VLMWindowDidBecomeKeyNotification";
    static constexpr const char* DidResignKeyNotification = "VLMWindowDidResignKeyNotification";
    static constexpr const char* DidBecomeMainNotification = "VLMWindowDidBecomeMainNotification";
    static constexpr const char* DidResignMainNotification = "VLMWindowDidResignMainNotification";

    // `frame`: the content rectangle on the screen, in points.
    explicit Window(const Rect& frame, double backingScale = 1);
    ~Window() override;

    const std::shared_ptr<View>& contentView() const { return content_; }
    void setContentView(std::shared_ptr<View> view);
    Rect frame() const { return frame_; }
    void setFrame(const Rect& frame);
    double backingScaleFactor() const { return scale_; }
    void setBackingScaleFactor(double scale);

    Responder* firstResponder() const { return firstResponder_; }
    // Asks the old responder to resign and the new one to accept; nullptr makes the window first responder.
    bool makeFirstResponder(Responder* r);
    bool isKeyWindow() const { return key_; }
    void makeKeyWindow();
    void resignKeyWindow();

    // Delivers an event the way the platform does: hit testing, capture for drags
    // and releases, click counts, first mouse, key-equivalent path before key-down.
    // Returns false for a key event that nothing handled (the host may use it).
    bool sendEvent(Event e);
    double doubleClickInterval() const { return 0.5; }
    // Position of the mouse as last seen, in window coordinates.
    Point mouseLocation() const { return mouse_; }
    View* viewUnderMouseCapture() const;

    // Runs a menu session (see MenuPresenter) for a context menu at the event's location.
    void popUpContextMenu(Menu& menu, const Event& e, View* view);

    // The content view's layer tree (with the view drawing) needs drawing.
    bool needsDisplay() const;
    void render(Canvas& canvas);
    void invalidateCursorRects() { cursorsDirty_ = true; }
    // While disabled (during a drag that pushed its own cursor) the rectangles choose nothing.
    void setCursorRectsEnabled(bool enabled) { cursorRectsEnabled_ = enabled; }
    bool cursorRectsEnabled() const { return cursorRectsEnabled_; }
    // The cursor to show: the top of the cursor stack when anything is pushed,
    // else the cursor rectangle under the point (when enabled), else the arrow.
    Cursor cursorAt(Point windowPoint);

protected:
    void noResponderFor(const Event& e) override;

private:
    void descendantRemoved(View* v);
    friend class View;

    Rect frame_;
    double scale_;
    std::shared_ptr<View> content_;
    Responder* firstResponder_ = nullptr;
    bool key_ = false;
    std::weak_ptr<View> captured_;
    EventType captureButton_ = EventType::LeftMouseDown;
    Point mouse_;
    double lastDownTime_ = -1e9;
    Point lastDownPoint_;
    int lastDownButton_ = -1;
    int clickCount_ = 0;
    bool keyUnhandled_ = false;
    bool cursorsDirty_ = true;
    bool cursorRectsEnabled_ = true;
    bool releasedInMenu_ = false;
};

}  // namespace vlm::kit
