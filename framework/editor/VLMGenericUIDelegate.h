#pragma once
// What the editor tells its host binding. The editor never talks to a host
// directly: every value it produces, every gesture, preset, A/B and size
// change goes through this interface, and the binding answers the few
// questions the editor asks (viz ref, sample rate). Every call is made on the
// main thread; the first argument is the sending editor.
#include <cstdint>
#include <string>

namespace vlm::kit {
class Event;
}

class VLMGenericUI;

class VLMGenericUIDelegate {
public:
    virtual ~VLMGenericUIDelegate() = default;

    // A value the editor produced (control, preset, A/B, undo, paste, ...),
    // after the product's restriction, in the host's domain: the parameter's
    // own unit, or for a pid an Audio Unit host holds warped (view builds)
    // its warped value.
    virtual void interfaceUpdatedParameterKeyedValue(VLMGenericUI&, std::int64_t pid, float value) = 0;
    // Host gestures. A binding without gestures keeps these empty bodies:
    // then nothing is sent for any of the three, while values still are.
    virtual void interfaceBeganInteractionWithParameterKeyed(VLMGenericUI&, std::int64_t /*pid*/,
                                                             const vlm::kit::Event* /*event*/) {}
    virtual void interfaceEndedInteractionWithParameterKeyed(VLMGenericUI&, std::int64_t /*pid*/) {}
    virtual void interfaceDiscretelyInteractedWithParameterKeyed(VLMGenericUI&, std::int64_t /*pid*/) {}
    virtual void interfaceDidUpdateInterfacePreference(VLMGenericUI&, const std::string& key,
                                                       double value) = 0;
    virtual void interfaceDidUpdateCurrentPresetToValueNamed(VLMGenericUI&, const std::string& name,
                                                             std::int64_t index) = 0;
    virtual void interfaceWantsToResetMetering(VLMGenericUI&) = 0;
    virtual void interfaceHasReadiedVizRef(VLMGenericUI&, void* vizRef) = 0;
    virtual void* interfaceWantsVizRef(VLMGenericUI&) = 0;
    virtual void interfaceWantsToSaveAlternateState(VLMGenericUI&, int slot, const std::string& settings) = 0;
    virtual void interfaceWantsToSaveUIState(VLMGenericUI&, int altFrame) = 0;
    virtual void interfaceWantsSampleRateMaxFrames(VLMGenericUI&, double* sampleRate,
                                                   std::uint32_t* maxFrames) = 0;
    virtual void interfaceWantsToUploadBufferAtURL(VLMGenericUI&, const std::string& fileURL) = 0;
    virtual void interfaceWantsToAssumeFrame(VLMGenericUI&, int altFrame) = 0;
};
