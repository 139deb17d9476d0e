/*
 * Carries one view's traffic to one effect instance at a time. bind() points the parameter records
 * at the instance, starts listening and reads the channel counts. Edits then leave as parameter
 * sets, gesture events and property writes, while synchronize() pulls the stored strings and
 * states back into the members. The string members own a reference each, so replacing one releases
 * the string it held. The calls that reach the effect use mAU as it stands, so they belong between
 * bind() and close(), which stops the visualisation before it drops the listener and the instance.
 */
#include "framework/bindings/au/VLMAUViewBinding.h"

#include "framework/audio/VLMEngineSupport.h"
#include "framework/bindings/au/VLMAUEffectSupport.h"

namespace {

// The view's one log line, with this file and the line of the failed call.
#define VLM_AU_VIEW_CHECK(call, label)                                  \
    do {                                                                \
        const OSStatus vlmStatus = (call);                              \
        if (vlmStatus != noErr)                                         \
            VLMAULogFailure(__FILE_NAME__, __LINE__, label, vlmStatus); \
    } while (false)

// The new value is retained before the old one is released, so passing the string already in the
// slot cannot free it midway.
void Keep(CFStringRef& slot, CFStringRef value) {
    CFRetain(value);
    CFRelease(slot);
    slot = value;
}

}  // namespace

VLMAUViewBinding::VLMAUViewBinding(unsigned parameterCount, std::span<const VLMLogWarp> warps, Coerce coerce)
    : mParameter(parameterCount), mWarps(warps), mCoerce(coerce) {}

VLMAUViewBinding::~VLMAUViewBinding() {
    // close() leaves mAU null, so a view that was closed first does not remove its listener again
    // here.
    if (mAU != nullptr)
        removeListeners();
    CFRelease(mLastPreset);
    CFRelease(mABState.settings);
    CFRelease(mAddBuff);
}

void VLMAUViewBinding::bind(AudioUnit unit) {
    // Removal has to come before mAU and the records change, because the records must still name
    // the old instance when they are taken off the listener.
    if (mAU != nullptr)
        removeListeners();
    mAU = unit;
    // A record's index is its pid, which is what lets the later calls use a range-checked pid
    // directly as the index.
    for (unsigned pid = 0; pid < mParameter.size(); ++pid)
        mParameter[pid] = {mAU, pid, kAudioUnitScope_Global, 0};
    addListeners();
    std::uint32_t count = 0, size = sizeof count;
    OSStatus status =
        AudioUnitGetProperty(mAU, kVLMAUProperty_InputChannels, kAudioUnitScope_Global, 0, &count, &size);
    VLM_AU_VIEW_CHECK(status, "in");
    mInputs = status == noErr ? count : 2;
    // AudioUnitGetProperty writes the size back through its last argument, so it is set again
    // before the second read.
    size = sizeof count;
    status =
        AudioUnitGetProperty(mAU, kVLMAUProperty_OutputChannels, kAudioUnitScope_Global, 0, &count, &size);
    VLM_AU_VIEW_CHECK(status, "out");
    mOutputs = status == noErr ? count : 2;
}

float VLMAUViewBinding::editorValue(unsigned pid) const {
    float value = 0.0f;
    VLM_AU_VIEW_CHECK(AudioUnitGetParameter(mAU, pid, kAudioUnitScope_Global, 0, &value), "get");
    // Unwarping comes before the coercion because the coercion rounds and clamps in display units;
    // rounding the logarithmic host value first would land on the wrong step.
    for (const VLMLogWarp& warp : mWarps)
        if (warp.pid == int(pid))
            value = warp.invert(value);
    return mCoerce(pid, value);
}

// Gives the host's value as it is, neither unwarped nor coerced, and without logging a failed
// read.
float VLMAUViewBinding::valueForParameterID(unsigned pid) const {
    float value = 0.0f;
    AudioUnitGetParameter(mAU, pid, kAudioUnitScope_Global, 0, &value);
    return value;
}

void VLMAUViewBinding::updatedParameter(unsigned pid, float value) {
    // Pids past the records are dropped silently: with 10 parameters, pid 10 sends nothing.
    if (pid >= mParameter.size())
        return;
    VLM_AU_VIEW_CHECK(AUParameterSet(mParameterListener, this, &mParameter[pid], value, 0), "native ui set");
}

void VLMAUViewBinding::endedInteraction(unsigned pid) {
    // The value event goes out before the end event, so the host sees the final value inside the
    // gesture.
    notifyEventTypeForPid(kAudioUnitEvent_ParameterValueChange, pid);
    notifyEventTypeForPid(kAudioUnitEvent_EndParameterChangeGesture, pid);
}

// For a change with no drag around it: the whole gesture is sent at once, so no beganInteraction
// or endedInteraction call should surround it.
void VLMAUViewBinding::discretelyInteracted(unsigned pid) {
    notifyEventTypeForPid(kAudioUnitEvent_BeginParameterChangeGesture, pid);
    notifyEventTypeForPid(kAudioUnitEvent_ParameterValueChange, pid);
    notifyEventTypeForPid(kAudioUnitEvent_EndParameterChangeGesture, pid);
}

void VLMAUViewBinding::notifyEventTypeForPid(AudioUnitEventType type, unsigned pid) {
    if (pid >= mParameter.size())
        return;
    const AudioUnitEvent event{type, mParameter[pid]};
    VLM_AU_VIEW_CHECK(AUEventListenerNotify(nullptr, this, &event), "notify");
}

void VLMAUViewBinding::updateInterfacePreference(bool dark) {
    const std::uint8_t value = dark;
    AudioUnitSetProperty(mAU, kVLMAUProperty_ThemePreference, kAudioUnitScope_Global, 0, &value,
                         sizeof value);
}

void VLMAUViewBinding::updateCurrentPreset(CFStringRef name) {
    // The property's data is the string reference itself, so the address of the member is sent,
    // after the member has taken its own reference.
    Keep(mLastPreset, name);
    AudioUnitSetProperty(mAU, kVLMAUProperty_LastPresetName, kAudioUnitScope_Global, 0, &mLastPreset,
                         sizeof mLastPreset);
}

void VLMAUViewBinding::saveAlternateState(std::uint32_t state, CFStringRef settings) {
    // State and settings travel as one record, so both members are updated before the write. The
    // member's layout has to match VLMAUABState, the type synchronize() reads the same property
    // into.
    mABState.state = state;
    Keep(mABState.settings, settings);
    AudioUnitSetProperty(mAU, kVLMAUProperty_ABState, kAudioUnitScope_Global, 0, &mABState, sizeof mABState);
}

void VLMAUViewBinding::saveUIState(std::uint32_t state) {
    mUIState = state;
    AudioUnitSetProperty(mAU, kVLMAUProperty_SizeState, kAudioUnitScope_Global, 0, &mUIState,
                         sizeof mUIState);
}

void VLMAUViewBinding::uploadBuffer(CFStringRef path) {
    Keep(mAddBuff, path);
    AudioUnitSetProperty(mAU, kVLMAUProperty_AudioFile, kAudioUnitScope_Global, 0, &mAddBuff,
                         sizeof mAddBuff);
}

void VLMAUViewBinding::resetMetering() {
    const std::uint32_t one = 1;
    VLM_AU_VIEW_CHECK(AudioUnitSetProperty(mAU, kVLMAUProperty_ResetNumericMeter, kAudioUnitScope_Global, 0,
                                           &one, sizeof one),
                      "tap the meter");
}

void VLMAUViewBinding::readiedVizRef(void* sketch) {
    // The effect takes only a registered sketch: registered before it is
    // handed over, the one it replaces unregistered once the effect let go.
    const bool registered = sketch != nullptr && sketch != mHandedSketch && VLMAURegisterVizRef(sketch);
    // The sketch pointer is passed directly as the data pointer, not the address of a variable
    // holding it; vizRef() differs in reading the pointer into a variable.
    const OSStatus status =
        AudioUnitSetProperty(mAU, kVLMAUProperty_VizRef, kAudioUnitScope_Global, 0, sketch, sizeof(void*));
    VLM_AU_VIEW_CHECK(status, "vizCallback");
    // On a refusal only the registration made by this call is undone; a sketch handed over earlier
    // stays registered and remembered.
    if (status != noErr) {
        if (registered)
            VLMAUUnregisterVizRef(sketch);
        return;
    }
    // Handing over the same sketch twice leaves its registration alone; without this test the
    // second call would unregister a sketch still in use. A null sketch passes the test and
    // releases the previous one.
    if (sketch != mHandedSketch) {
        if (mHandedSketch != nullptr)
            VLMAUUnregisterVizRef(mHandedSketch);
        mHandedSketch = registered ? sketch : nullptr;
    }
}

void* VLMAUViewBinding::vizRef() {
    void* sketch = nullptr;
    std::uint32_t size = sizeof sketch;
    VLM_AU_VIEW_CHECK(
        AudioUnitGetProperty(mAU, kVLMAUProperty_VizRef, kAudioUnitScope_Global, 0, &sketch, &size),
        "get-vizref");
    return sketch;
}

void VLMAUViewBinding::sampleRateAndMaxFrames(double& rate, unsigned& frames) {
    std::uint32_t size = sizeof rate;
    VLM_AU_VIEW_CHECK(
        AudioUnitGetProperty(mAU, kAudioUnitProperty_SampleRate, kAudioUnitScope_Input, 0, &rate, &size),
        "sr");
    // The caller's frame count is the starting value, so a failed read that writes nothing hands
    // it back unchanged.
    std::uint32_t maxFrames = frames;
    size = sizeof maxFrames;
    VLM_AU_VIEW_CHECK(AudioUnitGetProperty(mAU, kAudioUnitProperty_MaximumFramesPerSlice,
                                           kAudioUnitScope_Global, 0, &maxFrames, &size),
                      "mf");
    frames = maxFrames;
}

VLMAUViewBinding::Stored VLMAUViewBinding::synchronize() {
    // Unexamined reads: what the effect answers is what the editor restores.
    CFStringRef preset = nullptr;
    std::uint32_t size = sizeof preset;
    if (AudioUnitGetProperty(mAU, kVLMAUProperty_LastPresetName, kAudioUnitScope_Global, 0, &preset, &size) ==
        noErr) {
        // The old string is released only once the read has succeeded, so a failure keeps the
        // previous name. The A/B settings below follow the same rule.
        CFRelease(mLastPreset);
        mLastPreset = preset;  // the read gave a reference of ours
    }
    VLMAUABState ab{};
    size = sizeof ab;
    if (AudioUnitGetProperty(mAU, kVLMAUProperty_ABState, kAudioUnitScope_Global, 0, &ab, &size) == noErr) {
        mABState.state = ab.state;
        CFRelease(mABState.settings);
        mABState.settings = ab.settings;
    }
    size = sizeof mUIState;
    AudioUnitGetProperty(mAU, kVLMAUProperty_SizeState, kAudioUnitScope_Global, 0, &mUIState, &size);
    // The strings returned are the members themselves, without an extra reference: they last until
    // the binding next replaces them or is destroyed.
    return {mLastPreset, mABState.state, mABState.settings, mUIState};
}

void VLMAUViewBinding::close() {
    if (mAU == nullptr)
        return;
    const std::uint32_t one = 1;
    VLM_AU_VIEW_CHECK(AudioUnitSetProperty(mAU, kVLMAUProperty_CloseVisualisation, kAudioUnitScope_Global, 0,
                                           &one, sizeof one),
                      "closeViz");
    // The sketch is unregistered only after the property write above, which returns once the
    // effect has stopped writing into it.
    if (mHandedSketch != nullptr)
        VLMAUUnregisterVizRef(mHandedSketch);
    mHandedSketch = nullptr;
    removeListeners();
    mAU = nullptr;
}

void VLMAUViewBinding::addListeners() {
    OSStatus status = AUListenerCreate(Dispatch, this, &mParameterListener);
    VLM_AU_VIEW_CHECK(status, "AUListenerCreate()");
    if (status != noErr)
        return;
    for (AudioUnitParameter& parameter : mParameter) {
        parameter.mAudioUnit = mAU;
        VLM_AU_VIEW_CHECK(AUListenerAddParameter(mParameterListener, nullptr, &parameter),
                          "AUListenerAddParameter()");
    }
}

void VLMAUViewBinding::removeListeners() {
    // Clearing the listener at the end makes a repeated call return here.
    if (mParameterListener == nullptr)
        return;
    for (const AudioUnitParameter& parameter : mParameter)
        VLM_AU_VIEW_CHECK(AUListenerRemoveParameter(mParameterListener, nullptr, &parameter),
                          "AUListenerRemoveParameter()");
    VLM_AU_VIEW_CHECK(AUListenerDispose(mParameterListener), "AUListenerDispose()");
    mParameterListener = nullptr;
}

// Host-side changes reach the editor through the sketch, not the listener.
void VLMAUViewBinding::Dispatch(void*, void*, const AudioUnitParameter*, AudioUnitParameterValue) {}
