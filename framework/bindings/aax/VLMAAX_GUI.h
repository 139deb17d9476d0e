// The AAX editor object that the host creates through the description's
// editor factory: it creates and keeps the view controller whose view the
// base shows.
#pragma once

#include "framework/bindings/aax/VLMAAXViewController.h"
#include "platform/aax/gui/AAX_CEffectGUI.h"

#include <memory>

inline constexpr vlm::aax::AAX_CTypeID kVLMAAXNotificationPresetRequest = vlm::aax::AAX_FourCC("vlpr");

class VLMAAX_GUI : public vlm::aax::AAX_CEffectGUI {
public:
    static vlm::aax::AAX_IEffectGUI* Create();
    ~VLMAAX_GUI() override;

    vlm::aax::AAX_Result ParameterUpdated(vlm::aax::AAX_CParamID identifier) override;
    // `vlpr` (kVLMAAXNotificationPresetRequest): the UTF-8 name of a factory
    // preset, chosen in the open editor the way a user chooses it.
    vlm::aax::AAX_Result NotificationReceived(vlm::aax::AAX_CTypeID type, const void* data,
                                              uint32_t size) override;
    VLMAAXViewController* viewController() const { return mViewController.get(); }

protected:
    void CreateViewContents() override;
    void CreateViewContainer() override;

private:
    std::shared_ptr<VLMAAXViewController> mViewController;
};
