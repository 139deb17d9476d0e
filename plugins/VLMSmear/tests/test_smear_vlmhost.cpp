// Smearline's deliverable through the `vlmhost` command: the host texts and
// coercion, the latency at every rate, the dry path at Master Mix 0 and the
// resynthesised path at the defaults, and the editor in every frame and
// theme with its sketches.
#include "hosts/VLMAudioFile.h"
#include "hosts/testing/VLMHostCommandTesting.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include <string>
#include <vector>

using namespace vlm::host;
using vlm::hosttesting::Result;

namespace {

class SmearVlmhost : public vlm::hosttesting::VLMHostCommandTest {
protected:
    SmearVlmhost() : VLMHostCommandTest(VLM_PRODUCT_DELIVERABLE) {}
};

}  // namespace

TEST_F(SmearVlmhost, TextsAndCoercion) {
    struct Case {
        const char* parameter;
        const char* value;
        const char* text;
    };
    for (const Case& c :
         {Case{"High Cut Freq", "20000", "Off Hz\n"}, Case{"High Cut Freq", "19999", "19999.0 Hz\n"},
          Case{"Low Cut Freq", "1000", "1000.0 Hz\n"}, Case{"Auto Gain", "0", "Off %\n"},
          Case{"Filter Slope", "24.37", "24.4 dB/Oct\n"}, Case{"Gate Threshold", "-96.04", "Off dB\n"},
          Case{"Low Cut Freq", "25000", "20000.0 Hz\n"}, Case{"Loss Gain", "30", "24.0 dB\n"}}) {
        EXPECT_EQ(Vlmhost({"text", plugin, c.parameter, c.value}).out, c.text)
            << c.parameter << " " << c.value;
    }
}

TEST_F(SmearVlmhost, LatencyByRate) {
    for (auto [rate, latency] :
         {std::pair{"44100", 768}, {"48000", 768}, {"88200", 1536}, {"96000", 1536}, {"192000", 3072}}) {
        const Result r = Vlmhost({"render", plugin, "--rate", rate, "--out", file("out.wav"), "--json"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("{\"latency\": " + std::to_string(latency) + ","), std::string::npos)
            << rate << " " << r.out;
    }
}

// Master Mix 0: after the 50 ms fade the output is the input delayed by the
// latency, bit for bit, whatever else is set; at the defaults it is the
// input times the transform's window gain, 0.9957.
TEST_F(SmearVlmhost, DryAndDefaultRenders) {
    const AudioData input = GenerateTestSignal(48000, 2, 1.0);
    WriteFloatWav(file("in.wav"), input);
    struct Case {
        std::vector<std::string> settings;
        float gain;
        float tolerance;
    };
    for (const Case& c : {Case{{"--preset", "Digital Garbage", "--set", "Master Mix=0"}, 1.0f, 0.0f},
                          Case{{}, 0.9957f, 2e-3f}}) {
        std::vector<std::string> args = {"render", plugin, "--in", file("in.wav"), "--out", file("out.wav")};
        args.insert(args.end(), c.settings.begin(), c.settings.end());
        const Result r = Vlmhost(args);
        ASSERT_EQ(r.status, 0) << r.err;
        const AudioData output = ReadAudioFile(file("out.wav"));
        ASSERT_EQ(output.frames(), input.frames());
        for (std::size_t ch = 0; ch < 2; ++ch)
            for (std::size_t i = 2400; i < output.frames(); ++i)
                ASSERT_NEAR(output.channels[ch][i], c.gain * input.channels[ch][i - 768], c.tolerance)
                    << "gain " << c.gain << " channel " << ch << " frame " << i;
    }
}

TEST_F(SmearVlmhost, EditorInEveryFrameAndThemeWithItsGridMoving) {
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    ExpectEditorFramesAndThemes(plugin, 480, 354, 680);
    // With a preset that loses bands, after 1.6 s and 2.4 s of the test
    // signal (the sketch has faded in by then), the band grid (1, 230, 60,
    // 62) in the power box at x 418 moves.
    const auto brief = EditorPicture(plugin, {"--preset", "Static", "--seconds", "1.6"}, "brief.png");
    const auto longer = EditorPicture(plugin, {"--preset", "Static", "--seconds", "2.4"}, "longer.png");
    ASSERT_TRUE(brief && longer);
    EXPECT_GT(vlm::hosttesting::DifferingPixels(*brief, *longer, 418 + 1, 230, 60, 62), 20u);
}
