// Crumple Box's deliverable through the `vlmhost` command.
#include "hosts/VLMAudioFile.h"
#include "hosts/testing/VLMHostCommandTesting.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vlm::host;
using vlm::hosttesting::Result;

namespace {

// Hands the built plug-in's path, a macro from the build, to the shared fixture, whose helpers run
// the command and hold the temporary files.
class CrumpleVlmhost : public vlm::hosttesting::VLMHostCommandTest {
protected:
    CrumpleVlmhost() : VLMHostCommandTest(VLM_PRODUCT_DELIVERABLE) {}
};

}  // namespace

// Searches the printed JSON for fragments and does not parse it. The quotes are part of each
// fragment, so "CB" cannot be satisfied by the longer "CB2X".
TEST_F(CrumpleVlmhost, DescribeNamesTheProductItsComponentsAndParameters) {
    const Result r = Vlmhost({"describe", plugin});
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* expected :
         {"\"effectId\": \"com.VELM.CB2X\"", "\"Vlm Crumple Box (CB2X)\"", "\"Crumple Box (CB2X)\"",
          "\"CB2X\"", "\"CB\"", "\"C\"", "\"nativeId\": \"CB2a\"", "\"offlineId\": \"CB2d\"",
          "\"nativeId\": \"CB2b\"", "\"nativeId\": \"CB2c\"", "\"offlineId\": \"CB2f\""})
        EXPECT_NE(r.out.find(expected), std::string::npos) << expected;
    // The highest index must be 19, two more than the last of the product's own 18 parameters, 17.
    EXPECT_EQ(r.out.find("\"index\": 20"), std::string::npos);
    EXPECT_NE(r.out.find("\"index\": 19"), std::string::npos);
}

// The latency is counted in frames at the host's rate and grows with that rate.
TEST_F(CrumpleVlmhost, LatencyFollowsTheRate) {
    for (auto [rate, latency] : {std::pair{"44100", "16"}, {"48000", "17"}, {"96000", "30"}}) {
        const Result r = Vlmhost({"render", plugin, "--rate", rate, "--out", file("o.wav"), "--json"});
        ASSERT_EQ(r.status, 0) << r.err;
        // The comma closes the number, so an expected 16 does not match a printed 160.
        EXPECT_NE(r.out.find(std::string("{\"latency\": ") + latency + ","), std::string::npos)
            << rate << ": " << r.out;
    }
}

// The preset is loaded first and the three settings then override it. With the mix at zero and
// both gains at 0 dB, the dry path must come through unchanged but for the 16 frames of latency at
// 44.1 kHz.
TEST_F(CrumpleVlmhost, MasterMixZeroRendersTheInputDelayed) {
    const AudioData input = GenerateTestSignal(44100, 2, 0.5);
    WriteFloatWav(file("in.wav"), input);
    const Result r =
        Vlmhost({"render", plugin, "--in", file("in.wav"), "--out", file("out.wav"), "--preset", "Slam",
                 "--set", "Master Mix=0", "--set", "Output Gain=0", "--set", "Input Gain=0"});
    ASSERT_EQ(r.status, 0) << r.err;
    const AudioData output = ReadAudioFile(file("out.wav"));
    ASSERT_EQ(output.channels.size(), 2u);
    for (std::size_t c = 0; c < 2; ++c)
        for (std::size_t i = 16; i < input.channels[c].size(); ++i)
            ASSERT_NEAR(output.channels[c][i], input.channels[c][i - 16], 1e-6f)
                << "channel " << c << " frame " << i;
}

TEST_F(CrumpleVlmhost, TextsShowTheCoercedValues) {
    struct Case {
        const char* parameter;
        const char* value;
        const char* text;
    };
    // Each value is coerced before it is shown: 12.07 is held to 12.0, 0.04 rises to 0.1 and a
    // type of -3 becomes entry 0. The command appends the unit even to "Off", and adds nothing but
    // the line end where there is no unit.
    const Case cases[] = {
        {"Lo-Fi Noise Gain", "-96", "Off dB\n"},
        {"Lo-Fi Noise Gain", "-12.5", "-12.5 dB\n"},
        {"Input Gain", "12.07", "12.0 dB\n"},
        {"Input Gain", "3.14159", "3.1 dB\n"},
        {"Comp Attack Time Constant", "0.04", "0.1 \u200D\n"},
        {"Wow/Flutter Speed", "1.9", "45\n"},
        {"Wow/Flutter Speed", "7", "78\n"},
        {"Lo-Fi Type", "-3", "Analog\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Vlmhost({"text", plugin, c.parameter, c.value}).out, c.text) << c.parameter;
}

TEST_F(CrumpleVlmhost, EditorInEveryFrameAndThemeWithItsHistoryAndMetersMoving) {
    ExpectEditorFramesAndThemes(plugin, 462, 400, 842);
    // The gain-reduction history (4, 280, 54, 54) in the power box at x 400,
    // and the level meters behind the Input and Output sliders (the first and
    // the last 80-point column of the main panel).
    const auto brief = EditorPicture(plugin, {"--seconds", "0.1"}, "brief.png");
    // Both pictures come from the same editor at different running times, so the pixels that
    // differ come from what moved in between.
    const auto longer = EditorPicture(plugin, {"--seconds", "0.6"}, "longer.png");
    ASSERT_TRUE(brief && longer);
    using vlm::hosttesting::DifferingPixels;
    // The first number is the panel's x of 400 plus the sketch's own offset of 4. More than 20
    // changed pixels are asked for, so a stray pixel does not pass as motion.
    EXPECT_GT(DifferingPixels(*brief, *longer, 400 + 4, 280, 54, 54), 20u);
    EXPECT_GT(DifferingPixels(*brief, *longer, 0, 30, 80, 315), 20u);
    EXPECT_GT(DifferingPixels(*brief, *longer, 320, 30, 80, 315), 20u);
}
