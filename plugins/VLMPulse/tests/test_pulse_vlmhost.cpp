// Pulse Engine's deliverable through the `vlmhost` command.
#include "hosts/VLMAudioFile.h"
#include "hosts/testing/VLMHostCommandTesting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

using namespace vlm::host;
using vlm::hosttesting::Result;

namespace {

// Runs the built plugin through the `vlmhost` command and checks what comes back: rendered
// samples, parameter texts, saved state and editor pictures. The tests hand files from one command
// to the next through file(), so a later step relies on the earlier one having succeeded.
class PulseVlmhost : public vlm::hosttesting::VLMHostCommandTest {
protected:
    PulseVlmhost() : VLMHostCommandTest(VLM_PRODUCT_DELIVERABLE) {}
};

}  // namespace

TEST_F(PulseVlmhost, RendersWithoutLatencyAndFadesInAfterASilentFirstBlock) {
    AudioData input = GenerateTestSignal(48000, 2, 0.5);
    // A constant input makes the output level the gain itself, so silence and fade can be read
    // from single samples.
    for (auto& channel : input.channels)
        std::fill(channel.begin(), channel.end(), 0.25f);
    WriteFloatWav(file("dc.wav"), input);
    const Result r = Vlmhost({"render", plugin, "--in", file("dc.wav"), "--out", file("out.wav"), "--json",
                              "--set", "Depth=0", "--set", "Tube Noise Gain=-96", "--set", "Tube Color=0"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("{\"latency\": 0,"), std::string::npos) << r.out;
    // The closing brace ties the match to a count of exactly 0 at the end of its object.
    EXPECT_NE(r.out.find("\"nonFinite\": 0}"), std::string::npos) << r.out;
    const AudioData out = ReadAudioFile(file("out.wav"));
    for (unsigned i = 0; i < 512; ++i)
        ASSERT_EQ(out.channels[0][i], 0.0f) << i;
    // The fade is counted from sample 512: at 1712 the output must still be below 0.225, and by
    // 2912 it must have reached 0.25.
    EXPECT_LT(out.channels[0][512 + 1200], 0.25f * 0.9f);
    EXPECT_NEAR(out.channels[0][512 + 2400], 0.25f, 1e-5f);
}

TEST_F(PulseVlmhost, TextsOfTheHost) {
    struct Case {
        const char* param;
        const char* value;
        const char* text;
    };
    // The pairs sit on formatting edges: -96 reads "Off" while -95.9 keeps its number, and a tempo
    // of 97.9 shows 97.0, cut down rather than rounded.
    for (const Case& c :
         {Case{"Tempo", "120", "120.0 BPM\n"}, Case{"Phase Offset", "45", "45 \u00b0\n"},
          Case{"Tube Noise Gain", "-96", "Off dB\n"}, Case{"Tube Noise Gain", "-95.9", "-95.9 dB\n"},
          Case{"Note", "8", "1/4 T\n"}, Case{"Trem Type", "2", "Deep Harm.\n"},
          Case{"Rate Multiplier", "0", "1/4x\n"}, Case{"Tempo", "97.9", "97.0 BPM\n"}})
        EXPECT_EQ(Vlmhost({"text", plugin, c.param, c.value}).out, c.text) << c.param << " " << c.value;
}

TEST_F(PulseVlmhost, PresetsByNameIncludingTheOneThatSwitchesTheNoiseOff) {
    ASSERT_EQ(
        Vlmhost({"state", "save", plugin, "--preset", "Keyboard Shimmer", "--out", file("p.state")}).status,
        0);
    const Result loaded = Vlmhost({"state", "load", plugin, file("p.state")});
    ASSERT_EQ(loaded.status, 0) << loaded.err;
    // These are substring matches, so 6.5999999 accepts the further digits of 6.6 held as a float.
    for (const char* expected :
         {"\"Tube Noise Gain\": -96", "\"Rate\": 6.5999999", "\"Depth\": 30", "\"Preset\": 9"})
        EXPECT_NE(loaded.out.find(expected), std::string::npos) << expected << " in " << loaded.out;
}

TEST_F(PulseVlmhost, EditorInEveryFrameAndThemeWithItsCurvesMoving) {
    ExpectEditorFramesAndThemes(plugin, 608, 404, 968);
    // The sketch (4, 280, 54, 62) in the power box at x 546: the curves and
    // their glow move with the LFO.
    const auto brief = EditorPicture(plugin, {"--seconds", "0.1"}, "brief.png");
    const auto longer = EditorPicture(plugin, {"--seconds", "0.6"}, "longer.png");
    // Both pictures are dereferenced below, so a missing one must end the test here.
    ASSERT_TRUE(brief && longer);
    // The box offset moves x only, to 550; over 50 of the area's 3348 pixels must differ.
    EXPECT_GT(vlm::hosttesting::DifferingPixels(*brief, *longer, 546 + 4, 280, 54, 62), 50u);
}
