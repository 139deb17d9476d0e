/*
 * Drives a window with synthetic events on a virtual clock and checks which views receive them, in
 * what order and in which coordinates. The fixture nests two logging probes in the window's
 * content view, and the tests compare the shared log with the expected sequence of calls. Other
 * tests cover focus, context menus, cursor rectangles, layer order and opacity, drawing, and the
 * callbacks for window and scale changes. Small local View subclasses stand in where a probe does
 * not record enough. The expected points follow from the fixture's frames, so changing a frame
 * there changes numbers throughout.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/kit/Menu.h"
#include "platform/kit/RecordingCanvas.h"
#include "platform/kit/View.h"

using namespace vlm::kit;

namespace {
// A view that logs what reaches it, and may decline.
class Probe : public View {
public:
    // The log is held by reference and shared between probes, so one vector shows the order of
    // calls across views; it must outlive the probe.
    Probe(const Rect& f, std::string name, std::vector<std::string>& log)
        : View(f), name_(std::move(name)), log_(log) {}
    bool handleMouse = true;
    bool firstMouse = true;
    bool takesFocus = false;
    bool keyEquivalentArrows = false;
    std::shared_ptr<Menu> menu;

    // The entry is logged before the event is passed on, so a declined press shows the decliner
    // first and then the view above it.
    void mouseDown(const Event& e) override {
        log_.push_back(name_ + " down " + std::to_string(e.clickCount));
        if (!handleMouse)
            View::mouseDown(e);
    }
    void mouseDragged(const Event& e) override {
        // A null view stands for window coordinates; the logged point is relative to this probe.
        Point p = convertPointFromView(e.locationInWindow, nullptr);
        log_.push_back(name_ + " drag " + std::to_string(int(p.x)) + "," + std::to_string(int(p.y)));
    }
    void mouseUp(const Event&) override { log_.push_back(name_ + " up"); }
    void rightMouseUp(const Event&) override { log_.push_back(name_ + " right up"); }
    void keyDown(const Event& e) override {
        log_.push_back(name_ + " key " + e.characters);
        if (e.characters == "x")
            View::keyDown(e);
    }
    // Logs first, then claims arrows only if told to. Claiming returns before the base call, which
    // is what offers the event to the subviews; that is why outer appears before inner in the log.
    bool performKeyEquivalent(const Event& e) override {
        bool arrow = e.has(Modifier::NumericPad);
        log_.push_back(name_ + " equivalent");
        return (keyEquivalentArrows && arrow) || View::performKeyEquivalent(e);
    }
    bool acceptsFirstMouse(const Event*) const override { return firstMouse; }
    bool acceptsFirstResponder() const override { return takesFocus; }
    std::shared_ptr<Menu> menuForEvent(const Event&) override { return menu; }

private:
    std::string name_;
    std::vector<std::string>& log_;
};

struct ViewTest : ::testing::Test {
    void SetUp() override {
        // Click counts and animations depend on time, so the tests move the clock by hand instead
        // of waiting.
        Clock::shared().setMode(Clock::Mode::Virtual);
        window = std::make_unique<Window>(Rect{100, 200, 300, 200});
        // In window coordinates outer covers x 20 to 220 and y 30 to 180. Inner starts at (20+10,
        // 30+10) = (30, 40) and reaches (80, 80), so the often used point (35, 45) is (5, 5)
        // inside inner.
        outer = std::make_shared<Probe>(Rect{20, 30, 200, 150}, "outer", log);
        inner = std::make_shared<Probe>(Rect{10, 10, 50, 40}, "inner", log);
        window->contentView()->addSubview(outer);
        outer->addSubview(inner);
        // Without this the first press would count as a click on an inactive window and depend on
        // acceptsFirstMouse.
        window->makeKeyWindow();
    }
    // The presenter is shared between tests, and the session set below captures locals by
    // reference; it must not survive the test.
    void TearDown() override { MenuPresenter::shared().setSession({}); }
    void send(EventType t, Point p, uint32_t mods = 0) { window->sendEvent(Event::mouse(t, p, mods)); }

    // Declared first and so destroyed last, after the probes that refer to it.
    std::vector<std::string> log;
    std::unique_ptr<Window> window;
    std::shared_ptr<Probe> outer, inner;
};
}  // namespace

TEST_F(ViewTest, ConvertsBetweenNestedUnflippedViews) {
    EXPECT_EQ(inner->convertPointToView({0, 0}, nullptr), (Point{30, 40}));
    EXPECT_EQ(inner->convertPointToView({5, 5}, outer.get()), (Point{15, 15}));
    // The reverse direction subtracts inner's origin, so outer's corner lies at negative
    // coordinates.
    EXPECT_EQ(outer->convertPointToView({0, 0}, inner.get()), (Point{-10, -10}));
    EXPECT_EQ(inner->convertPointFromView({30, 40}, nullptr), (Point{0, 0}));
    // The window's own origin comes on top: 1+30+100 = 131 and 2+40+200 = 242.
    EXPECT_EQ(inner->convertPointToScreen({1, 2}), (Point{131, 242}));
    outer->setBounds({-5, 100, 200, 150});  // the outer view scrolls its content
    // Leaving outer now subtracts its bounds origin before adding its frame origin: x is 10+5+20 =
    // 35, y is 10-100+30 = -60.
    EXPECT_EQ(inner->convertPointToView({0, 0}, nullptr), (Point{35, -60}));
    // Converting only as far as outer's own coordinates adds inner's frame origin and nothing
    // else; outer's bounds origin is already part of that space.
    EXPECT_EQ(inner->convertRectToView({1, 1, 4, 4}, outer.get()), (Rect{11, 11, 4, 4}));
}

TEST_F(ViewTest, UnhandledMouseDownGoesUpTheResponderChain) {
    inner->handleMouse = false;
    send(EventType::LeftMouseDown, {35, 45});
    EXPECT_EQ(log, (std::vector<std::string>{"inner down 1", "outer down 1"}));
}

TEST_F(ViewTest, DragsAndReleaseGoToThePressedViewWithClickCounts) {
    send(EventType::LeftMouseDown, {35, 45});
    send(EventType::LeftMouseDragged, {250, 190});  // far outside the view
    send(EventType::LeftMouseUp, {250, 190});
    // The drag point relative to inner is (250-30, 190-40) = (220, 150), beyond its 50 by 40 size;
    // the press decides the receiver, not the position.
    EXPECT_EQ(log, (std::vector<std::string>{"inner down 1", "inner drag 220,150", "inner up"}));
    log.clear();
    // Presses 0.2 s apart and one point away continue the series from the press above, giving 2
    // and 3; a gap of 0.6 s starts again at 1.
    Clock::shared().advance(0.2);
    send(EventType::LeftMouseDown, {36, 45});
    Clock::shared().advance(0.2);
    send(EventType::LeftMouseDown, {36, 46});
    Clock::shared().advance(0.6);
    send(EventType::LeftMouseDown, {36, 46});
    EXPECT_EQ(log, (std::vector<std::string>{"inner down 2", "inner down 3", "inner down 1"}));
}

TEST_F(ViewTest, FirstClickOnAnInactiveWindowNeedsAcceptsFirstMouse) {
    window->resignKeyWindow();
    inner->firstMouse = false;
    send(EventType::LeftMouseDown, {35, 45});
    EXPECT_TRUE(log.empty());
    // The refused click is not delivered to the view but still activates the window.
    EXPECT_TRUE(window->isKeyWindow());
    // The window must be inactive again, or the second press would be an ordinary one and prove
    // nothing.
    window->resignKeyWindow();
    inner->firstMouse = true;
    send(EventType::LeftMouseDown, {35, 45});
    EXPECT_EQ(log.size(), 1u);
}

TEST_F(ViewTest, ArrowKeysReachTheKeyEquivalentPathBeforeKeyDown) {
    inner->takesFocus = true;
    // Pressing a view that accepts first responder gives it the focus; key-downs go there
    // afterwards.
    send(EventType::LeftMouseDown, {35, 45});
    ASSERT_EQ(window->firstResponder(), inner.get());
    log.clear();
    inner->keyEquivalentArrows = true;
    // The NumericPad modifier is what the probe recognises an arrow by, not the key code.
    Event up = Event::key(EventType::KeyDown, utf8(FunctionKey::UpArrow), KeyCode::UpArrow,
                          Modifier::NumericPad | Modifier::Function);
    EXPECT_TRUE(window->sendEvent(up));
    EXPECT_EQ(log, (std::vector<std::string>{"outer equivalent", "inner equivalent"})) << "no key-down after";

    log.clear();
    EXPECT_TRUE(window->sendEvent(Event::key(EventType::KeyDown, "1", 18)));
    // Nobody claims "1" as an equivalent, so the search runs through both probes and the key-down
    // then goes to the focused one.
    EXPECT_EQ(log, (std::vector<std::string>{"outer equivalent", "inner equivalent", "inner key 1"}));

    log.clear();
    // "x" is passed on by both probes: nobody handles it and the host hears so.
    EXPECT_FALSE(window->sendEvent(Event::key(EventType::KeyDown, "x", 7)));
    EXPECT_EQ(log.back(), "outer key x");
}

TEST_F(ViewTest, ContextMenuSessionKeepsTheMouseUpForThePressedView) {
    struct Case {
        std::optional<size_t> choice;
        bool releasedInMenu;
        int actions;
        std::vector<std::string> log;
    };
    // Each case gives the menu's result, how often the item's action must run, and what must be
    // logged by the time the press returns.
    const Case cases[] = {
        {0, true, 1, {"inner right up"}},             // chosen with the release inside the menu
        {std::nullopt, true, 0, {"inner right up"}},  // dismissed after a click-release
        {std::nullopt, false, 0, {}},                 // dismissed while the button is still down
    };
    for (const auto& c : cases) {
        auto menu = std::make_shared<Menu>("m");
        int chosen = 0;
        menu->addItem("Reset", [&](MenuItem&) { ++chosen; });
        inner->menu = menu;
        Menu* shown = nullptr;
        // Replaces the interactive menu: it runs inside the send call below and returns a
        // ready-made choice.
        MenuPresenter::shared().setSession([&](Menu& m, Point screen, Window*) {
            shown = &m;
            // The press at (35, 45) plus the window origin (100, 200).
            EXPECT_EQ(screen, (Point{135, 245}));
            return MenuChoice{c.choice, c.releasedInMenu};
        });
        log.clear();
        Clock::shared().advance(1);
        send(EventType::RightMouseDown, {35, 45});
        EXPECT_EQ(shown, menu.get());
        EXPECT_EQ(chosen, c.actions);
        // A release that happened inside the menu never arrives as an event of its own, yet the
        // pressed view gets its mouse-up before send returns.
        EXPECT_EQ(log, c.log);
        if (!c.releasedInMenu) {
            // (200, 150) lies within outer, so a plain hit test would pick the wrong view; the
            // capture kept from the press sends the release to inner.
            send(EventType::RightMouseUp, {200, 150});  // the real release, outside the view
            EXPECT_EQ(log, (std::vector<std::string>{"inner right up"}));
        }
        // In all three cases the capture must be gone at the end, or later events would still go
        // to inner.
        EXPECT_EQ(window->viewUnderMouseCapture(), nullptr);
    }
}

TEST_F(ViewTest, RemovingTheFocusedViewClearsFirstResponder) {
    inner->takesFocus = true;
    send(EventType::LeftMouseDown, {35, 45});
    ASSERT_EQ(window->firstResponder(), inner.get());
    inner->removeFromSuperview();
    EXPECT_EQ(window->firstResponder(), nullptr);
    EXPECT_EQ(inner->window(), nullptr);
    // Outer is still offered the key equivalent but declines, and with no first responder left the
    // event counts as unhandled.
    EXPECT_TRUE(window->sendEvent(Event::key(EventType::KeyDown, "1", 18)) == false);
}

TEST_F(ViewTest, SubviewOrderDecidesHitTestingAndLayerOrder) {
    auto below = std::make_shared<Probe>(Rect{10, 10, 50, 40}, "below", log);
    outer->addSubview(below, View::Order::Below, inner.get());
    // Subviews and sublayers run from back to front, so the view placed below comes first in both
    // lists.
    EXPECT_EQ(outer->subviews().front(), below);
    EXPECT_EQ(outer->layer()->sublayers().front(), below->layer());
    send(EventType::LeftMouseDown, {35, 45});
    EXPECT_EQ(log.back(), "inner down 1");
    inner->setHidden(true);
    // Ends the click series, so the next press counts as 1 again.
    Clock::shared().advance(1);
    send(EventType::LeftMouseDown, {35, 45});
    EXPECT_EQ(log.back(), "below down 1");
}

TEST_F(ViewTest, AnimatedAlphaGoesThroughTheLayer) {
    outer->setAlphaValue(0.5);
    EXPECT_EQ(outer->layer()->presentationOpacity(), 0.5) << "plain setter jumps";
    outer->setAlphaValue(0, true);
    // The view reports the target value at once, while the layer still presents the old opacity
    // until the run loop advances.
    EXPECT_EQ(outer->alphaValue(), 0);
    EXPECT_EQ(outer->layer()->presentationOpacity(), 0.5);
    RunLoop::main().runFor(0.3);
    EXPECT_EQ(outer->layer()->presentationOpacity(), 0);
}

TEST_F(ViewTest, CursorRectsOfTheViewUnderTheMouse) {
    struct Handle : View {
        using View::View;
        void resetCursorRects() override { addCursorRect({0, 0, 10, 10}, Cursor::ResizeUpDown); }
    };
    auto h = std::make_shared<Handle>(Rect{100, 100, 20, 20});
    // The point (105, 105) also lies within outer; this view is added later and so is in front.
    window->contentView()->addSubview(h);
    EXPECT_EQ(window->cursorAt({105, 105}), Cursor::ResizeUpDown);
    // Inside the view, which reaches to 120, but outside its 10 by 10 rectangle, which ends at 110
    // in window coordinates.
    EXPECT_EQ(window->cursorAt({115, 115}), Cursor::Arrow);
    // A drag pushes its own cursor and turns the rectangles off until the release.
    CursorStack::shared().push(Cursor::ClosedHand);
    window->setCursorRectsEnabled(false);
    EXPECT_EQ(window->cursorAt({115, 115}), Cursor::ClosedHand);
    CursorStack::shared().pop();
    EXPECT_EQ(window->cursorAt({105, 105}), Cursor::Arrow) << "rectangles off";
    window->setCursorRectsEnabled(true);
    EXPECT_EQ(window->cursorAt({105, 105}), Cursor::ResizeUpDown);
    // Names the same rectangle and cursor as were added.
    h->removeCursorRect({0, 0, 10, 10}, Cursor::ResizeUpDown);
    EXPECT_EQ(window->cursorAt({105, 105}), Cursor::Arrow);
}

TEST_F(ViewTest, ViewsDrawThroughTheirLayers) {
    struct Swatch : View {
        using View::View;
        void draw(Canvas& c, const Rect&) override {
            c.setFillColor(Color::rgb(0, 1, 0));
            c.fillRect(bounds());
        }
    };
    auto s = std::make_shared<Swatch>(Rect{5, 5, 10, 10});
    inner->addSubview(s);
    RecordingCanvas canvas;
    window->render(canvas);
    auto fills = canvas.ops(RecordingCanvas::Kind::Fill);
    // The swatch is the only view here that fills anything, so one operation is expected.
    ASSERT_EQ(fills.size(), 1u);
    // The swatch fills its own bounds; rendering adds the frame origins on the way: 30+5 = 35 and
    // 40+5 = 45.
    EXPECT_EQ(fills[0].deviceRect(), (Rect{35, 45, 10, 10}));
}

TEST_F(ViewTest, WindowAndBackingScaleCallbacksReachEveryView) {
    struct Watcher : View {
        using View::View;
        std::vector<std::string> calls;
        void viewDidMoveToWindow() override { calls.push_back(window() ? "in" : "out"); }
        void viewDidChangeBackingProperties() override {
            calls.push_back("scale " + std::to_string(int(backingScaleFactor())));
        }
    };
    auto parent = std::make_shared<Watcher>(Rect{0, 0, 10, 10});
    auto child = std::make_shared<Watcher>(Rect{0, 0, 5, 5});
    parent->addSubview(child);
    EXPECT_TRUE(child->calls.empty()) << "no window yet";
    window->contentView()->addSubview(parent);
    window->setBackingScaleFactor(2);
    parent->removeFromSuperview();
    // The views have left the window, so this change must not reach them: neither list gets a
    // "scale 1".
    window->setBackingScaleFactor(1);
    const std::vector<std::string> expected{"in", "scale 2", "out"};
    EXPECT_EQ(parent->calls, expected);
    EXPECT_EQ(child->calls, expected);
}

TEST_F(ViewTest, ScrollGoesToTheViewUnderThePointerAndFlagsToTheFirstResponder) {
    struct Sink : View {
        using View::View;
        std::vector<std::string> got;
        bool acceptsFirstResponder() const override { return true; }
        void scrollWheel(const Event& e) override {
            got.push_back("scroll " + std::to_string(int(e.scrollingDeltaY)));
        }
        void flagsChanged(const Event& e) override {
            got.push_back(e.has(Modifier::Command) ? "command" : "flags");
        }
    };
    // Lies to the right of outer, which ends at x 220, so the scroll below meets no probe.
    auto sink = std::make_shared<Sink>(Rect{250, 150, 40, 40});
    window->contentView()->addSubview(sink);
    window->sendEvent(Event::scroll({260, 160}, 0, -3, true, ScrollPhase::Changed));
    window->sendEvent(
        Event::scroll({35, 45}, 0, 1, false));  // over the probes: they pass it on, nobody takes it
    window->makeFirstResponder(sink.get());
    // This event is given no location; only the first responder set above decides where it goes.
    Event flags;
    flags.type = EventType::FlagsChanged;
    flags.modifierFlags = Modifier::Command;
    window->sendEvent(flags);
    // The scroll over the probes is absent, so scrolling goes by pointer position and does not
    // fall back to another view.
    EXPECT_EQ(sink->got, (std::vector<std::string>{"scroll -3", "command"}));
}
