// Swoopline's deliverable through the `vlmhost` command: its description,
// latency by rate, the ceiling, a deep onset, the limited level and the texts.
#include "hosts/VLMAudioFile.h"
#include "hosts/testing/VLMHostCommandTesting.h"
#include "hosts/testing/VLMHostRenderChecks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <vector>

using namespace vlm::host;
using vlm::hosttesting::Result;

namespace {

class SwoopVlmhost : public vlm::hosttesting::VLMHostCommandTest {
protected:
    SwoopVlmhost() : VLMHostCommandTest(VLM_PRODUCT_DELIVERABLE) {}

    std::string noiseFile(const char* name, double rate, double seconds, double amplitude) {
        AudioData data;
        data.sampleRate = rate;
        std::mt19937 rng(3);
        std::uniform_real_distribution<float> u(-1, 1);
        data.channels.assign(2, std::vector<float>(std::size_t(seconds * rate)));
        for (auto& ch : data.channels)
            for (auto& x : ch)
                x = float(amplitude) * u(rng);
        WriteFloatWav(file(name), data);
        return file(name);
    }
};

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

}  // namespace

TEST_F(SwoopVlmhost, DescribeGivesNamesComponentsParametersAndSteps) {
    const Result r = Vlmhost({"describe", plugin});
    ASSERT_EQ(r.status, 0) << r.err;
    for (
        const char* part :
        {R"x("names": ["Vlm Swoopline (SL2X)", "Swoopline (SL2X)", "SL2X", "SL", "S"])x",
         R"x("categories": [1, 8192, 2])x", R"x("effectId": "com.VELM.SL2X")x",
         R"x("nativeId": "SL2a", "offlineId": "SL2d")x", R"x("nativeId": "SL2b")x",
         R"x("nativeId": "SL2c", "offlineId": "SL2f")x", R"x("index": 16, "id": "Preset")x",
         R"x("id": "Filter Freq", "name": "Filter Freq", "default": 2000, "min": 20, "max": 20000, "steps": 19981)x",
         R"x("id": "Filter Slope", "name": "Filter Slope", "default": 18, "min": 6, "max": 96, "steps": 900)x",
         R"x("id": "Lim/Sat Color", "name": "Lim/Sat Color", "default": 100, "min": 0, "max": 200, "steps": 41)x",
         R"x("id": "Filter Glide Time", "name": "Filter Glide Time", "default": 250, "min": 10, "max": 2500, "steps": 499)x",
         R"x("id": "Preset", "name": "Preset", "default": 0, "min": 0, "max": 21, "steps": 21)x",
         R"x("presets": ["Analog 4-Pole LP")x", R"x("Dimed LP")x", R"x("Round Low End"])x"})
        EXPECT_TRUE(contains(r.out, part)) << part;
    EXPECT_FALSE(contains(r.out, R"x("index": 17)x"));
}

// Latency 2L by rate (HQ at 44.1 kHz runs at 88.2 kHz with L = 256: 512
// samples there, 256 here plus the resamplers); Filter Type "Off", Colour 0
// and Threshold -12: a steady 0 dBFS sine settles at the -0.1 dBFS ceiling; a
// 0 dBFS step after silence at Threshold -36 with no side-chain filter to
// soften it (a target jump past the gain computer's series) stays finite.
TEST_F(SwoopVlmhost, RendersByRateLevelAndOnset) {
    vlm::hosttesting::WriteSineFile(file("sine.wav"), 44100, 1, 3.0, 1000, 1.0);
    AudioData step;
    step.sampleRate = 44100;
    step.channels.assign(2, std::vector<float>(44100, 0.0f));
    for (auto& ch : step.channels)
        std::fill(ch.begin() + 22050, ch.end(), 1.0f);
    WriteFloatWav(file("step.wav"), step);
    std::vector<vlm::hosttesting::RenderCheck> rows;
    for (const auto& [rate, latency] : {std::pair{"44100", "256"},
                                        {"48000", "256"},
                                        {"48001", "512"},
                                        {"96000", "512"},
                                        {"192000", "1024"}})
        rows.push_back({.what = rate, .args = {"--rate", rate}, .latency = latency});
    rows.push_back({.what = "HQ at 44.1 kHz",
                    .args = {"--rate", "44100", "--set", "HQ Mode=1"},
                    .latencyAbove = 256,
                    .latencyBelow = 512});
    rows.push_back({.what = "steady sine",
                    .args = {"--in", file("sine.wav"), "--channels", "1-1", "--set", "Filter Type=3", "--set",
                             "Lim/Sat Color=0", "--set", "Lim/Sat Threshold=-12"},
                    .peakDb = -0.1,
                    .peakFrom = 2.0,
                    .tolerance = 0.1});
    rows.push_back({.what = "deep onset",
                    .args = {"--in", file("step.wav"), "--set", "Filter Type=3", "--set",
                             "Lim/Sat Threshold=-36", "--block", "64"}});
    vlm::hosttesting::ExpectRenders([&](std::vector<std::string> args) { return Vlmhost(std::move(args)); },
                                    plugin, file("o.wav"), rows);
}

// Lim/Sat on, Master Mix 100, Output Gain 0: nothing above -0.01 dBFS on a
// hot input, in normal and HQ mode.
TEST_F(SwoopVlmhost, NoOutputSampleExceedsTheCeiling) {
    const std::string in = noiseFile("hot.wav", 44100, 2.0, 8.0);
    for (const char* hq : {"HQ Mode=0", "HQ Mode=1"}) {
        const Result r = Vlmhost({"render", plugin, "--in", in, "--out", file("o.wav"), "--set", hq, "--set",
                                  "Lim/Sat Threshold=-36", "--set", "Filter Resonance=18", "--json"});
        ASSERT_EQ(r.status, 0) << r.err;
        const AudioData out = ReadAudioFile(file("o.wav"));
        float peak = 0;
        for (const auto& ch : out.channels)
            for (float x : ch)
                peak = std::max(peak, std::abs(x));
        EXPECT_LE(peak, 0.99884939193725586f) << hq;
    }
}

// Host values are whole or stepped numbers; casts truncate toward zero and
// then clamp (Filter Type -1 is LO).
TEST_F(SwoopVlmhost, TextsAndCoercion) {
    const struct {
        const char* parameter;
        const char* value;
        const char* text;
    } rows[] = {
        {"Filter Glide Time", "10", "Min ms\n"},
        {"Lim/Sat Auto Gain", "-20", "Off dB\n"},
        {"Filter Freq", "2000", "2000 Hz\n"},
        {"Filter Freq", "1234", "1234 Hz\n"},
        {"Filter Freq", "15.2", "20 Hz\n"},
        {"Lim/Sat Color", "12", "10 %\n"},
        {"Lim/Sat Color", "12.5", "15 %\n"},
        {"Filter Glide Time", "7", "Min ms\n"},
        {"Filter Glide Time", "252", "250 ms\n"},
        {"Filter Type", "3.9", "Off\n"},
        {"Filter Type", "-1", "LO\n"},
        {"Filter Slope", "18.04", "18.0 dB/Oct\n"},
        {"Master On/Off", "0.2", "On\n"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(Vlmhost({"text", plugin, row.parameter, row.value}).out, row.text)
            << row.parameter << " " << row.value;
}
