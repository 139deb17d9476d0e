// Swayfield's deliverable through the `vlmhost` command: its description,
// the latency at each rate, the dry default path, an impulse through the
// delay stage, host texts and a preset's state.
#include "hosts/VLMAudioFile.h"
#include "hosts/testing/VLMHostCommandTesting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

using namespace vlm::host;
using vlm::hosttesting::Result;

namespace {

// Runs the built plug-in through the command and compares its printed output or the audio files it
// writes; the two helpers make the impulse and find where it comes out.
class SwayVlmhost : public vlm::hosttesting::VLMHostCommandTest {
protected:
    SwayVlmhost() : VLMHostCommandTest(VLM_PRODUCT_DELIVERABLE) {}

    // Both channels are silent but for one full-scale sample at the given frame, which must be
    // below frames because the write is not bounds-checked.
    AudioData impulseAt(double rate, std::size_t at, std::size_t frames) {
        AudioData a;
        a.sampleRate = rate;
        a.channels.assign(2, std::vector<float>(frames, 0.0f));
        a.channels[0][at] = a.channels[1][at] = 1.0f;
        return a;
    }
    // Compares magnitudes, so that an inverted impulse is found too. Among equal peaks the first
    // wins, and an empty channel gives 0.
    static std::size_t peak(const std::vector<float>& x) {
        return std::size_t(std::max_element(x.begin(), x.end(),
                                            [](float a, float b) { return std::fabs(a) < std::fabs(b); }) -
                           x.begin());
    }
};

}  // namespace

TEST_F(SwayVlmhost, DescribeNamesComponentsAndParameters) {
    const Result r = Vlmhost({"describe", plugin});
    ASSERT_EQ(r.status, 0) << r.err;
    // The fragments are matched as raw text, so key order and spacing count as well as the values.
    // The 201 steps are the whole numbers from -100 to 100, and the 499 steps are the multiples of
    // 5 from 10 to 2500.
    for (const char* expected :
         {"\"names\": [\"Vlm Swayfield (SF2X)\", \"Swayfield (SF2X)\", \"SF2X\", \"SF\", \"S\"]",
          "\"categories\": [512]", "{\"inputs\": 1, \"outputs\": 2, \"nativeId\": \"SF2b\", \"transport\"",
          "{\"inputs\": 2, \"outputs\": 2, \"nativeId\": \"SF2c\", \"offlineId\": \"SF2f\"",
          "\"id\": \"Master Pan\", \"name\": \"Master Pan\", \"default\": 0, \"min\": -100, \"max\": 100, "
          "\"steps\": 201",
          "\"id\": \"Pan Glide Time\", \"name\": \"Pan Glide Time\", \"default\": 250, \"min\": 10, \"max\": "
          "2500, \"steps\": 499",
          "\"id\": \"Left Trim\", \"name\": \"Left Trim\", \"default\": 0, \"min\": -24, \"max\": 12, "
          "\"steps\": 360",
          "{\"index\": 26, \"id\": \"Preset\", \"name\": \"Preset\", \"default\": 0, \"min\": 0, \"max\": "
          "42, \"steps\": 42, "
          "\"automatable\": false"})
        EXPECT_NE(r.out.find(expected), std::string::npos) << expected;
}

TEST_F(SwayVlmhost, LatencyAtEachRateAndTheDryDefaultPath) {
    // Latencies are in frames and do not grow in proportion to the rate: doubling 48000 takes 5 to
    // 7, not 10. Each needs its own row.
    const struct {
        const char* rate;
        const char* latency;
    } rates[] = {{"44100", "{\"latency\": 5, "},   {"48000", "{\"latency\": 5, "},
                 {"88200", "{\"latency\": 7, "},   {"96000", "{\"latency\": 7, "},
                 {"176400", "{\"latency\": 11, "}, {"192000", "{\"latency\": 12, "}};
    for (const auto& r : rates) {
        const Result out = Vlmhost({"render", plugin, "--rate", r.rate, "--out", file("r.wav"), "--json"});
        ASSERT_EQ(out.status, 0) << out.err;
        // Searching backwards from position 0 can only match at the start, so this asks whether
        // the JSON begins with the expected latency.
        EXPECT_EQ(out.out.rfind(r.latency, 0), 0u) << r.rate << ": " << out.out;
    }
    const AudioData input = GenerateTestSignal(48000, 2, 0.5);
    WriteFloatWav(file("in.wav"), input);
    ASSERT_EQ(Vlmhost({"render", plugin, "--in", file("in.wav"), "--out", file("out.wav")}).status, 0);
    const AudioData output = ReadAudioFile(file("out.wav"));
    ASSERT_EQ(output.channels.size(), 2u);
    // At the defaults the output is the input 5 frames late, the latency at 48000, so the
    // comparison starts at frame 5. The tolerance is relative, with a small absolute part that
    // keeps samples at or near zero from needing an exact match.
    for (std::size_t c = 0; c < 2; ++c)
        for (std::size_t i = 5; i < input.channels[c].size(); ++i)
            ASSERT_NEAR(output.channels[c][i], input.channels[c][i - 5],
                        1e-7 * std::fabs(input.channels[c][i - 5]) + 1e-9)
                << "channel " << c << " frame " << i;
}

TEST_F(SwayVlmhost, AnImpulseThroughTheDelayStage) {
    // Left and right are frames after the impulse. The right channel shows the latency alone, 5 or
    // 7. The left adds the delay: 928 - 5 = 923 frames at 44100 and 2016 - 7 = 2009 at 96000 are
    // both about 20.9 ms, some 32 times the 29 frames that multiplier index 0 gives.
    const struct {
        double rate;
        const char* mult;
        std::size_t left, right;
    } cases[] = {{44100, "0", 34, 5}, {48000, "0", 36, 5}, {44100, "5", 928, 5}, {96000, "5", 2016, 7}};
    for (const auto& c : cases) {
        WriteFloatWav(file("imp.wav"), impulseAt(c.rate, 100, 8192));
        // Level panning is set to 0 so that the pan fully to one side shows up as a delay between
        // the channels and not as a difference in level.
        const Result r = Vlmhost({"render", plugin, "--in", file("imp.wav"), "--out", file("imp-out.wav"),
                                  "--set", "Level Pan Amt=0", "--set", "Master Pan=100", "--set",
                                  "Delay Pan Amt=100", "--set", std::string("Delay Pan Mult=") + c.mult});
        ASSERT_EQ(r.status, 0) << r.err;
        const AudioData out = ReadAudioFile(file("imp-out.wav"));
        EXPECT_EQ(peak(out.channels[0]), 100 + c.left) << c.rate << " x" << c.mult;
        EXPECT_EQ(peak(out.channels[1]), 100 + c.right) << c.rate << " x" << c.mult;
    }
}

TEST_F(SwayVlmhost, TextsAndAPresetStateRoundTrip) {
    EXPECT_EQ(Vlmhost({"text", plugin, "Pan Glide Time", "10"}).out, "Min ms\n");
    EXPECT_EQ(Vlmhost({"text", plugin, "Pan Glide Time", "15"}).out, "15 ms\n");
    // Values go to the nearest multiple of 5 before the text is made: 12.4 falls to 10, which
    // reads Min, and 12.5 rises to 15.
    EXPECT_EQ(Vlmhost({"text", plugin, "Pan Glide Time", "12.4"}).out, "Min ms\n");
    EXPECT_EQ(Vlmhost({"text", plugin, "Pan Glide Time", "12.5"}).out, "15 ms\n");
    EXPECT_EQ(Vlmhost({"text", plugin, "Level Pan On/Off", "0"}).out, "LEVEL\n");
    // A value below the range gives the last text, not the first, in keeping with the huge
    // unsigned index that castValue makes of -1.
    EXPECT_EQ(Vlmhost({"text", plugin, "Delay Pan Mult", "-1"}).out, "32x\n");
    // The explicit Master Pan has to survive next to the preset's own values, and the state still
    // names preset 42 after that change.
    ASSERT_EQ(Vlmhost({"state", "save", plugin, "--preset", "Phase Only, Wide (X)", "--set", "Master Pan=-37",
                       "--out", file("s.state")})
                  .status,
              0);
    const Result loaded = Vlmhost({"state", "load", plugin, file("s.state")});
    ASSERT_EQ(loaded.status, 0) << loaded.err;
    for (const char* expected : {"\"Master Pan\": -37", "\"Phase Pan Amt\": 100", "\"Phase Pan Mult\": 1",
                                 "\"Level Pan Amt\": 0", "\"Preset\": 42"})
        EXPECT_NE(loaded.out.find(expected), std::string::npos) << expected << " in " << loaded.out;
}
