// The AAX editor's view controller: builds the generic editor from the
// product's configuration and the host's parameter values, restores the
// instance's preset, A/B and size state, and turns every request of the
// editor into a call on the effect parameters (values, gestures, custom data)
// or on the host's view container. Main thread only.
#pragma once

#include "framework/editor/VLMGenericUI.h"
#include "framework/model/VLMConfig.h"
#include "platform/aax/AAX_GUI.h"
#include "platform/kit/ViewController.h"

#include <memory>

class VLMAAXViewController : public vlm::kit::ViewController, public VLMGenericUIDelegate {
public:
    // A controller bound to the instance's effect parameters and controller.
    static std::shared_ptr<VLMAAXViewController> viewControllerWithParametersController(
        vlm::aax::AAX_IEffectParameters* parameters, vlm::aax::AAX_IController* controller);
    // The configuration is the product's inlined one.
    VLMAAXViewController();
    // Clears the viz ref in the effect parameters before the editor goes.
    ~VLMAAXViewController() override;

    void SetParameters(vlm::aax::AAX_IEffectParameters* parameters) { mEffectParameters = parameters; }
    void SetController(vlm::aax::AAX_IController* controller) { mController = controller; }
    void SetViewContainerOnViews(vlm::aax::AAX_IViewContainer* container) { mViewContainer = container; }

    const VLMConfig& config() const { return _config; }
    void setConfig(VLMConfig config) { _config = std::move(config); }
    // The editor, once the view is loaded.
    VLMGenericUI* ui() const { return _ui.get(); }

    // The host's modifier bits of an event (0 for none): Control 2, Option 4,
    // Command 8, a right-button event 16; Shift is not passed on.
    static uint32_t GetAAXModifiersFromEvent(const vlm::kit::Event* event);

    // VLMGenericUIDelegate
    void interfaceUpdatedParameterKeyedValue(VLMGenericUI&, std::int64_t pid, float value) override;
    void interfaceBeganInteractionWithParameterKeyed(VLMGenericUI&, std::int64_t pid,
                                                     const vlm::kit::Event* event) override;
    void interfaceEndedInteractionWithParameterKeyed(VLMGenericUI&, std::int64_t pid) override;
    void interfaceDiscretelyInteractedWithParameterKeyed(VLMGenericUI&, std::int64_t pid) override;
    void interfaceDidUpdateInterfacePreference(VLMGenericUI&, const std::string&, double) override {}
    void interfaceDidUpdateCurrentPresetToValueNamed(VLMGenericUI&, const std::string& name,
                                                     std::int64_t index) override;
    void interfaceWantsToResetMetering(VLMGenericUI&) override;
    void interfaceHasReadiedVizRef(VLMGenericUI&, void* vizRef) override;
    void* interfaceWantsVizRef(VLMGenericUI&) override;
    void interfaceWantsToSaveAlternateState(VLMGenericUI&, int state, const std::string& settings) override;
    void interfaceWantsToSaveUIState(VLMGenericUI&, int state) override;
    void interfaceWantsSampleRateMaxFrames(VLMGenericUI&, double* sampleRate,
                                           std::uint32_t* maxFrames) override;
    void interfaceWantsToUploadBufferAtURL(VLMGenericUI&, const std::string&) override {}
    void interfaceWantsToAssumeFrame(VLMGenericUI&, int altFrame) override;

protected:
    void loadView() override;

private:
    // The host parameter of a pid (by its name), or null.
    vlm::aax::AAX_IParameter* hostParameter(std::int64_t pid) const;
    std::string identifier(std::int64_t pid) const;

    vlm::aax::AAX_IEffectParameters* mEffectParameters = nullptr;
    vlm::aax::AAX_IController* mController = nullptr;
    vlm::aax::AAX_IViewContainer* mViewContainer = nullptr;
    std::shared_ptr<VLMGenericUI> _ui;
    VLMConfig _config;
    // The sketch this controller handed to the effect, unregistered on close.
    void* mVizRef = nullptr;
};
