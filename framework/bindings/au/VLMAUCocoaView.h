// The view of every product's Audio Unit view bundle (<Code>_CocoaView2) and
// its factory (<Code>_CocoaViewFactory2). The view hosts the product's editor
// and is its delegate; it reaches its effect only through the AudioToolbox
// calls of its VLMAUViewBinding. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "framework/bindings/au/VLMAUViewBinding.h"
#include "framework/editor/VLMProductEditor.h"
#include "framework/editor/VLMGenericUIDelegate.h"
#include "platform/au/AUCocoaUI.h"
#include "platform/kit/View.h"

class VLMAUCocoaView : public vlm::kit::View, public VLMGenericUIDelegate {
public:
    // A view of the product's normal frame, not yet bound.
    explicit VLMAUCocoaView(const VLMAUViewProduct& product);
    // Closing: the effect lets go of the sketch (64012) before the editor,
    // which owns it, is released.
    ~VLMAUCocoaView() override;

    // Binds the view to an effect instance and builds the editor on its
    // channel counts and parameter values, then restores the stored preset
    // name, A/B state and size state.
    void setAU(AudioUnit unit);
    const std::shared_ptr<VLMGenericUI>& ui() const { return ui_; }
    VLMAUViewBinding& binding() { return binding_; }

    float valueForParameterID(unsigned pid) const { return binding_.valueForParameterID(pid); }
    void requestPresetNamed(const std::string& name);
    void setParameterValuePairs(const std::vector<std::pair<std::string, float>>& pairs);
    void draw(vlm::kit::Canvas& canvas, const vlm::kit::Rect& dirty) override;

    // VLMGenericUIDelegate.
    void interfaceUpdatedParameterKeyedValue(VLMGenericUI&, std::int64_t pid, float value) override;
    void interfaceBeganInteractionWithParameterKeyed(VLMGenericUI&, std::int64_t pid,
                                                     const vlm::kit::Event*) override;
    void interfaceEndedInteractionWithParameterKeyed(VLMGenericUI&, std::int64_t pid) override;
    void interfaceDiscretelyInteractedWithParameterKeyed(VLMGenericUI&, std::int64_t pid) override;
    void interfaceDidUpdateInterfacePreference(VLMGenericUI&, const std::string& key, double value) override;
    void interfaceDidUpdateCurrentPresetToValueNamed(VLMGenericUI&, const std::string& name,
                                                     std::int64_t index) override;
    void interfaceWantsToResetMetering(VLMGenericUI&) override;
    void interfaceHasReadiedVizRef(VLMGenericUI&, void* vizRef) override;
    void* interfaceWantsVizRef(VLMGenericUI&) override;
    void interfaceWantsToSaveAlternateState(VLMGenericUI&, int slot, const std::string& settings) override;
    void interfaceWantsToSaveUIState(VLMGenericUI&, int altFrame) override;
    void interfaceWantsSampleRateMaxFrames(VLMGenericUI&, double* sampleRate,
                                           std::uint32_t* maxFrames) override;
    void interfaceWantsToUploadBufferAtURL(VLMGenericUI&, const std::string& fileURL) override;
    void interfaceWantsToAssumeFrame(VLMGenericUI&, int altFrame) override;

private:
    void synchronizeUIWithParameterValues();
    void releaseUI();

    VLMAUViewBinding binding_;
    std::shared_ptr<VLMGenericUI> ui_;
};

// The factory class of a view bundle.
class VLMAUCocoaViewFactory {
public:
    explicit VLMAUCocoaViewFactory(const VLMAUViewProduct& product) : product_(product) {}
    // The framework version 2.0.1 packed into one number.
    static constexpr std::uint32_t interfaceVersion() { return 131073; }
    static std::string description() { return "Cocoa View 2"; }
    // A view of the product's normal size (the asked size is not looked at)
    // bound to `unit`; the host keeps its own reference.
    std::shared_ptr<VLMAUCocoaView> uiViewForAudioUnitWithSize(AudioUnit unit, vlm::kit::Size size) const;

private:
    VLMAUViewProduct product_;
};

// The factory as a host sees it (the bundle's exported factory class): each
// view it makes lives in an offscreen window of its own that the host draws
// and idles.
class VLMAUCocoaUI final : public vlm::au::AUCocoaUIBase {
public:
    explicit VLMAUCocoaUI(const VLMAUViewProduct& product) : factory_(product) {}
    std::uint32_t interfaceVersion() const override { return VLMAUCocoaViewFactory::interfaceVersion(); }
    CFStringRef copyDescription() const override;
    vlm::au::AUCocoaView* uiViewForAudioUnit(AudioUnit unit, double width, double height) override;

private:
    VLMAUCocoaViewFactory factory_;
};
