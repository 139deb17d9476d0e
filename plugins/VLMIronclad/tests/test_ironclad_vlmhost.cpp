// Ironclad Limiter's deliverable through the `vlmhost` command: latency by
// rate, a steady limited level, the side-chain input and the texts.
#include "hosts/VLMAudioFile.h"
#include "hosts/testing/VLMHostCommandTesting.h"
#include "hosts/testing/VLMHostRenderChecks.h"

#include <gtest/gtest.h>

#include <string>

using namespace vlm::host;
using vlm::hosttesting::Result;

namespace {

class IroncladVlmhost : public vlm::hosttesting::VLMHostCommandTest {
protected:
    IroncladVlmhost() : VLMHostCommandTest(VLM_PRODUCT_DELIVERABLE) {}
};

}  // namespace

// Latency L by rate (HQ at 48 kHz: L = 1024 at 96 kHz, reported as 512 plus
// the resamplers); a steady 0 dBFS sine at Threshold -6 and 20:1 settles at
// (-0.1 - 6) x 0.95 dB; a 0 dBFS onset after silence at Threshold -36 and
// Warmth +100 (a target jump past the gain computer's series) stays finite.
TEST_F(IroncladVlmhost, RendersByRateLevelAndOnset) {
    vlm::hosttesting::WriteSineFile(file("sine.wav"), 44100, 1, 3.0, 1000, 1.0);
    vlm::hosttesting::WriteSineFile(file("onset.wav"), 44100, 2, 2.0, 1000, 1.0, 1.0);
    std::vector<vlm::hosttesting::RenderCheck> rows;
    for (const auto& [rate, latency] : {std::pair{"44100", "512"},
                                        {"48000", "512"},
                                        {"88200", "1024"},
                                        {"96000", "1024"},
                                        {"192000", "2048"}})
        rows.push_back({.what = rate, .args = {"--rate", rate}, .latency = latency});
    rows.push_back(
        {.what = "HQ at 48 kHz", .args = {"--set", "HQ Mode=1"}, .latencyAbove = 512, .latencyBelow = 1024});
    rows.push_back({.what = "steady sine",
                    .args = {"--in", file("sine.wav"), "--channels", "1-1", "--set", "Color=0", "--set",
                             "Threshold=-6", "--set", "Ratio=3", "--set", "Auto Gain=-20"},
                    .peakDb = -5.795,
                    .peakFrom = 2.0,
                    .tolerance = 0.05});
    rows.push_back({.what = "deep onset",
                    .args = {"--in", file("onset.wav"), "--set", "Threshold=-36", "--set", "Warmth=100",
                             "--set", "Attack Time Constant=0.125", "--block", "64"}});
    vlm::hosttesting::ExpectRenders([&](std::vector<std::string> args) { return Vlmhost(std::move(args)); },
                                    plugin, file("o.wav"), rows);
}

TEST_F(IroncladVlmhost, AnExternalKeyDrivesTheLimiter) {
    const std::string program = file("program.wav"), key = file("key.wav");
    vlm::hosttesting::WriteSineFile(program, 48000, 2, 2.0, 500, 0.1);
    vlm::hosttesting::WriteSineFile(key, 48000, 1, 2.0, 100, 1.0);
    auto peakWith = [&](const char* source) {
        const Result r = Vlmhost({"render", plugin, "--in", program, "--out", file("o.wav"), "--sidechain",
                                  key, "--set", std::string("Sidechain Source=") + source, "--set",
                                  "Threshold=-12", "--set", "Color=0", "--set", "Auto Gain=-20", "--json"});
        EXPECT_EQ(r.status, 0) << r.err;
        return vlm::hosttesting::PeakDbOfFirstChannel(file("o.wav"), 1.0);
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
