// The library's editor base: keeps the host's controller, effect parameters
// and view container, and shows the view of the view controller that the
// subclass creates. The host's native view is an offscreen surface or an X
// display, so the base makes the window that stands for the host's container
// view, puts the controller's view into it, renders it on Draw and runs the
// editor's run loop on TimerWakeup. Main thread only.
#pragma once

#include "platform/aax/AAX_GUI.h"

#include <memory>

namespace vlm::kit {
class ViewController;
class Window;
class X11Window;
}  // namespace vlm::kit

namespace vlm::aax {

class AAX_CEffectGUI : public AAX_IEffectGUI {
public:
    AAX_CEffectGUI();
    ~AAX_CEffectGUI() override;

    // Stores the interfaces, then CreateViewContents.
    AAX_Result Initialize(AAX_IController* controller, AAX_IEffectParameters* parameters) override;
    AAX_Result Uninitialize() override;
    AAX_Result SetViewContainer(AAX_IViewContainer* container) override;
    // The size of the controller's view frame (0 x 0 without one).
    AAX_Result GetViewSize(AAX_Point* size) const override;
    AAX_Result Draw() override;
    AAX_Result TimerWakeup() override;
    AAX_Result ParameterUpdated(AAX_CParamID) override { return AAX_SUCCESS; }
    // Types the editor does not know are ignored.
    AAX_Result NotificationReceived(AAX_CTypeID, const void*, uint32_t) override { return AAX_SUCCESS; }

    // The appearance of the host's window (light without a container).
    AAX_EAppearance HostAppearance() const;

protected:
    virtual void CreateViewContents() = 0;
    // Makes the window for the container and adds the controller's view
    // (asking for the view loads it).
    virtual void CreateViewContainer();
    // Takes the controller's view out and closes the window.
    virtual void DeleteViewContainer();

    void SetViewController(std::shared_ptr<vlm::kit::ViewController> controller);
    AAX_IController* GetController() const noexcept { return mController; }
    AAX_IEffectParameters* GetEffectParameters() const noexcept { return mEffectParameters; }
    AAX_IViewContainer* GetViewContainer() const noexcept { return mViewContainer; }

private:
    // The window follows the size of the controller's view.
    void FollowViewSize();

    AAX_IController* mController = nullptr;
    AAX_IEffectParameters* mEffectParameters = nullptr;
    AAX_IViewContainer* mViewContainer = nullptr;
    std::shared_ptr<vlm::kit::ViewController> mViewController;
    std::unique_ptr<vlm::kit::Window> mWindow;
    std::unique_ptr<vlm::kit::X11Window> mX11Window;
};

}  // namespace vlm::aax
