/*
 * Implements the host-facing side of an audio unit: properties, parameters, saved state, listeners
 * and rendering. A host call enters through a function handed out by AUBaseLookup, which finds the
 * unit in its record and forwards to AUBase or an override. For properties, GetPropertyInfo runs
 * first and settles scope, element and size, and GetProperty and SetProperty lean on its checks.
 * DoInitialize allocates the element buffers from the stream formats and the slice size, so those
 * settings are refused until DoCleanup has run. Parameter values sit in atomics that the state
 * code, the host calls and the rendering code can share.
 */
#include "platform/au/AUBase.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace vlm::au {

namespace {

// The largest slice size a host may set, itself included: 65536 is accepted and 65537 refused.
constexpr std::uint32_t kMaxFramesLimit = 65536;
constexpr std::uint32_t kMaxChannels = 64;

// With non-interleaved audio the byte counts describe a single channel, so a frame and a packet
// stay at 4 bytes whatever the channel count is.
AudioStreamBasicDescription FloatFormat(double rate, std::uint32_t channels) {
    return {rate,
            kAudioFormatLinearPCM,
            kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked | kAudioFormatFlagIsNonInterleaved,
            4,
            1,
            4,
            channels,
            32,
            0};
}

// Only the sample rate and the channel count may vary. The sample layout is pinned because the
// buffers are handled as one array of 32-bit floats per channel. The finite test keeps out an
// infinite rate, which would pass the comparison with zero.
bool SupportedFormat(const AudioStreamBasicDescription& f) {
    return f.mFormatID == kAudioFormatLinearPCM && (f.mFormatFlags & kAudioFormatFlagIsFloat) != 0 &&
           (f.mFormatFlags & kAudioFormatFlagIsNonInterleaved) != 0 && f.mBitsPerChannel == 32 &&
           f.mBytesPerFrame == 4 && f.mFramesPerPacket == 1 && f.mChannelsPerFrame >= 1 &&
           f.mChannelsPerFrame <= kMaxChannels && std::isfinite(f.mSampleRate) && f.mSampleRate > 0;
}

// The list ends in an array declared with one entry, so the size is counted from where that array
// starts. Zero buffers still get room for one, which keeps the memory as large as the declared
// struct.
std::size_t ListBytes(unsigned buffers) {
    return offsetof(AudioBufferList, mBuffers) + sizeof(AudioBuffer) * std::max(buffers, 1u);
}

// Parameter data of the class info: records of big-endian words
// {scope, element, count, count x {id, value bits}}.
void PutWord(std::vector<std::uint8_t>& out, std::uint32_t word) {
    // The highest byte goes first whatever the machine's own order: 0x01020304 is stored as 01 02
    // 03 04.
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(std::uint8_t(word >> shift));
}
bool GetWord(const std::uint8_t*& at, const std::uint8_t* end, std::uint32_t& word) {
    // With fewer than four bytes left, neither the position nor the word is changed.
    if (end - at < 4)
        return false;
    // The casts come before the shifts because a byte would otherwise widen to a signed int, and a
    // shift by 24 could reach its sign bit.
    word = std::uint32_t(at[0]) << 24 | std::uint32_t(at[1]) << 16 | std::uint32_t(at[2]) << 8 | at[3];
    at += 4;
    return true;
}

CFNumberRef Number(std::int64_t value) { return CFNumberCreateInt64(value); }

// Takes over the caller's reference to value, so a freshly created object can be passed straight
// in. The dictionary must hold references of its own, as both the key and the value are released
// here.
void SetOwned(CFMutableDictionaryRef dictionary, const char* key, CFTypeRef value) {
    CFStringRef name = CFStringCreateWithUTF8(key, -1);
    CFDictionarySetValue(dictionary, name, value);
    CFRelease(name);
    CFRelease(value);
}

bool IntegerEntry(CFDictionaryRef dictionary, const char* key, std::int64_t& out) {
    CFTypeRef value = VLMCFDictionaryGetValueForUTF8(dictionary, key);
    if (CFGetTypeID(value) != kVLMCFTypeNumber)
        return false;
    // The value is examined as a double first, so that 1.5 is refused while 1.0 counts as the
    // integer 1. Infinities and NaN are refused too.
    const double d = CFNumberGetDouble(static_cast<CFNumberRef>(value));
    if (!std::isfinite(d) || d != std::trunc(d))
        return false;
    out = CFNumberGetInt64(static_cast<CFNumberRef>(value));
    return true;
}

}  // namespace

// --- elements ----------------------------------------------------------------

void AUGlobalElement::UseIndexedParameters(unsigned count) {
    // Ids run from 0 to count - 1 and index this array directly. Calling this again drops the
    // earlier values and starts from zero. The array pointer and the count are plain members, so
    // this belongs before other threads use the parameters.
    mValues = std::make_unique<std::atomic<float>[]>(count);
    for (unsigned i = 0; i < count; ++i)
        mValues[i].store(0.0f, std::memory_order_relaxed);
    mCount = count;
}

// An unknown id reads as 0 with no error, so callers that must tell the difference ask
// HasParameter first. Relaxed order is enough because each value stands alone and guards no other
// data.
AudioUnitParameterValue AUGlobalElement::GetParameter(AudioUnitParameterID id) const noexcept {
    return id < mCount ? mValues[id].load(std::memory_order_relaxed) : 0.0f;
}

// An unknown id is ignored, which lets callers without a status to return pass ids straight
// through.
void AUGlobalElement::SetParameter(AudioUnitParameterID id, AudioUnitParameterValue value) noexcept {
    if (id < mCount)
        mValues[id].store(value, std::memory_order_relaxed);
}

// An element starts as 44.1 kHz stereo and keeps that until a format is set on it.
AUIOElement::AUIOElement() : mFormat(FloatFormat(44100.0, 2)) {}

// The channels share one zeroed block, each taking maxFrames samples: 2 channels of 512 frames
// need 1024 floats, and channel 1 starts at index 512. The channel count is taken from the format
// now, so the format must not change while the buffers exist.
void AUIOElement::AllocateBuffers(unsigned maxFrames) {
    const unsigned channels = NumberChannels();
    // PrepareBuffer uses this value for the channel spacing and the byte sizes, so it has to be
    // set before the call below.
    mMaxFrames = maxFrames;
    mStorage.assign(std::size_t(channels) * maxFrames, 0.0f);
    mListMemory.assign(ListBytes(channels), 0);
    mOwnList = reinterpret_cast<AudioBufferList*>(mListMemory.data());
    mCurrent = mOwnList;
    PrepareBuffer(maxFrames);
}

void AUIOElement::DeallocateBuffers() {
    mStorage = {};
    mListMemory = {};
    // Both pointers led into the memory dropped above. They stay null until the next
    // AllocateBuffers, and PrepareBuffer must not be called in between.
    mOwnList = mCurrent = nullptr;
    mMaxFrames = 0;
}

// Rebuilds the whole list on each call, because whoever filled it last may have changed its
// pointers and sizes. Needs AllocateBuffers to have run, since the list is used without a null
// check.
AudioBufferList& AUIOElement::PrepareBuffer(unsigned frames) noexcept {
    const unsigned channels = NumberChannels();
    mOwnList->mNumberBuffers = channels;
    for (unsigned c = 0; c < channels; ++c) {
        AudioBuffer& buffer = mOwnList->mBuffers[c];
        buffer.mNumberChannels = 1;
        // Only the size follows the requested frames, capped at the allocated maximum. With 512
        // frames allocated and 100 requested it is 400 bytes, while channel 1 still starts at
        // sample 512.
        buffer.mDataByteSize = std::min(frames, mMaxFrames) * std::uint32_t(sizeof(float));
        buffer.mData = mStorage.data() + std::size_t(c) * mMaxFrames;
    }
    mCurrent = mOwnList;
    return *mOwnList;
}

// An input has one source at a time, so setting a connection drops the callback. A connection
// without a source unit therefore leaves the input with neither.
void AUInputElement::SetConnection(const AudioUnitConnection& connection) {
    mConnection = connection;
    mCallback = {};
}

// The reverse of SetConnection: the most recent of the two calls decides where the input comes
// from.
void AUInputElement::SetRenderCallback(const AURenderCallbackStruct& callback) {
    mCallback = callback;
    mConnection = {};
}

// Fetches one slice from the connected unit or the host's callback into this element's list. On
// success the list has at least the format's channel count, each with enough samples, so the code
// that reads it need not check again.
OSStatus AUInputElement::PullInput(AudioUnitRenderActionFlags& flags, const AudioTimeStamp& time,
                                   AudioUnitElement element, unsigned frames) noexcept {
    if (!IsActive())
        return kAudioUnitErr_NoConnection;
    // PrepareBuffer would follow a null list without this test.
    if (!HasOwnBuffers())
        return kAudioUnitErr_Uninitialized;
    AudioBufferList& list = PrepareBuffer(frames);
    const OSStatus status =
        mConnection.sourceAudioUnit != nullptr
            ? AudioUnitRender(mConnection.sourceAudioUnit, &flags, &time, mConnection.sourceOutputNumber,
                              frames, &list)
            : mCallback.inputProc(mCallback.inputProcRefCon, &flags, &time, element, frames, &list);
    if (status != noErr)
        return status;
    // The upstream side may have aimed the list at buffers of its own.
    if (list.mNumberBuffers < NumberChannels())
        return kAudio_ParamError;
    // The pointers and sizes are checked only after the pull, as the source may have replaced
    // them. For 256 frames, each channel must hold at least 1024 bytes.
    for (unsigned c = 0; c < NumberChannels(); ++c) {
        const AudioBuffer& buffer = list.mBuffers[c];
        if (buffer.mData == nullptr || buffer.mNumberChannels != 1 ||
            buffer.mDataByteSize < frames * sizeof(float))
            return kAudio_ParamError;
    }
    return noErr;
}

// --- AUBase --------------------------------------------------------------------

AUBase::AUBase(AudioComponentInstance instance, unsigned numInputs, unsigned numOutputs)
    : ComponentBase(instance), mInputs(numInputs), mOutputs(numOutputs) {}

AUBase::~AUBase() = default;

// Gives null for the global scope, for other scopes and for an element past the end.
// GetPropertyInfo turns that null into an error, which is why the property getters and setters
// below can use the result directly.
AUIOElement* AUBase::IOElement(AudioUnitScope scope, AudioUnitElement element) {
    if (scope == kAudioUnitScope_Input && element < mInputs.size())
        return &mInputs[element];
    if (scope == kAudioUnitScope_Output && element < mOutputs.size())
        return &mOutputs[element];
    return nullptr;
}

OSStatus AUBase::Reset(AudioUnitScope, AudioUnitElement) { return noErr; }

// A second call while initialised succeeds and does nothing. The subclass goes first, so if it
// refuses the formats no buffers are allocated and the unit stays uninitialised.
OSStatus AUBase::DoInitialize() {
    if (IsInitialized())
        return noErr;
    const OSStatus status = Initialize();
    if (status != noErr)
        return status;
    for (auto& input : mInputs)
        input.AllocateBuffers(mMaxFramesPerSlice);
    for (auto& output : mOutputs)
        output.AllocateBuffers(mMaxFramesPerSlice);
    // Set last and with release order, so that a thread which sees the flag through an acquiring
    // read also sees the finished buffers.
    mInitialized.store(true, std::memory_order_release);
    return noErr;
}

void AUBase::DoCleanup() {
    if (!IsInitialized())
        return;
    // The subclass cleans up first, while the element buffers still exist.
    Cleanup();
    for (auto& input : mInputs)
        input.DeallocateBuffers();
    for (auto& output : mOutputs)
        output.DeallocateBuffers();
    mInitialized.store(false, std::memory_order_release);
}

// Renders one slice for one output bus and delivers it to the caller's list, by rendering straight
// into it, copying, or lending the element's own buffers. The bus, the slice length and the
// caller's list are checked before the subclass is called.
OSStatus AUBase::DoRender(AudioUnitRenderActionFlags& flags, const AudioTimeStamp& time, std::uint32_t bus,
                          std::uint32_t frames, AudioBufferList& ioData) noexcept {
    if (bus >= mOutputs.size())
        return kAudioUnitErr_InvalidElement;
    // The element buffers hold no more than this many frames per channel, so a longer slice would
    // not fit.
    if (frames > mMaxFramesPerSlice)
        return kAudioUnitErr_TooManyFramesToProcess;
    AUOutputElement& output = mOutputs[bus];
    const unsigned channels = output.NumberChannels();
    if (ioData.mNumberBuffers < channels)
        return kAudio_ParamError;
    // Stays true only if each channel comes with a buffer. If a stereo caller gives just the left
    // one, both channels are rendered into the element's buffers; then the left is copied out and
    // the right is lent.
    bool external = true;
    for (unsigned c = 0; c < channels; ++c) {
        const AudioBuffer& buffer = ioData.mBuffers[c];
        if (buffer.mData == nullptr)
            external = false;
        else if (buffer.mNumberChannels != 1 || buffer.mDataByteSize < frames * sizeof(float))
            return kAudio_ParamError;
    }
    // The element renders into the caller's buffers when all are given, else
    // into its own (which the caller then receives).
    if (external)
        output.SetBufferList(ioData);
    else if (output.HasOwnBuffers())
        output.PrepareBuffer(frames);
    const OSStatus status = Render(flags, time, frames);
    // The list addresses are compared because nothing needs moving when the output still uses the
    // caller's own list. After a failed render the caller's buffers are not filled in here.
    if (status == noErr && output.HasOwnBuffers() && &output.GetBufferList() != &ioData) {
        const AudioBufferList& rendered = output.GetBufferList();
        for (unsigned c = 0; c < channels; ++c) {
            AudioBuffer& to = ioData.mBuffers[c];
            if (to.mData == nullptr) {
                // The caller receives a pointer into the rendered list, not a copy. It has to use
                // the samples before the next render or cleanup reuses that memory.
                to = rendered.mBuffers[c];
            } else if (to.mData != rendered.mBuffers[c].mData) {
                std::memcpy(to.mData, rendered.mBuffers[c].mData, frames * sizeof(float));
            }
            to.mDataByteSize = frames * std::uint32_t(sizeof(float));
        }
    }
    // Done after failures too: the caller's list is only borrowed for this call, and the element
    // must not go on pointing at it.
    if (output.HasOwnBuffers())
        output.UseOwnBufferList();
    return status;
}

// Tells the size of a property and whether it can be set, and rejects a wrong scope or element. It
// is the gate for GetProperty and SetProperty, so a new property needs its checks here as well as
// its cases there.
OSStatus AUBase::GetPropertyInfo(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                 std::uint32_t& outSize, bool& outWritable) {
    const bool global = scope == kAudioUnitScope_Global;
    switch (id) {
    case kAudioUnitProperty_ClassInfo:
        if (!global)
            return kAudioUnitErr_InvalidScope;
        outSize = sizeof(CFTypeRef), outWritable = true;
        return noErr;
    case kAudioUnitProperty_MakeConnection:
        if (scope != kAudioUnitScope_Input)
            return kAudioUnitErr_InvalidScope;
        outSize = sizeof(AudioUnitConnection), outWritable = true;
        return noErr;
    case kAudioUnitProperty_SetRenderCallback:
        if (scope != kAudioUnitScope_Input)
            return kAudioUnitErr_InvalidScope;
        outSize = sizeof(AURenderCallbackStruct), outWritable = true;
        return noErr;
    case kAudioUnitProperty_SampleRate:
        // A scope without stream elements, such as the global one, ends here too and is reported
        // as an invalid element.
        if (IOElement(scope, element) == nullptr)
            return kAudioUnitErr_InvalidElement;
        outSize = sizeof(double), outWritable = true;
        return noErr;
    case kAudioUnitProperty_StreamFormat:
        if (IOElement(scope, element) == nullptr)
            return kAudioUnitErr_InvalidElement;
        outSize = sizeof(AudioStreamBasicDescription), outWritable = true;
        return noErr;
    case kAudioUnitProperty_ParameterList:
        // Outside the global scope the list is empty, which counts as success with size 0. In the
        // global scope, 3 parameters take 12 bytes.
        outSize = global ? std::uint32_t(sizeof(AudioUnitParameterID) * mGlobals.GetNumberOfParameters()) : 0;
        outWritable = false;
        return noErr;
    case kAudioUnitProperty_ParameterInfo:
        if (!global)
            return kAudioUnitErr_InvalidScope;
        // For this property the element argument carries the parameter id.
        if (!mGlobals.HasParameter(element))
            return kAudioUnitErr_InvalidParameter;
        outSize = sizeof(AudioUnitParameterInfo), outWritable = false;
        return noErr;
    case kAudioUnitProperty_ElementCount:
        outSize = sizeof(std::uint32_t), outWritable = false;
        return noErr;
    case kAudioUnitProperty_Latency:
        if (!global)
            return kAudioUnitErr_InvalidScope;
        outSize = sizeof(double), outWritable = false;
        return noErr;
    case kAudioUnitProperty_TailTime:
        if (!global)
            return kAudioUnitErr_InvalidScope;
        // A unit without a tail reports the property as missing, which differs from having a tail
        // of zero seconds.
        if (!SupportsTail())
            return kAudioUnitErr_InvalidProperty;
        outSize = sizeof(double), outWritable = false;
        return noErr;
    case kAudioUnitProperty_SupportedNumChannels: {
        if (!global)
            return kAudioUnitErr_InvalidScope;
        const auto pairs = SupportedNumChannels();
        // An empty list means that the unit names no channel limits. AUEffectBase::Initialize
        // reads it the same way and then accepts the formats as they are.
        if (pairs.empty())
            return kAudioUnitErr_InvalidProperty;
        outSize = std::uint32_t(pairs.size_bytes()), outWritable = false;
        return noErr;
    }
    case kAudioUnitProperty_MaximumFramesPerSlice:
    case kAudioUnitProperty_OfflineRender:
        if (!global)
            return kAudioUnitErr_InvalidScope;
        outSize = sizeof(std::uint32_t), outWritable = true;
        return noErr;
    case kAudioUnitProperty_ParameterValueStrings:
        if (!global)
            return kAudioUnitErr_InvalidScope;
        // The null pointer makes this a mere question of whether strings exist. An override must
        // accept it and create no array in that case, as nobody here would release one.
        if (GetParameterValueStrings(scope, element, nullptr) != noErr)
            return kAudioUnitErr_InvalidProperty;
        outSize = sizeof(CFArrayRef), outWritable = false;
        return noErr;
    case kAudioUnitProperty_ParameterClumpName:
        if (!global)
            return kAudioUnitErr_InvalidScope;
        outSize = sizeof(AudioUnitParameterNameInfo), outWritable = false;
        return noErr;
    default:
        return kAudioUnitErr_InvalidProperty;
    }
}

// Expects GetPropertyInfo to have succeeded for the same id, scope and element, and outData to
// have the size it gave. The element lookups below are used without a null check on the strength
// of that.
OSStatus AUBase::GetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                             void* outData) {
    switch (id) {
    case kAudioUnitProperty_ClassInfo:
        return SaveState(static_cast<CFTypeRef*>(outData));
    case kAudioUnitProperty_SampleRate:
        *static_cast<double*>(outData) = IOElement(scope, element)->GetStreamFormat().mSampleRate;
        return noErr;
    case kAudioUnitProperty_StreamFormat:
        *static_cast<AudioStreamBasicDescription*>(outData) = IOElement(scope, element)->GetStreamFormat();
        return noErr;
    case kAudioUnitProperty_ParameterList: {
        auto* ids = static_cast<AudioUnitParameterID*>(outData);
        // The scope is tested in the loop condition so that other scopes write nothing, which
        // matches the size of 0 reported for them. Ids equal their positions because parameters
        // are indexed from zero.
        for (unsigned i = 0; scope == kAudioUnitScope_Global && i < mGlobals.GetNumberOfParameters(); ++i)
            ids[i] = i;
        return noErr;
    }
    case kAudioUnitProperty_ParameterInfo:
        return GetParameterInfo(scope, element, *static_cast<AudioUnitParameterInfo*>(outData));
    case kAudioUnitProperty_ElementCount:
        *static_cast<std::uint32_t*>(outData) = scope == kAudioUnitScope_Global ? 1u
                                                : scope == kAudioUnitScope_Input
                                                    ? std::uint32_t(mInputs.size())
                                                    : std::uint32_t(mOutputs.size());
        return noErr;
    case kAudioUnitProperty_Latency:
        *static_cast<double*>(outData) = GetLatency();
        return noErr;
    case kAudioUnitProperty_TailTime:
        *static_cast<double*>(outData) = GetTailTime();
        return noErr;
    case kAudioUnitProperty_SupportedNumChannels: {
        const auto pairs = SupportedNumChannels();
        std::memcpy(outData, pairs.data(), pairs.size_bytes());
        return noErr;
    }
    case kAudioUnitProperty_MaximumFramesPerSlice:
        *static_cast<std::uint32_t*>(outData) = mMaxFramesPerSlice;
        return noErr;
    case kAudioUnitProperty_OfflineRender:
        *static_cast<std::uint32_t*>(outData) = IsOfflineRender() ? 1 : 0;
        return noErr;
    case kAudioUnitProperty_ParameterValueStrings:
        return GetParameterValueStrings(scope, element, static_cast<CFArrayRef*>(outData));
    case kAudioUnitProperty_ParameterClumpName: {
        // This struct works in both directions: the caller fills in the id and the desired length,
        // and the name comes back in the same struct.
        auto& info = *static_cast<AudioUnitParameterNameInfo*>(outData);
        // A negative length is passed on as 0. Cast directly to unsigned, -1 would turn into
        // 4294967295.
        return CopyClumpName(scope, info.inID, std::uint32_t(std::max(info.inDesiredLength, 0)),
                             &info.outName);
    }
    default:
        return kAudioUnitErr_InvalidProperty;
    }
}

// Each property insists on its exact size before reading the data. The scope, and the element for
// formats and rates, must have passed GetPropertyInfo beforehand.
OSStatus AUBase::SetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                             const void* data, std::uint32_t size) {
    if (data == nullptr)
        return kAudio_ParamError;
    switch (id) {
    case kAudioUnitProperty_ClassInfo:
        if (size != sizeof(CFTypeRef))
            return kAudioUnitErr_InvalidPropertyValue;
        return RestoreState(*static_cast<const CFTypeRef*>(data));
    case kAudioUnitProperty_MakeConnection: {
        if (size != sizeof(AudioUnitConnection))
            return kAudioUnitErr_InvalidPropertyValue;
        const auto& connection = *static_cast<const AudioUnitConnection*>(data);
        // The target input is named inside the struct and not by the element argument, so it needs
        // a range check of its own.
        if (connection.destInputNumber >= mInputs.size())
            return kAudioUnitErr_InvalidElement;
        mInputs[connection.destInputNumber].SetConnection(connection);
        return noErr;
    }
    case kAudioUnitProperty_SetRenderCallback:
        if (size != sizeof(AURenderCallbackStruct))
            return kAudioUnitErr_InvalidPropertyValue;
        if (element >= mInputs.size())
            return kAudioUnitErr_InvalidElement;
        mInputs[element].SetRenderCallback(*static_cast<const AURenderCallbackStruct*>(data));
        return noErr;
    case kAudioUnitProperty_SampleRate: {
        if (size != sizeof(double))
            return kAudioUnitErr_InvalidPropertyValue;
        // Buffers and kernels are set up for the format at initialisation. The host has to
        // uninitialise the unit before changing it.
        if (IsInitialized())
            return kAudioUnitErr_Initialized;
        // The new rate is tried on a copy, so a refused one, such as 0 or NaN, leaves the
        // element's format as it was.
        AudioStreamBasicDescription format = IOElement(scope, element)->GetStreamFormat();
        format.mSampleRate = *static_cast<const double*>(data);
        if (!SupportedFormat(format))
            return kAudioUnitErr_InvalidPropertyValue;
        IOElement(scope, element)->SetStreamFormat(format);
        return noErr;
    }
    case kAudioUnitProperty_StreamFormat: {
        if (size != sizeof(AudioStreamBasicDescription))
            return kAudioUnitErr_InvalidPropertyValue;
        if (IsInitialized())
            return kAudioUnitErr_Initialized;
        const auto& format = *static_cast<const AudioStreamBasicDescription*>(data);
        if (!SupportedFormat(format))
            return kAudioUnitErr_FormatNotSupported;
        IOElement(scope, element)->SetStreamFormat(format);
        return noErr;
    }
    case kAudioUnitProperty_MaximumFramesPerSlice: {
        if (size != sizeof(std::uint32_t))
            return kAudioUnitErr_InvalidPropertyValue;
        if (IsInitialized())
            return kAudioUnitErr_Initialized;
        const std::uint32_t frames = *static_cast<const std::uint32_t*>(data);
        if (frames == 0 || frames > kMaxFramesLimit)
            return kAudioUnitErr_InvalidPropertyValue;
        // Takes effect in the buffers at the next DoInitialize, which sizes them with this value.
        mMaxFramesPerSlice = frames;
        return noErr;
    }
    case kAudioUnitProperty_OfflineRender:
        // Initialised or not: a host switches to a bounce and back.
        if (size != sizeof(std::uint32_t))
            return kAudioUnitErr_InvalidPropertyValue;
        // Any nonzero number means offline. The flag guards no other data, so relaxed order will
        // do.
        mOfflineRender.store(*static_cast<const std::uint32_t*>(data) != 0, std::memory_order_relaxed);
        return noErr;
    default:
        return kAudioUnitErr_InvalidProperty;
    }
}

// The element and the sample offset play no part here: the value is stored at once, as given, and
// not scheduled within a slice.
OSStatus AUBase::SetParameter(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement,
                              AudioUnitParameterValue value, std::uint32_t) {
    if (scope != kAudioUnitScope_Global)
        return kAudioUnitErr_InvalidScope;
    if (!mGlobals.HasParameter(id))
        return kAudioUnitErr_InvalidParameter;
    mGlobals.SetParameter(id, value);
    return noErr;
}

// Checks the id first because the element would answer 0 for an unknown one, which looks like a
// real value.
OSStatus AUBase::GetParameter(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement,
                              AudioUnitParameterValue& outValue) {
    if (scope != kAudioUnitScope_Global)
        return kAudioUnitErr_InvalidScope;
    if (!mGlobals.HasParameter(id))
        return kAudioUnitErr_InvalidParameter;
    outValue = mGlobals.GetParameter(id);
    return noErr;
}

// The base knows no parameter details. RestoreState skips a parameter whose info is refused, so a
// unit that wants its saved values back has to override this.
OSStatus AUBase::GetParameterInfo(AudioUnitScope, AudioUnitParameterID, AudioUnitParameterInfo&) {
    return kAudioUnitErr_InvalidParameter;
}

// Refusing here also makes GetPropertyInfo report the property as unsupported, so a unit without
// value strings need not do anything.
OSStatus AUBase::GetParameterValueStrings(AudioUnitScope, AudioUnitParameterID, CFArrayRef*) {
    return kAudioUnitErr_InvalidProperty;
}

OSStatus AUBase::CopyClumpName(AudioUnitScope, std::uint32_t, std::uint32_t, CFStringRef*) {
    return kAudioUnitErr_InvalidProperty;
}

// Builds a new dictionary that the caller then owns and must release. The parameters form a single
// record for global element 0: with 2 of them it has 3 + 2 * 2 = 7 words, or 28 bytes.
OSStatus AUBase::SaveState(CFTypeRef* outData) {
    if (outData == nullptr)
        return kAudio_ParamError;
    const AudioComponentDescription& description = GetComponentDescription();
    std::vector<std::uint8_t> data;
    PutWord(data, kAudioUnitScope_Global);
    PutWord(data, 0);
    PutWord(data, mGlobals.GetNumberOfParameters());
    for (unsigned id = 0; id < mGlobals.GetNumberOfParameters(); ++id) {
        const float value = mGlobals.GetParameter(id);
        std::uint32_t bits;
        // Copying the bits keeps the float exact, so 1.0 is stored as 3F 80 00 00. Converting it
        // to an integer would lose the fraction.
        std::memcpy(&bits, &value, sizeof bits);
        PutWord(data, id);
        PutWord(data, bits);
    }
    CFMutableDictionaryRef dictionary = CFDictionaryCreateMutable();
    // RestoreState accepts no version but 0, so the two must change together.
    SetOwned(dictionary, "version", Number(0));
    SetOwned(dictionary, "type", Number(description.componentType));
    SetOwned(dictionary, "subtype", Number(description.componentSubType));
    SetOwned(dictionary, "manufacturer", Number(description.componentManufacturer));
    SetOwned(dictionary, "data", CFDataCreate(data.data(), CFIndex(data.size())));
    // RestoreState does not read the name, so it has no bearing on whether a state is accepted.
    SetOwned(dictionary, "name", CFStringCreateWithUTF8("Untitled", -1));
    *outData = dictionary;
    return noErr;
}

// Works in three stages: check that the state belongs to this very component, parse the parameter
// data into a list, then apply it. An error in the first two stages leaves the current values
// untouched.
OSStatus AUBase::RestoreState(CFTypeRef state) {
    if (CFGetTypeID(state) != kVLMCFTypeDictionary)
        return kAudioUnitErr_InvalidPropertyValue;
    const auto dictionary = static_cast<CFDictionaryRef>(state);
    const AudioComponentDescription& description = GetComponentDescription();
    std::int64_t version, type, subtype, manufacturer;
    // The order within this condition matters. Each number is compared only after its IntegerEntry
    // has succeeded, since the variables start without a value and a failed read does not set
    // them.
    if (!IntegerEntry(dictionary, "version", version) || version != 0 ||
        !IntegerEntry(dictionary, "type", type) || !IntegerEntry(dictionary, "subtype", subtype) ||
        !IntegerEntry(dictionary, "manufacturer", manufacturer) || type != description.componentType ||
        subtype != description.componentSubType || manufacturer != description.componentManufacturer)
        return kAudioUnitErr_InvalidPropertyValue;

    // Read everything first; apply only a whole, well-formed record list.
    std::vector<std::pair<AudioUnitParameterID, float>> values;
    // A state without parameter data is accepted and changes nothing.
    if (CFTypeRef data = VLMCFDictionaryGetValueForUTF8(dictionary, "data")) {
        if (CFGetTypeID(data) != kVLMCFTypeData)
            return kAudioUnitErr_InvalidPropertyValue;
        const std::uint8_t* at = CFDataGetBytePtr(static_cast<CFDataRef>(data));
        const std::uint8_t* end = at + CFDataGetLength(static_cast<CFDataRef>(data));
        while (at != end) {
            std::uint32_t scope, element, count;
            // The product is taken in 64 bits because a count of 536870912 times 8 is 4294967296,
            // which would wrap to 0 in 32 bits and pass the test. Each entry takes 8 bytes, an id
            // and its value.
            if (!GetWord(at, end, scope) || !GetWord(at, end, element) || !GetWord(at, end, count) ||
                std::uint64_t(count) * 8 > std::uint64_t(end - at))
                return kAudioUnitErr_InvalidPropertyValue;
            for (std::uint32_t i = 0; i < count; ++i) {
                std::uint32_t id = 0, bits = 0;  // the count was checked against the bytes left
                GetWord(at, end, id);
                GetWord(at, end, bits);
                float value;
                std::memcpy(&value, &bits, sizeof value);
                // Entries for other scopes or elements are still read, because the position has to
                // move past them to the next record.
                if (scope == kAudioUnitScope_Global && element == 0)
                    values.emplace_back(id, value);
            }
        }
    }
    // Values are applied in stored order, so the last one wins if an id occurs twice. An entry
    // this unit cannot use is skipped without failing the rest, which lets a state with extra
    // parameters load.
    for (auto [id, value] : values) {
        AudioUnitParameterInfo info{};
        // Clamping would let a NaN through, since it compares false with both limits, so values
        // that are not finite are dropped before it.
        if (!mGlobals.HasParameter(id) || !std::isfinite(value) ||
            GetParameterInfo(kAudioUnitScope_Global, id, info) != noErr)
            continue;
        // Only the range is wanted here. GetParameterInfo hands over a reference to each string,
        // so an override must supply ones that can be released.
        CFRelease(info.cfNameString);
        CFRelease(info.unitName);
        // A stored value outside the current range moves to the nearest limit: 1.5 in a range from
        // 0 to 1 becomes 1.
        mGlobals.SetParameter(id, std::clamp(value, info.minValue, info.maxValue));
    }
    return noErr;
}

// Listeners live in a fixed set of slots, and the first free one is taken. The same registration
// made twice takes two slots and is then called twice.
OSStatus AUBase::AddPropertyListener(AudioUnitPropertyID id, AudioUnitPropertyListenerProc proc,
                                     void* refCon) {
    if (proc == nullptr)
        return kAudio_ParamError;
    for (Listener& slot : mListeners) {
        if (slot.used.load(std::memory_order_acquire))
            continue;
        slot.id = id;
        slot.proc = proc;
        slot.refCon = refCon;
        // The slot is marked used only after its fields are filled. The acquiring read in
        // PropertyChanged pairs with this, so it does not see a half-written entry.
        slot.used.store(true, std::memory_order_release);
        return noErr;
    }
    // A full table gives the same status as a null callback.
    return kAudio_ParamError;
}

OSStatus AUBase::RemovePropertyListener(AudioUnitPropertyID id, AudioUnitPropertyListenerProc proc,
                                        void* refCon) {
    // The id, the callback and its context must all match. The loop carries on after a hit, so
    // duplicates go together, and finding none still counts as success.
    for (Listener& slot : mListeners)
        if (slot.used.load(std::memory_order_acquire) && slot.id == id && slot.proc == proc &&
            slot.refCon == refCon)
            slot.used.store(false, std::memory_order_release);
    return noErr;
}

void AUBase::PropertyChanged(AudioUnitPropertyID id, AudioUnitScope scope,
                             AudioUnitElement element) noexcept {
    // Callbacks run one after another on the calling thread, so a slow listener holds up the
    // caller. No lock is held while they run.
    for (Listener& slot : mListeners)
        if (slot.used.load(std::memory_order_acquire) && slot.id == id)
            slot.proc(slot.refCon, GetComponentInstance(), id, scope, element);
}

// --- AUEffectBase ----------------------------------------------------------------

AUEffectBase::AUEffectBase(AudioComponentInstance instance, bool processesInPlace)
    : AUBase(instance, 1, 1), mProcessesInPlace(processesInPlace) {}

AUEffectBase::~AUEffectBase() = default;

// Accepts the current formats only if their channel counts equal one of the listed pairs. With the
// pairs 1-1 and 2-2, a mono input with a stereo output is refused.
OSStatus AUEffectBase::Initialize() {
    const auto pairs = SupportedNumChannels();
    const unsigned inputs = Input(0).NumberChannels(), outputs = Output(0).NumberChannels();
    if (!pairs.empty() && std::none_of(pairs.begin(), pairs.end(), [&](const AUChannelInfo& p) {
            return unsigned(p.inChannels) == inputs && unsigned(p.outChannels) == outputs;
        }))
        return kAudioUnitErr_FormatNotSupported;
    // One kernel is made for each output channel. The old ones go first, so their number matches
    // the format even if an earlier set was left over.
    mKernels.clear();
    for (unsigned c = 0; c < outputs; ++c)
        mKernels.emplace_back(NewKernel());
    return noErr;
}

void AUEffectBase::Cleanup() { mKernels.clear(); }

OSStatus AUEffectBase::GetPropertyInfo(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                       std::uint32_t& outSize, bool& outWritable) {
    // These two flags are answered here because AUBase does not know them and would call them
    // invalid. Other ids fall through to the base, and an override further down should pass on
    // what it does not handle in the same way.
    if (id == kAudioUnitProperty_BypassEffect || id == kAudioUnitProperty_InPlaceProcessing) {
        if (scope != kAudioUnitScope_Global)
            return kAudioUnitErr_InvalidScope;
        outSize = sizeof(std::uint32_t), outWritable = true;
        return noErr;
    }
    return AUBase::GetPropertyInfo(id, scope, element, outSize, outWritable);
}

OSStatus AUEffectBase::GetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                   void* outData) {
    // The flag is widened to a 32-bit 0 or 1, to fill the four bytes that GetPropertyInfo
    // announced.
    if (id == kAudioUnitProperty_BypassEffect) {
        *static_cast<std::uint32_t*>(outData) = IsBypassEffect();
        return noErr;
    }
    if (id == kAudioUnitProperty_InPlaceProcessing) {
        *static_cast<std::uint32_t*>(outData) = ProcessesInPlace();
        return noErr;
    }
    return AUBase::GetProperty(id, scope, element, outData);
}

OSStatus AUEffectBase::SetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                   const void* data, std::uint32_t size) {
    if (id == kAudioUnitProperty_BypassEffect || id == kAudioUnitProperty_InPlaceProcessing) {
        if (size != sizeof(std::uint32_t) || data == nullptr)
            return kAudioUnitErr_InvalidPropertyValue;
        // Any nonzero number switches the flag on, so a 2 written here reads back as 1.
        // Initialisation is not checked, so both flags can change while the unit is running.
        const bool on = *static_cast<const std::uint32_t*>(data) != 0;
        (id == kAudioUnitProperty_BypassEffect ? mBypass : mProcessesInPlace)
            .store(on, std::memory_order_relaxed);
        return noErr;
    }
    return AUBase::SetProperty(id, scope, element, data, size);
}

// A shortcut without scope or status for a unit setting its own parameters. An unknown id is
// dropped silently by the global element.
void AUEffectBase::SetParameter(AudioUnitParameterID id, AudioUnitParameterValue value) {
    Globals().SetParameter(id, value);
}

// --- the selector table ------------------------------------------------------------

namespace {

// Here self is the record that AUBaseOpen filled in. Its instance must exist, so the calls below
// are valid only between a successful open and the close.
AUBase& Unit(void* self) { return *static_cast<AUPlugInRecord*>(self)->instance; }

// Host calls off the real-time thread: a failure inside becomes a status.
template <class F>
OSStatus Guarded(F&& f) {
    // The callers are plain function pointers given to the host, so no exception may leave them.
    // Running out of memory gets a status of its own, and anything else thrown becomes a parameter
    // error.
    try {
        return f();
    } catch (const std::bad_alloc&) {
        return kAudioUnitErr_FailedInitialization;
    } catch (...) {
        return kAudio_ParamError;
    }
}

OSStatus Initialize(void* self) {
    return Guarded([&] { return Unit(self).DoInitialize(); });
}
OSStatus Uninitialize(void* self) {
    return Guarded([&] {
        Unit(self).DoCleanup();
        // DoCleanup returns nothing, so success is reported here. The cast gives the lambda the
        // status type that Guarded returns.
        return OSStatus(noErr);
    });
}
OSStatus Reset(void* self, AudioUnitScope scope, AudioUnitElement element) {
    return Guarded([&] { return Unit(self).Reset(scope, element); });
}
OSStatus GetPropertyInfo(void* self, AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                         std::uint32_t* outSize, bool* outWritable) {
    return Guarded([&] {
        // The answer goes into locals first, so the caller may pass null for either result, and a
        // failed query leaves both untouched.
        std::uint32_t size = 0;
        bool writable = false;
        const OSStatus status = Unit(self).GetPropertyInfo(id, scope, element, size, writable);
        if (status == noErr) {
            if (outSize != nullptr)
                *outSize = size;
            if (outWritable != nullptr)
                *outWritable = writable;
        }
        return status;
    });
}
OSStatus GetProperty(void* self, AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                     void* outData, std::uint32_t* ioSize) {
    return Guarded([&] {
        // Both pointers are required: ioSize says how much room there is and later returns how
        // much was written.
        if (outData == nullptr || ioSize == nullptr)
            return OSStatus(kAudio_ParamError);
        std::uint32_t size = 0;
        bool writable = false;
        OSStatus status = Unit(self).GetPropertyInfo(id, scope, element, size, writable);
        if (status != noErr)
            return status;
        // Too little room is refused outright instead of cutting the value short. For an 8-byte
        // latency, a size of 4 fails, while 16 succeeds and comes back as 8.
        if (*ioSize < size)
            return OSStatus(kAudio_ParamError);
        // Read into a buffer of the property's own size, so that no property
        // writes past what the caller gave.
        std::vector<std::uint8_t> buffer(std::max<std::uint32_t>(size, 1));
        // The caller's bytes are copied in first because some properties take input through the
        // same struct, such as the id and length for a clump name. Starting from zeros would lose
        // them.
        std::memcpy(buffer.data(), outData, std::min<std::uint32_t>(*ioSize, size));
        status = Unit(self).GetProperty(id, scope, element, buffer.data());
        if (status != noErr)
            return status;
        // Reached only on success, so a failed read leaves the caller's memory as it was.
        std::memcpy(outData, buffer.data(), size);
        *ioSize = size;
        return OSStatus(noErr);
    });
}
OSStatus SetProperty(void* self, AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                     const void* data, std::uint32_t size) {
    return Guarded([&] {
        std::uint32_t expected = 0;
        bool writable = false;
        // This call checks the scope and element that the unit's SetProperty relies on. Without
        // it, a format set on a missing element would go through a null pointer.
        OSStatus status = Unit(self).GetPropertyInfo(id, scope, element, expected, writable);
        if (status != noErr)
            return status;
        if (!writable)
            return OSStatus(kAudioUnitErr_PropertyNotWritable);
        // Null data reaches the unit: for some properties it is the value.
        return Unit(self).SetProperty(id, scope, element, data, size);
    });
}
OSStatus GetParameter(void* self, AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                      AudioUnitParameterValue* outValue) {
    // Tested up front because the pointer is turned into a reference below.
    if (outValue == nullptr)
        return kAudio_ParamError;
    return Guarded([&] { return Unit(self).GetParameter(id, scope, element, *outValue); });
}
OSStatus SetParameter(void* self, AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                      AudioUnitParameterValue value, std::uint32_t offset) {
    return Guarded([&] { return Unit(self).SetParameter(id, scope, element, value, offset); });
}
// Runs without Guarded, as DoRender is noexcept: an exception thrown while rendering ends the
// process and does not become a status. The null checks come first because the pointers are passed
// on as references.
OSStatus Render(void* self, AudioUnitRenderActionFlags* flags, const AudioTimeStamp* time, std::uint32_t bus,
                std::uint32_t frames, AudioBufferList* ioData) {
    if (flags == nullptr || time == nullptr || ioData == nullptr)
        return kAudio_ParamError;
    return Unit(self).DoRender(*flags, *time, bus, frames, *ioData);
}
// Needs no Guarded because registering only fills a slot in an existing table and allocates
// nothing.
OSStatus AddListener(void* self, AudioUnitPropertyID id, AudioUnitPropertyListenerProc proc, void* refCon) {
    return Unit(self).AddPropertyListener(id, proc, refCon);
}
OSStatus RemoveListener(void* self, AudioUnitPropertyID id, AudioUnitPropertyListenerProc proc,
                        void* refCon) {
    return Unit(self).RemovePropertyListener(id, proc, refCon);
}

}  // namespace

// Maps a selector to its function with the type erased. The host casts the pointer back to the
// signature that belongs to the selector, so a function listed here must match it exactly; the
// compiler cannot check that. Null tells the host that a selector is not supported.
void* AUBaseLookup(int16_t selector) {
    switch (selector) {
    case kAudioUnitInitializeSelect:
        return reinterpret_cast<void*>(&Initialize);
    case kAudioUnitUninitializeSelect:
        return reinterpret_cast<void*>(&Uninitialize);
    case kAudioUnitResetSelect:
        return reinterpret_cast<void*>(&Reset);
    case kAudioUnitGetPropertyInfoSelect:
        return reinterpret_cast<void*>(&GetPropertyInfo);
    case kAudioUnitGetPropertySelect:
        return reinterpret_cast<void*>(&GetProperty);
    case kAudioUnitSetPropertySelect:
        return reinterpret_cast<void*>(&SetProperty);
    case kAudioUnitGetParameterSelect:
        return reinterpret_cast<void*>(&GetParameter);
    case kAudioUnitSetParameterSelect:
        return reinterpret_cast<void*>(&SetParameter);
    case kAudioUnitRenderSelect:
        return reinterpret_cast<void*>(&Render);
    case kAudioUnitAddPropertyListenerSelect:
        return reinterpret_cast<void*>(&AddListener);
    case kAudioUnitRemovePropertyListenerWithUserDataSelect:
        return reinterpret_cast<void*>(&RemoveListener);
    default:
        return nullptr;
    }
}

// Creates the unit for a record the component already made. If the constructor throws, the host
// gets a status, and the record still exists to be closed.
OSStatus AUBaseOpen(void* self, AudioComponentInstance instance) {
    auto* record = static_cast<AUPlugInRecord*>(self);
    return Guarded([&] {
        record->instance = record->construct(instance);
        // The description arrives only after construction, so a constructor cannot rely on it.
        // SaveState and RestoreState need it to identify the component.
        record->instance->SetComponentDescription(record->description);
        return OSStatus(noErr);
    });
}

// Ends the life of both the unit and its record, so self must not be used afterwards. An open that
// produced no unit leaves only the record to delete.
OSStatus AUBaseClose(void* self) {
    auto* record = static_cast<AUPlugInRecord*>(self);
    if (record->instance != nullptr) {
        // Called before the delete, while the object is still whole. From the base destructor, a
        // subclass's Cleanup could no longer be reached. It does nothing if the unit was not
        // initialised.
        record->instance->DoCleanup();
        delete record->instance;
    }
    delete record;
    return noErr;
}

}  // namespace vlm::au
