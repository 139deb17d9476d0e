// Drift Engine's deliverable through the `vlmhost` command.
#include "hosts/VLMAudioFile.h"
#include "hosts/VLMHostCommand.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace vlm::host;

namespace {

struct Result {
    int status;
    std::string out, err;
};

Result Vlmhost(std::vector<std::string> args) {
    std::ostringstream out, err;
    const int status = RunHostCommand(args, out, err, fs::path(VLM_PRODUCT_DELIVERABLE).parent_path().string());
    return {status, out.str(), err.str()};
}

class DriftVlmhost : public testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("vlmhost-drift-" + std::to_string(::getpid()) + "-" +
                                           testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string file(const char* name) const { return (dir / name).string(); }
    fs::path dir;
};

} // namespace

TEST_F(DriftVlmhost, RendersTheGeneratedSignalWithItsLatency) {
    for (const char* block : {"512", "4096"}) {
        const Result r = Vlmhost({"render", VLM_PRODUCT_DELIVERABLE, "--out", file("drift.wav"), "--block", block, "--json"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("{\"latency\": 8, \"frames\": 480000, \"peak\": ["), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("\"nonFinite\": 0}"), std::string::npos) << r.out;
    }
    AudioData input = GenerateTestSignal(48000, 1, 0.5);
    WriteFloatWav(file("mono.wav"), input);
    const Result bypassed = Vlmhost({"render", VLM_PRODUCT_DELIVERABLE, "--in", file("mono.wav"), "--out", file("b.wav"),
                                     "--channels", "1-2", "--bypass", "--json"});
    ASSERT_EQ(bypassed.status, 0) << bypassed.err;
    EXPECT_NE(bypassed.out.find("\"latency\": 0"), std::string::npos);
    const AudioData output = ReadAudioFile(file("b.wav"));
    EXPECT_EQ(output.channels[0], input.channels[0]);
    EXPECT_EQ(output.channels[1], input.channels[0]);
}

TEST_F(DriftVlmhost, StateRoundTripAndTexts) {
    ASSERT_EQ(Vlmhost({"state", "save", VLM_PRODUCT_DELIVERABLE, "--set", "Wet/Dry=40", "--set", "BPM=97.34", "--set",
                       "Analog Mode=2", "--set", "Preset=39", "--out", file("d.state")}).status, 0);
    const Result loaded = Vlmhost({"state", "load", VLM_PRODUCT_DELIVERABLE, file("d.state")});
    ASSERT_EQ(loaded.status, 0) << loaded.err;
    for (const char* expected : {"\"Wet/Dry\": 40", "\"BPM\": 97.3000031", "\"Analog Mode\": 2", "\"Preset\": 39"})
        EXPECT_NE(loaded.out.find(expected), std::string::npos) << expected << " in " << loaded.out;
    EXPECT_EQ(Vlmhost({"text", VLM_PRODUCT_DELIVERABLE, "Analog Noise Gain", "-96"}).out, "Off dB\n");
    EXPECT_EQ(Vlmhost({"text", VLM_PRODUCT_DELIVERABLE, "19", "-95.9"}).out, "-95.9 dB\n");
    EXPECT_EQ(Vlmhost({"text", VLM_PRODUCT_DELIVERABLE, "Input Gain", "-30"}).out, "-24.0 dB\n");
}
