/*
 * Ties the host's editor callbacks to one shared view controller. The contents step builds it from
 * the effect parameters and the host's controller; the container step, which needs it to exist
 * once the base call returns, then passes it the container. Preset requests arrive as
 * notifications and go on to the controller's UI.
 */
#include "framework/bindings/aax/VLMAAX_GUI.h"

#include "framework/controls/VLMUITheme.h"

using namespace vlm::aax;

AAX_IEffectGUI* VLMAAX_GUI::Create() { return new VLMAAX_GUI; }

VLMAAX_GUI::~VLMAAX_GUI() {
    // The window goes first, then the controller (which clears the viz ref).
    SetViewContainer(nullptr);
    mViewController.reset();
}

void VLMAAX_GUI::CreateViewContents() {
    mViewController =
        VLMAAXViewController::viewControllerWithParametersController(GetEffectParameters(), GetController());
    SetViewController(mViewController);
}

void VLMAAX_GUI::CreateViewContainer() {
    // The editor opens in the appearance of the host's window.
    const bool dark = HostAppearance() == AAX_EAppearance::Dark;
    // Toggled only on a mismatch, so opening a second editor doesn't flip the theme back.
    if (dark != (&VLMUITheme::theme() == &VLMUITheme::dark()))
        VLMUITheme::toggleThemeForWindow(nullptr);
    AAX_CEffectGUI::CreateViewContainer();
    mViewController->SetViewContainerOnViews(GetViewContainer());
}

AAX_Result VLMAAX_GUI::ParameterUpdated(AAX_CParamID) { return AAX_SUCCESS; }

AAX_Result VLMAAX_GUI::NotificationReceived(AAX_CTypeID type, const void* data, uint32_t size) {
    if (type != kVLMAAXNotificationPresetRequest)
        return AAX_SUCCESS;
    if (!data || !mViewController || !mViewController->ui())
        return AAX_ERROR_NOT_AVAILABLE;
    // The length comes from size, so the name needs no terminating zero.
    mViewController->ui()->requestPresetNamed(std::string(static_cast<const char*>(data), size));
    return AAX_SUCCESS;
}
