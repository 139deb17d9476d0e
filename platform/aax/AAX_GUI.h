// The editor side of the library: the host's view container and the editor
// object the host creates through the description's editor factory. The host
// gives the editor a native view to live in; here that is either an offscreen
// pixel surface the host reads after Draw, or a real window on an X display.
// Everything here runs on the host's main thread.
#pragma once

#include "platform/aax/AAX_Interfaces.h"

#include <cstdint>
#include <vector>

namespace vlm::aax {

enum AAX_EViewContainer_Type : int32_t {
    AAX_eViewContainer_Type_NULL = 0,
    // GetPtr: an AAX_SOffscreenView that the editor draws into on Draw.
    AAX_eViewContainer_Type_Offscreen = 1,
    // GetPtr: an AAX_SX11View naming the display the editor opens its window on.
    AAX_eViewContainer_Type_X11 = 2,
};

// The light or dark appearance of the host's window, which the editor follows
// when it opens.
enum class AAX_EAppearance : int32_t { Light = 0, Dark = 1 };

struct AAX_SOffscreenView {
    double backingScale = 1.0;
    AAX_EAppearance appearance = AAX_EAppearance::Light;
    // Written by Draw: premultiplied 0xAARRGGBB words, rows from the top.
    int32_t pixelWidth = 0;
    int32_t pixelHeight = 0;
    std::vector<uint32_t> pixels;
};

struct AAX_SX11View {
    const char* displayName = nullptr;  // the DISPLAY variable when null
    const char* title = "";
    AAX_EAppearance appearance = AAX_EAppearance::Light;
    // Set by the editor once its window has closed (the user closed it).
    bool closed = false;
};

class AAX_IViewContainer {
public:
    virtual ~AAX_IViewContainer() = default;
    virtual AAX_EViewContainer_Type GetType() const = 0;
    virtual void* GetPtr() const = 0;
    // The editor asks the host to resize its window (points, unscaled).
    virtual AAX_Result SetViewSize(const AAX_Point& size) = 0;
    // A click with modifiers on a parameter's control, for the host to handle
    // (for example opening the parameter's automation); the editor does not
    // touch the parameter then.
    virtual AAX_Result HandleParameterMouseDown(AAX_CParamID identifier, uint32_t modifiers) = 0;
};

class AAX_IEffectGUI {
public:
    virtual ~AAX_IEffectGUI() = default;
    virtual AAX_Result Initialize(AAX_IController* controller, AAX_IEffectParameters* parameters) = 0;
    virtual AAX_Result Uninitialize() = 0;
    // A container opens the editor in it; null closes it.
    virtual AAX_Result SetViewContainer(AAX_IViewContainer* container) = 0;
    virtual AAX_Result GetViewSize(AAX_Point* size) const = 0;
    // Offscreen containers: renders the editor into the container's surface.
    virtual AAX_Result Draw() = 0;
    // The host's idle call, many times a second: the editor runs its timers
    // and display frames and handles its window's events.
    virtual AAX_Result TimerWakeup() = 0;
    virtual AAX_Result ParameterUpdated(AAX_CParamID identifier) = 0;
    // A notification from the host, of a type the plug-in may know.
    virtual AAX_Result NotificationReceived(AAX_CTypeID type, const void* data, uint32_t size) = 0;
};

}  // namespace vlm::aax
