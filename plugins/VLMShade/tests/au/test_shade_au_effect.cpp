// Shade Engine's Audio Unit effect (the deliverable) through the host's
// calls: what it publishes, its texts, its saved state, its refusals, and
// the vlmhost commands on it.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "hosts/VLMAUHost.h"
#include "hosts/testing/VLMHostCommandTesting.h"
#include "VLMShadeDescription.h"

namespace {

namespace fs = std::filesystem;
using D = VLMShadeDescription;
using vlm::host::AUInstance;
using vlm::host::AUPlugin;

std::shared_ptr<AUPlugin> Plugin() { return AUPlugin::Load(VLM_PRODUCT_AU_EFFECT); }

// A missing entry becomes the text "(null)", so a comparison fails with a readable message.
// Anything that is not null must be a CFString, since the cast does not check it.
std::string Utf8(CFTypeRef s) {
    return s != nullptr ? CFStringGetUTF8Pointer(static_cast<CFStringRef>(s)) : "(null)";
}

// NAN is unequal to every number, itself included, so a missing key or an entry of another type
// makes the caller's comparison fail.
double Number(CFDictionaryRef dictionary, const char* key) {
    CFTypeRef value = VLMCFDictionaryGetValueForUTF8(dictionary, key);
    return value != nullptr && CFGetTypeID(value) == kVLMCFTypeNumber
               ? CFNumberGetDouble(static_cast<CFNumberRef>(value))
               : NAN;
}

// The four frequencies are published on the host's warped scale, offset + factor x ln(scale x Hz).
// Bass Freq's 200 Hz becomes 20 + 429.95 x ln 10 = 1010; likewise 1832.94 stands for 20 Hz,
// 14039.61 for 5000 Hz and 23438.04 for 20000 Hz. The ends of a range map onto themselves, so the
// minimum and maximum read as plain Hz.
TEST(ShadeAUEffect, PublishesTwentyParametersWithWarpedFrequencies) {
    AUInstance instance(Plugin(), 2, 2, 48000.0);
    const auto& parameters = instance.parameters();
    // Must stop the test on failure, because the list is indexed by pid below.
    ASSERT_EQ(parameters.size(), 20u);
    struct Expect {
        AudioUnitParameterID pid;
        const char* name;
        AudioUnitParameterUnit unit;
        float min, max, defaultValue;
    } expected[] = {
        {0, "Master On/Off", kAudioUnitParameterUnit_Boolean, 0, 1, 1},
        {2, "Low Cut Freq", kAudioUnitParameterUnit_Hertz, 10, 20000, 1832.94f},
        {3, "Low Cut Slope", kAudioUnitParameterUnit_CustomUnit, 6, 48, 24},
        {4, "Bass Freq", kAudioUnitParameterUnit_Hertz, 20, 2000, 1010.0f},
        {6, "Bass Slope", kAudioUnitParameterUnit_Percent, 0, 100, 50},
        {7, "Treble Freq", kAudioUnitParameterUnit_Hertz, 200, 20000, 14039.61f},
        {11, "High Cut Freq", kAudioUnitParameterUnit_Hertz, 10, 24000, 23438.04f},
        {15, "Master Gain", kAudioUnitParameterUnit_Decibels, -96, 12, 0},
        {16, "Processing Mode", kAudioUnitParameterUnit_Indexed, 0, 4, 0},
        {19, "HQ Mode", kAudioUnitParameterUnit_Indexed, 0, 1, 0},
    };
    for (const Expect& e : expected) {
        const auto& p = parameters[e.pid];
        EXPECT_EQ(p.name, e.name);
        EXPECT_EQ(p.info.unit, e.unit) << e.name;
        EXPECT_EQ(p.info.minValue, e.min) << e.name;
        EXPECT_EQ(p.info.maxValue, e.max) << e.name;
        EXPECT_NEAR(p.info.defaultValue, e.defaultValue, 0.01f) << e.name;
        // A new instance has to hold the published default exactly, so no tolerance is given here.
        EXPECT_EQ(instance.parameterValue(e.pid), p.info.defaultValue) << e.name;
    }
    EXPECT_EQ(parameters[3].unitName, "dB/Oct");
    EXPECT_EQ(parameters[0].info.flags, 0xC8A00000u);
    // Pids 1 to 19 carry one bit more than pid 0, 0x00100000. Whole words are compared, so a
    // change to any other flag shows as well.
    for (unsigned pid = 1; pid < 20; ++pid)
        EXPECT_EQ(parameters[pid].info.flags, 0xC8B00000u) << pid;
    // The order counts: a value's position in the list is the parameter value it stands for.
    EXPECT_EQ(parameters[16].valueStrings,
              (std::vector<std::string>{"Stereo", "Left Only", "Right Only", "Mid Only", "Side Only"}));
    EXPECT_EQ(parameters[19].valueStrings, (std::vector<std::string>{"Off", "On"}));
    EXPECT_TRUE(parameters[5].valueStrings.empty());

    const char* clumps[] = {"Master On/Off", "Low Cut", "Bass", "Treble",
                            "High Cut",      "Master",  "Mode", "EQ Style"};
    // Runs one id past the eight names to check that an unknown clump is refused. That pass ends
    // before outName is read, as there is no string to compare or release.
    for (std::uint32_t id = 0; id <= 8; ++id) {
        AudioUnitParameterNameInfo clump{id, 0, nullptr};
        std::uint32_t size = sizeof clump;
        const OSStatus status = AudioUnitGetProperty(instance.unit(), kAudioUnitProperty_ParameterClumpName,
                                                     kAudioUnitScope_Global, 0, &clump, &size);
        if (id == 8) {
            EXPECT_EQ(status, kAudioUnitErr_InvalidProperty);
            continue;
        }
        ASSERT_EQ(status, noErr) << id;
        EXPECT_EQ(Utf8(clump.outName), clumps[id]);
        // The name is handed over to the caller, who has to release it.
        CFRelease(clump.outName);
    }
}

TEST(ShadeAUEffect, TextsOfHostValuesAndValuesOfTexts) {
    AUInstance instance(Plugin(), 2, 2, 48000.0);
    struct Case {
        AudioUnitParameterID pid;
        float host;
        const char* text;
    } cases[] = {{4, 1010, "200"},
                 {4, 200, "30"},
                 {2, 1832.94f, "20"},
                 {11, 23438.04f, "20000"},
                 {15, -95.996f, "-Inf"},
                 {15, -50, "-50.0"},
                 {16, 3.7f, "Mid Only"},
                 {19, 1, "On"},
                 {17, 0.4f, "On"},
                 {3, 24.04f, "24.0"},
                 {25, 1, ""}};
    for (const Case& c : cases)
        EXPECT_EQ(instance.text(c.pid, c.host), c.text) << c.pid << " " << c.host;
    // The way back warps again, so "200" returns 1010. Text without a number gives 0 and still
    // reports success.
    for (const auto& [pid, text, value] :
         {std::tuple{4u, "200", 1010.0f}, {5u, "abc", 0.0f}, {5u, "-6.5", -6.5f}}) {
        // Starting from NAN makes the check below fail if the unit reports success without writing
        // a value.
        AudioUnitParameterValueFromString record{pid, CFStringCreateWithUTF8(text, -1), NAN};
        std::uint32_t size = sizeof record;
        ASSERT_EQ(AudioUnitGetProperty(instance.unit(), kAudioUnitProperty_ParameterValueFromString,
                                       kAudioUnitScope_Global, 0, &record, &size),
                  noErr);
        EXPECT_NEAR(record.outValue, value, 0.01f) << text;
        CFRelease(record.inString);
    }
}

// Works on a bare unit, taking it step by step through the states before initialisation. The order
// of the calls matters, since each expected error depends on what has been set up by then.
TEST(ShadeAUEffect, InitializeAndRenderRefusals) {
    const auto plugin = Plugin();
    AudioUnit unit = nullptr;
    ASSERT_EQ(AudioComponentInstanceNew(plugin->factory(), &plugin->description(), &unit), noErr);
    // In the non-interleaved layout the byte counts describe one channel, so they stay at 4
    // however many channels there are.
    const auto format = [](unsigned channels) {
        return AudioStreamBasicDescription{
            48000.0,
            kAudioFormatLinearPCM,
            kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked | kAudioFormatFlagIsNonInterleaved,
            4,
            1,
            4,
            channels,
            32,
            0};
    };
    // Two inputs into one output: each format is accepted by itself, and the pair is refused
    // later, at initialisation.
    auto in = format(2), out = format(1);
    ASSERT_EQ(
        AudioUnitSetProperty(unit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, 0, &in, sizeof in),
        noErr);
    ASSERT_EQ(AudioUnitSetProperty(unit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0, &out,
                                   sizeof out),
              noErr);
    std::vector<float> samples(64);
    // One mono buffer of 64 floats at 4 bytes each, hence 256.
    AudioBufferList list{1, {{1, 256, samples.data()}}};
    AudioUnitRenderActionFlags flags = 0;
    AudioTimeStamp time{};
    // The unit has neither a source nor been initialised; the missing source is what it reports.
    EXPECT_EQ(AudioUnitRender(unit, &flags, &time, 0, 64, &list), kAudioUnitErr_NoConnection);
    // The callback delivers no samples. Its presence alone moves the next render on to the
    // following error.
    AURenderCallbackStruct callback{
        [](void*, AudioUnitRenderActionFlags*, const AudioTimeStamp*, std::uint32_t, std::uint32_t,
           AudioBufferList*) -> OSStatus { return noErr; },
        nullptr};
    ASSERT_EQ(AudioUnitSetProperty(unit, kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, 0,
                                   &callback, sizeof callback),
              noErr);
    // With a source in place the same call now fails for want of initialisation.
    EXPECT_EQ(AudioUnitRender(unit, &flags, &time, 0, 64, &list), kAudioUnitErr_Uninitialized);
    EXPECT_EQ(AudioUnitInitialize(unit), kAudioUnitErr_FormatNotSupported);
    AudioComponentInstanceDispose(unit);
}

// Checks the layout of the saved state first, then loads a reduced copy of it to see what happens
// to parameters it does not mention.
TEST(ShadeAUEffect, SavedStateKeysAndNamedParameters) {
    AUInstance instance(Plugin(), 2, 2, 48000.0);
    CFTypeRef saved = vlm::host::DeserializePropertyList(instance.saveState());
    ASSERT_NE(saved, nullptr);
    const auto state = static_cast<CFDictionaryRef>(saved);
    EXPECT_EQ(Utf8(VLMCFDictionaryGetValueForUTF8(state, "VLMSavedLastPreset")), "Default");
    const auto ab = static_cast<CFDictionaryRef>(VLMCFDictionaryGetValueForUTF8(state, "VLMSavedABState"));
    ASSERT_NE(ab, nullptr);
    EXPECT_EQ(Number(ab, "ab"), 2.0);
    EXPECT_EQ(Utf8(VLMCFDictionaryGetValueForUTF8(ab, "settings")), "N/A");
    const auto ui = static_cast<CFDictionaryRef>(VLMCFDictionaryGetValueForUTF8(state, "VLMSavedUIState"));
    ASSERT_NE(ui, nullptr);
    EXPECT_EQ(Number(ui, "ui"), 0.0);
    const auto named =
        static_cast<CFDictionaryRef>(VLMCFDictionaryGetValueForUTF8(state, "VLMSavedNamedParameters"));
    ASSERT_NE(named, nullptr);
    // Named parameters are saved in real units: 20 and 200 Hz here, where the host sees 1832.94
    // and 1010.
    EXPECT_NEAR(Number(named, "LowCutFreq"), 20.0, 1e-3);
    EXPECT_NEAR(Number(named, "BassFreq"), 200.0, 1e-3);
    EXPECT_EQ(Number(named, "MasterMix"), 100.0);

    // A state whose named parameters hold only Bass Gain 6: every other
    // parameter returns to its default.
    instance.setParameter(D::kTrebleGain, 3);
    // A host value, about 625 Hz. Both parameters are moved off their defaults so that a reset can
    // be told from a load that leaves them alone.
    instance.setParameter(D::kBassFreq, 1500);
    CFMutableDictionaryRef restored = CFDictionaryCreateMutable();
    for (CFIndex i = 0; i < CFDictionaryGetCount(state); ++i) {
        // Drops the product's own entries and keeps the others, so the named parameters added
        // below are the one product entry left to load.
        if (Utf8(VLMCFDictionaryGetKeyAtIndex(state, i)).starts_with("VLMSaved"))
            continue;
        CFDictionarySetValue(restored, VLMCFDictionaryGetKeyAtIndex(state, i),
                             VLMCFDictionaryGetValueAtIndex(state, i));
    }
    CFMutableDictionaryRef only = CFDictionaryCreateMutable();
    CFStringRef key = CFStringCreateWithUTF8("BassGain", -1),
                list = CFStringCreateWithUTF8("VLMSavedNamedParameters", -1);
    CFNumberRef six = CFNumberCreateDouble(6.0);
    CFDictionarySetValue(only, key, six);
    CFDictionarySetValue(restored, list, only);
    ASSERT_EQ(instance.loadState(vlm::host::SerializePropertyList(restored)), noErr);
    EXPECT_EQ(instance.parameterValue(D::kBassGain), 6.0f);
    EXPECT_EQ(instance.parameterValue(D::kTrebleGain), 0.0f);
    // 1010 is the default of 200 Hz on the host's scale, so 1500 has not survived the load.
    EXPECT_NEAR(instance.parameterValue(D::kBassFreq), 1010.0f, 0.01f);
    // Releases what the test created, with the saved state last. The dictionaries state, ab, ui
    // and named point into saved and must not be released or used after it.
    for (CFTypeRef ref :
         {CFTypeRef(key), CFTypeRef(list), CFTypeRef(six), CFTypeRef(only), CFTypeRef(restored), saved})
        CFRelease(ref);
}

class ShadeVlmhost : public ::testing::Test {
protected:
    // Passes the folder of the product under test along with the arguments, so that commands such
    // as list have it to look in.
    vlm::hosttesting::Result Run(std::vector<std::string> args) {
        return vlm::hosttesting::Vlmhost(std::move(args),
                                         fs::path(VLM_PRODUCT_AU_EFFECT).parent_path().string());
    }
    const std::string plugin = VLM_PRODUCT_AU_EFFECT;
    // The process id keeps test processes running at the same time from writing to one file.
    const std::string out =
        (fs::temp_directory_path() / ("shade-" + std::to_string(::getpid()) + ".wav")).string();
    // Removing a file that does not exist is no error, so tests that render nothing can share
    // this.
    void TearDown() override { fs::remove(out); }
};

// In HQ mode, set through 19=1, the latency is half the FIR length, which grows with the rate:
// 4096 / 2 at 44100, 8192 / 2 at 96000 and 16384 / 2 at 192000. Normal mode must report 0.
TEST_F(ShadeVlmhost, LatencyInNormalAndHQModeByRate) {
    // (Every rate of the range is the DSP tests'; here the deliverable at three.)
    const std::pair<const char*, const char*> rates[] = {
        {"44100", "2048"}, {"96000", "4096"}, {"192000", "8192"}};
    for (const auto& [rate, hq] : rates) {
        const auto normal = Run({"render", plugin, "--out", out, "--rate", rate, "--json"});
        ASSERT_EQ(normal.status, 0) << normal.err;
        EXPECT_NE(normal.out.find("\"latency\": 0,"), std::string::npos) << rate << normal.out;
        const auto high = Run({"render", plugin, "--out", out, "--rate", rate, "--set", "19=1", "--json"});
        // The comma is part of the search, so that 2048 does not also match a longer number such
        // as 20480.
        ASSERT_EQ(high.status, 0) << high.err;
        EXPECT_NE(high.out.find(std::string("\"latency\": ") + hq + ","), std::string::npos)
            << rate << high.out;
    }
}

TEST_F(ShadeVlmhost, DescribeAndTexts) {
    const auto list = Run({"list"});
    EXPECT_NE(list.out.find("au-effect\tvlm2-ShadeEngine-SE2X.so\tvlm2-ShadeEngine-SE2X\tcom.VELM.audiounit."
                            "vlm2-ShadeEngine-SE2X"),
              std::string::npos)
        << list.out;
    const auto describe = Run({"describe", plugin});
    ASSERT_EQ(describe.status, 0) << describe.err;
    for (const char* part : {"\"subtype\": \"SE2X\"", "{\"inputs\": 1, \"outputs\": 2}",
                             "\"name\": \"Bass Freq\"", "\"unitName\": \"dB/Oct\""})
        EXPECT_NE(describe.out.find(part), std::string::npos) << part;
    // Takes the parameter by name and the value on the host's scale, and prints the text in Hz.
    const auto text = Run({"text", plugin, "Bass Freq", "1010"});
    EXPECT_EQ(text.out, "200\n");
    // The command has to fail too for two inputs into one output, the pair that initialisation
    // refuses above.
    const auto bad = Run({"render", plugin, "--out", out, "--channels", "2-1"});
    EXPECT_NE(bad.status, 0);
}

}  // namespace
