// Sumdiff's deliverable through the `vlmhost` command: texts and the routing
// presets rendered from the first sample, and its editor in every frame and
// theme with its sketches.
#include "hosts/VLMAudioFile.h"
#include "hosts/testing/VLMHostCommandTesting.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

using namespace vlm::host;
using vlm::hosttesting::Result;

namespace {

class SumdiffVlmhost : public vlm::hosttesting::VLMHostCommandTest {
protected:
    SumdiffVlmhost() : VLMHostCommandTest(VLM_PRODUCT_DELIVERABLE) {}
};

}  // namespace

TEST_F(SumdiffVlmhost, HostTexts) {
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"Mid Gain", "-96"}, "-Inf dB\n"},     {{"Mid Gain", "-3.5"}, "-3.5 dB\n"},
        {{"Mono Below Freq", "4"}, "Off Hz\n"}, {{"Mono Below Freq", "24000"}, "Mono Hz\n"},
        {{"Stereo Width", "100"}, "100 %\n"},   {{"Side Solo", "0"}, "Off\n"},
    };
    for (const auto& [args, text] : cases) {
        std::vector<std::string> command = {"text", plugin};
        command.insert(command.end(), args.begin(), args.end());
        EXPECT_EQ(Vlmhost(command).out, text) << args[0] << " " << args[1];
    }
}

TEST_F(SumdiffVlmhost, RoutingPresetsApplyFromTheFirstSample) {
    const AudioData input = GenerateTestSignal(48000, 2, 0.5);
    WriteFloatWav(file("in.wav"), input);
    using Frame = std::function<std::pair<double, double>(double, double)>;
    const std::pair<const char*, Frame> cases[] = {
        {"Default",
         [](double l, double r) {
             return std::pair{l, r};
         }},
        {"L/R to M/S",
         [](double l, double r) {
             return std::pair{(l + r) / 2, (l - r) / 2};
         }},
        {"M/S to L/R",
         [](double m, double s) {
             return std::pair{m + s, m - s};
         }},
        {"Flip L/R",
         [](double l, double r) {
             return std::pair{r, l};
         }},
        {"Mid Only (Mono)",
         [](double l, double r) {
             return std::pair{(l + r) / 2, (l + r) / 2};
         }},
        {"Side Only",
         [](double l, double r) {
             return std::pair{(l - r) / 2, -(l - r) / 2};
         }},
    };
    for (const auto& [preset, expected] : cases) {
        SCOPED_TRACE(preset);
        const Result r = Vlmhost({"render", plugin, "--in", file("in.wav"), "--out", file("out.wav"),
                                  "--preset", preset, "--json"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("{\"latency\": 0, "), std::string::npos) << r.out;
        const AudioData output = ReadAudioFile(file("out.wav"));
        ASSERT_EQ(output.channels.size(), 2u);
        for (std::size_t i = 0; i < input.channels[0].size(); ++i) {
            const auto [l, rr] = expected(input.channels[0][i], input.channels[1][i]);
            ASSERT_NEAR(output.channels[0][i], l, 2e-6) << i;
            ASSERT_NEAR(output.channels[1][i], rr, 2e-6) << i;
        }
    }
}

TEST_F(SumdiffVlmhost, EditorInEveryFrameAndThemeWithItsSketches) {
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    ExpectEditorFramesAndThemes(plugin, 474, 472, 848);
    // The advanced frame after 1.6 s and 2.4 s of the test signal (the sketch
    // has faded in by then). Rectangles as the editor gives frames: the
    // goniometer (4, 352, 54, 54) in the power box at x 412, the mid and side
    // meters (0 and 309, 166, 103, 237) in the main panel over the 30-point
    // preset bar move; the tilt curves (107 and 294, 40, 80, 81) in the
    // advanced panel at x 474 are drawn.
    const auto brief = EditorPicture(plugin, {"--frame", "advanced", "--seconds", "1.6"}, "brief.png");
    const auto longer = EditorPicture(plugin, {"--frame", "advanced", "--seconds", "2.4"}, "longer.png");
    ASSERT_TRUE(brief && longer);
    using vlm::hosttesting::DifferingPixels;
    EXPECT_GT(DifferingPixels(*brief, *longer, 412 + 4, 352, 54, 54), 20u);
    EXPECT_GT(DifferingPixels(*brief, *longer, 0, 30 + 166, 103, 237), 10u);
    EXPECT_GT(DifferingPixels(*brief, *longer, 309, 30 + 166, 103, 237), 10u);
    // Drawn: pixels of the curve's area that differ from its corner.
    for (int x : {474 + 107, 474 + 294}) {
        std::size_t drawn = 0;
        const int top = 472 - 40 - 81;
        for (int y = top; y < top + 81; ++y)
            for (int column = x; column < x + 80; ++column)
                drawn += longer->row(y)[column] != longer->row(top)[x];
        EXPECT_GT(drawn, 50u) << x;
    }
}

// The Audio Unit test effect its view binds to: the four link parameters
// without a control keep a stored default of 0 below their range of 10 to
// 24000; the host holds 10 (as an AAX host does), and states keep whatever
// value in the range a host set.
TEST_F(SumdiffVlmhost, AudioUnitTestEffectHoldsDefaultsBelowTheRangeAtTheMinimum) {
    const std::string effect = VLM_PRODUCT_AU_VIEW_EFFECT;
    const Result described = Vlmhost({"describe", effect});
    ASSERT_EQ(described.status, 0) << described.err;
    for (const char* name : {"Mid Tilt Range Link", "Side Tilt Range Link Ratio"}) {
        const std::size_t at = described.out.find(std::string("\"name\": \"") + name + "\"");
        ASSERT_NE(at, std::string::npos) << name;
        const std::string entry = described.out.substr(at, described.out.find('}', at) - at);
        EXPECT_NE(entry.find("\"default\": 10, \"min\": 10, \"max\": 24000"), std::string::npos) << entry;
        EXPECT_EQ(entry.find("boolean"), std::string::npos) << entry;
    }
    // validate runs in a process of its own.
    const int status =
        vlm::hosttesting::Spawn({"validate", effect, "--quick", "--seed", "1931234067", "--check", "load",
                                 "--check", "state", "--check", "corrupt-state"},
                                file("validate.out"));
    std::ifstream lines(file("validate.out"));
    const std::string out((std::istreambuf_iterator<char>(lines)), std::istreambuf_iterator<char>());
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("3 passed, 0 failed"), std::string::npos) << out;
}
