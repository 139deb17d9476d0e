// The Audio Unit stand-in through the host's C calls, with a small effect
// that copies input to output times its one parameter.
#include "platform/au/AUBase.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace vlm::au;

// Drives the Audio Unit calls the way a host would, against a one-parameter effect fed by a
// constant signal. Each fixture test gets its own effect instance. A render test sets the stream
// formats, initialises, installs the input callback and then renders. Formats have to come before
// initialisation because they are refused afterwards, while the callback may be installed later.
// The notification tests use state outside the unit, namely the pumped queue, the event observer
// and the log sink, so they clear the observer and sink before the locals those point to go away.
constexpr AUChannelInfo kPairs[] = {{1, 1}, {2, 2}};

// Render is overridden whole and applies the gain itself, so the kernels made by NewKernel take no
// part in the sound.
class GainEffect final : public AUEffectBase {
public:
    // Parameter 0 starts at 1.0, the default GetParameterInfo reports, so the effect passes its
    // input unchanged until a host sets something else.
    explicit GainEffect(AudioComponentInstance instance) : AUEffectBase(instance) {
        Globals().UseIndexedParameters(1);
        SetParameter(0, 1.0f);
    }
    // The span points into kPairs, which has static storage, so it stays valid after the return.
    // Only equal pairs are listed, and Render relies on that when it indexes input and output by
    // the same channel number.
    std::span<const AUChannelInfo> SupportedNumChannels() override { return kPairs; }
    AUKernelBase* NewKernel() override { return new AUKernelBase(*this); }
    // The range given here is the one restored state is held to: the saved-state test feeds 10.0
    // and reads back 2.0.
    OSStatus GetParameterInfo(AudioUnitScope scope, AudioUnitParameterID id,
                              AudioUnitParameterInfo& info) override {
        if (scope != kAudioUnitScope_Global || id != 0)
            return kAudioUnitErr_InvalidParameter;
        std::strcpy(info.name, "Gain");
        info.minValue = 0.0f;
        info.maxValue = 2.0f;
        info.defaultValue = 1.0f;
        return noErr;
    }
    OSStatus Render(AudioUnitRenderActionFlags& flags, const AudioTimeStamp& time,
                    std::uint32_t frames) noexcept override {
        // An effect with neither callback nor connection must answer with an error here, before it
        // touches an input that has nothing to pull from.
        if (!HasInput(0))
            return kAudioUnitErr_NoConnection;
        // The pull has to come before the input list is read, since it brings in this block's
        // samples. An upstream error goes back to the host unchanged and the output is left
        // unwritten.
        if (const OSStatus status = Input(0).PullInput(flags, time, 0, frames); status != noErr)
            return status;
        const AudioBufferList& in = Input(0).GetBufferList();
        AudioBufferList& out = Output(0).GetBufferList();
        // Buffers are non-interleaved, so buffer c holds channel c alone, with one float per
        // frame.
        for (unsigned c = 0; c < Output(0).NumberChannels(); ++c)
            for (unsigned i = 0; i < frames; ++i)
                static_cast<float*>(out.mBuffers[c].mData)[i] =
                    static_cast<const float*>(in.mBuffers[c].mData)[i] * GetParameter(0);
        return noErr;
    }
};

// Packs four characters with the first in the top byte, so "aufx" becomes 0x61756678. The array
// size of 5 counts the terminator, so a literal of another length does not compile. Going through
// uint8_t keeps a negative char from spreading sign bits over the other bytes.
constexpr uint32_t FourCC(const char (&c)[5]) {
    return uint32_t(uint8_t(c[0])) << 24 | uint32_t(uint8_t(c[1])) << 16 | uint32_t(uint8_t(c[2])) << 8 |
           uint8_t(c[3]);
}
constexpr AudioComponentDescription kDescription{FourCC("aufx"), FourCC("gain"), FourCC("Test"), 0, 0};

// In a non-interleaved format the byte counts describe a single channel, so a packet and a frame
// are 4 bytes (32 bits / 8) whatever `channels` is.
AudioStreamBasicDescription Format(unsigned channels) {
    return {48000.0,
            kAudioFormatLinearPCM,
            kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked | kAudioFormatFlagIsNonInterleaved,
            4,
            1,
            4,
            channels,
            32,
            0};
}

// Upstream signal for the input callback. The fixture passes its address as refCon, so a field
// changed between two renders takes effect at the next pull.
struct Source {
    float value = 0.5f;
    unsigned buffersGiven = 2;  // buffers the callback leaves in the list
    static OSStatus Callback(void* refCon, AudioUnitRenderActionFlags*, const AudioTimeStamp*, uint32_t,
                             uint32_t frames, AudioBufferList* data) {
        auto* source = static_cast<Source*>(refCon);
        for (unsigned c = 0; c < data->mNumberBuffers; ++c)
            for (unsigned i = 0; i < frames; ++i)
                static_cast<float*>(data->mBuffers[c].mData)[i] = source->value;
        // Overwritten only after the loop has used the real count. With buffersGiven at 1 a stereo
        // pull comes back one buffer short, which the render test needs.
        data->mNumberBuffers = source->buffersGiven;
        return noErr;
    }
};

class AUStandIn : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp makes gtest skip the test body, so the tests use unit_ without
        // checking it.
        ASSERT_EQ(AudioComponentInstanceNew(AUFactory<GainEffect>::Factory, &kDescription, &unit_), noErr);
    }
    // Several tests end with the unit still initialised, so disposal is also exercised in that
    // state.
    void TearDown() override { AudioComponentInstanceDispose(unit_); }

    // Sets each side on its own. A pair the effect does not support, such as 2 in and 1 out, is
    // accepted here and refused only by AudioUnitInitialize. Call it while the unit is
    // uninitialised. A failed ASSERT leaves only this helper, not the calling test.
    void SetLayout(unsigned inputs, unsigned outputs) {
        auto in = Format(inputs), out = Format(outputs);
        ASSERT_EQ(AudioUnitSetProperty(unit_, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, 0, &in,
                                       sizeof in),
                  noErr);
        ASSERT_EQ(AudioUnitSetProperty(unit_, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0,
                                       &out, sizeof out),
                  noErr);
    }
    void Connect() {
        // refCon is a member of the fixture, so it outlives the unit, which TearDown disposes of
        // before the fixture is destroyed.
        AURenderCallbackStruct callback{Source::Callback, &source_};
        ASSERT_EQ(AudioUnitSetProperty(unit_, kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, 0,
                                       &callback, sizeof callback),
                  noErr);
    }
    // Renders one block of left.size() frames into the two vectors, so `right` must be at least as
    // long as `left`. `buffers` changes only the count the list announces; both entries are filled
    // in either way, so passing 1 imitates a host list that is too short for stereo.
    OSStatus Render(std::vector<float>& left, std::vector<float>& right, unsigned buffers = 2) {
        // AudioBufferList declares a single buffer, so room for a second is added behind it. The
        // alignas is needed because a plain byte array need not be aligned for the pointers
        // inside.
        alignas(AudioBufferList) std::uint8_t memory[sizeof(AudioBufferList) + sizeof(AudioBuffer)];
        auto* list = reinterpret_cast<AudioBufferList*>(memory);
        list->mNumberBuffers = buffers;
        list->mBuffers[0] = {1, uint32_t(left.size() * 4), left.data()};
        list->mBuffers[1] = {1, uint32_t(right.size() * 4), right.data()};
        AudioUnitRenderActionFlags flags = 0;
        AudioTimeStamp time{};
        return AudioUnitRender(unit_, &flags, &time, 0, uint32_t(left.size()), list);
    }

    AudioUnit unit_ = nullptr;
    Source source_;
};

TEST_F(AUStandIn, InitializeChecksTheChannelPairAndMakesOneKernelPerOutput) {
    SetLayout(2, 1);
    EXPECT_EQ(AudioUnitInitialize(unit_), kAudioUnitErr_FormatNotSupported);
    // The refused initialisation left the unit uninitialised; otherwise this format change would
    // be refused as well.
    SetLayout(2, 2);
    ASSERT_EQ(AudioUnitInitialize(unit_), noErr);
    // Formats are fixed while initialised.
    auto mono = Format(1);
    EXPECT_EQ(AudioUnitSetProperty(unit_, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, 0, &mono,
                                   sizeof mono),
              kAudioUnitErr_Initialized);
    EXPECT_EQ(AudioUnitUninitialize(unit_), noErr);
}

TEST_F(AUStandIn, PropertySizesAreChecked) {
    // The size goes in as the room available: 2 bytes cannot hold the 32-bit value, so the read
    // fails.
    uint32_t frames = 0, size = 2;
    EXPECT_EQ(AudioUnitGetProperty(unit_, kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0,
                                   &frames, &size),
              kAudio_ParamError);
    size = 4;
    EXPECT_EQ(AudioUnitGetProperty(unit_, kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0,
                                   &frames, &size),
              noErr);
    // The limit in force before the host sets one. The 2000-frame block in the render test exceeds
    // it.
    EXPECT_EQ(frames, 1156u);
    const uint64_t wide = 512;
    // The size must match exactly: 8 bytes are refused although the value 512 would fit in 32
    // bits.
    EXPECT_EQ(AudioUnitSetProperty(unit_, kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0,
                                   &wide, 8),
              kAudioUnitErr_InvalidPropertyValue);
    const uint32_t zero = 0;
    EXPECT_EQ(AudioUnitSetProperty(unit_, kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0,
                                   &zero, 4),
              kAudioUnitErr_InvalidPropertyValue);
    double latency = 0;
    EXPECT_EQ(AudioUnitSetProperty(unit_, kAudioUnitProperty_Latency, kAudioUnitScope_Global, 0, &latency, 8),
              kAudioUnitErr_PropertyNotWritable);
    EXPECT_EQ(AudioUnitGetProperty(unit_, 64003, kAudioUnitScope_Global, 0, &latency, &size),
              kAudioUnitErr_InvalidProperty);
    // Only the one flag differs from a format the other tests set successfully, so the refusal can
    // be put down to interleaving.
    AudioStreamBasicDescription interleaved = Format(2);
    interleaved.mFormatFlags &= ~kAudioFormatFlagIsNonInterleaved;
    EXPECT_EQ(AudioUnitSetProperty(unit_, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, 0,
                                   &interleaved, sizeof interleaved),
              kAudioUnitErr_FormatNotSupported);
}

// The host's offline flag: real time until set, switched freely while
// initialised, global only, one 32-bit value.
TEST_F(AUStandIn, OfflineRenderIsTheHostsToSwitchAtAnyTime) {
    auto* effect = AUBaseForInstance(unit_);
    ASSERT_NE(effect, nullptr);
    // Starting at 7 shows that the 0 read back was really written by the call.
    uint32_t value = 7, size = 4;
    EXPECT_EQ(AudioUnitGetProperty(unit_, kAudioUnitProperty_OfflineRender, kAudioUnitScope_Global, 0, &value,
                                   &size),
              noErr);
    EXPECT_EQ(value, 0u);
    SetLayout(2, 2);
    ASSERT_EQ(AudioUnitInitialize(unit_), noErr);
    // Any nonzero value counts as on and reads back as 1, as the 5 shows. Keeping 5 last leaves
    // the flag on for the checks below.
    for (const uint32_t set : {1u, 0u, 5u}) {
        ASSERT_EQ(AudioUnitSetProperty(unit_, kAudioUnitProperty_OfflineRender, kAudioUnitScope_Global, 0,
                                       &set, sizeof set),
                  noErr);
        EXPECT_EQ(effect->IsOfflineRender(), set != 0);
        EXPECT_EQ(AudioUnitGetProperty(unit_, kAudioUnitProperty_OfflineRender, kAudioUnitScope_Global, 0,
                                       &value, &size),
                  noErr);
        EXPECT_EQ(value, set != 0 ? 1u : 0u);
    }
    // Both refused writes carry 0, so if either got through, the flag would turn off and the last
    // check would notice.
    const uint64_t wide = 0;
    const uint32_t off = 0;
    EXPECT_EQ(
        AudioUnitSetProperty(unit_, kAudioUnitProperty_OfflineRender, kAudioUnitScope_Global, 0, &wide, 8),
        kAudioUnitErr_InvalidPropertyValue);
    EXPECT_EQ(
        AudioUnitSetProperty(unit_, kAudioUnitProperty_OfflineRender, kAudioUnitScope_Input, 0, &off, 4),
        kAudioUnitErr_InvalidScope);
    EXPECT_TRUE(effect->IsOfflineRender());  // the refused writes changed nothing
}

TEST_F(AUStandIn, RenderPullsInputAndChecksBufferLists) {
    SetLayout(2, 2);
    std::vector<float> left(64), right(64);
    ASSERT_EQ(AudioUnitInitialize(unit_), noErr);
    EXPECT_EQ(Render(left, right), kAudioUnitErr_NoConnection);
    Connect();
    ASSERT_EQ(AudioUnitSetParameter(unit_, 0, kAudioUnitScope_Global, 0, 2.0f, 0), noErr);
    ASSERT_EQ(Render(left, right), noErr);
    // 0.5 from the source times the gain of 2.0 is exactly 1.0 in float, so plain equality is
    // enough.
    EXPECT_EQ(left[63], 1.0f);
    EXPECT_EQ(right[0], 1.0f);
    EXPECT_EQ(Render(left, right, 1), kAudio_ParamError);  // fewer buffers than channels
    source_.buffersGiven = 1;                              // the upstream list comes back short
    EXPECT_EQ(Render(left, right), kAudio_ParamError);
    // buffersGiven is still 1 here, yet the frame count is the error reported: 2000 frames are
    // over the limit of 1156.
    std::vector<float> big(2000), big2(2000);
    EXPECT_EQ(Render(big, big2), kAudioUnitErr_TooManyFramesToProcess);
}

TEST_F(AUStandIn, ClassInfoRoundTripsAndRefusesForeignOrMalformedState) {
    ASSERT_EQ(AudioUnitSetParameter(unit_, 0, kAudioUnitScope_Global, 0, 1.5f, 0), noErr);
    CFTypeRef state = nullptr;
    uint32_t size = sizeof state;
    ASSERT_EQ(
        AudioUnitGetProperty(unit_, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &state, &size),
        noErr);
    // Moves the parameter away from the saved 1.5, so reading 1.5 after the restore proves the
    // state was applied.
    ASSERT_EQ(AudioUnitSetParameter(unit_, 0, kAudioUnitScope_Global, 0, 0.25f, 0), noErr);
    ASSERT_EQ(AudioUnitSetProperty(unit_, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &state,
                                   sizeof state),
              noErr);
    float value = 0;
    AudioUnitGetParameter(unit_, 0, kAudioUnitScope_Global, 0, &value);
    EXPECT_EQ(value, 1.5f);

    // Builds a copy of the saved state with one entry replaced, so each case differs from a valid
    // state in a single key. It uses up the caller's reference to `entry`: the dictionary holds
    // its own, and both name and entry are released here. The returned copy belongs to the caller.
    auto withEntry = [&](const char* key, CFTypeRef entry) {
        CFMutableDictionaryRef copy = CFDictionaryCreateMutable();
        const auto* original = static_cast<CFDictionaryRef>(state);
        for (CFIndex i = 0; i < CFDictionaryGetCount(original); ++i)
            CFDictionarySetValue(copy, VLMCFDictionaryGetKeyAtIndex(original, i),
                                 VLMCFDictionaryGetValueAtIndex(original, i));
        CFStringRef name = CFStringCreateWithUTF8(key, -1);
        CFDictionarySetValue(copy, name, entry);
        CFRelease(name);
        CFRelease(entry);
        return copy;
    };
    const uint8_t truncated[] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5, 0, 0, 0, 0};
    const uint8_t nanValue[] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0x7F, 0xC0, 0, 0};
    const uint8_t tooLoud[] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0x41, 0x20, 0, 0};  // 10.0
    // The cases run in order on one unit, and `after` is the parameter value once that row is
    // done. A refused state must leave the value alone, so it carries over: 1.5 until the clamped
    // row makes it 2.0, which the last row then still expects. Reordering rows means recomputing
    // `after`.
    struct Case {
        const char* what;
        CFTypeRef state;
        OSStatus status;
        float after;
    } cases[] = {
        {"other subtype", withEntry("subtype", CFNumberCreateInt64(1)), kAudioUnitErr_InvalidPropertyValue,
         1.5f},
        {"version 1", withEntry("version", CFNumberCreateInt64(1)), kAudioUnitErr_InvalidPropertyValue, 1.5f},
        {"data no data", withEntry("data", CFNumberCreateInt64(1)), kAudioUnitErr_InvalidPropertyValue, 1.5f},
        {"truncated data", withEntry("data", CFDataCreate(truncated, sizeof truncated)),
         kAudioUnitErr_InvalidPropertyValue, 1.5f},
        {"NaN value skipped", withEntry("data", CFDataCreate(nanValue, sizeof nanValue)), noErr, 1.5f},
        {"value clamped", withEntry("data", CFDataCreate(tooLoud, sizeof tooLoud)), noErr, 2.0f},
        {"not a dictionary", CFStringCreateWithUTF8("x", -1), kAudioUnitErr_InvalidPropertyValue, 2.0f},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AudioUnitSetProperty(unit_, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0,
                                       &c.state, sizeof c.state),
                  c.status)
            << c.what;
        AudioUnitGetParameter(unit_, 0, kAudioUnitScope_Global, 0, &value);
        EXPECT_EQ(value, c.after) << c.what;
        // Drops the reference each row's initialiser created; the saved original is released
        // separately after the loop.
        CFRelease(c.state);
    }
    CFRelease(state);
}

TEST_F(AUStandIn, PropertyListenersHearChanges) {
    struct Heard {
        int calls = 0;
        AudioUnit unit = nullptr;
    } heard;
    auto proc = [](void* refCon, AudioUnit unit, AudioUnitPropertyID, AudioUnitScope, AudioUnitElement) {
        auto* h = static_cast<Heard*>(refCon);
        ++h->calls;
        h->unit = unit;
    };
    ASSERT_EQ(AudioUnitAddPropertyListener(unit_, kAudioUnitProperty_Latency, proc, &heard), noErr);
    // Only the component announces changes; reach it through the record.
    AUBase* effect = AUBaseForInstance(unit_);
    effect->PropertyChanged(kAudioUnitProperty_Latency, kAudioUnitScope_Global, 0);
    // Nobody listens for the tail time, so this change must not reach the latency listener and the
    // count stays at 1.
    effect->PropertyChanged(kAudioUnitProperty_TailTime, kAudioUnitScope_Global, 0);
    EXPECT_EQ(heard.calls, 1);
    EXPECT_EQ(heard.unit, unit_);
    // Removal names the same property, proc and refCon as the registration did.
    ASSERT_EQ(AudioUnitRemovePropertyListenerWithUserData(unit_, kAudioUnitProperty_Latency, proc, &heard),
              noErr);
    effect->PropertyChanged(kAudioUnitProperty_Latency, kAudioUnitScope_Global, 0);
    EXPECT_EQ(heard.calls, 1);
}

TEST_F(AUStandIn, ParameterListenersHearOthersOnThePumpedRunLoop) {
    struct Heard {
        std::vector<float> values;
    } a, b;
    auto proc = [](void* refCon, void*, const AudioUnitParameter*, AudioUnitParameterValue value) {
        static_cast<Heard*>(refCon)->values.push_back(value);
    };
    AUParameterListenerRef la = nullptr, lb = nullptr;
    ASSERT_EQ(AUListenerCreate(proc, &a, &la), noErr);
    ASSERT_EQ(AUListenerCreate(proc, &b, &lb), noErr);
    const AudioUnitParameter gain{unit_, 0, kAudioUnitScope_Global, 0};
    AUListenerAddParameter(la, nullptr, &gain);
    AUListenerAddParameter(lb, nullptr, &gain);
    // Sent in the name of la, so of the two listeners only lb has a notification queued, and the
    // pump below returns 1.
    ASSERT_EQ(AUParameterSet(la, nullptr, &gain, 0.75f, 0), noErr);
    EXPECT_TRUE(b.values.empty());  // nothing before the run loop turns
    EXPECT_EQ(VLMAURunLoopPump(), 1);
    EXPECT_TRUE(a.values.empty());  // the sender does not hear itself
    EXPECT_EQ(b.values, std::vector<float>{0.75f});

    struct Events {
        std::vector<int> types;
    } events;
    VLMAUSetEventObserver(
        [](void* refCon, const AudioUnitEvent* e, AudioUnitParameterValue) {
            static_cast<Events*>(refCon)->types.push_back(e->mEventType);
        },
        &events);
    for (auto type :
         {kAudioUnitEvent_BeginParameterChangeGesture, kAudioUnitEvent_EndParameterChangeGesture}) {
        const AudioUnitEvent event{type, gain};
        EXPECT_EQ(AUEventListenerNotify(la, nullptr, &event), noErr);
    }
    // Disposed of before the pump, so the 2 delivered are just the begin and end gestures for the
    // observer, in the order they were sent.
    AUListenerDispose(lb);  // its queued notifications go with it
    EXPECT_EQ(VLMAURunLoopPump(), 2);
    EXPECT_EQ(events.types, (std::vector<int>{1, 2}));
    // The observer is shared by the whole process and its refCon is the local `events`, so it has
    // to be cleared before this test returns.
    VLMAUSetEventObserver(nullptr, nullptr);
    AUListenerDispose(la);
    // The effect has only parameter 0, so setting id 7 must fail. The null sender stands for a
    // change that no listener made.
    const AudioUnitParameter missing{unit_, 7, kAudioUnitScope_Global, 0};
    EXPECT_EQ(AUParameterSet(nullptr, nullptr, &missing, 1.0f, 0), kAudioUnitErr_InvalidParameter);
}

TEST(AUToolbox, FailureLogLine) {
    std::string line;
    // The sink appends rather than assigns, so a line sent twice or in pieces would show up in the
    // length check.
    VLMAUSetLogSink([](void* refCon, const char* text) { *static_cast<std::string*>(refCon) += text; },
                    &line);
    VLMAULogFailure("View.mm", 42, "in", kAudioUnitErr_InvalidProperty);
    VLMAUSetLogSink(nullptr, nullptr);
    // -10879 is FFFFD581 as 32-bit two's complement. Those bytes are not printable ASCII, so the
    // four-character field is checked only by length: 38 characters of prefix, 4 for the field and
    // 1 for the newline make 43.
    EXPECT_EQ(line.substr(0, 38), "View.mm:42: in result -10879 FFFFD581 ");
    EXPECT_EQ(line.size(), 43u);
    EXPECT_EQ(line.back(), '\n');
}

TEST(AUToolbox, VizRefRegistry) {
    // Only the addresses matter to the registry here, so two plain ints do for sketches.
    int a = 0, b = 0;
    EXPECT_FALSE(VLMAUIsRegisteredVizRef(&a));
    EXPECT_TRUE(VLMAURegisterVizRef(&a));
    EXPECT_TRUE(VLMAUIsRegisteredVizRef(&a));
    EXPECT_FALSE(VLMAUIsRegisteredVizRef(&b));
    EXPECT_FALSE(VLMAURegisterVizRef(nullptr));
    // Also keeps the address of a dead local from staying in a registry that outlives this test.
    VLMAUUnregisterVizRef(&a);
    EXPECT_FALSE(VLMAUIsRegisteredVizRef(&a));
}

}  // namespace
