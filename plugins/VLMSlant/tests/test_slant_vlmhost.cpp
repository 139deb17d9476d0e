// Slantwise's deliverable through the `vlmhost` command: describe, text,
// render (defaults, HQ, output gain, a cut), a preset's state, and the
// editor in every frame and theme with its sketches.
#include "hosts/VLMAudioFile.h"
#include "hosts/testing/VLMHostCommandTesting.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include <cmath>
#include <string>
#include <vector>

using namespace vlm::host;
using vlm::hosttesting::Result;

namespace {

// Runs the command on the built deliverable; the files a test names live where the base class's
// file() puts them.
class SlantVlmhost : public vlm::hosttesting::VLMHostCommandTest {
protected:
    SlantVlmhost() : VLMHostCommandTest(VLM_PRODUCT_DELIVERABLE) {}

    // The caller has to write in.wav first. Each call overwrites out.wav, so results are returned
    // as data. The checks are EXPECTs because gtest's ASSERT macros need a function returning
    // void.
    AudioData render(std::vector<std::string> options) {
        std::vector<std::string> args = {"render", plugin,          "--in",  file("in.wav"),
                                         "--out",  file("out.wav"), "--json"};
        args.insert(args.end(), options.begin(), options.end());
        const Result r = Vlmhost(args);
        EXPECT_EQ(r.status, 0) << r.err;
        // The comma after the 0 pins the whole number. Zero latency is also what lets the tests
        // compare input and output at the same index.
        EXPECT_NE(r.out.find("{\"latency\": 0, "), std::string::npos) << r.out;
        return ReadAudioFile(file("out.wav"));
    }
};

}  // namespace

TEST_F(SlantVlmhost, DescribeNamesComponentsAndSteps) {
    const Result r = Vlmhost({"describe", plugin});
    ASSERT_EQ(r.status, 0) << r.err;
    // The step counts are those of the registration rows, for instance (24000 - 4) x 10 = 239960.
    for (const char* expected :
         {"\"Vlm Slantwise (SW2X)\"", "\"SW2a\"", "\"SW2b\"", "\"SW2c\"", "\"SW2d\"", "\"SW2f\"",
          "\"steps\": 239960", "\"steps\": 239900", "\"steps\": 1080", "\"steps\": 420"})
        EXPECT_NE(r.out.find(expected), std::string::npos) << expected;
}

// Host texts differ from the editor's: the unit stays even after "Off" and "-Inf", and 1000 is not
// turned into kHz.
TEST_F(SlantVlmhost, HostTexts) {
    EXPECT_EQ(Vlmhost({"text", plugin, "Filter Range Low", "4"}).out, "Off Hz\n");
    EXPECT_EQ(Vlmhost({"text", plugin, "Output Gain", "-96"}).out, "-Inf dB\n");
    EXPECT_EQ(Vlmhost({"text", plugin, "Tilt Range Low", "1000"}).out, "1000.0 Hz\n");
}

TEST_F(SlantVlmhost, RendersTheDefaultsUnchangedAndScalesAtTheBottom) {
    const AudioData input = GenerateTestSignal(48000, 2, 0.5);
    WriteFloatWav(file("in.wav"), input);
    const AudioData output = render({});
    ASSERT_EQ(output.channels.size(), 2u);
    for (std::size_t c = 0; c < 2; ++c)
        for (std::size_t i = 0; i < input.channels[c].size(); ++i)
            ASSERT_NEAR(output.channels[c][i], input.channels[c][i], 1e-6f)
                << "channel " << c << " frame " << i;
    const AudioData quiet = render({"--set", "Output Gain=-96"});
    // The bottom of the range reads "-Inf" but is a real gain, not silence: 10^(-96 / 20) =
    // 10^-4.8, about 1.6e-5. The comparison starts at frame 0, so the gain has to apply without a
    // fade.
    const double g = std::pow(10.0, -4.8);
    for (std::size_t i = 0; i < input.channels[0].size(); i += 97)
        ASSERT_NEAR(quiet.channels[0][i], input.channels[0][i] * g, 1e-9) << i;
}

TEST_F(SlantVlmhost, APresetStateRoundTripsAndLeavesHQMode) {
    // HQ Mode is set along with the preset and has to survive it, since presets carry no value for
    // it.
    ASSERT_EQ(Vlmhost({"state", "save", plugin, "--set", "HQ Mode=1", "--preset", "Cellphone", "--out",
                       file("s.state")})
                  .status,
              0);
    // A separate command reads the state back, so the values can only come from the file or the
    // defaults.
    const Result loaded = Vlmhost({"state", "load", plugin, file("s.state")});
    ASSERT_EQ(loaded.status, 0) << loaded.err;
    for (const char* expected : {"\"Tilt Gain\": 7", "\"Filter Range Low\": 850",
                                 "\"Filter Resonance Low\": 9", "\"HQ Mode\": 1", "\"Preset\": 22"})
        EXPECT_NE(loaded.out.find(expected), std::string::npos) << expected << " in " << loaded.out;
}

TEST_F(SlantVlmhost, EditorInEveryFrameAndThemeWithItsSketches) {
    // Makes Mesa render in software, so the pictures do not depend on a GPU.
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    ExpectEditorFramesAndThemes(plugin, 480, 320, 680);
    // After 1.6 s and 2.4 s of the test signal (the sketch has faded in by
    // then), the in/out meter (321, 0, 97, 217 in the main panel, over the
    // 30-point preset bar) moves.
    const auto brief = EditorPicture(plugin, {"--seconds", "1.6"}, "brief.png");
    const auto longer = EditorPicture(plugin, {"--seconds", "2.4"}, "longer.png");
    // Both pictures are dereferenced below, so a failed one has to end the test here.
    ASSERT_TRUE(brief && longer);
    // The top edge is the meter's own 0 plus the 30 points of the preset bar.
    EXPECT_GT(vlm::hosttesting::DifferingPixels(*brief, *longer, 321, 30, 97, 217), 10u);
}
