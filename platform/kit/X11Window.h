#pragma once
// The X11 backend: a real window showing a kit Window, with X events turned
// into kit events, drawing through Cairo, the backing scale taken from the
// screen (Xft.dpi / 96, at least 1) and the clock switched to wall time.
// While it is open, menus pop up inside it. Main thread only.
#include <functional>
#include <memory>
#include <string>

namespace vlm::kit {

class Window;

class X11Window {
public:
    // Opens on `displayName` (the DISPLAY variable when null); null and a reason
    // in `error` when there is no display.
    static std::unique_ptr<X11Window> open(Window& window, const std::string& title,
                                           std::string* error = nullptr, const char* displayName = nullptr);
    ~X11Window();
    X11Window(const X11Window&) = delete;
    X11Window& operator=(const X11Window&) = delete;

    // Handles the pending X events, runs what the run loop has due, settles
    // animations and redraws when anything changed. False once the user closed the window.
    bool pump();
    // Pumps until the window closes or `stop` answers true, sleeping between frames.
    void run(const std::function<bool()>& stop = {});
    unsigned long xid() const;
    double backingScale() const;

    struct Impl;

private:
    explicit X11Window(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace vlm::kit
