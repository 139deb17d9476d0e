// Ironclad Limiter's deliverable through the `vlmhost` command: latency by
// rate, a steady limited level, the side-chain input and the texts.
#include "hosts/VLMAudioFile.h"
#include "hosts/testing/VLMHostCommandTesting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

using namespace vlm::host;
using vlm::hosttesting::Result;

namespace {

class IroncladVlmhost : public vlm::hosttesting::VLMHostCommandTest {
protected:
    IroncladVlmhost() : VLMHostCommandTest(VLM_PRODUCT_DELIVERABLE) {}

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
};

std::string field(const std::string& json, const std::string& key) {
    const std::size_t at = json.find("\"" + key + "\": ");
    if (at == std::string::npos)
        return {};
    const std::size_t from = at + key.size() + 4;
    return json.substr(from, json.find_first_of(",}", from) - from);
}

}  // namespace

TEST_F(IroncladVlmhost, LatencyFollowsTheRateAndHQRunsAtTwiceIt) {
    const struct {
        const char* rate;
        const char* latency;
    } rows[] = {{"44100", "512"}, {"48000", "512"}, {"88200", "1024"}, {"96000", "1024"}, {"192000", "2048"}};
    for (const auto& row : rows) {
        const Result r = Vlmhost({"render", plugin, "--out", file("o.wav"), "--rate", row.rate, "--json"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(field(r.out, "latency"), row.latency) << row.rate;
        EXPECT_EQ(field(r.out, "nonFinite"), "0") << row.rate;
    }
    // HQ at 48 kHz: L = 1024 at 96 kHz, reported as 512 plus the resamplers.
    const Result hq = Vlmhost({"render", plugin, "--out", file("o.wav"), "--set", "HQ Mode=1", "--json"});
    ASSERT_EQ(hq.status, 0) << hq.err;
    EXPECT_GT(std::stoi(field(hq.out, "latency")), 512);
    EXPECT_LT(std::stoi(field(hq.out, "latency")), 1024);
}

TEST_F(IroncladVlmhost, ASteadySineSettlesAtTheLimitedLevel) {
    const std::string in = sineFile("sine.wav", 44100, 1, 3.0, 1000, 1.0);
    const Result r =
        Vlmhost({"render", plugin, "--in", in, "--out", file("o.wav"), "--channels", "1-1", "--set",
                 "Color=0", "--set", "Threshold=-6", "--set", "Ratio=3", "--set", "Auto Gain=-20", "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    const AudioData out = ReadAudioFile(file("o.wav"));
    float peak = 0;
    for (std::size_t i = 2 * 44100; i < out.channels[0].size(); ++i)
        peak = std::max(peak, std::abs(out.channels[0][i]));
    EXPECT_NEAR(20 * std::log10(peak), -5.795, 0.05);
}

TEST_F(IroncladVlmhost, ADeepOnsetAtWarmthPlusHundredStaysFinite) {
    const std::string in = sineFile("onset.wav", 44100, 2, 2.0, 1000, 1.0, 1.0);
    const Result r =
        Vlmhost({"render", plugin, "--in", in, "--out", file("o.wav"), "--set", "Threshold=-36", "--set",
                 "Warmth=100", "--set", "Attack Time Constant=0.125", "--block", "64", "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(field(r.out, "nonFinite"), "0") << r.out;
}

TEST_F(IroncladVlmhost, AnExternalKeyDrivesTheLimiter) {
    const std::string program = sineFile("program.wav", 48000, 2, 2.0, 500, 0.1);
    const std::string key = sineFile("key.wav", 48000, 1, 2.0, 100, 1.0);
    auto peakWith = [&](const char* source) {
        const Result r = Vlmhost({"render", plugin, "--in", program, "--out", file("o.wav"), "--sidechain",
                                  key, "--set", std::string("Sidechain Source=") + source, "--set",
                                  "Threshold=-12", "--set", "Color=0", "--set", "Auto Gain=-20", "--json"});
        EXPECT_EQ(r.status, 0) << r.err;
        const AudioData out = ReadAudioFile(file("o.wav"));
        float peak = 0;
        for (std::size_t i = 48000; i < out.channels[0].size(); ++i)
            peak = std::max(peak, std::abs(out.channels[0][i]));
        return 20 * std::log10(peak);
    };
    // Int.: the quiet program passes at its level (the drive and the cut
    // cancel); Ext.: the hot key pulls it down by about 12 dB.
    EXPECT_NEAR(peakWith("0"), -20.0, 0.2);
    EXPECT_LT(peakWith("1"), -30.0);
}

TEST_F(IroncladVlmhost, TextsOfTheSpecialValuesAndTheCoercion) {
    EXPECT_EQ(Vlmhost({"text", plugin, "Auto Gain", "-20"}).out, "Off dB\n");
    EXPECT_EQ(Vlmhost({"text", plugin, "Sidechain HPF", "20"}).out, "Off Hz\n");
    EXPECT_EQ(Vlmhost({"text", plugin, "Ratio", "2.7"}).out, "8:1\n");
    EXPECT_EQ(Vlmhost({"text", plugin, "Ratio", "-1"}).out, "2:1\n");
    EXPECT_EQ(Vlmhost({"text", plugin, "Sidechain Source", "1"}).out, "Ext.\n");
}
