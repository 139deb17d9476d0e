// Audio Unit SDK stand-in: the base classes an effect component derives from.
// `ComponentBase` keeps the instance handle and the component description;
// `AUBase` owns the elements (one global element with indexed parameters, one
// input and one output element with their stream formats and buffers), the
// standard properties, property listeners, class-info save and restore, and
// the checks around Initialize and Render; `AUEffectBase` adds bypass,
// in-place processing and one kernel per output channel. `AUFactory<T>` makes
// the factory function a component exports.
//
// Threads: Render runs on the host's real-time thread and allocates nothing;
// the parameter values are relaxed atomics, so host threads may set them while
// a block runs. Initialize, Cleanup, formats and connections are changed only
// while no block runs (the host's contract).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "platform/au/AudioUnit.h"

namespace vlm::au {

class ComponentBase {
public:
    explicit ComponentBase(AudioComponentInstance instance) : mComponentInstance(instance) {}
    virtual ~ComponentBase() = default;
    ComponentBase(const ComponentBase&) = delete;
    ComponentBase& operator=(const ComponentBase&) = delete;

    AudioComponentInstance GetComponentInstance() const { return mComponentInstance; }
    const AudioComponentDescription& GetComponentDescription() const { return mDescription; }
    void SetComponentDescription(const AudioComponentDescription& description) { mDescription = description; }

private:
    AudioComponentInstance mComponentInstance;
    AudioComponentDescription mDescription{};
};

// The parameters of the global element: values in the host's domain.
class AUGlobalElement {
public:
    void UseIndexedParameters(unsigned count);
    unsigned GetNumberOfParameters() const { return mCount; }
    bool HasParameter(AudioUnitParameterID id) const { return id < mCount; }
    // Any thread; an unknown id reads 0 and is not stored.
    AudioUnitParameterValue GetParameter(AudioUnitParameterID id) const noexcept;
    void SetParameter(AudioUnitParameterID id, AudioUnitParameterValue value) noexcept;

private:
    unsigned mCount = 0;
    std::unique_ptr<std::atomic<float>[]> mValues;
};

// An input or output element: its stream format and its own buffers
// (allocated by Initialize for the maximum frames per slice).
class AUIOElement {
public:
    AUIOElement();
    const AudioStreamBasicDescription& GetStreamFormat() const { return mFormat; }
    void SetStreamFormat(const AudioStreamBasicDescription& format) { mFormat = format; }
    unsigned NumberChannels() const { return mFormat.mChannelsPerFrame; }

    void AllocateBuffers(unsigned maxFrames);
    void DeallocateBuffers();
    // Aims the element's own list at its own buffers for `frames` frames.
    AudioBufferList& PrepareBuffer(unsigned frames) noexcept;
    // The list the element's audio is in now: its own, or one set with SetBufferList.
    AudioBufferList& GetBufferList() noexcept { return *mCurrent; }
    void SetBufferList(AudioBufferList& list) noexcept { mCurrent = &list; }
    void UseOwnBufferList() noexcept { mCurrent = mOwnList; }
    bool HasOwnBuffers() const noexcept { return !mStorage.empty(); }

private:
    AudioStreamBasicDescription mFormat;
    std::vector<float> mStorage;
    std::vector<std::uint8_t> mListMemory;  // an AudioBufferList with one buffer per channel
    AudioBufferList* mOwnList = nullptr;
    AudioBufferList* mCurrent = nullptr;
    unsigned mMaxFrames = 0;
};

class AUInputElement : public AUIOElement {
public:
    bool IsActive() const noexcept {
        return mConnection.sourceAudioUnit != nullptr || mCallback.inputProc != nullptr;
    }
    void SetConnection(const AudioUnitConnection& connection);
    void SetRenderCallback(const AURenderCallbackStruct& callback);
    // Real-time thread: renders the upstream unit or calls the host's callback
    // into this element's buffers. A list that comes back with fewer buffers
    // than channels, a null buffer or too few bytes is an error.
    OSStatus PullInput(AudioUnitRenderActionFlags& flags, const AudioTimeStamp& time,
                       AudioUnitElement element, unsigned frames) noexcept;

private:
    AudioUnitConnection mConnection{};
    AURenderCallbackStruct mCallback{};
};

class AUOutputElement : public AUIOElement {};

class AUBase : public ComponentBase {
public:
    AUBase(AudioComponentInstance instance, unsigned numInputs, unsigned numOutputs);
    ~AUBase() override;

    // --- what a component overrides ------------------------------------------
    virtual std::uint32_t Version() { return 0; }
    virtual OSStatus Initialize() { return noErr; }
    virtual void Cleanup() {}
    virtual OSStatus Reset(AudioUnitScope scope, AudioUnitElement element);
    virtual OSStatus GetPropertyInfo(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                     std::uint32_t& outSize, bool& outWritable);
    virtual OSStatus GetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                 void* outData);
    // `data` may be null (a property whose value is the pointer itself).
    virtual OSStatus SetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                 const void* data, std::uint32_t size);
    virtual OSStatus SetParameter(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                                  AudioUnitParameterValue value, std::uint32_t bufferOffset);
    virtual OSStatus GetParameter(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                                  AudioUnitParameterValue& outValue);
    virtual OSStatus Render(AudioUnitRenderActionFlags& flags, const AudioTimeStamp& time,
                            std::uint32_t frames) noexcept = 0;
    virtual OSStatus GetParameterInfo(AudioUnitScope scope, AudioUnitParameterID id,
                                      AudioUnitParameterInfo& info);
    // A new dictionary: version, component type, subtype and manufacturer,
    // the global parameters as data, and the name.
    virtual OSStatus SaveState(CFTypeRef* outData);
    // Checks the dictionary against this component and applies its parameter
    // data (clamped to each parameter's range; unknown ids and values that are
    // not finite are skipped). Malformed input changes nothing.
    virtual OSStatus RestoreState(CFTypeRef data);
    virtual OSStatus GetParameterValueStrings(AudioUnitScope scope, AudioUnitParameterID id,
                                              CFArrayRef* outStrings);
    virtual OSStatus CopyClumpName(AudioUnitScope scope, std::uint32_t clumpID, std::uint32_t desiredLength,
                                   CFStringRef* outName);
    virtual double GetLatency() { return 0.0; }
    virtual double GetTailTime() { return 0.0; }
    virtual bool SupportsTail() { return false; }
    // The channel pairs {inputs, outputs} the component accepts; none: any.
    virtual std::span<const AUChannelInfo> SupportedNumChannels() { return {}; }

    // --- the host's calls, through the component's selector table ------------
    OSStatus DoInitialize();
    void DoCleanup();
    OSStatus DoRender(AudioUnitRenderActionFlags& flags, const AudioTimeStamp& time, std::uint32_t bus,
                      std::uint32_t frames, AudioBufferList& ioData) noexcept;
    OSStatus AddPropertyListener(AudioUnitPropertyID id, AudioUnitPropertyListenerProc proc, void* refCon);
    OSStatus RemovePropertyListener(AudioUnitPropertyID id, AudioUnitPropertyListenerProc proc, void* refCon);

    // --- for the component ---------------------------------------------------
    bool IsInitialized() const noexcept { return mInitialized.load(std::memory_order_acquire); }
    AUGlobalElement& Globals() { return mGlobals; }
    const AUGlobalElement& Globals() const { return mGlobals; }
    AUInputElement& Input(unsigned element) { return mInputs[element]; }
    AUOutputElement& Output(unsigned element) { return mOutputs[element]; }
    bool HasInput(unsigned element) const noexcept {
        return element < mInputs.size() && mInputs[element].IsActive();
    }
    std::uint32_t GetMaxFramesPerSlice() const noexcept { return mMaxFramesPerSlice; }
    // Any thread: the host renders offline (faster or slower than real time,
    // a bounce), as it set with kAudioUnitProperty_OfflineRender; real time
    // until it says otherwise. Hosts may change it between any two blocks.
    bool IsOfflineRender() const noexcept { return mOfflineRender.load(std::memory_order_relaxed); }
    // Tells the property's listeners, on the calling thread (the render thread
    // included: listeners must be real-time safe there).
    void PropertyChanged(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element) noexcept;

private:
    static constexpr unsigned kListenerSlots = 32;
    struct Listener {
        std::atomic<bool> used{false};
        AudioUnitPropertyID id = 0;
        AudioUnitPropertyListenerProc proc = nullptr;
        void* refCon = nullptr;
    };
    AUIOElement* IOElement(AudioUnitScope scope, AudioUnitElement element);

    std::atomic<bool> mInitialized{false};
    std::atomic<bool> mOfflineRender{false};
    std::uint32_t mMaxFramesPerSlice = 1156;
    AUGlobalElement mGlobals;
    std::vector<AUInputElement> mInputs;
    std::vector<AUOutputElement> mOutputs;
    Listener mListeners[kListenerSlots];
};

class AUEffectBase;

// One per output channel, made by the effect's NewKernel when it initialises.
class AUKernelBase {
public:
    explicit AUKernelBase(AUEffectBase& effect) : mAudioUnit(effect) {}
    virtual ~AUKernelBase() = default;

protected:
    AUEffectBase& mAudioUnit;
};

class AUEffectBase : public AUBase {
public:
    AUEffectBase(AudioComponentInstance instance, bool processesInPlace = true);
    ~AUEffectBase() override;

    // Rejects a channel pair outside SupportedNumChannels (format not
    // supported) and makes the kernels.
    OSStatus Initialize() override;
    void Cleanup() override;
    OSStatus GetPropertyInfo(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                             std::uint32_t& outSize, bool& outWritable) override;
    OSStatus GetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                         void* outData) override;
    OSStatus SetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                         const void* data, std::uint32_t size) override;
    virtual AUKernelBase* NewKernel() { return nullptr; }
    // Stores a global parameter value.
    virtual void SetParameter(AudioUnitParameterID id, AudioUnitParameterValue value);
    using AUBase::SetParameter;
    AudioUnitParameterValue GetParameter(AudioUnitParameterID id) const noexcept {
        return Globals().GetParameter(id);
    }
    using AUBase::GetParameter;

    bool IsBypassEffect() const noexcept { return mBypass.load(std::memory_order_relaxed); }
    bool ProcessesInPlace() const noexcept { return mProcessesInPlace.load(std::memory_order_relaxed); }
    std::size_t KernelCount() const { return mKernels.size(); }

private:
    std::atomic<bool> mBypass{false};
    std::atomic<bool> mProcessesInPlace;
    std::vector<std::unique_ptr<AUKernelBase>> mKernels;
};

// The plug-in record behind a factory: the host's interface first.
struct AUPlugInRecord {
    AudioComponentPlugInInterface interface;
    AUBase* (*construct)(AudioComponentInstance instance);
    AudioComponentDescription description;
    AUBase* instance;
};

// The object behind an instance made by an AUFactory of this binary.
inline AUBase* AUBaseForInstance(AudioComponentInstance instance) {
    auto* plugin = VLMAUGetPlugInInterface(instance);
    return plugin != nullptr ? reinterpret_cast<AUPlugInRecord*>(plugin)->instance : nullptr;
}

void* AUBaseLookup(int16_t selector);
OSStatus AUBaseOpen(void* self, AudioComponentInstance instance);
OSStatus AUBaseClose(void* self);

// `AUFactory<T>::Factory` is the function a component exports as its factory.
template <class T>
struct AUFactory {
    static AudioComponentPlugInInterface* Factory(const AudioComponentDescription* description) {
        auto* record =
            new AUPlugInRecord{{AUBaseOpen, AUBaseClose, AUBaseLookup, nullptr},
                               [](AudioComponentInstance instance) -> AUBase* { return new T(instance); },
                               description != nullptr ? *description : AudioComponentDescription{},
                               nullptr};
        return &record->interface;
    }
};

}  // namespace vlm::au
