// The Cocoa view protocol of an Audio Unit view bundle, as a host uses it.
// A view bundle exports one function named after its factory class
// (<Code>_CocoaViewFactory2) that returns the factory; the factory makes
// views bound to an effect instance. The interfaces are header-only, so the
// host and the bundle, each with its own copy of everything else, share only
// these tables of virtual calls. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/au/AudioUnit.h"

namespace vlm::au {

// What the host shows a view in when it has no screen: the view renders its
// tree into these pixels.
struct AUViewSurface {
    double backingScale = 1.0;
    // Written by drawInto: premultiplied 0xAARRGGBB words, rows from the top.
    std::int32_t pixelWidth = 0;
    std::int32_t pixelHeight = 0;
    std::vector<std::uint32_t> pixels;
};

// A view the factory made (the platform's view object). The host owns it and
// deletes it to close it.
class AUCocoaView {
public:
    virtual ~AUCocoaView() = default;
    // The view's frame size in points.
    virtual void getFrameSize(double& width, double& height) const = 0;
    virtual void drawInto(AUViewSurface& surface) = 0;
    // The host's idle call, many times a second: timers, delayed work and
    // display frames that are due run here (and a window's events).
    // `seconds`: how far the host's clock moved since the last call. A view
    // that is not in a window runs on that clock (a host drawing pictures
    // runs it as fast as it likes); a window's view follows the wall clock.
    virtual void idle(double seconds) = 0;
    // The appearance of the host's window; the editor's theme follows it.
    virtual void setDarkAppearance(bool dark) = 0;
    // Chooses a factory preset in the editor as a user does: by name, or by
    // index when the text is a whole number that names no preset. False when
    // the editor has no such preset or refuses it.
    virtual bool requestPreset(const char* preset) = 0;
    // Window hosts: shows the view in a window of its own, titled `title`, on
    // the X display `displayName` ($DISPLAY when null); false when none opens.
    // The window follows the view's size.
    virtual bool openWindow(const char* title, const char* displayName) = 0;
    // A window was opened and the user has not closed it.
    virtual bool windowOpen() const = 0;
};

class AUCocoaUIBase {
public:
    virtual ~AUCocoaUIBase() = default;
    virtual std::uint32_t interfaceVersion() const = 0;
    // A new reference the caller releases.
    virtual CFStringRef copyDescription() const = 0;
    // A new view bound to `unit`; the size is the host's wish.
    virtual AUCocoaView* uiViewForAudioUnit(AudioUnit unit, double width, double height) = 0;
};

}  // namespace vlm::au

// The exported function of a view bundle, named after its factory class.
extern "C" typedef vlm::au::AUCocoaUIBase* (*VLMAUCocoaViewFactoryFunction)();
