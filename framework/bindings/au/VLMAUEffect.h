// The Audio Unit effect class of a product: an AUEffectBase that publishes the
// product's parameters (VLMAUProduct), owns one engine per initialised
// instance, hands it the host's values, renders each block through it, reports
// its latency, and answers the custom properties and saved state that every
// product's view expects.
//
// Threads. Render runs on the host's real-time thread. Everything else comes
// from host or view threads. Until the engine's first block (after Initialize
// or Reset) those threads may call the engine directly, holding the render
// gate; from then on parameter values, HQ Mode and meter resets reach the
// engine only on the render thread at the start of the next block, a new
// sketch and a loaded file through the engine's own mailboxes. A sketch let go
// through 64012 (or replaced through 64011) is no longer written once the
// property call returns.
#pragma once

#include <algorithm>
#include <cstring>
#include <memory>
#include <thread>

#include "framework/audio/VLMPublicDSP.h"
#include "framework/bindings/au/VLMAUEffectSupport.h"

template <VLMEngineProduct Product>
class VLMAUEffect final : public vlm::au::AUEffectBase {
public:
    using Engine = VLMPublicDSP<Product, VLMHostFormat::AudioUnit>;

    // Never processes audio: the effect renders in Render.
    class VLMAUKernel final : public vlm::au::AUKernelBase {
    public:
        using AUKernelBase::AUKernelBase;
    };

    explicit VLMAUEffect(AudioComponentInstance instance)
        : AUEffectBase(instance, true), mComponentInstance(instance) {
        Globals().UseIndexedParameters(ParameterCount());
        ResetDefaultValues();
    }
    ~VLMAUEffect() override = default;

    static unsigned ParameterCount() { return unsigned(VLMAUProduct().parameters.size()); }

    void ResetDefaultValues() {
        const auto rows = VLMAUProduct().parameters;
        for (unsigned pid = 0; pid < rows.size(); ++pid)
            SetParameter(pid, VLMAUHostDefault(rows[pid]));
    }

    std::uint32_t Version() override { return VLMAUProduct().version; }
    bool SupportsTail() override { return false; }
    std::span<const AUChannelInfo> SupportedNumChannels() override { return VLMAUProduct().channels; }
    vlm::au::AUKernelBase* NewKernel() override { return new VLMAUKernel(*this); }

    OSStatus Initialize() override {
        const OSStatus status = AUEffectBase::Initialize();
        if (status != noErr)
            return status;
        const unsigned inputs = Input(0).NumberChannels(), outputs = Output(0).NumberChannels();
        const auto pairs = SupportedNumChannels();
        if (std::none_of(pairs.begin(), pairs.end(), [&](const AUChannelInfo& p) {
                return unsigned(p.inChannels) == inputs && unsigned(p.outChannels) == outputs;
            })) {
            AUEffectBase::Cleanup();
            return kAudioUnitErr_FormatNotSupported;
        }
        mInputView = std::make_unique<VLMAudioBuffer<float>>(inputs);
        mOutputView = std::make_unique<VLMAudioBuffer<float>>(outputs);
        mEngine = std::make_unique<Engine>();
        mEngine->propertyCallback = PropertyChangeCallback;
        mEngine->propertyContext = this;
        mEngine->init(GetMaxFramesPerSlice(), Output(0).GetStreamFormat().mSampleRate, inputs, outputs, 0);
        for (unsigned pid = 0; pid < ParameterCount(); ++pid) {
            mEngine->setParameter(int(pid), EngineValue(pid, GetParameter(pid)), true);
            mEngine->sendParametersToVizForPid(int(pid));
        }
        mMeterResetRequested.store(false);
        mGate.reopen();
        return status;
    }

    void Cleanup() override {
        AUEffectBase::Cleanup();
        if (mEngine)
            mEngine->cleanup();  // waits for the engine's background work
        mEngine.reset();
        mOutputView.reset();
        mInputView.reset();
    }

    OSStatus Reset(AudioUnitScope, AudioUnitElement) override {
        if (mEngine) {
            mEngine->reset();
            mGate.reopen();
        }
        return noErr;
    }

    double GetLatency() override { return mEngine ? mEngine->getLatencyInSecs() : 0.0; }

    // --- parameters ------------------------------------------------------------

    OSStatus SetParameter(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                          AudioUnitParameterValue value, std::uint32_t offset) override {
        if (scope == kAudioUnitScope_Global && Globals().HasParameter(id))
            HandOver(id, value);
        return AUBase::SetParameter(id, scope, element, value, offset);
    }
    void SetParameter(AudioUnitParameterID id, AudioUnitParameterValue value) override {
        if (!Globals().HasParameter(id))
            return;
        HandOver(id, value);
        AUEffectBase::SetParameter(id, value);
    }
    using AUEffectBase::GetParameter;

    // The value the engine takes for a host value. The host holds some pids
    // log-warped; an engine that takes them so (a product that ships only as
    // an Audio Unit effect lists them in its audioUnitWarps) gets them as they
    // are, any other engine (built for display values) gets them unwarped.
    static float EngineValue(unsigned pid, float host) noexcept {
        const auto rows = VLMAUProduct().parameters;
        const VLMLogWarp* warp = pid < rows.size() ? rows[pid].warp : nullptr;
        if (warp == nullptr || VLMFindLogWarp(Product::audioUnitWarps(), int(pid)) != nullptr)
            return host;
        return warp->invert(host);
    }

    void SendParameterToDSP(int pid, float value, bool force) noexcept {
        mEngine->setParameter(pid, EngineValue(unsigned(pid), value), force);
        if (force)
            mEngine->sendParametersToVizForPid(pid);
    }

    OSStatus GetParameterInfo(AudioUnitScope scope, AudioUnitParameterID id,
                              AudioUnitParameterInfo& info) override {
        return VLMAUFillParameterInfo(scope, id, info);
    }
    OSStatus GetParameterValueStrings(AudioUnitScope, AudioUnitParameterID id,
                                      CFArrayRef* outStrings) override {
        return VLMAUCopyValueStrings(id, outStrings);
    }
    OSStatus CopyClumpName(AudioUnitScope, std::uint32_t clumpID, std::uint32_t,
                           CFStringRef* outName) override {
        return VLMAUCopyClumpName(clumpID, outName);
    }

    // --- properties --------------------------------------------------------------

    OSStatus GetPropertyInfo(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                             std::uint32_t& outSize, bool& outWritable) override {
        if (scope == kAudioUnitScope_Global) {
            if (const std::uint32_t size = CustomPropertySize(id)) {
                outSize = size;
                outWritable = id != kAudioUnitProperty_CocoaUI;
                return noErr;
            }
        }
        return AUEffectBase::GetPropertyInfo(id, scope, element, outSize, outWritable);
    }

    OSStatus GetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                         void* outData) override {
        if (scope != kAudioUnitScope_Global)
            return AUEffectBase::GetProperty(id, scope, element, outData);
        if (VLMAUStoredState::Handles(id))
            return mStored.get(id, outData);
        switch (id) {
        case kAudioUnitProperty_CocoaUI:
            return VLMAUCopyCocoaViewInfo(*static_cast<AudioUnitCocoaViewInfo*>(outData));
        case kAudioUnitProperty_ParameterStringFromValue: {
            auto& record = *static_cast<AudioUnitParameterStringFromValue*>(outData);
            // No value given: the stored one.
            const float value = record.inValue != nullptr ? *record.inValue : GetParameter(record.inParamID);
            record.outString = VLMAUCopyValueText(record.inParamID, value);
            return noErr;
        }
        case kAudioUnitProperty_ParameterValueFromString: {
            auto& record = *static_cast<AudioUnitParameterValueFromString*>(outData);
            record.outValue = VLMAUValueOfText(record.inParamID, record.inString);
            return noErr;
        }
        case kVLMAUProperty_InputChannels:
            *static_cast<std::uint32_t*>(outData) = Input(0).NumberChannels();
            return noErr;
        case kVLMAUProperty_OutputChannels:
            *static_cast<std::uint32_t*>(outData) = Output(0).NumberChannels();
            return noErr;
        case kVLMAUProperty_VizRef:
            *static_cast<void**>(outData) = mEngine ? mEngine->vizRef() : nullptr;
            return noErr;
        default:
            return AUEffectBase::GetProperty(id, scope, element, outData);
        }
    }

    OSStatus SetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                         const void* data, std::uint32_t size) override {
        if (scope != kAudioUnitScope_Global)
            return AUEffectBase::SetProperty(id, scope, element, data, size);
        if (VLMAUStoredState::Handles(id)) {
            const OSStatus status = mStored.set(id, data, size);
            if (status == noErr && id == kVLMAUProperty_AudioFile)
                LoadFile(*static_cast<const CFStringRef*>(data));
            return status;
        }
        switch (id) {
        case kVLMAUProperty_ResetNumericMeter:
        case kVLMAUProperty_CloseVisualisation:
            if (size != sizeof(std::uint32_t) || data == nullptr)
                return kAudioUnitErr_InvalidPropertyValue;
            if (!mEngine)
                return noErr;
            if (id == kVLMAUProperty_ResetNumericMeter)
                RequestMeterReset();
            else
                AttachSketch(nullptr);
            return noErr;
        case kVLMAUProperty_VizRef: {
            // The data pointer is the sketch itself.
            if (size != sizeof(void*))
                return kAudioUnitErr_InvalidPropertyValue;
            void* sketch = const_cast<void*>(data);
            if (sketch != nullptr && !VLMAUIsRegisteredVizRef(sketch))
                return kAudioUnitErr_InvalidPropertyValue;
            if (mEngine)
                AttachSketch(sketch);
            return noErr;
        }
        case kVLMAUProperty_InputChannels:
        case kVLMAUProperty_OutputChannels:
        case kAudioUnitProperty_ParameterStringFromValue:
        case kAudioUnitProperty_ParameterValueFromString:
        default:
            return AUEffectBase::SetProperty(id, scope, element, data, size);
        }
    }

    // --- saved state ---------------------------------------------------------------

    OSStatus SaveState(CFTypeRef* outData) override {
        const OSStatus status = AUEffectBase::SaveState(outData);
        if (status != noErr)
            return status;
        std::vector<float> values(ParameterCount());
        for (unsigned pid = 0; pid < values.size(); ++pid)
            values[pid] = GetParameter(pid);
        mStored.save(const_cast<CFMutableDictionaryRef>(static_cast<CFDictionaryRef>(*outData)),
                     values.data());
        return status;
    }

    OSStatus RestoreState(CFTypeRef state) override {
        const OSStatus status = AUEffectBase::RestoreState(state);
        if (status != noErr)
            return status;
        const auto classInfo = static_cast<CFDictionaryRef>(state);
        if (const auto named = VLMAUStoredState::NamedParameters(classInfo)) {
            ResetDefaultValues();
            for (const auto& [pid, value] : *named)
                SetParameter(pid, value);
        }
        mStored.restore(classInfo);
        return status;
    }

    const VLMAUStoredState& StoredState() const { return mStored; }

    // --- rendering -------------------------------------------------------------------

    OSStatus Render(AudioUnitRenderActionFlags& flags, const AudioTimeStamp& time,
                    std::uint32_t frames) noexcept override {
        if (!HasInput(0))
            return kAudioUnitErr_NoConnection;
        if (!IsInitialized() || !mEngine)
            return kAudioUnitErr_Uninitialized;
        // No frames: nothing to pull or process, and no first block of the
        // engine (which would let HQ Mode be built on this thread next).
        if (frames == 0)
            return noErr;
        if (const OSStatus status = Input(0).PullInput(flags, time, 0, frames); status != noErr)
            return status;
        const unsigned inputs = Input(0).NumberChannels(), outputs = Output(0).NumberChannels();
        AudioBufferList& in = Input(0).GetBufferList();
        if (ProcessesInPlace() && inputs == outputs)
            Output(0).SetBufferList(in);
        AudioBufferList& out = Output(0).GetBufferList();
        if (out.mNumberBuffers < outputs)
            return kAudio_ParamError;

        if (IsBypassEffect()) {
            // Mono input to stereo output: the input into both.
            for (unsigned c = 0; c < outputs; ++c) {
                const void* from = in.mBuffers[std::min(c, inputs - 1)].mData;
                if (from != out.mBuffers[c].mData)
                    std::memcpy(out.mBuffers[c].mData, from, frames * sizeof(float));
            }
        } else {
            const VLMAURenderGate::Block block = mGate.beginBlock();
            if (block == VLMAURenderGate::Block::skip) {
                // A host thread is calling the engine before its first block.
                for (unsigned c = 0; c < outputs; ++c)
                    std::memset(out.mBuffers[c].mData, 0, frames * sizeof(float));
                return noErr;
            }
            for (unsigned c = 0; c < inputs; ++c)
                mInputView->channels[c] = static_cast<float*>(in.mBuffers[c].mData);
            for (unsigned c = 0; c < outputs; ++c)
                mOutputView->channels[c] = static_cast<float*>(out.mBuffers[c].mData);
            mFirstEngineBlock = block == VLMAURenderGate::Block::first;
            ProcessVLMBuffers(flags, *mInputView, *mOutputView, frames, false);
            if (mFirstEngineBlock)
                mGate.endFirstBlock();
        }
        if ((flags & kAudioUnitRenderAction_OutputIsSilence) != 0 && !ProcessesInPlace())
            for (unsigned c = 0; c < outputs; ++c)
                std::memset(out.mBuffers[c].mData, 0, frames * sizeof(float));
        return noErr;
    }

    OSStatus ProcessVLMBuffers(AudioUnitRenderActionFlags&, VLMAudioBuffer<float>& in,
                               VLMAudioBuffer<float>& out, std::uint32_t frames, bool sideChain) noexcept {
        if (mMeterResetRequested.exchange(false, std::memory_order_acq_rel))
            mEngine->resetNumericMeter();
        for (unsigned pid = 0; pid < ParameterCount(); ++pid) {
            // Before the engine has run a block it would build an HQ instance here,
            // on the render thread: HQ Mode waits for the next block.
            if (int(pid) == Product::hqPid && mFirstEngineBlock)
                continue;
            mEngine->setParameter(int(pid), EngineValue(pid, GetParameter(pid)), false);
        }
        // The host's render mode, as the AAX binding takes AudioSuite.
        mEngine->setOfflineRender(IsOfflineRender());
        mEngine->process(&in, &out, frames, nullptr, sideChain);
        mHasRendered.store(true, std::memory_order_release);
        return noErr;
    }

    // For tests and the stand-in host.
    Engine* engine() const { return mEngine.get(); }
    bool hasRendered() const { return mHasRendered.load(std::memory_order_acquire); }
    AudioComponentInstance componentInstance() const { return mComponentInstance; }

private:
    static std::int32_t PropertyChangeCallback(void* effect, unsigned property) {
        static_cast<VLMAUEffect*>(effect)->PropertyChanged(property, kAudioUnitScope_Global, 0);
        return 0;
    }

    static std::uint32_t CustomPropertySize(AudioUnitPropertyID id) {
        switch (id) {
        case kAudioUnitProperty_CocoaUI:
            return sizeof(AudioUnitCocoaViewInfo);
        case kAudioUnitProperty_ParameterStringFromValue:
            return sizeof(AudioUnitParameterStringFromValue);
        case kAudioUnitProperty_ParameterValueFromString:
            return sizeof(AudioUnitParameterValueFromString);
        case kVLMAUProperty_InputChannels:
        case kVLMAUProperty_OutputChannels:
        case kVLMAUProperty_ResetNumericMeter:
        case kVLMAUProperty_CloseVisualisation:
            return sizeof(std::uint32_t);
        case kVLMAUProperty_VizRef:
            return sizeof(void*);
        default:
            return VLMAUStoredState::SizeOf(id);
        }
    }

    // Before the first block a value goes to the engine at once (and to the
    // sketch); HQ Mode always does while the engine has not run. Otherwise the
    // next block hands it over.
    void HandOver(AudioUnitParameterID id, float value) {
        if (!IsInitialized() || !mEngine)
            return;
        if (int(id) != Product::hqPid && mHasRendered.load(std::memory_order_acquire))
            return;
        if (!mGate.enter())
            return;
        SendParameterToDSP(int(id), value, true);
        mGate.leave();
    }

    void RequestMeterReset() {
        if (mGate.enter()) {
            mEngine->resetNumericMeter();
            mGate.leave();
        } else {
            mMeterResetRequested.store(true, std::memory_order_release);
        }
    }

    // Hands the engine a new sketch (or none) and returns once the engine no
    // longer writes into the one it had: at most one block later.
    void AttachSketch(void* sketch) {
        void* previous = mEngine->vizRef();
        mEngine->setVizRef(sketch);
        if (previous == nullptr || previous == sketch)
            return;
        while (mEngine->vizRefInUse(previous))
            std::this_thread::yield();
    }

    // Reads the file on the calling thread and hands its samples to the engine
    // (copied there and taken over at a block start once blocks run).
    void LoadFile(CFStringRef path) {
        if (!IsInitialized() || !mEngine)
            return;
        const auto file = VLMAUReadAudioFile(CFStringGetUTF8Pointer(path));
        if (!file)
            return;
        std::vector<std::uint8_t> memory(offsetof(AudioBufferList, mBuffers) +
                                         sizeof(AudioBuffer) * file->channels);
        auto* list = reinterpret_cast<AudioBufferList*>(memory.data());
        list->mNumberBuffers = file->channels;
        for (unsigned c = 0; c < file->channels; ++c)
            list->mBuffers[c] = {1, std::uint32_t(file->frames * sizeof(float)),
                                 const_cast<float*>(file->samples.data()) + std::size_t(c) * file->frames};
        const bool direct = mGate.enter();
        mEngine->addAudioBuffer(0, list, file->frames);
        if (direct)
            mGate.leave();
    }

    AudioComponentInstance mComponentInstance;
    std::unique_ptr<Engine> mEngine;
    std::unique_ptr<VLMAudioBuffer<float>> mInputView, mOutputView;
    VLMAUStoredState mStored;
    std::atomic<bool> mHasRendered{false};
    std::atomic<bool> mMeterResetRequested{false};
    VLMAURenderGate mGate;
    bool mFirstEngineBlock = false;  // render thread
};
