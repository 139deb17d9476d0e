// Sumdiff Grid's deliverable through the `vlmhost` command.
#include "hosts/VLMAudioFile.h"
#include "hosts/testing/VLMHostCommandTesting.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vlm::host;
using vlm::hosttesting::Result;

namespace {

class SumgridVlmhost : public vlm::hosttesting::VLMHostCommandTest {
protected:
    // The fixture is bound to the built deliverable, so both tests go through the command line and
    // files instead of calling the DSP directly.
    SumgridVlmhost() : VLMHostCommandTest(VLM_PRODUCT_DELIVERABLE) {}
};

}  // namespace

TEST_F(SumgridVlmhost, DefaultsRenderTheInputUnchangedWithoutLatency) {
    const AudioData input = GenerateTestSignal(48000, 2, 0.5);
    WriteFloatWav(file("in.wav"), input);
    const Result r = Vlmhost({"render", plugin, "--in", file("in.wav"), "--out", file("out.wav"), "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The comma after the 0 makes the match exact: a latency of 0.5 would not pass.
    EXPECT_NE(r.out.find("{\"latency\": 0, "), std::string::npos) << r.out;
    const AudioData output = ReadAudioFile(file("out.wav"));
    ASSERT_EQ(output.channels.size(), 2u);
    for (std::size_t c = 0; c < 2; ++c) {
        // Asserted before the loop, which indexes both channels by the input's frame count; it
        // also shows that no frames were cut or added.
        ASSERT_EQ(output.channels[c].size(), input.channels[c].size());
        for (std::size_t i = 0; i < input.channels[c].size(); ++i)
            ASSERT_NEAR(output.channels[c][i], input.channels[c][i], 1e-6f)
                << "channel " << c << " frame " << i;
    }
}

TEST_F(SumgridVlmhost, TextsAndAPresetStateRoundTrip) {
    // At -96 the text is -Inf and not a number; the next line shows rounding to one decimal.
    EXPECT_EQ(Vlmhost({"text", plugin, "Mid Gain", "-96"}).out, "-Inf dB\n");
    EXPECT_EQ(Vlmhost({"text", plugin, "Mid Gain", "-12.34"}).out, "-12.3 dB\n");
    EXPECT_EQ(Vlmhost({"text", plugin, "Side On/Off", "0"}).out, "SIDE\n");
    // A value that is no whole step still yields a name.
    EXPECT_EQ(Vlmhost({"text", plugin, "Input Mode", "0.7"}).out, "L | R\n");
    // The override goes on top of the preset, so the reloaded state must show the flip at 1 beside
    // the preset's values, with Preset still at 2.
    ASSERT_EQ(Vlmhost({"state", "save", plugin, "--preset", "Narrow", "--set", "Flip L/R=1", "--out",
                       file("s.state")})
                  .status,
              0);
    const Result loaded = Vlmhost({"state", "load", plugin, file("s.state")});
    ASSERT_EQ(loaded.status, 0) << loaded.err;
    for (const char* expected : {"\"Side Gain\": -6", "\"Flip L/R\": 1", "\"Mid Gain\": 0", "\"Preset\": 2"})
        EXPECT_NE(loaded.out.find(expected), std::string::npos) << expected << " in " << loaded.out;
}
