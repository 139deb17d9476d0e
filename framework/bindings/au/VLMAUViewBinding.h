// The Audio Unit side of every product's view (<code>_CocoaView2): what the
// view asks of and tells its effect instance, through the AudioToolbox calls
// only (the view lives in its own bundle). The view owns one binding and the
// editor; the binding keeps the parameter records and the listener, maps the
// host's values for the editor, turns the editor's changes into parameter
// sets, gesture events and property writes, and logs every failed call that
// the view reports with its one line. Main thread only.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/au/AudioUnit.h"

// The product's log warp of a host value (framework/audio's product
// description); declared here so that the editor's side, whose HUD types
// share names with the description's, can hold the view's binding.
struct VLMLogWarp;

class VLMAUViewBinding {
public:
    using Coerce = float (*)(std::uint32_t pid, float value);

    // `parameterCount` records (pids 0 .. N-1); `warps`: the pids whose host
    // value is log-warped; `coerce`: the product's cast, rounding to its fine
    // granularity and clamping (its generated CoerceValue).
    VLMAUViewBinding(unsigned parameterCount, std::span<const VLMLogWarp> warps, Coerce coerce);
    ~VLMAUViewBinding();
    VLMAUViewBinding(const VLMAUViewBinding&) = delete;
    VLMAUViewBinding& operator=(const VLMAUViewBinding&) = delete;

    // Binds the view to an effect instance (a bound view lets go of the old one's
    // listener first), registers the listener and reads the channel counts
    // (2 and 2 when the effect does not answer).
    void bind(AudioUnit unit);
    AudioUnit unit() const { return mAU; }
    unsigned inputChannels() const { return mInputs; }
    unsigned outputChannels() const { return mOutputs; }

    // The host's value of a pid as the editor takes it: unwarped where the pid
    // is warped, then coerced.
    float editorValue(unsigned pid) const;
    float valueForParameterID(unsigned pid) const;

    // The editor's value changes (already in the host's domain) and gestures.
    void updatedParameter(unsigned pid, float value);
    void beganInteraction(unsigned pid) {
        notifyEventTypeForPid(kAudioUnitEvent_BeginParameterChangeGesture, pid);
    }
    void endedInteraction(unsigned pid);
    void discretelyInteracted(unsigned pid);
    void notifyEventTypeForPid(AudioUnitEventType type, unsigned pid);

    // State the editor hands to the effect; the binding keeps its own
    // reference to each string it sends.
    void updateInterfacePreference(bool dark);
    void updateCurrentPreset(CFStringRef name);
    void saveAlternateState(std::uint32_t state, CFStringRef settings);
    void saveUIState(std::uint32_t state);
    void uploadBuffer(CFStringRef path);
    void resetMetering();
    void readiedVizRef(void* sketch);
    void* vizRef();
    void sampleRateAndMaxFrames(double& rate, unsigned& frames);

    // What the effect holds for the editor to restore: the preset name, the
    // A/B state with its settings and the size state (references the binding
    // keeps).
    struct Stored {
        CFStringRef lastPreset;
        std::uint32_t abState;
        CFStringRef abSettings;
        std::uint32_t uiState;
    };
    Stored synchronize();

    // The view's teardown: tells the effect to let go of the sketch (returns
    // once the effect no longer writes into it) and removes the listener.
    void close();

private:
    void addListeners();
    void removeListeners();
    static void Dispatch(void* refCon, void* object, const AudioUnitParameter* parameter,
                         AudioUnitParameterValue value);

    AudioUnit mAU = nullptr;
    std::vector<AudioUnitParameter> mParameter;
    AUParameterListenerRef mParameterListener = nullptr;
    std::span<const VLMLogWarp> mWarps;
    Coerce mCoerce;
    unsigned mInputs = 2, mOutputs = 2;
    CFStringRef mLastPreset = nullptr;
    struct {
        std::uint32_t state;
        CFStringRef settings;
    } mABState{2, nullptr};
    std::uint32_t mUIState = 0;
    CFStringRef mAddBuff = nullptr;
    // The sketch this binding registered and handed to the effect, if any.
    void* mHandedSketch = nullptr;
};

// What differs per product besides its tables: the pids whose host value is
// log-warped, and the coercion of a host value (its generated CoerceValue).
struct VLMAUViewProduct {
    std::span<const VLMLogWarp> warps;
    VLMAUViewBinding::Coerce coerce;
};

namespace vlm::au {
class AUCocoaUIBase;
}
// The factory class of a product's view bundle (one per process), which the
// bundle's exported function returns; defined with the view.
vlm::au::AUCocoaUIBase* VLMAUViewBundleFactory(const VLMAUViewProduct& product);
