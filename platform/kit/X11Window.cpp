/*
 * Shows a kit window in an X11 window: X events become kit events, and the kit window is drawn
 * into an image that is copied to the server. Opening connects to the display, creates the X
 * window, switches the shared clock to wall time and registers the menu session; run then repeats
 * pump, which handles queued events, runs due work, follows frame changes and redraws when needed.
 * A context menu runs a nested event loop inside the delivery of the event that opened it and is
 * painted over the content. Impl holds the connection, pixel size, scale and held buttons these
 * paths share, and refers to the kit window, which must outlive it.
 */
#include "platform/kit/X11Window.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <sys/select.h>

#include "platform/kit/CairoCanvas.h"
#include "platform/kit/Image.h"
#include "platform/kit/Menu.h"
#include "platform/kit/RunLoop.h"
#include "platform/kit/Text.h"
#include "platform/kit/View.h"

// X11 last: its macros (None, KeyPress, ...) would clash with kit names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <X11/keysym.h>

namespace vlm::kit {

namespace {

// Mod1 is taken as Option and Mod4 as Command. Other state bits, such as Caps Lock and the mouse
// buttons, are dropped.
uint32_t modifierFlags(unsigned state) {
    uint32_t f = 0;
    if (state & ShiftMask)
        f |= Modifier::Shift;
    if (state & ControlMask)
        f |= Modifier::Control;
    if (state & Mod1Mask)
        f |= Modifier::Option;
    if (state & Mod4Mask)
        f |= Modifier::Command;
    return f;
}

// The modifier a modifier key itself stands for (its press changes the flags).
uint32_t modifierOfKey(KeySym sym) {
    // Left and right keys share a flag; 0 tells the caller that the key is an ordinary one.
    switch (sym) {
    case XK_Shift_L:
    case XK_Shift_R:
        return Modifier::Shift;
    case XK_Control_L:
    case XK_Control_R:
        return Modifier::Control;
    case XK_Alt_L:
    case XK_Alt_R:
    case XK_Meta_L:
    case XK_Meta_R:
        return Modifier::Option;
    case XK_Super_L:
    case XK_Super_R:
        return Modifier::Command;
    default:
        return 0;
    }
}

struct KeyInfo {
    std::string characters;
    uint16_t keyCode = KeyCode::Unknown;
    uint32_t flags = 0;
};

// Keys whose code or characters the editor tells apart; other keys keep the
// characters X gives them. The arrows come as function keys of the numeric
// pad, as a Mac keyboard reports them.
struct SpecialKey {
    KeySym sym;
    char32_t character;
    uint16_t keyCode;
    uint32_t flags;
};
constexpr uint32_t kArrow = Modifier::NumericPad | Modifier::Function;
constexpr SpecialKey kSpecialKeys[] = {
    {XK_Up, FunctionKey::UpArrow, KeyCode::UpArrow, kArrow},
    {XK_KP_Up, FunctionKey::UpArrow, KeyCode::UpArrow, kArrow},
    {XK_Down, FunctionKey::DownArrow, KeyCode::DownArrow, kArrow},
    {XK_KP_Down, FunctionKey::DownArrow, KeyCode::DownArrow, kArrow},
    {XK_Left, FunctionKey::LeftArrow, KeyCode::LeftArrow, kArrow},
    {XK_KP_Left, FunctionKey::LeftArrow, KeyCode::LeftArrow, kArrow},
    {XK_Right, FunctionKey::RightArrow, KeyCode::RightArrow, kArrow},
    {XK_KP_Right, FunctionKey::RightArrow, KeyCode::RightArrow, kArrow},
    {XK_Return, U'\r', KeyCode::Return, 0},
    {XK_KP_Enter, 0x03, KeyCode::KeypadEnter, Modifier::NumericPad},
    {XK_Tab, U'\t', KeyCode::Tab, 0},
    {XK_ISO_Left_Tab, U'\t', KeyCode::Tab, 0},
    {XK_BackSpace, 0x7f, KeyCode::Delete, 0},
    {XK_Escape, 0x1b, KeyCode::Escape, 0},
    {XK_space, U' ', KeyCode::Space, 0},
    {XK_grave, U'`', KeyCode::Grave, 0},
};

// Changes `k` only on a match. The key's flags are added to those already there, so the caller
// must fill in the held modifiers first.
bool specialKey(KeySym sym, KeyInfo& k) {
    for (const SpecialKey& key : kSpecialKeys)
        if (key.sym == sym) {
            k.characters = utf8(key.character);
            k.keyCode = key.keyCode;
            k.flags |= key.flags;
            return true;
        }
    return false;
}

unsigned fontCursor(Cursor c) {
    switch (c) {
    case Cursor::Arrow:
        return XC_left_ptr;
    case Cursor::PointingHand:
        return XC_hand2;
    case Cursor::ResizeUpDown:
        return XC_sb_v_double_arrow;
    case Cursor::ResizeLeftRight:
        return XC_sb_h_double_arrow;
    case Cursor::OpenHand:
        return XC_hand1;
    case Cursor::ClosedHand:
        return XC_fleur;
    case Cursor::IBeam:
        return XC_xterm;
    case Cursor::Crosshair:
        return XC_crosshair;
    }
    return XC_left_ptr;
}

// A menu shown inside the window: rows from the top of its box.
struct MenuOverlay {
    // Heights in points. runMenu sizes the box from the same constants that rowRect uses to place
    // the rows, so the two must stay in agreement.
    static constexpr double kRow = 20, kSeparator = 9, kPad = 4;
    Menu* menu;
    Rect box;
    int highlighted = -1;

    double rowHeight(size_t i) const { return menu->items()[i]->isSeparator() ? kSeparator : kRow; }
    // Stacks rows downwards from the top edge, as y grows upwards. With the box top at 100 and a
    // row, a separator and a row, the items span 76 to 96, 67 to 76 and 47 to 67.
    Rect rowRect(size_t i) const {
        double top = box.maxY() - kPad;
        for (size_t j = 0; j < i; ++j)
            top -= rowHeight(j);
        return {box.minX(), top - rowHeight(i), box.width(), rowHeight(i)};
    }
    // Gives -1 for the padding, separators and disabled items, so callers treat all of these as no
    // item.
    int itemAt(Point p) const {
        for (size_t i = 0; i < menu->numberOfItems(); ++i)
            if (rowRect(i).contains(p) && menu->items()[i]->isEnabled() && !menu->items()[i]->isSeparator())
                return static_cast<int>(i);
        return -1;
    }
    void draw(Canvas& c) const {
        c.save();
        // The shadow is set between save and restore so that only the box casts it, not the rows
        // and text drawn later.
        c.setShadow(Shadow{{0, -2}, 4, Color::white(0, 0.35)});
        c.setFillColor(Color::white(0.97));
        c.fillPath(Path::roundedRect(box, 5, 5));
        c.restore();
        auto font = Font::systemFont(13);
        for (size_t i = 0; i < menu->numberOfItems(); ++i) {
            const MenuItem& item = *menu->items()[i];
            Rect r = rowRect(i);
            if (item.isSeparator()) {
                c.setFillColor(Color::white(0, 0.15));
                c.fillRect({r.minX() + 6, r.midY(), r.width() - 12, 1});
                continue;
            }
            bool hot = static_cast<int>(i) == highlighted;
            if (hot) {
                c.setFillColor(Color::rgb(0.22, 0.47, 0.86));
                c.fillRect(r.insetBy(kPad, 0));
            }
            Color ink = hot                ? Color::white(1)
                        : item.isEnabled() ? Color::white(0.1)
                                           : Color::white(0.1, 0.35);
            TextAttributes a{font, ink};
            double h = font->lineHeight();
            // The check mark sits in a 16-point column left of the title, which starts 22 points
            // in whether or not an item is checked.
            if (item.state() == MenuItem::State::On)
                c.drawString(AttributedString("\u2713", a), {r.minX() + 6, r.midY() - h / 2, 16, h});
            c.drawString(AttributedString(item.title(), a),
                         {r.minX() + 22, r.midY() - h / 2, r.width() - 26, h});
        }
    }
};

}  // namespace

struct X11Window::Impl {
    Window& window;
    Display* dpy = nullptr;
    ::Window xwin = 0;
    GC gc = nullptr;
    Atom wmDelete = 0;
    double scale = 1;
    // The window's size in pixels, while the kit window's frame is in points; scale links the two.
    int pxW = 0, pxH = 0;
    bool closed = false;
    // Starts true so that the first pump draws the window.
    bool exposed = true;
    // One bit for each held button, at the X button number: Button1 sets 2 and Button3 sets 8.
    // Presses taken by a menu session are not recorded.
    unsigned buttonsDown = 0;
    Point pressPoint;
    std::map<Cursor, ::Cursor> cursors;
    Cursor shown = Cursor::Arrow;

    explicit Impl(Window& w) : window(w) {}
    ~Impl() {
        // The session's callback holds a plain pointer to this object, so it is withdrawn before
        // anything is freed. The null checks below matter when open fails early and destroys a
        // partly filled Impl. The display closes last because the other calls need the connection.
        MenuPresenter::shared().setSession({});
        for (auto& [kind, cursor] : cursors)
            XFreeCursor(dpy, cursor);
        if (gc)
            XFreeGC(dpy, gc);
        if (xwin)
            XDestroyWindow(dpy, xwin);
        if (dpy)
            XCloseDisplay(dpy);
    }

    // Takes the centre of the pixel and turns X's downward y upwards. At scale 2 in a window 200
    // pixels high, pixel (0, 0) becomes (0.25, 99.75).
    Point location(int x, int y) const { return {(x + 0.5) / scale, (pxH - y - 0.5) / scale}; }

    // Redraws the whole window on each call, with the menu on top when one is given; calling it
    // without an overlay is how a menu is wiped off the screen.
    void present(const MenuOverlay* overlay = nullptr) {
        ImageCanvas canvas({pxW / scale, pxH / scale}, scale);
        canvas.setFillColor(Color::white(0.92));
        canvas.fillRect({0, 0, pxW / scale, pxH / scale});
        window.render(canvas);
        if (overlay)
            overlay->draw(canvas);
        auto image = canvas.image();
        // The image's rounded pixel size can differ from the window's, so only the part they share
        // is copied.
        int w = std::min(pxW, image->pixelWidth()), h = std::min(pxH, image->pixelHeight());
        // The XImage wraps the kit image's pixels without copying them, as 24-bit colour in 32-bit
        // units; open accepts only a screen of that depth.
        XImage* xi =
            XCreateImage(dpy, DefaultVisual(dpy, DefaultScreen(dpy)), 24, ZPixmap, 0,
                         reinterpret_cast<char*>(image->row(0)), static_cast<unsigned>(image->pixelWidth()),
                         static_cast<unsigned>(image->pixelHeight()), 32,
                         image->pixelWidth() > 1 ? static_cast<int>(reinterpret_cast<char*>(image->row(1)) -
                                                                    reinterpret_cast<char*>(image->row(0)))
                                                 : 0);
        if (xi) {
            XPutImage(dpy, xwin, gc, xi, 0, 0, 0, 0, static_cast<unsigned>(w), static_cast<unsigned>(h));
            xi->data = nullptr;  // the kit image owns the pixels
            XDestroyImage(xi);
        }
        XFlush(dpy);
        exposed = false;
    }

    void showCursor(Point p) {
        Cursor wanted = window.cursorAt(p);
        if (wanted == shown)
            return;
        // A kind seen for the first time gets a zero entry here and its X cursor just below; later
        // uses share it until the destructor frees it.
        auto& c = cursors[wanted];
        if (!c)
            c = XCreateFontCursor(dpy, fontCursor(wanted));
        XDefineCursor(dpy, xwin, c);
        shown = wanted;
    }

    // The window's size follows the kit window's frame when the program
    // changes it (an editor taking another frame).
    void followFrame() {
        // X does not allow windows of zero width or height, hence the minimum of 1. A width of
        // 300.4 points at scale 2 rounds to 601 pixels.
        const int w = std::max(1, static_cast<int>(std::lround(window.frame().width() * scale)));
        const int h = std::max(1, static_cast<int>(std::lround(window.frame().height() * scale)));
        if (closed || (w == pxW && h == pxH))
            return;
        XResizeWindow(dpy, xwin, static_cast<unsigned>(w), static_cast<unsigned>(h));
        // A round trip: once the pump returns the server has the new size,
        // whoever asks it next (a frame change is rare, so this costs nothing).
        XSync(dpy, False);
        // Recording the size now makes the ConfigureNotify that answers this request a no-op in
        // resized.
        pxW = w, pxH = h;
        exposed = true;
    }

    void resized(int w, int h) {
        // ConfigureNotify also arrives when the window only moves, and then nothing needs to
        // change.
        if (w == pxW && h == pxH)
            return;
        pxW = w, pxH = h;
        Rect f = window.frame();
        // The frame keeps fractions of a point, so followFrame gets the same pixels back: 801
        // pixels at scale 2 make 400.5 points, which round to 801 again.
        window.setFrame({f.origin, {w / scale, h / scale}});
        exposed = true;
    }

    // Looks up the key's symbol, which is also handed back through `sym`, and its text. An entry
    // in kSpecialKeys replaces the text X gives; the modifiers are stored first because specialKey
    // adds to them.
    KeyInfo keyInfo(XKeyEvent& key, KeySym& sym) {
        KeyInfo k;
        char buffer[32];
        int n = XLookupString(&key, buffer, sizeof buffer, &sym, nullptr);
        k.flags = modifierFlags(key.state);
        if (!specialKey(sym, k)) {
            k.characters.assign(buffer, static_cast<size_t>(std::max(n, 0)));
            // Keypad keys outside the table, such as the digits, keep their X characters but are
            // still marked as keypad keys.
            if (sym >= XK_KP_Space && sym <= XK_KP_9)
                k.flags |= Modifier::NumericPad;
        }
        return k;
    }

    void handle(XEvent& ev) {
        switch (ev.type) {
        case Expose:
            exposed = true;
            break;
        case ConfigureNotify:
            resized(ev.xconfigure.width, ev.xconfigure.height);
            break;
        case ClientMessage:
            // A close request only sets the flag. It ends the loops in pump and runMenu, and the X
            // window stays until Impl is destroyed.
            if (static_cast<Atom>(ev.xclient.data.l[0]) == wmDelete)
                closed = true;
            break;
        case FocusIn:
            window.makeKeyWindow();
            break;
        case FocusOut:
            window.resignKeyWindow();
            break;
        case ButtonPress: {
            const auto& b = ev.xbutton;
            Point p = location(b.x, b.y);
            uint32_t flags = modifierFlags(b.state);
            if (b.button == Button1 || b.button == Button3) {
                // Stored before the event is sent, since its handler may open a menu, and runMenu
                // reads both the held buttons and the press point.
                buttonsDown |= 1u << b.button;
                pressPoint = p;
                window.sendEvent(Event::mouse(
                    b.button == Button1 ? EventType::LeftMouseDown : EventType::RightMouseDown, p, flags));
            } else if (b.button >= 4 && b.button <= 7) {
                // Wheel clicks: one line each, not precise.
                double dy = b.button == 4   ? 1
                            : b.button == 5 ? -1
                                            : 0,
                       dx = b.button == 6   ? 1
                            : b.button == 7 ? -1
                                            : 0;
                Event e = Event::scroll(p, dx, dy, false);
                e.modifierFlags = flags;
                window.sendEvent(e);
            }
            break;
        }
        case ButtonRelease: {
            const auto& b = ev.xbutton;
            if (b.button != Button1 && b.button != Button3)
                break;
            if (!(buttonsDown & (1u << b.button)))
                break;  // its press was taken by a menu
            buttonsDown &= ~(1u << b.button);
            window.sendEvent(
                Event::mouse(b.button == Button1 ? EventType::LeftMouseUp : EventType::RightMouseUp,
                             location(b.x, b.y), modifierFlags(b.state)));
            break;
        }
        case MotionNotify: {
            const auto& m = ev.xmotion;
            Point p = location(m.x, m.y);
            // With both buttons held the motion counts as a left drag.
            EventType type = (m.state & Button1Mask)   ? EventType::LeftMouseDragged
                             : (m.state & Button3Mask) ? EventType::RightMouseDragged
                                                       : EventType::MouseMoved;
            window.sendEvent(Event::mouse(type, p, modifierFlags(m.state)));
            showCursor(p);
            break;
        }
        case KeyPress:
        case KeyRelease: {
            KeySym sym = 0;
            KeyInfo k = keyInfo(ev.xkey, sym);
            // X reports the modifiers as they were before the event, so the key's own flag is
            // added on a press and removed on a release. Pressing Shift alone arrives with state 0
            // and sends Shift; its release arrives with Shift set and sends 0.
            if (uint32_t m = modifierOfKey(sym)) {
                Event e;
                e.type = EventType::FlagsChanged;
                e.modifierFlags = ev.type == KeyPress ? (k.flags | m) : (k.flags & ~m);
                window.sendEvent(e);
                break;
            }
            Event e = Event::key(ev.type == KeyPress ? EventType::KeyDown : EventType::KeyUp, k.characters,
                                 k.keyCode, k.flags);
            // Without Control, Option and Command; Shift still counts.
            XKeyEvent plain = ev.xkey;
            // Looks the key up a second time on a copy with these modifiers cleared. Control-C has
            // the control character 0x03 as its characters but "c" here, and with Shift held as
            // well it is "C".
            plain.state &= ~(ControlMask | Mod1Mask | Mod4Mask);
            KeySym ignored = 0;
            KeyInfo p = keyInfo(plain, ignored);
            e.charactersIgnoringModifiers = p.characters;
            window.sendEvent(e);
            break;
        }
        default:
            break;
        }
    }

    // A menu session inside the window: the platform's rules for press-drag-release
    // and click-then-choose, Escape to dismiss.
    MenuChoice runMenu(Menu& menu, Point screen) {
        // The session is given a screen point; the overlay and the mouse positions are in window
        // coordinates.
        Point at{screen.x - window.frame().minX(), screen.y - window.frame().minY()};
        auto font = Font::systemFont(13);
        // The height is the padding plus the rows: two items and a separator need 8 + 20 + 20 + 9
        // = 57. The width leaves 44 points beside the longest title and is at least 140.
        double width = 140, height = 2 * MenuOverlay::kPad;
        for (const auto& item : menu.items()) {
            width = std::max(width, measureAdvance(item->title(), *font) + 44);
            height += item->isSeparator() ? MenuOverlay::kSeparator : MenuOverlay::kRow;
        }
        Rect area = window.contentView()->bounds();
        double x = std::clamp(at.x, 0.0, std::max(0.0, area.width() - width));
        // The menu hangs down from the click and moves up when there is no room below. With height
        // 57 and a click at y 30 in an area 400 high, its top becomes 57 and its bottom 0. The
        // inner min keeps the clamp's limits in order when the menu is taller than the area.
        double top = std::clamp(at.y, std::min(height, area.height()), area.height());
        MenuOverlay overlay{&menu, {x, top - height, width, height}};
        MenuChoice choice;
        // True when the button that opened the menu is still held, in which case its release is
        // not yet a choice by itself.
        bool opener = buttonsDown != 0;
        present(&overlay);
        // Waits for X events directly instead of going through pump, so work due on the run loop
        // is held up until the menu closes.
        while (!closed) {
            XEvent ev;
            XNextEvent(dpy, &ev);
            switch (ev.type) {
            case Expose:
                present(&overlay);
                break;
            case ClientMessage:
                // A close request sets closed, which ends the loop and returns no chosen item.
                handle(ev);
                break;
            case ConfigureNotify:
                resized(ev.xconfigure.width, ev.xconfigure.height);
                present(&overlay);
                break;
            case MotionNotify: {
                int hot = overlay.itemAt(location(ev.xmotion.x, ev.xmotion.y));
                if (hot != overlay.highlighted) {
                    overlay.highlighted = hot;
                    present(&overlay);
                }
                break;
            }
            case ButtonPress:
                // A press inside the box does nothing yet; the release decides which item is
                // chosen.
                if (!overlay.box.contains(location(ev.xbutton.x, ev.xbutton.y))) {
                    present();
                    return choice;  // a click outside dismisses and is used up
                }
                break;
            case ButtonRelease: {
                Point p = location(ev.xbutton.x, ev.xbutton.y);
                int hot = overlay.itemAt(p);
                if (opener) {
                    // The release of the press that opened the menu.
                    opener = false;
                    // The release is used up here, so the button must not stay marked as held.
                    // mouseUpDuringSession tells the window to deliver a release to the pressed
                    // view itself.
                    buttonsDown = 0;
                    choice.mouseUpDuringSession = true;
                    // A release within 4 points of the press, or off any item, leaves the menu
                    // open for a later click. One further away on an item falls through and
                    // chooses it, which is press-drag-release.
                    if (std::hypot(p.x - pressPoint.x, p.y - pressPoint.y) < 4 || hot < 0)
                        break;  // a click: the menu stays open
                }
                if (hot >= 0) {
                    choice.index = static_cast<size_t>(hot);
                    present();
                    return choice;
                }
                break;
            }
            case KeyPress: {
                KeySym sym = XLookupKeysym(&ev.xkey, 0);
                if (sym == XK_Escape) {
                    present();
                    return choice;
                }
                if ((sym == XK_Return || sym == XK_KP_Enter) && overlay.highlighted >= 0) {
                    choice.index = static_cast<size_t>(overlay.highlighted);
                    present();
                    return choice;
                }
                if (sym == XK_Down || sym == XK_Up) {
                    int n = static_cast<int>(menu.numberOfItems()), step = sym == XK_Down ? 1 : -1;
                    for (int i = 1; i <= n; ++i) {
                        // Wraps round at both ends; adding n corrects the negative remainder C++
                        // gives. With 3 items, Down from 2 leads to 0 and Up from 0 leads to 2.
                        // Disabled items and separators are passed over, and after n tries the
                        // highlight stays as it was. An empty menu never reaches the division.
                        int candidate = ((overlay.highlighted + step * i) % n + n) % n;
                        const auto& item = menu.items()[static_cast<size_t>(candidate)];
                        if (item->isEnabled() && !item->isSeparator()) {
                            overlay.highlighted = candidate;
                            break;
                        }
                    }
                    present(&overlay);
                }
                break;
            }
            default:
                break;
            }
        }
        return choice;
    }
};

X11Window::X11Window(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
X11Window::~X11Window() = default;

std::unique_ptr<X11Window> X11Window::open(Window& window, const std::string& title, std::string* error,
                                           const char* displayName) {
    auto impl = std::make_unique<Impl>(window);
    // A null name makes Xlib use the DISPLAY environment variable.
    impl->dpy = XOpenDisplay(displayName);
    if (!impl->dpy) {
        if (error)
            *error =
                "cannot open the X display " + std::string(displayName ? displayName : XDisplayName(nullptr));
        return nullptr;
    }
    Display* dpy = impl->dpy;
    int screen = DefaultScreen(dpy);
    // On this and the earlier failure the unique_ptr destroys Impl, which closes the connection if
    // there is one.
    if (DefaultDepth(dpy, screen) != 24) {
        if (error)
            *error = "the X screen is not 24-bit true colour";
        return nullptr;
    }
    // 96 dpi counts as scale 1, and the ratio is rounded to a whole number of at least 1: 120 dpi
    // gives 1, while 144 and 192 give 2. Without a usable setting the scale stays 1.
    if (const char* dpi = XGetDefault(dpy, "Xft", "dpi"))
        if (auto v = parseNumber(dpi))
            impl->scale = std::max(1.0, std::round(*v / 96));
    // The kit window learns the scale before anything is drawn, so its views can adapt ahead of
    // the first frame.
    window.setBackingScaleFactor(impl->scale);
    impl->pxW = static_cast<int>(std::lround(window.frame().width() * impl->scale));
    impl->pxH = static_cast<int>(std::lround(window.frame().height() * impl->scale));
    impl->xwin = XCreateSimpleWindow(
        dpy, RootWindow(dpy, screen), 0, 0, static_cast<unsigned>(std::max(1, impl->pxW)),
        static_cast<unsigned>(std::max(1, impl->pxH)), 0, BlackPixel(dpy, screen), WhitePixel(dpy, screen));
    XStoreName(dpy, impl->xwin, title.c_str());
    XSelectInput(dpy, impl->xwin,
                 ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask | KeyPressMask |
                     KeyReleaseMask | StructureNotifyMask | FocusChangeMask);
    // Registering this protocol makes the window manager ask with a ClientMessage, which handle
    // turns into closed, instead of cutting the connection.
    impl->wmDelete = XInternAtom(dpy, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(dpy, impl->xwin, &impl->wmDelete, 1);
    impl->gc = XCreateGC(dpy, impl->xwin, 0, nullptr);
    XMapWindow(dpy, impl->xwin);
    XFlush(dpy);
    Clock::shared().setMode(Clock::Mode::Wall);
    // Moving the unique_ptr does not move the Impl, so this pointer stays valid until ~Impl
    // withdraws the session.
    Impl* raw = impl.get();
    MenuPresenter::shared().setSession(
        [raw](Menu& menu, Point screenPoint, Window*) { return raw->runMenu(menu, screenPoint); });
    return std::unique_ptr<X11Window>(new X11Window(std::move(impl)));
}

bool X11Window::pump() {
    Impl& d = *impl_;
    // Stops at a close request even if more events are queued.
    while (!d.closed && XPending(d.dpy)) {
        XEvent ev;
        XNextEvent(d.dpy, &ev);
        d.handle(ev);
    }
    // Due work runs after the events and before the drawing, so one redraw shows the effects of
    // both, including a frame the program has just changed.
    RunLoop::main().runDue();
    d.followFrame();
    if (!d.closed && (d.exposed || d.window.needsDisplay()))
        d.present();
    return !d.closed;
}

void X11Window::run(const std::function<bool()>& stop) {
    const int fd = ConnectionNumber(impl_->dpy);
    // Pumps before asking `stop`, so at least one round takes place; an empty `stop` means running
    // until the window closes.
    while (pump() && !(stop && stop())) {
        double wait = 1.0 / 60;
        // Sleeps for a sixtieth of a second at most, less when work is due sooner: 5 ms ahead
        // gives 5000 microseconds, and overdue work gives no wait.
        if (auto due = RunLoop::main().nextDueTime())
            wait = std::clamp(*due - Clock::shared().now(), 0.0, wait);
        fd_set fds;
        FD_ZERO(&fds);
        FD_SET(fd, &fds);
        timeval tv{0, static_cast<suseconds_t>(wait * 1e6)};
        // Returns early when the X connection has something to read. The result is not needed,
        // because pump checks for events either way.
        select(fd + 1, &fds, nullptr, nullptr, &tv);
    }
}

unsigned long X11Window::xid() const { return impl_->xwin; }
double X11Window::backingScale() const { return impl_->scale; }

}  // namespace vlm::kit
