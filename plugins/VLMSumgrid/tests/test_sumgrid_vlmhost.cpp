// Sumdiff Grid's deliverable through the `vlmhost` command.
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

class SumgridVlmhost : public testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("vlmhost-sumgrid-" + std::to_string(::getpid()) + "-" +
                                           testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string file(const char* name) const { return (dir / name).string(); }
    fs::path dir;
};

} // namespace

TEST_F(SumgridVlmhost, DefaultsRenderTheInputUnchangedWithoutLatency) {
    const AudioData input = GenerateTestSignal(48000, 2, 0.5);
    WriteFloatWav(file("in.wav"), input);
    const Result r = Vlmhost({"render", VLM_PRODUCT_DELIVERABLE, "--in", file("in.wav"), "--out", file("out.wav"), "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("{\"latency\": 0, "), std::string::npos) << r.out;
    const AudioData output = ReadAudioFile(file("out.wav"));
    ASSERT_EQ(output.channels.size(), 2u);
    for (std::size_t c = 0; c < 2; ++c) {
        ASSERT_EQ(output.channels[c].size(), input.channels[c].size());
        for (std::size_t i = 0; i < input.channels[c].size(); ++i)
            ASSERT_NEAR(output.channels[c][i], input.channels[c][i], 1e-6f) << "channel " << c << " frame " << i;
    }
}

TEST_F(SumgridVlmhost, TextsAndAStateRoundTrip) {
    EXPECT_EQ(Vlmhost({"text", VLM_PRODUCT_DELIVERABLE, "Mid Gain", "-96"}).out, "-Inf dB\n");
    EXPECT_EQ(Vlmhost({"text", VLM_PRODUCT_DELIVERABLE, "Mid Gain", "-12.34"}).out, "-12.3 dB\n");
    EXPECT_EQ(Vlmhost({"text", VLM_PRODUCT_DELIVERABLE, "Side On/Off", "0"}).out, "SIDE\n");
    EXPECT_EQ(Vlmhost({"text", VLM_PRODUCT_DELIVERABLE, "Input Mode", "0.7"}).out, "L | R\n");
    ASSERT_EQ(Vlmhost({"state", "save", VLM_PRODUCT_DELIVERABLE, "--set", "Side Gain=-6", "--set", "Flip L/R=1",
                       "--set", "Preset=2", "--out", file("s.state")}).status, 0);
    const Result loaded = Vlmhost({"state", "load", VLM_PRODUCT_DELIVERABLE, file("s.state")});
    ASSERT_EQ(loaded.status, 0) << loaded.err;
    for (const char* expected : {"\"Side Gain\": -6", "\"Flip L/R\": 1", "\"Preset\": 2"})
        EXPECT_NE(loaded.out.find(expected), std::string::npos) << expected << " in " << loaded.out;
}
