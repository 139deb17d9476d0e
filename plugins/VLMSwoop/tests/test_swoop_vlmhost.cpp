// Swoopline's deliverable through the `vlmhost` command: its description,
// latency by rate, the ceiling, a deep onset, the limited level and the texts.
#include "hosts/VLMAudioFile.h"
#include "hosts/testing/VLMHostCommandTesting.h"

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

    // A sine file; `startAt` seconds of silence first, then the sine from its
    // peak (a step onset).
    std::string sineFile(const char* name, double rate, unsigned channels, double seconds, double hz,
                         double amplitude, double startAt = 0) {
        AudioData data;
        data.sampleRate = rate;
        data.channels.assign(channels, std::vector<float>(std::size_t(seconds * rate)));
        const std::size_t start = std::size_t(startAt * rate);
        for (auto& ch : data.channels)
            for (std::size_t i = start; i < ch.size(); ++i)
                ch[i] = float(amplitude * std::cos(2 * std::numbers::pi * hz * double(i - start) / rate));
        WriteFloatWav(file(name), data);
        return file(name);
    }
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

std::string field(const std::string& json, const std::string& key) {
    const std::size_t at = json.find("\"" + key + "\": ");
    if (at == std::string::npos)
        return {};
    const std::size_t from = at + key.size() + 4;
    return json.substr(from, json.find_first_of(",}", from) - from);
}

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

TEST_F(SwoopVlmhost, LatencyIsTwiceTheLookAheadOfTheRate) {
    const struct {
        const char* rate;
        const char* latency;
    } rows[] = {{"44100", "256"}, {"48000", "256"}, {"48001", "512"}, {"96000", "512"}, {"192000", "1024"}};
    for (const auto& row : rows) {
        const Result r = Vlmhost({"render", plugin, "--out", file("o.wav"), "--rate", row.rate, "--json"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(field(r.out, "latency"), row.latency) << row.rate;
        EXPECT_EQ(field(r.out, "nonFinite"), "0") << row.rate;
    }
    // HQ at 44.1 kHz runs at 88.2 kHz with L = 256: 512 samples there, 256
    // here plus the resamplers.
    const Result hq = Vlmhost(
        {"render", plugin, "--out", file("o.wav"), "--rate", "44100", "--set", "HQ Mode=1", "--json"});
    ASSERT_EQ(hq.status, 0) << hq.err;
    EXPECT_GT(std::stoi(field(hq.out, "latency")), 256);
    EXPECT_LT(std::stoi(field(hq.out, "latency")), 512);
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

// The runaway of the gain computer: no side-chain filter to soften the onset,
// Threshold -36 and a 0 dBFS step after silence.
TEST_F(SwoopVlmhost, ADeepOnsetWithTheFilterOffStaysFinite) {
    AudioData data;
    data.sampleRate = 44100;
    data.channels.assign(2, std::vector<float>(44100, 0.0f));
    for (auto& ch : data.channels)
        std::fill(ch.begin() + 22050, ch.end(), 1.0f);
    WriteFloatWav(file("step.wav"), data);
    const Result r = Vlmhost({"render", plugin, "--in", file("step.wav"), "--out", file("o.wav"), "--set",
                              "Filter Type=3", "--set", "Lim/Sat Threshold=-36", "--block", "64", "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(field(r.out, "nonFinite"), "0") << r.out;
}

TEST_F(SwoopVlmhost, ASteadySineSettlesAtTheLimiterCeiling) {
    const std::string in = sineFile("sine.wav", 44100, 1, 3.0, 1000, 1.0);
    const Result r =
        Vlmhost({"render", plugin, "--in", in, "--out", file("o.wav"), "--channels", "1-1", "--set",
                 "Filter Type=3", "--set", "Lim/Sat Color=0", "--set", "Lim/Sat Threshold=-12", "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    const AudioData out = ReadAudioFile(file("o.wav"));
    float peak = 0;
    for (std::size_t i = 2 * 44100; i < out.channels[0].size(); ++i)
        peak = std::max(peak, std::abs(out.channels[0][i]));
    EXPECT_NEAR(20 * std::log10(peak), -0.1, 0.1);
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
