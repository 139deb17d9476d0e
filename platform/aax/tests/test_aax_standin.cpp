/*
 * Checks the parameter side of the library: tapers, displays, the parameter manager, packets,
 * chunks and gestures. The first tests exercise the value classes alone. The later ones mostly run
 * a small effect against a controller that records what it is sent, so expectations can be made on
 * port numbers, raw packet bytes and gesture order. An effect has no parameters until Initialize
 * has run, so the tests call it before they look one up.
 */
#include "platform/aax/AAX_CEffectParameters.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

using namespace vlm::aax;

// The first character lands in the top byte: 'v' is 0x76 and 's' is 0x73, giving 0x766C6D73. The
// stereo value 65538 is 0x10002, whose low half equals the channel count of 2.
TEST(AAXStandIn, FourCharacterCodesPutTheFirstCharacterHighest) {
    EXPECT_EQ(AAX_FourCC("vlms"), 0x766C6D73u);
    EXPECT_EQ(AAX_FourCC("elck"), AAX_ParameterChunkID);
    EXPECT_EQ(int32_t(AAX_eStemFormat_Mono), 1);
    EXPECT_EQ(int32_t(AAX_eStemFormat_Stereo), 65538);
    EXPECT_EQ(AAX_STEM_FORMAT_CHANNEL_COUNT(AAX_eStemFormat_Stereo), 2);
}

// With precision 1, values snap to whole steps, so 7.6 becomes 8. Out-of-range input is clamped to
// the nearer end, and NaN yields the minimum.
TEST(AAXStandIn, LinearTaperClampsRoundsToPrecisionAndMapsEnds) {
    const AAX_CLinearTaperDelegate<float, 1> index(0.0f, 44.0f);
    EXPECT_EQ(index.NormalizedToReal(0.0), 0.0f);
    EXPECT_EQ(index.NormalizedToReal(1.0), 44.0f);
    EXPECT_EQ(index.ConstrainRealValue(7.6f), 8.0f);
    EXPECT_EQ(index.ConstrainRealValue(-3.0f), 0.0f);
    EXPECT_EQ(index.ConstrainRealValue(NAN), 0.0f);
    // Each whole step must survive the trip through the normalized double exactly; the rounding
    // absorbs any small error from the division by 44.
    for (int i = 0; i <= 44; ++i)
        EXPECT_EQ(index.NormalizedToReal(index.RealToNormalized(float(i))), float(i));
    const AAX_CLinearTaperDelegate<float> plain(-1.0f, 1.0f);
    EXPECT_DOUBLE_EQ(plain.RealToNormalized(5.0f), 1.0);
    // A quarter of the way along a range of width 2 starting at -1 is -1 + 0.25 * 2 = -0.5.
    EXPECT_FLOAT_EQ(plain.NormalizedToReal(0.25), -0.5f);
}

TEST(AAXStandIn, NumberDisplayFormatsShortensAndParses) {
    const AAX_CNumberDisplayDelegate<float, 1, 1> display;
    AAX_CString text;
    display.ValueToString(-95.9f, &text);
    EXPECT_STREQ(text.Get(), "-95.9 ");
    // The limit of 4 is smaller than the five characters of -95.9, so the decimal goes and the
    // number is rounded to -96.
    display.ValueToString(-95.9f, 4, &text);
    EXPECT_STREQ(text.Get(), "-96 ");  // decimals dropped to fit as far as they can
    struct Case {
        const char* text;
        bool ok;
        float value;
    };
    // Surrounding blanks and a plus sign are accepted, but trailing text such as the x in 1.5x
    // rejects the whole string.
    for (const Case& c : {Case{"12.5", true, 12.5f}, Case{" -3 ", true, -3.0f}, Case{"+2", true, 2.0f},
                          Case{"Off", false, 0.0f}, Case{"", false, 0.0f}, Case{"1.5x", false, 0.0f}}) {
        // Starts at 99 so that the failing cases prove the output is set to 0 and not merely left
        // untouched.
        float value = 99.0f;
        EXPECT_EQ(display.StringToValue(AAX_CString(c.text), &value), c.ok) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
    }
}

// String displays match exact table entries: 1.0 finds its text, while 5.0 has no entry and
// reports false.
TEST(AAXStandIn, StringAndBinaryDisplaysMapBothWays) {
    const AAX_CStringDisplayDelegate<float> modes({{0.0f, "15 IPS"}, {1.0f, "7.5 IPS"}});
    AAX_CString text;
    EXPECT_TRUE(modes.ValueToString(1.0f, &text));
    EXPECT_STREQ(text.Get(), "7.5 IPS");
    EXPECT_FALSE(modes.ValueToString(5.0f, &text));
    float value = -1;
    EXPECT_TRUE(modes.StringToValue(AAX_CString("15 IPS"), &value));
    EXPECT_EQ(value, 0.0f);
    const AAX_CBinaryDisplayDelegate<bool> bypass("bypass", "on");
    bypass.ValueToString(true, &text);
    EXPECT_STREQ(text.Get(), "on");
}

namespace {

// Stands in for the host and logs packets and gestures in arrival order. The stem formats are
// fixed at mono in and stereo out, there is no transport, and time stays at 0 unless a test sets
// it.
struct RecordingController final : AAX_IController {
    std::vector<std::pair<AAX_CFieldIndex, std::vector<char>>> packets;
    std::vector<std::string> gestures;
    double time = 0;
    AAX_Result SetSignalLatency(int32_t) override { return AAX_SUCCESS; }
    AAX_Result GetSampleRate(float* rate) const override {
        *rate = 48000;
        return AAX_SUCCESS;
    }
    AAX_Result GetCurrentHostTime(double* seconds) const override {
        *seconds = time;
        return AAX_SUCCESS;
    }
    AAX_ITransport* GetTransport() override { return nullptr; }
    AAX_Result PostPacket(AAX_CFieldIndex port, const void* data, uint32_t size) override {
        // Copies the bytes, since the sender's buffer need not outlive the call.
        packets.emplace_back(port, std::vector<char>((const char*)data, (const char*)data + size));
        return AAX_SUCCESS;
    }
    AAX_Result GetInputStemFormat(AAX_EStemFormat* format) const override {
        *format = AAX_eStemFormat_Mono;
        return AAX_SUCCESS;
    }
    AAX_Result GetOutputStemFormat(AAX_EStemFormat* format) const override {
        *format = AAX_eStemFormat_Stereo;
        return AAX_SUCCESS;
    }
    AAX_Result TouchParameter(AAX_CParamID identifier) override {
        gestures.push_back(std::string("touch ") + identifier);
        return AAX_SUCCESS;
    }
    AAX_Result ReleaseParameter(AAX_CParamID identifier) override {
        gestures.push_back(std::string("release ") + identifier);
        return AAX_SUCCESS;
    }
};

// An effect with three parameters, of which two have a packet port. Preset is left unregistered so
// that tests can tell a changed value from a sent one.
struct TwoParameterEffect final : AAX_CEffectParameters {
    AAX_Result EffectInit() override {
        mParameterManager.AddParameter(new AAX_CParameter<bool>(
            cDefaultMasterBypassID, "Master Bypass", false, AAX_CBinaryTaperDelegate<bool>(),
            AAX_CBinaryDisplayDelegate<bool>("bypass", "on"), true));
        mParameterManager.AddParameter(
            new AAX_CParameter<float>("Gain", "Gain", 0.0f, AAX_CLinearTaperDelegate<float>(-24.0f, 24.0f),
                                      AAX_CNumberDisplayDelegate<float, 1, 1>(), true));
        mParameterManager.AddParameter(new AAX_CParameter<float>(
            "Preset", "Preset", 0.0f, AAX_CLinearTaperDelegate<float, 1>(0.0f, 9.0f),
            AAX_CNumberDisplayDelegate<float, 1>(), false));
        // The bypass goes to port 0 and Gain to port 2; the packet test checks these numbers and
        // this order.
        mPacketDispatcher.RegisterPacket(cDefaultMasterBypassID, 0);
        mPacketDispatcher.RegisterPacket("Gain", 2);
        return AAX_SUCCESS;
    }
};

// Saves the effect's parameter chunk as raw bytes, header included, so that a test can hand it to
// another effect or damage it first.
std::vector<char> SaveChunk(const AAX_IEffectParameters& effect) {
    uint32_t size = 0;
    EXPECT_EQ(effect.GetChunkSize(AAX_ParameterChunkID, &size), AAX_SUCCESS);
    // GetChunkSize covers the data after the header only, so room for the header is added.
    std::vector<char> storage(AAX_ChunkHeaderSize + size);
    EXPECT_EQ(effect.GetChunk(AAX_ParameterChunkID, reinterpret_cast<AAX_SPlugInChunk*>(storage.data())),
              AAX_SUCCESS);
    return storage;
}

// Reads a parameter as float. The identifier must be registered, because the looked-up pointer is
// used unchecked. NaN as the start value makes a read that stores nothing fail any equality check.
float Value(const AAX_IEffectParameters& effect, const char* id) {
    float value = NAN;
    effect.GetParameterByID(id)->GetValueAsFloat(&value);
    return value;
}

}  // namespace

// The first GenerateCoefficients sends both registered values although nothing was changed; a
// second call sends nothing, and later calls send changes alone.
TEST(AAXStandIn, PacketsCarryEveryRegisteredValueOnceThenOnlyChanges) {
    RecordingController controller;
    TwoParameterEffect effect;
    ASSERT_EQ(effect.Initialize(&controller), AAX_SUCCESS);
    effect.GenerateCoefficients();
    ASSERT_EQ(controller.packets.size(), 2u);
    EXPECT_EQ(controller.packets[0].first, 0);
    // The bool travels as a four-byte integer. The start value of -1 differs from both 0 and 1, so
    // it cannot pass for a delivered value.
    int32_t bypass = -1;
    std::memcpy(&bypass, controller.packets[0].second.data(), 4);
    EXPECT_EQ(bypass, 0);

    controller.packets.clear();
    effect.GenerateCoefficients();
    EXPECT_TRUE(controller.packets.empty());

    // Three values change but two packets follow: Gain asks for 30 and arrives as 24, the top of
    // its range, and Preset has no port. The bypass is set last yet arrives first, so packet order
    // does not follow the order of the changes.
    effect.GetParameterByID("Gain")->SetValueWithFloat(30.0f);   // constrained by the taper
    effect.GetParameterByID("Preset")->SetValueWithFloat(3.0f);  // no port
    effect.GetParameterByID(cDefaultMasterBypassID)->SetValueWithBool(true);
    effect.GenerateCoefficients();
    ASSERT_EQ(controller.packets.size(), 2u);
    std::memcpy(&bypass, controller.packets[0].second.data(), 4);
    EXPECT_EQ(bypass, 1);
    float gain = 0;
    std::memcpy(&gain, controller.packets[1].second.data(), 4);
    EXPECT_EQ(controller.packets[1].first, 2);
    EXPECT_EQ(gain, 24.0f);
}

// A saved effect with values away from the defaults, and a fresh one.
class ParameterChunk : public testing::Test {
protected:
    // Both effects start from the same defaults; only saved is altered, so a value found in
    // restored afterwards must have come from the chunk.
    void SetUp() override {
        saved.Initialize(&controller);
        restored.Initialize(&controller);
        saved.GetParameterByID("Gain")->SetValueWithFloat(-6.5f);
        saved.GetParameterByID("Preset")->SetValueWithFloat(4.0f);
        saved.GetParameterByID(cDefaultMasterBypassID)->SetValueWithBool(true);
    }
    // Declared before the effects, so it is destroyed after them; both were given its address.
    RecordingController controller;
    TwoParameterEffect saved, restored;
};

TEST_F(ParameterChunk, RestoresEveryParameterButTheBypass) {
    const std::vector<char> chunk = SaveChunk(saved);
    ASSERT_EQ(
        restored.SetChunk(AAX_ParameterChunkID, reinterpret_cast<const AAX_SPlugInChunk*>(chunk.data())),
        AAX_SUCCESS);
    EXPECT_EQ(Value(restored, "Gain"), -6.5f);
    EXPECT_EQ(Value(restored, "Preset"), 4.0f);
    // Starts as true, the saved state, so the check passes only if the read really delivers false.
    bool bypass = true;
    restored.GetParameterByID(cDefaultMasterBypassID)->GetValueAsBool(&bypass);
    EXPECT_FALSE(bypass);
}

// A rejected chunk must be refused as a whole: the earlier records are intact here, yet Gain and
// Preset have to keep their default of 0.
TEST_F(ParameterChunk, MalformedChunkChangesNothing) {
    std::vector<char> chunk = SaveChunk(saved);
    auto* header = reinterpret_cast<AAX_SPlugInChunk*>(chunk.data());
    header->fSize -= 2;  // cut into the last record
    EXPECT_EQ(restored.SetChunk(AAX_ParameterChunkID, header), AAX_ERROR_MALFORMED_CHUNK);
    header->fSize = -1;
    EXPECT_EQ(restored.SetChunk(AAX_ParameterChunkID, header), AAX_ERROR_MALFORMED_CHUNK);
    // The size is still -1 at this point, so getting the identifier error shows that the
    // identifier is checked before the size.
    EXPECT_EQ(restored.SetChunk(AAX_FourCC("what"), header), AAX_ERROR_INVALID_CHUNK_ID);
    EXPECT_EQ(Value(restored, "Gain"), 0.0f);
    EXPECT_EQ(Value(restored, "Preset"), 0.0f);
}

// The second parameter named A is refused and the count stays at 1, which makes index 1 the first
// one out of range and its lookup null.
TEST(AAXStandIn, ManagerRefusesDuplicateIdentifiersAndUnknownPackets) {
    AAX_CParameterManager manager;
    EXPECT_TRUE(manager.AddParameter(new AAX_CParameter<float>(
        "A", "A", 0, AAX_CLinearTaperDelegate<float>(0, 1), AAX_CNumberDisplayDelegate<float>(), true)));
    EXPECT_FALSE(manager.AddParameter(new AAX_CParameter<float>(
        "A", "A", 0, AAX_CLinearTaperDelegate<float>(0, 1), AAX_CNumberDisplayDelegate<float>(), true)));
    EXPECT_EQ(manager.NumParameters(), 1);
    EXPECT_EQ(manager.GetParameter(1), nullptr);
    AAX_CPacketDispatcher dispatcher;
    // No controller is needed here, since the registration is refused on the unknown identifier B.
    dispatcher.Initialize(nullptr, &manager);
    EXPECT_EQ(dispatcher.RegisterPacket("B", 3), AAX_ERROR_INVALID_PARAMETER_ID);
}

// Of the five gesture calls two reach the controller. The others are refused first: one made
// before Initialize, one with an unknown name and one with a null identifier.
TEST(AAXStandIn, GesturesReachTheHostThroughTheControllerForKnownParametersOnly) {
    RecordingController controller;
    TwoParameterEffect effect;
    EXPECT_EQ(effect.TouchParameter("Gain"), AAX_ERROR_INVALID_PARAMETER_ID);  // none registered yet
    effect.Initialize(&controller);
    EXPECT_EQ(effect.TouchParameter("Gain"), AAX_SUCCESS);
    EXPECT_EQ(effect.ReleaseParameter("Gain"), AAX_SUCCESS);
    EXPECT_EQ(effect.TouchParameter("Nope"), AAX_ERROR_INVALID_PARAMETER_ID);
    EXPECT_EQ(effect.ReleaseParameter(nullptr), AAX_ERROR_INVALID_PARAMETER_ID);
    EXPECT_EQ(controller.gestures, (std::vector<std::string>{"touch Gain", "release Gain"}));
}
