// The toolkit's gallery: buttons, text and icon glyphs, layers with running
// animations, a pop-up and a context menu, a list with sections, and an
// OpenGL-drawn layer, so that a person can see what the kit draws.
//
//   vlm_gallery --png OUT.png [--scale S]   render with no display
//   vlm_gallery --window [--trace]          open a real window (X11)
//
// With --trace every mouse and key event that reaches one of the gallery's
// views is printed as one line: "<event> view=<name> x=<x> y=<y> clicks=<n> mods=<list>".
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <string>

#include "platform/gl/glapi.h"
#include "platform/kit/Image.h"
#include "platform/kit/Menu.h"
#include "platform/kit/Offscreen.h"
#include "platform/kit/OpenGLLayer.h"
#include "platform/kit/OutlineView.h"
#include "platform/kit/Pasteboard.h"
#include "platform/kit/Resources.h"
#include "platform/kit/Text.h"
#include "platform/kit/View.h"
#include "platform/kit/X11Window.h"

using namespace vlm::kit;

namespace {

// Set by main from --trace before any view exists, then read by the event handlers and actions.
bool trace = false;

// Joins the names of the set bits with commas in the order of the calls below, whatever order the
// keys went down: Control with Shift gives "shift,control". No known bit gives "none", so the mods
// field is never empty.
std::string modifierList(uint32_t f) {
    std::string s;
    auto add = [&](uint32_t bit, const char* name) {
        if (f & bit)
            s += (s.empty() ? "" : ",") + std::string(name);
    };
    add(Modifier::Command, "command");
    add(Modifier::Shift, "shift");
    add(Modifier::Option, "option");
    add(Modifier::Control, "control");
    add(Modifier::NumericPad, "numpad");
    return s.empty() ? "none" : s;
}

void log(const char* what, const std::string& view, const View& v, const Event& e) {
    if (!trace)
        return;
    // The event carries window coordinates; the null source view stands for the window, so the
    // printed point is in the view's own coordinates.
    Point p = v.convertPointFromView(e.locationInWindow, nullptr);
    std::printf("%s view=%s x=%.0f y=%.0f clicks=%d mods=%s\n", what, view.c_str(), p.x, p.y, e.clickCount,
                modifierList(e.modifierFlags).c_str());
    // Standard output is fully buffered when it goes to a pipe, so without the flush a program
    // reading the trace would get the lines late.
    std::fflush(stdout);
}

TextAttributes text(double size, Color c = Color::white(0.1), TextAlignment a = TextAlignment::Left) {
    TextAttributes t{Font::named("HelveticaNeue-Medium", size), c};
    t.alignment = a;
    return t;
}

// The editor's background: the light theme's noise pattern.
class Backdrop : public View {
public:
    using View::View;
    void draw(Canvas& c, const Rect&) override {
        // The lookup takes the backing scale so that a tile of matching density can be chosen. If
        // there is no tile, a flat light grey fills the view instead.
        auto tile = resourceImage("noised-ottoman", backingScaleFactor());
        c.setFillColor(tile ? Color::patternOf(tile) : Color::white(0.93));
        c.fillRect(bounds());
    }
    std::shared_ptr<Menu> menuForEvent(const Event&) override {
        // A new menu is made for each request, so the state toggled by the last item belongs to
        // this menu alone and the next one starts as On again.
        auto menu = std::make_shared<Menu>("Gallery");
        // The enabled state is set by hand below; automatic enabling could override it.
        menu->setAutoenablesItems(false);
        menu->addItem("Copy all settings as URL to Clipboard",
                      [](MenuItem&) { Pasteboard::general().setString("https://example.org/gallery"); });
        menu->addItem("Paste all settings from Clipboard", [](MenuItem&) {}).setEnabled(false);
        menu->addSeparator();
        auto& dark = menu->addItem("Dark theme", [](MenuItem& item) {
            item.setState(item.state() == MenuItem::State::On ? MenuItem::State::Off : MenuItem::State::On);
        });
        dark.setState(MenuItem::State::On);
        return menu;
    }
    void rightMouseDown(const Event& e) override {
        log("rightMouseDown", "backdrop", *this, e);
        // The base class still gets the event after it is logged, so its own handling of a right
        // click is kept.
        View::rightMouseDown(e);
    }
};

class Button : public Control {
public:
    Button(const Rect& f, std::string title, std::string name)
        : Control(f), title_(std::move(title)), name_(std::move(name)) {}
    // Lets the click that brings the window forward also press the button.
    bool acceptsFirstMouse(const Event*) const override { return true; }
    void mouseDown(const Event& e) override {
        log("mouseDown", name_, *this, e);
        pressed_ = true;
        setNeedsDisplay();
    }
    // A drag is only logged: the pressed look stays even while the pointer is outside the button,
    // and mouseUp decides what happens.
    void mouseDragged(const Event& e) override { log("mouseDragged", name_, *this, e); }
    void mouseUp(const Event& e) override {
        log("mouseUp", name_, *this, e);
        pressed_ = false;
        setNeedsDisplay();
        // Letting go outside the bounds cancels the click. The pressed state is cleared before
        // this test, so the button returns to its normal colour either way.
        if (bounds().contains(convertPointFromView(e.locationInWindow, nullptr)))
            sendAction();
    }
    void draw(Canvas& c, const Rect&) override {
        Rect r = bounds().insetBy(1, 1);
        // The saved state confines the shadow to the button's shape; without the restore the title
        // would cast one too.
        c.save();
        c.setShadow(Shadow{{0, -1}, 1.5, Color::white(0, 0.3)});
        c.setFillColor(pressed_ ? Color::rgb(0.16, 0.38, 0.72) : Color::rgb(0.23, 0.47, 0.80));
        c.fillPath(Path::roundedRect(r, 6, 6));
        c.restore();
        // The line height places the text box so that the title is centred vertically: its lower
        // edge is half a line below the middle. The height must be taken from the same font and
        // size that draw the title.
        double h = Font::named("HelveticaNeue-Medium", 13)->lineHeight();
        c.drawString(AttributedString(title_, text(13, Color::white(1), TextAlignment::Center)),
                     {r.minX(), r.midY() - h / 2, r.width(), h});
    }

private:
    std::string title_, name_;
    bool pressed_ = false;
};

// A pad that reports drags and shows the last point.
class DragPad : public View {
public:
    using View::View;
    bool acceptsFirstMouse(const Event*) const override { return true; }
    void mouseDown(const Event& e) override { track("mouseDown", e); }
    void mouseDragged(const Event& e) override { track("mouseDragged", e); }
    void mouseUp(const Event& e) override { track("mouseUp", e); }
    // Scrolling is logged without going through track(), so the dot does not move.
    void scrollWheel(const Event& e) override { log("scrollWheel", "drag-pad", *this, e); }
    void resetCursorRects() override { addCursorRect(bounds(), Cursor::Crosshair); }
    void draw(Canvas& c, const Rect&) override {
        c.setFillColor(Color::white(1, 0.7));
        c.fillPath(Path::roundedRect(bounds(), 8, 8));
        c.setStrokeColor(Color::white(0, 0.25));
        c.setLineDash(0, {3, 3});
        // The half-point inset keeps a one-point stroke wholly inside the view, where its outer
        // half would otherwise be clipped.
        c.strokePath(Path::roundedRect(bounds().insetBy(0.5, 0.5), 8, 8));
        // Ends the dash pattern so that it cannot carry over to later strokes on this canvas.
        c.setLineDash(0, {});
        c.setFillColor(Color::rgb(0.85, 0.3, 0.25));
        // The ellipse is placed by its corner, so half its size is taken off to centre it: the
        // starting point 60, 40 gives a corner at 55, 35.
        c.fillEllipse({last_.x - 5, last_.y - 5, 10, 10});
        c.drawString(AttributedString("drag here", text(11, Color::white(0.3))), bounds().insetBy(8, 6));
    }

private:
    // Shared by press, drag and release, so the dot follows all three. The point is kept in view
    // coordinates, ready for draw(), and is not clamped: a drag that leaves the pad takes the dot
    // out of sight with it.
    void track(const char* what, const Event& e) {
        log(what, "drag-pad", *this, e);
        last_ = convertPointFromView(e.locationInWindow, nullptr);
        setNeedsDisplay();
    }
    Point last_{60, 40};
};

class Label : public View {
public:
    Label(const Rect& f, AttributedString s) : View(f), s_(std::move(s)) {}
    void draw(Canvas& c, const Rect&) override { c.drawString(s_, bounds()); }

private:
    AttributedString s_;
};

// Catches the keys that reach the window's end of the chain.
class Root : public View {
public:
    using View::View;
    // Needed for the makeFirstResponder call at the end of buildGallery to give this view the
    // keyboard.
    bool acceptsFirstResponder() const override { return true; }
    // The key stops here, traced or not, since the base class is not called. The trace gives the
    // length of the characters rather than the characters themselves, so a control character
    // cannot break up the line.
    void keyDown(const Event& e) override {
        if (trace) {
            std::printf("keyDown view=root chars=%zu code=%d mods=%s\n", e.characters.size(), e.keyCode,
                        modifierList(e.modifierFlags).c_str());
            std::fflush(stdout);
        }
    }
};

// The host must already have a layer, which is dereferenced at once, and should be in its window,
// because its backing scale is read here. Frames are in the host's coordinates and have to fit the
// strip of 500 by 80 that buildGallery makes.
void buildLayers(View& host) {
    auto& root = *host.layer();
    // A pill with a shadow and a border, as the slider's readout.
    auto pill = Layer::make();
    pill->setFrame({20, 20, 90, 26});
    pill->setBackgroundColor(*Color::fromHex("#3C79B3"));
    // Half the height of 26, which makes the ends full half circles; the turned pill (11 of 22)
    // and the dot (15 of 30) follow the same rule.
    pill->setCornerRadius(13);
    pill->setBorderColor(Color::white(1, 0.6));
    pill->setBorderWidth(1.5);
    pill->setShadowOpacity(0.5);
    pill->setShadowRadius(3);
    auto readout = TextLayer::make();
    readout->setFrame({0, 3, 90, 20});
    readout->setString(AttributedString("-12.5", text(14, Color::white(1))));
    readout->setAlignment(TextAlignment::Center);
    // As a sublayer of the pill the readout is placed relative to it, so its frame starts at 0, 3
    // and moves along with the pill.
    pill->addSublayer(readout);
    root.addSublayer(pill);

    // The horizontal slider's turned pill (44 degrees).
    auto turned = Layer::make();
    turned->setFrame({140, 20, 60, 22});
    turned->setBackgroundColor(*Color::fromHex("#7EB9F1"));
    turned->setCornerRadius(11);
    turned->setTransform(Transform3D::rotation(0.767944870877505, 0, 0, 1));
    root.addSublayer(turned);

    // Marching dashes: a shape layer with its dash phase animated forever.
    auto ring = ShapeLayer::make();
    ring->setFrame({230, 10, 60, 60});
    // The path keeps 4 points from the layer's edge, and half the line width of 3 reaches
    // outwards, which leaves 2.5 points clear all round.
    ring->setPath(Path::roundedRect({4, 4, 52, 52}, 10, 10));
    ring->setFillColor(Color::clear());
    ring->setStrokeColor(Color::rgb(0.9, 0.45, 0.1));
    ring->setLineWidth(3);
    ring->setLineDashPattern({6, 4});
    ring->setLineCap(LineCap::Round);
    BasicAnimation march;
    march.keyPath = "lineDashPhase";
    march.from = 0.0;
    // One dash and one gap take 6 + 4 = 10 points, so 20 is two whole periods and the jump back to
    // 0 at each repeat cannot be seen. An end value that is not a multiple of 10 would make the
    // dashes jerk once a second.
    march.to = 20.0;
    march.duration = 1;
    march.repeatCount = INFINITY;
    ring->addAnimation(march, "march");
    root.addSublayer(ring);

    // A pulsing dot: opacity and scale, eased and autoreversing.
    auto dot = Layer::make();
    dot->setFrame({320, 25, 30, 30});
    dot->setCornerRadius(15);
    dot->setBackgroundColor(Color::rgb(0.2, 0.7, 0.4));
    BasicAnimation pulse;
    pulse.keyPath = "transform.scale";
    pulse.from = 0.6;
    pulse.to = 1.0;
    pulse.duration = 0.8;
    pulse.timing = TimingFunction::EaseInEaseOut;
    pulse.autoreverses = true;
    pulse.repeatCount = INFINITY;
    dot->addAnimation(pulse, "pulse");
    // Copying the pulse takes over its duration, timing, reversal and repeat count, so size and
    // opacity rise and fall together. Only the key path and the range are replaced; the first
    // animation was added before this and has its own key.
    BasicAnimation fade = pulse;
    fade.keyPath = "opacity";
    fade.from = 0.3;
    fade.to = 1.0;
    dot->addAnimation(fade, "fade");
    root.addSublayer(dot);

    // An OpenGL-drawn layer (a colour-interpolated triangle), when GL is there.
    auto gl = OpenGLLayer::make([](int, int) {
        // The callback sets no matrices and ignores both of its arguments. The vertices are given
        // in OpenGL's default range of -1 to 1, so the triangle scales with the layer and leaves a
        // margin of a tenth of its size on each side.
        glClearColor(0.08f, 0.08f, 0.1f, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glBegin(GL_TRIANGLES);
        glColor3f(1, 0.3f, 0.3f);
        glVertex2f(-0.8f, -0.8f);
        glColor3f(0.3f, 1, 0.3f);
        glVertex2f(0.8f, -0.8f);
        glColor3f(0.3f, 0.5f, 1);
        glVertex2f(0, 0.8f);
        glEnd();
    });
    gl->setFrame({380, 10, 80, 60});
    gl->setCornerRadius(6);
    // The corner radius alone does not cut the drawn contents; masking clips them to the rounded
    // shape.
    gl->setMasksToBounds(true);
    // Set before renderFrame, so that the frame is drawn for the window's pixel density.
    gl->setContentsScale(host.backingScaleFactor());
    root.addSublayer(gl);
    // The layer has no animation, so this one call supplies its picture.
    gl->renderFrame();
}

std::shared_ptr<Root> buildGallery(Window& window) {
    Rect all = window.contentView()->bounds();
    auto root = std::make_shared<Root>(all);
    // The root becomes the content view before anything is added to it, so each subview joins a
    // tree that already belongs to the window. The backdrop goes in first because later subviews
    // are drawn over earlier ones.
    window.setContentView(root);
    auto backdrop = std::make_shared<Backdrop>(all);
    root->addSubview(backdrop);

    // Buttons.
    auto a = std::make_shared<Button>(Rect{20, 360, 110, 32}, "Button A", "button-a");
    auto b = std::make_shared<Button>(Rect{140, 360, 110, 32}, "Pop-up menu", "button-menu");
    a->setToolTip("Sends its action");
    a->setAction([](Control&) {
        // Static, so the count carries on from one click to the next; the first click prints 1. It
        // also counts clicks while tracing is off.
        static int count = 0;
        ++count;
        if (trace) {
            std::printf("action view=button-a count=%d\n", count);
            std::fflush(stdout);
        }
    });
    b->setAction([](Control& sender) {
        // The menu lives on the stack and is gone when this action returns, so the choice has to
        // be made within the pop-up call below. Its items capture nothing and take the title from
        // the item they are handed.
        Menu menu("Presets");
        for (const char* name : {"Default", "Gentle", "Wide"})
            menu.addItem(name, [](MenuItem& item) {
                if (trace) {
                    std::printf("menu chose=%s\n", item.title().c_str());
                    std::fflush(stdout);
                }
            });
        menu.popUpPositioningItem(nullptr, {0, 0}, &sender);
    });
    root->addSubview(a);
    root->addSubview(b);

    // Text at fractional sizes, with unit glyphs from the icon font.
    auto icons = iconFont(18);
    AttributedString value("-12.5", text(16));
    // The icon font may be absent, so each use is guarded; the label then reads "-12.5   1.25"
    // without the unit glyphs.
    if (icons)
        value.append(utf8(0xE803), TextAttributes{icons, Color::white(0.1)});
    value.append("   1.25", text(16));
    if (icons)
        value.append(utf8(0xE801), TextAttributes{icons, Color::white(0.1)});
    root->addSubview(std::make_shared<Label>(Rect{20, 320, 260, 24}, value));
    AttributedString sizes;
    // Each piece is set in the size it names, so one label shows four fractional sizes side by
    // side.
    for (double s : {9.5, 11.0, 12.5, 14.0})
        sizes.append(formatNumber("%0.1f pt  ", s), text(s, Color::white(0.25)));
    root->addSubview(std::make_shared<Label>(Rect{20, 295, 300, 20}, sizes));
    if (icons) {
        // Every icon glyph, sixteen to a line.
        AttributedString glyphs;
        // Incremented before the test, so the line breaks fall after the 16th, 32nd and following
        // glyphs; testing the old value would break after the first.
        int i = 0;
        for (char32_t cp : iconCodePoints())
            glyphs.append(utf8(cp) + (++i % 16 == 0 ? "\n" : ""), TextAttributes{icons, Color::white(0.15)});
        root->addSubview(std::make_shared<Label>(Rect{20, 200, 310, 90}, glyphs));
    }

    // Drag pad and list.
    root->addSubview(std::make_shared<DragPad>(Rect{20, 100, 180, 90}));
    auto list = std::make_shared<OutlineView>(Rect{340, 100, 180, 290});
    list->setItems(
        {OutlineView::Item("Mixing", {}, {OutlineView::Item("Gentle", 1), OutlineView::Item("Wide", 2)}),
         OutlineView::Item("Mastering", {}, {OutlineView::Item("Glue", 3), OutlineView::Item("Loud", 4)}),
         OutlineView::Item("Sound design", {}, {OutlineView::Item("Wobble", 5)})});
    // The sections are opened before a row is selected, because which item a row number means
    // depends on what is expanded.
    list->expandAll();
    list->selectRow(2);
    // Attached after the initial selection, so that selecting the row in code cannot print a trace
    // line.
    list->setAction([](Control& c) {
        // The cast holds because this action is set on the outline view alone, so the sender is
        // that list.
        auto& o = static_cast<OutlineView&>(c);
        if (trace) {
            std::printf("list row=%d text=%s\n", o.selectedRow(), o.textOfRow(o.selectedRow()).c_str());
            std::fflush(stdout);
        }
    });
    root->addSubview(list);

    // Layers along the bottom.
    auto strip = std::make_shared<View>(Rect{20, 10, 500, 80});
    // Added to the tree before buildLayers runs, which reads the backing scale from this view.
    root->addSubview(strip);
    buildLayers(*strip);
    // Keys go to the root until something else takes the focus, which makes its trace work without
    // a click first.
    window.makeFirstResponder(root.get());
    return root;
}

}  // namespace

// Exit status 2 means bad arguments, 1 that the window could not be opened or the picture not
// written, and 0 success.
int main(int argc, char** argv) {
    std::string png;
    double scale = 1;
    bool windowed = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // An option that needs a value but comes last fails this test and falls through to the
        // usage message.
        if (arg == "--png" && i + 1 < argc)
            png = argv[++i];
        else if (arg == "--scale" && i + 1 < argc)
            scale = parseNumber(argv[++i]).value_or(0);
        else if (arg == "--window")
            windowed = true;
        else if (arg == "--trace")
            trace = true;
        else {
            std::fprintf(stderr, "usage: %s --png OUT.png [--scale S] | --window [--trace]\n", argv[0]);
            return 2;
        }
    }
    // Exactly one of the two modes must be chosen: with neither, both sides are true, and with
    // both, both are false, so equality rejects either case. A scale that cannot be parsed was
    // turned into 0 and is caught here as well.
    if (png.empty() == !windowed || scale <= 0 || scale > 8) {
        std::fprintf(stderr, "usage: %s --png OUT.png [--scale S] | --window [--trace]\n", argv[0]);
        return 2;
    }
    Window window({0, 0, 540, 400}, scale);
    if (windowed) {
        std::string error;
        // Opened before the views are built, so a failure ends the program with the reason and
        // nothing to undo.
        auto x11 = X11Window::open(window, "VLM Kit Gallery", &error);
        if (!x11) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
        auto root = buildGallery(window);
        if (trace) {
            // Printed once the views exist, so whoever waits for this line can start sending
            // events.
            std::printf("ready xid=%lu scale=%g\n", x11->xid(), x11->backingScale());
            std::fflush(stdout);
        }
        // Runs the event loop here, while the window, its X11 side and the root view are still
        // held by local variables.
        x11->run();
        return 0;
    }
    auto root = buildGallery(window);
    // Half a second into the animations, on the virtual clock.
    RunLoop::main().runFor(0.5);
    if (!writeWindowPNG(window, png)) {
        std::fprintf(stderr, "cannot write %s\n", png.c_str());
        return 1;
    }
    return 0;
}
