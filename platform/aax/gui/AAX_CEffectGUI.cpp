/*
 * Hosts the view of a subclass's view controller inside whatever container the host supplies.
 * Initialize lets the subclass build its controller, and SetViewContainer then wraps the view in
 * mWindow, which Draw copies out as pixels or an X11 window presents. mWindow doubles as the sign
 * that the editor is open: without it Draw reports not available and TimerWakeup does nothing.
 * TimerWakeup moves time on, runs what is due and refits the window.
 */
#include "platform/aax/gui/AAX_CEffectGUI.h"

#include "platform/dispatch/main_queue.h"
#include "platform/kit/Image.h"
#include "platform/kit/Offscreen.h"
#include "platform/kit/RunLoop.h"
#include "platform/kit/View.h"
#include "platform/kit/ViewController.h"
#include "platform/kit/X11Window.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace vlm::aax {

namespace {

// Tests isViewLoaded before asking for the view, because view() would load it; a size query on an
// unopened editor therefore gives 0 x 0 and has no side effect.
kit::Size ViewSize(kit::ViewController* controller) {
    if (!controller || !controller->isViewLoaded() || !controller->view())
        return {0, 0};
    return controller->view()->frame().size;
}

}  // namespace

AAX_CEffectGUI::AAX_CEffectGUI() = default;

// The subclass part is already gone here, so the virtual call runs this class's
// DeleteViewContainer. An override is reached by closing through SetViewContainer or Uninitialize
// beforehand.
AAX_CEffectGUI::~AAX_CEffectGUI() {
    if (mWindow)
        DeleteViewContainer();
}

AAX_Result AAX_CEffectGUI::Initialize(AAX_IController* controller, AAX_IEffectParameters* parameters) {
    if (!controller || !parameters)
        return AAX_ERROR_NULL_OBJECT;
    mController = controller;
    mEffectParameters = parameters;
    // Comes after both pointers are stored, so that the subclass can use GetController and
    // GetEffectParameters while it builds its contents.
    CreateViewContents();
    return AAX_SUCCESS;
}

AAX_Result AAX_CEffectGUI::Uninitialize() { return SetViewContainer(nullptr); }

AAX_Result AAX_CEffectGUI::SetViewContainer(AAX_IViewContainer* container) {
    // Passing the current container again keeps the open window. This also makes a repeated
    // Uninitialize harmless, as null then equals null.
    if (container == mViewContainer)
        return AAX_SUCCESS;
    // Tears down while mViewContainer still names the old container, so an override of
    // DeleteViewContainer can still query it.
    if (mViewContainer)
        DeleteViewContainer();
    mViewContainer = container;
    if (mViewContainer)
        CreateViewContainer();
    return AAX_SUCCESS;
}

AAX_EAppearance AAX_CEffectGUI::HostAppearance() const {
    if (!mViewContainer || !mViewContainer->GetPtr())
        return AAX_EAppearance::Light;
    switch (mViewContainer->GetType()) {
    case AAX_eViewContainer_Type_Offscreen:
        return static_cast<const AAX_SOffscreenView*>(mViewContainer->GetPtr())->appearance;
    case AAX_eViewContainer_Type_X11:
        return static_cast<const AAX_SX11View*>(mViewContainer->GetPtr())->appearance;
    case AAX_eViewContainer_Type_NULL:
        break;
    }
    return AAX_EAppearance::Light;
}

void AAX_CEffectGUI::CreateViewContainer() {
    if (!mViewController || !mViewContainer || !mViewContainer->GetPtr())
        return;
    double scale = 1.0;
    if (mViewContainer->GetType() == AAX_eViewContainer_Type_Offscreen) {
        scale = static_cast<const AAX_SOffscreenView*>(mViewContainer->GetPtr())->backingScale;
        // Offscreen, the editor's time is the host's: Draw and TimerWakeup
        // move the clock on to the controller's host time.
        kit::Clock::shared().setMode(kit::Clock::Mode::Virtual);
    }
    // The 1 x 1 frame is a placeholder: the view may not be loaded yet, so its size is unknown
    // until FollowViewSize below.
    mWindow = std::make_unique<kit::Window>(kit::Rect{0, 0, 1, 1}, scale);
    // Asking for the view runs the controller's loadView.
    if (const std::shared_ptr<kit::View>& view = mViewController->view()) {
        view->setFrameOrigin({0, 0});
        mWindow->contentView()->addSubview(view);
    }
    // Runs before X11Window::open so that the window handed to it already has the view's size.
    FollowViewSize();
    if (mViewContainer->GetType() == AAX_eViewContainer_Type_X11) {
        auto* native = static_cast<AAX_SX11View*>(mViewContainer->GetPtr());
        std::string error;
        mX11Window =
            kit::X11Window::open(*mWindow, native->title ? native->title : "", &error, native->displayName);
        // The host learns of the failure through closed; mWindow stays, and mX11Window remains
        // null.
        if (!mX11Window) {
            std::fprintf(stderr, "cannot open the editor window: %s\n", error.c_str());
            native->closed = true;
        }
    }
}

void AAX_CEffectGUI::DeleteViewContainer() {
    // The X11 window was opened on *mWindow, so it goes first. The view is detached before mWindow
    // is destroyed because the controller keeps it for a later container.
    mX11Window.reset();
    if (mViewController && mViewController->isViewLoaded() && mViewController->view())
        mViewController->view()->removeFromSuperview();
    mWindow.reset();
}

void AAX_CEffectGUI::SetViewController(std::shared_ptr<kit::ViewController> controller) {
    mViewController = std::move(controller);
}

AAX_Result AAX_CEffectGUI::GetViewSize(AAX_Point* size) const {
    if (!size)
        return AAX_ERROR_NULL_OBJECT;
    const kit::Size s = ViewSize(mViewController.get());
    size->vert = float(s.height);
    size->horz = float(s.width);
    return AAX_SUCCESS;
}

void AAX_CEffectGUI::FollowViewSize() {
    if (!mWindow)
        return;
    const kit::Size s = ViewSize(mViewController.get());
    if (s.width != mWindow->frame().width() || s.height != mWindow->frame().height())
        mWindow->setFrame({mWindow->frame().origin, s});
}

AAX_Result AAX_CEffectGUI::Draw() {
    if (!mWindow || !mViewContainer || mViewContainer->GetType() != AAX_eViewContainer_Type_Offscreen)
        return AAX_ERROR_NOT_AVAILABLE;
    auto* native = static_cast<AAX_SOffscreenView*>(mViewContainer->GetPtr());
    FollowViewSize();
    // Emptied before the size check, so a view without area leaves a 0 x 0 surface and not the
    // previous picture.
    native->pixels.clear();
    native->pixelWidth = native->pixelHeight = 0;
    if (mWindow->frame().width() <= 0 || mWindow->frame().height() <= 0)
        return AAX_SUCCESS;
    const std::shared_ptr<kit::Image> image = kit::renderWindow(*mWindow);
    native->pixelWidth = image->pixelWidth();
    native->pixelHeight = image->pixelHeight();
    native->pixels.resize(std::size_t(native->pixelWidth) * std::size_t(native->pixelHeight));
    // Packs the rows without gaps: with a pixelWidth of 600, row 2 starts at word 1200. Copying by
    // row avoids assuming that the image's own rows are contiguous.
    for (int y = 0; y < native->pixelHeight; ++y)
        std::memcpy(native->pixels.data() + std::size_t(y) * std::size_t(native->pixelWidth), image->row(y),
                    std::size_t(native->pixelWidth) * sizeof(uint32_t));
    return AAX_SUCCESS;
}

AAX_Result AAX_CEffectGUI::TimerWakeup() {
    if (!mWindow)
        return AAX_SUCCESS;
    // Display frames and other threads' hand-overs first, then the timers.
    dispatch::mainQueue().drain();
    // With an X11 window, pump takes the place of the clock step and the runDue call below.
    if (mX11Window) {
        if (!mX11Window->pump())
            static_cast<AAX_SX11View*>(mViewContainer->GetPtr())->closed = true;
        FollowViewSize();
        return AAX_SUCCESS;
    }
    double now = 0.0;
    if (mController && mController->GetCurrentHostTime(&now) == AAX_SUCCESS) {
        kit::Clock& clock = kit::Clock::shared();
        // Moves forward only: host time 12.5 against a clock at 12.0 advances it by 0.5, while an
        // earlier host time leaves it alone. This precedes runDue so that timers due by the host's
        // time fire in this same call.
        if (clock.mode() == kit::Clock::Mode::Virtual && now > clock.now())
            clock.advance(now - clock.now());
    }
    kit::RunLoop::main().runDue();
    // Timers may have resized the view, so the window is fitted again afterwards.
    FollowViewSize();
    return AAX_SUCCESS;
}

}  // namespace vlm::aax
