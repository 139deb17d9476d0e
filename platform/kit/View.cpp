/*
 * Implements the responder chain, the view tree and the window that feeds events into it. Each
 * view keeps a layer in step with its frame and bounds, and adding or removing a subview changes
 * the view list and the layer tree together. A window passes its pointer down its content tree,
 * hit-tests mouse events, remembers the pressed view until the release, and offers a key-down to
 * performKeyEquivalent before the first responder. Events that nobody takes climb nextResponder to
 * noResponderFor, which is how the window learns that a key-down went unused. Cursor rectangles go
 * stale on frame, tree and visibility changes and are rebuilt by the next cursorAt that needs
 * them.
 */
#include "platform/kit/View.h"

#include <algorithm>
#include <cmath>

#include "platform/kit/Menu.h"

namespace vlm::kit {

// ---------------------------------------------------------------- responder

#define VLM_PASS_ON(method)                  \
    void Responder::method(const Event& e) { \
        if (Responder* n = nextResponder())  \
            n->method(e);                    \
        else                                 \
            noResponderFor(e);               \
    }
VLM_PASS_ON(mouseDown)
VLM_PASS_ON(mouseDragged)
VLM_PASS_ON(mouseUp)
VLM_PASS_ON(rightMouseDown)
VLM_PASS_ON(rightMouseDragged)
VLM_PASS_ON(rightMouseUp)
VLM_PASS_ON(mouseMoved)
VLM_PASS_ON(scrollWheel)
VLM_PASS_ON(keyDown)
VLM_PASS_ON(keyUp)
VLM_PASS_ON(flagsChanged)
#undef VLM_PASS_ON

// ---------------------------------------------------------------- view

View::View(const Rect& frame)
    : frame_(frame.standardized()), bounds_({0, 0}, frame_.size), layer_(Layer::make()) {
    // The layer gets a plain pointer to this view, which the destructor has to take back because
    // the shared layer can outlive the view.
    layer_->setDelegate(this);
    layer_->setImplicitAnimationsAllowed(false);
    // With the anchor at the origin corner the layer's position is the frame's origin itself,
    // which is what syncLayerGeometry assigns.
    layer_->setAnchorPoint({0, 0});
    syncLayerGeometry();
}

View::~View() {
    layer_->setDelegate(nullptr);
    // Subviews held elsewhere survive this view, so their back pointers are cleared to keep later
    // walks up the tree off a destroyed superview.
    for (auto& s : subviews_)
        s->superview_ = nullptr;
}

Responder* View::nextResponder() const {
    // A responder set with setNextResponder takes the place of the superview in the chain.
    // Otherwise a content view, having no superview, leads on to the window.
    if (Responder* explicitNext = Responder::nextResponder())
        return explicitNext;
    if (superview_)
        return superview_;
    return window_;
}

void View::syncLayerGeometry() {
    layer_->setPosition(frame_.origin);
    layer_->setBounds(bounds_);
}

// The bounds take the new size but keep their origin, so a scrolled view stays scrolled when it is
// resized.
void View::setFrame(const Rect& r) {
    frame_ = r.standardized();
    bounds_.size = frame_.size;
    syncLayerGeometry();
    if (window_)
        window_->invalidateCursorRects();
}

// Leaves the frame alone. Point conversion and hit testing use only the bounds origin, so a bounds
// size that differs from the frame's does not scale points.
void View::setBounds(const Rect& r) {
    bounds_ = r.standardized();
    syncLayerGeometry();
}

void View::addSubview(std::shared_ptr<View> view) { addSubview(std::move(view), Order::Above, nullptr); }

void View::addSubview(std::shared_ptr<View> view, Order order, const View* other) {
    // Refuses null, the view itself and its own ancestors, since adding one of those would close a
    // loop in the tree.
    if (!view || view.get() == this || isDescendantOf(view.get()))
        return;
    // Detaching comes before the search because the view may already be in this list, and erasing
    // it would invalidate the iterator. It also turns adding an existing subview into a move.
    view->removeFromSuperview();
    auto it =
        std::find_if(subviews_.begin(), subviews_.end(), [&](const auto& s) { return s.get() == other; });
    const View* neighbour = it == subviews_.end() ? nullptr : it->get();
    // An `other` that is not a subview here counts as null, so the view goes to the very top or
    // bottom.
    if (!neighbour)
        it = order == Order::Above ? subviews_.end() : subviews_.begin();
    else if (order == Order::Above)
        ++it;
    subviews_.insert(it, view);
    view->superview_ = this;
    if (!neighbour) {
        if (order == Order::Above)
            layer_->addSublayer(view->layer_);
        else
            layer_->insertSublayer(view->layer_, 0);
    } else if (order == Order::Above) {
        // Placed relative to the neighbour's layer, not by list index, because a layer may hold
        // sublayers that belong to no subview.
        layer_->insertSublayerAbove(view->layer_, neighbour->layer_.get());
    } else {
        layer_->insertSublayerBelow(view->layer_, neighbour->layer_.get());
    }
    // A view moved within one window has just been detached from it, so its hooks see a move to
    // null and then a move back.
    if (view->window_ != window_)
        view->setWindow(window_);
    if (window_)
        window_->invalidateCursorRects();
}

void View::removeFromSuperview() {
    View* parent = superview_;
    // A content view has no superview, so this call leaves it in its window;
    // Window::setContentView is what detaches it.
    if (!parent)
        return;
    auto keep = shared_from_this();  // the superview may hold the last reference
    // Runs while window_ is still set, so the window can drop a first responder or captured view
    // inside the departing subtree.
    if (window_)
        window_->descendantRemoved(this);
    parent->subviews_.erase(std::remove_if(parent->subviews_.begin(), parent->subviews_.end(),
                                           [this](const auto& s) { return s.get() == this; }),
                            parent->subviews_.end());
    superview_ = nullptr;
    layer_->removeFromSuperlayer();
    if (window_)
        setWindow(nullptr);
}

// A view counts as its own descendant; addSubview and Window::descendantRemoved both depend on
// that.
bool View::isDescendantOf(const View* other) const {
    for (const View* v = this; v; v = v->superview_)
        if (v == other)
            return true;
    return false;
}

// viewWillMoveToWindow runs with the old window still in window_, viewDidMoveToWindow with the new
// one and after the subviews have moved.
void View::setWindow(Window* w) {
    viewWillMoveToWindow(w);
    window_ = w;
    // Iterates over a copy, since the hooks may add or remove subviews; the copy also keeps those
    // views alive during the walk.
    for (auto& s : std::vector(subviews_))
        s->setWindow(w);
    viewDidMoveToWindow();
}

void View::setHidden(bool hidden) {
    hidden_ = hidden;
    layer_->setHidden(hidden);
    if (window_)
        window_->invalidateCursorRects();
}

bool View::isHiddenOrHasHiddenAncestor() const {
    for (const View* v = this; v; v = v->superview_)
        if (v->hidden_)
            return true;
    return false;
}

void View::setAlphaValue(double alpha, bool animated) {
    // Layer animations are off from the constructor on; they are let through for this one change
    // and then switched off again.
    layer_->setImplicitAnimationsAllowed(animated);
    layer_->setOpacity(alpha);
    layer_->setImplicitAnimationsAllowed(false);
}

namespace {
// Each step leaves one view's bounds for its superview's. With bounds origin (0, 100) and frame
// origin (10, 20), the point (5, 5) becomes (15, -75).
Point toWindow(const View* v, Point p) {
    for (; v; v = v->superview())
        p = {p.x - v->bounds().origin.x + v->frame().origin.x,
             p.y - v->bounds().origin.y + v->frame().origin.y};
    return p;
}

// Applies the inverse steps from the outermost view inwards, so with the same view (15, -75) comes
// back as (5, 5).
Point fromWindow(const View* v, Point p) {
    std::vector<const View*> chain;
    for (; v; v = v->superview())
        chain.push_back(v);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        p = {p.x - (*it)->frame().origin.x + (*it)->bounds().origin.x,
             p.y - (*it)->frame().origin.y + (*it)->bounds().origin.y};
    return p;
}
}  // namespace

Point View::convertPointToView(Point p, const View* other) const {
    Point w = toWindow(this, p);
    return other ? fromWindow(other, w) : w;
}

Point View::convertPointFromView(Point p, const View* other) const {
    Point w = other ? toWindow(other, p) : p;
    return fromWindow(this, w);
}

// Only the origin is converted; the size carries over because the tree translates but never scales
// or rotates.
Rect View::convertRectToView(const Rect& r, const View* other) const {
    Point a = convertPointToView(r.standardized().origin, other);
    return {a, r.standardized().size};
}

Rect View::convertRectFromView(const Rect& r, const View* other) const {
    Point a = convertPointFromView(r.standardized().origin, other);
    return {a, r.standardized().size};
}

Point View::convertPointToScreen(Point p) const {
    Point w = toWindow(this, p);
    if (!window_)
        return w;
    return {w.x + window_->frame().minX(), w.y + window_->frame().minY()};
}

double View::backingScaleFactor() const { return window_ ? window_->backingScaleFactor() : 1; }

// `p` is in the superview's coordinates. A subview is tried only when the point lies in this
// view's frame, so parts that stick out cannot be hit. The last subview is topmost and is
// therefore asked first.
View* View::hitTest(Point p) {
    if (hidden_ || !frame_.contains(p))
        return nullptr;
    Point local{p.x - frame_.origin.x + bounds_.origin.x, p.y - frame_.origin.y + bounds_.origin.y};
    for (auto it = subviews_.rbegin(); it != subviews_.rend(); ++it)
        if (View* hit = (*it)->hitTest(local))
            return hit;
    return this;
}

// Without a menu of its own the view passes the click up the chain, where a superview can offer
// one.
void View::rightMouseDown(const Event& e) {
    if (auto menu = menuForEvent(e))
        Menu::popUpContextMenu(*menu, e, this);
    else
        Responder::rightMouseDown(e);
}

void View::removeCursorRect(const Rect& r, Cursor c) {
    std::erase_if(cursorRects_, [&](const CursorRect& x) { return x.rect == r && x.cursor == c; });
}

bool View::performKeyEquivalent(const Event& e) {
    for (auto& s : std::vector(subviews_))
        if (!s->hidden_ && s->performKeyEquivalent(e))
            return true;
    return false;
}

// ---------------------------------------------------------------- control

bool Control::sendAction() {
    if (!enabled_ || !action_)
        return false;
    auto action = action_;  // the action may replace itself
    action(*this);
    return true;
}

// ---------------------------------------------------------------- window

Window::Window(const Rect& frame, double backingScale)
    : frame_(frame.standardized()), scale_(backingScale > 0 ? backingScale : 1) {
    setContentView(std::make_shared<View>(Rect{0, 0, frame_.width(), frame_.height()}));
}

Window::~Window() {
    if (content_)
        content_->setWindow(nullptr);
}

void Window::setContentView(std::shared_ptr<View> view) {
    if (content_) {
        // The old tree is still attached here, so focus and capture are cleared before its move
        // hooks run.
        descendantRemoved(content_.get());
        content_->setWindow(nullptr);
    }
    content_ = std::move(view);
    if (content_) {
        // The new view may sit in another tree and must leave it first. The frame is set before
        // the window so that the move hooks see the final size.
        content_->removeFromSuperview();
        content_->setFrame({0, 0, frame_.width(), frame_.height()});
        content_->setWindow(this);
    }
    cursorsDirty_ = true;
}

void Window::setFrame(const Rect& frame) {
    frame_ = frame.standardized();
    if (content_)
        content_->setFrame({0, 0, frame_.width(), frame_.height()});
}

void Window::setBackingScaleFactor(double scale) {
    if (scale <= 0 || scale == scale_)
        return;
    scale_ = scale;
    std::function<void(View&)> tell = [&](View& v) {
        v.viewDidChangeBackingProperties();
        v.setNeedsDisplay();
        for (auto& s : std::vector(v.subviews()))
            tell(*s);
    };
    if (content_)
        tell(*content_);
}

bool Window::makeFirstResponder(Responder* r) {
    if (r == firstResponder_)
        return true;
    if (firstResponder_ && !firstResponder_->resignFirstResponder())
        return false;
    // The old responder has already resigned by now, so a refusal leaves no first responder and
    // keys go to the window itself.
    if (r && (!r->acceptsFirstResponder() || !r->becomeFirstResponder())) {
        firstResponder_ = nullptr;
        return false;
    }
    firstResponder_ = r;
    return true;
}

void Window::makeKeyWindow() {
    if (key_)
        return;
    key_ = true;
    NotificationCenter::defaultCenter().post(DidBecomeKeyNotification, this);
    NotificationCenter::defaultCenter().post(DidBecomeMainNotification, this);
}

void Window::resignKeyWindow() {
    if (!key_)
        return;
    key_ = false;
    NotificationCenter::defaultCenter().post(DidResignKeyNotification, this);
    NotificationCenter::defaultCenter().post(DidResignMainNotification, this);
}

// Finds affected views by walking superview links, so it must run before the subtree is taken
// apart. The first responder is dropped without being asked to resign.
void Window::descendantRemoved(View* v) {
    if (auto* view = dynamic_cast<View*>(firstResponder_); view && view->isDescendantOf(v))
        firstResponder_ = nullptr;
    if (auto captured = captured_.lock(); captured && captured->isDescendantOf(v))
        captured_.reset();
}

View* Window::viewUnderMouseCapture() const { return captured_.lock().get(); }

void Window::noResponderFor(const Event& e) {
    if (e.type == EventType::KeyDown)
        keyUnhandled_ = true;
}

bool Window::sendEvent(Event e) {
    e.window = this;
    if (e.timestamp == 0)
        e.timestamp = Clock::shared().now();
    const bool isMouse =
        e.type != EventType::KeyDown && e.type != EventType::KeyUp && e.type != EventType::FlagsChanged;
    if (isMouse)
        mouse_ = e.locationInWindow;
    View* hit = content_ && isMouse ? content_->hitTest(e.locationInWindow) : nullptr;
    Responder* keyTarget = firstResponder_ ? firstResponder_ : this;

    switch (e.type) {
    case EventType::LeftMouseDown:
    case EventType::RightMouseDown: {
        const int button = e.type == EventType::LeftMouseDown ? 0 : 1;
        const double dx = e.locationInWindow.x - lastDownPoint_.x,
                     dy = e.locationInWindow.y - lastDownPoint_.y;
        // A press continues the count when it uses the same button within 0.5 s and 4 points of
        // the previous press. Presses on one spot at 0, 0.3 and 0.7 s count 1, 2, 3, and one at
        // 1.3 s starts again at 1.
        const bool repeat = button == lastDownButton_ &&
                            e.timestamp - lastDownTime_ <= doubleClickInterval() && std::hypot(dx, dy) <= 4;
        clickCount_ = repeat ? clickCount_ + 1 : 1;
        lastDownTime_ = e.timestamp;
        lastDownPoint_ = e.locationInWindow;
        lastDownButton_ = button;
        e.clickCount = clickCount_;
        captured_.reset();
        if (!key_) {
            makeKeyWindow();
            // The first click on an inactive window only activates it unless the view wants it.
            if (button == 0 && hit && !hit->acceptsFirstMouse(&e))
                return true;
        }
        if (!hit)
            return true;
        if (hit->acceptsFirstResponder())
            makeFirstResponder(hit);
        // The handler may remove the view from the tree; this reference keeps it alive until the
        // press is done, while captured_ itself is only weak.
        auto keep = hit->shared_from_this();
        captured_ = keep;
        captureButton_ = e.type;
        // Cleared before the handler because a context menu runs inside it, and popUpContextMenu
        // sets the flag during that call.
        releasedInMenu_ = false;
        if (button == 0)
            hit->mouseDown(e);
        else
            hit->rightMouseDown(e);
        if (releasedInMenu_) {
            // A menu session ate the release; the view that got the press still gets it.
            releasedInMenu_ = false;
            Event up = e;
            up.type = button == 0 ? EventType::LeftMouseUp : EventType::RightMouseUp;
            up.locationInWindow = mouse_;
            up.timestamp = Clock::shared().now();
            sendEvent(up);
        }
        return true;
    }
    case EventType::LeftMouseDragged:
    case EventType::RightMouseDragged: {
        // Drags follow the pressed view even when the pointer has left it; the view under the
        // pointer steps in only if the pressed one is gone.
        auto target = captured_.lock();
        e.clickCount = clickCount_;
        View* v = target ? target.get() : hit;
        if (v)
            e.type == EventType::LeftMouseDragged ? v->mouseDragged(e) : v->rightMouseDragged(e);
        return true;
    }
    case EventType::LeftMouseUp:
    case EventType::RightMouseUp: {
        auto target = captured_.lock();
        // Capture ends before the handler runs, so a new press delivered from inside the handler
        // keeps its own capture.
        captured_.reset();
        e.clickCount = clickCount_;
        View* v = target ? target.get() : hit;
        if (v)
            e.type == EventType::LeftMouseUp ? v->mouseUp(e) : v->rightMouseUp(e);
        return true;
    }
    case EventType::MouseMoved:
        if (hit)
            hit->mouseMoved(e);
        return true;
    case EventType::ScrollWheel:
        if (hit)
            hit->scrollWheel(e);
        return true;
    case EventType::KeyDown:
        // noResponderFor raises this flag if the key-down runs off the chain, and the return value
        // below reads it.
        keyUnhandled_ = false;
        if (content_ && content_->performKeyEquivalent(e))
            return true;
        keyTarget->keyDown(e);
        return !keyUnhandled_;
    case EventType::KeyUp:
        keyTarget->keyUp(e);
        return true;
    case EventType::FlagsChanged:
        keyTarget->flagsChanged(e);
        return true;
    }
    return false;
}

void Window::popUpContextMenu(Menu& menu, const Event& e, View*) {
    Point screen{e.locationInWindow.x + frame_.minX(), e.locationInWindow.y + frame_.minY()};
    MenuChoice choice = MenuPresenter::shared().run(menu, screen, this);
    if (choice.mouseUpDuringSession)
        releasedInMenu_ = true;
}

bool Window::needsDisplay() const { return content_ && content_->layer()->treeNeedsDisplay(); }

void Window::render(Canvas& canvas) {
    if (content_)
        renderLayer(*content_->layer(), canvas);
}

Cursor Window::cursorAt(Point p) {
    if (CursorStack::shared().depth() > 0)
        return CursorStack::shared().current();
    if (!content_ || !cursorRectsEnabled_)
        return Cursor::Arrow;
    if (cursorsDirty_) {
        // Old rectangles are discarded before a view adds its own again, otherwise they would pile
        // up with each rebuild.
        std::function<void(View&)> reset = [&](View& v) {
            v.discardCursorRects();
            v.resetCursorRects();
            for (auto& s : v.subviews())
                reset(*s);
        };
        reset(*content_);
        cursorsDirty_ = false;
    }
    // Searches from the deepest view under the point up to the content view. Within a view the
    // rectangle added last wins where several overlap.
    for (View* v = content_->hitTest(p); v; v = v->superview()) {
        Point local = v->convertPointFromView(p, nullptr);
        const auto& rects = v->cursorRects();
        for (auto it = rects.rbegin(); it != rects.rend(); ++it)
            if (it->rect.contains(local))
                return it->cursor;
    }
    return Cursor::Arrow;
}

}  // namespace vlm::kit
