#include "hosts/VLMAudioFile.h"
#include "hosts/VLMHostCommand.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;
using namespace vlm::host;

namespace {

struct Result {
    int status;
    std::string out, err;
};

Result Vlmhost(std::vector<std::string> args) {
    std::ostringstream out, err;
    const int status = RunHostCommand(args, out, err, fs::path(VLM_FIXTURE_DELIVERABLE).parent_path().string());
    return {status, out.str(), err.str()};
}

class VlmhostCommand : public testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("vlmhost-" + std::to_string(::getpid()) + "-" +
                                           testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string file(const char* name) const { return (dir / name).string(); }
    fs::path dir;
    const std::string plugin = VLM_FIXTURE_DELIVERABLE;
};

} // namespace

TEST_F(VlmhostCommand, DescribeListsTheEffectAndEveryParameter) {
    const Result r = Vlmhost({"describe", plugin});
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* expected :
         {"\"effectId\": \"com.VELM.FX2X\"", "\"manufacturer\": \"Velmora\"",
          "\"names\": [\"Vlm Fixture (FX2X)\", \"Fixture (FX2X)\", \"FX2X\", \"FX\", \"F\"]",
          "{\"inputs\": 1, \"outputs\": 2, \"nativeId\": \"FX2b\",",
          "\"id\": \"MasterBypassID\", \"name\": \"Master Bypass\", \"default\": 0, \"min\": 0, \"max\": 1, \"steps\": 2, "
          "\"automatable\": true, \"discrete\": true",
          "\"id\": \"Gain\", \"name\": \"Gain\", \"default\": 0, \"min\": -24, \"max\": 12, \"steps\": 360",
          "\"id\": \"Preset\", \"name\": \"Preset\", \"default\": 0, \"min\": 0, \"max\": 3, \"steps\": 4, \"automatable\": false"})
        EXPECT_NE(r.out.find(expected), std::string::npos) << expected;
    const Result listed = Vlmhost({"list"});
    EXPECT_NE(listed.out.find("aax\tvlm2-Fixture-FX2X.so\tFixture (FX2X)\tcom.VELM.FX2X\n"), std::string::npos);
}

TEST_F(VlmhostCommand, TextByIdentifierOrPidWithNegativeValues) {
    struct Case { std::vector<std::string> args; const char* text; };
    const Case cases[] = {
        {{"text", plugin, "Gain", "-6"}, "-6.0 dB\n"},
        {{"text", plugin, "2", "-6.04"}, "-6.0 dB\n"},
        {{"text", plugin, "Gain", "-30"}, "Off dB\n"},  // clamped to -24, the "Off" floor
        {{"text", plugin, "Mode", "2.9"}, "C\n"},
        {{"text", plugin, "MasterBypassID", "1"}, "on\n"},
    };
    for (const Case& c : cases) {
        const Result r = Vlmhost(c.args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, c.text) << c.args[2] << " " << c.args[3];
    }
}

TEST_F(VlmhostCommand, BypassCopiesAMonoInputToBothOutputs) {
    AudioData input = GenerateTestSignal(44100, 1, 0.5);
    WriteFloatWav(file("in.wav"), input);
    const Result r = Vlmhost({"render", plugin, "--in", file("in.wav"), "--out", file("out.wav"), "--channels", "1-2",
                          "--bypass", "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\"latency\": 0, \"frames\": 22050"), std::string::npos) << r.out;
    const AudioData output = ReadAudioFile(file("out.wav"));
    EXPECT_EQ(output.sampleRate, 44100);
    ASSERT_EQ(output.channels.size(), 2u);
    EXPECT_EQ(output.channels[0], input.channels[0]);
    EXPECT_EQ(output.channels[1], input.channels[0]);
}

TEST_F(VlmhostCommand, RenderIsIndependentOfTheHostBlockSize) {
    const Result small = Vlmhost({"render", plugin, "--out", file("small.wav"), "--block", "100", "--set", "Gain=-6"});
    const Result large = Vlmhost({"render", plugin, "--out", file("large.wav"), "--block", "4096", "--set", "Gain=-6"});
    ASSERT_EQ(small.status, 0) << small.err;
    ASSERT_EQ(large.status, 0) << large.err;
    const AudioData a = ReadAudioFile(file("small.wav")), b = ReadAudioFile(file("large.wav"));
    EXPECT_EQ(a.frames(), 480000u);
    EXPECT_EQ(a.channels, b.channels);
    const AudioData dry = GenerateTestSignal(48000, 2);
    EXPECT_NEAR(b.channels[1][240000], dry.channels[1][240000] * std::pow(10.0, -6.0 / 20.0), 1e-5);
}

TEST_F(VlmhostCommand, StateSaveAndLoadRestoresEveryParameter) {
    ASSERT_EQ(Vlmhost({"state", "save", plugin, "--set", "Gain=-3.5", "--set", "Mode=2", "--set", "Preset=1", "--out",
                   file("s.state")}).status, 0);
    const Result loaded = Vlmhost({"state", "load", plugin, file("s.state")});
    ASSERT_EQ(loaded.status, 0) << loaded.err;
    EXPECT_EQ(loaded.out, "{\"MasterBypassID\": 0, \"Master On/Off\": 1, \"HQ Mode\": 0, \"Gain\": -3.5, \"Mode\": 2, "
                          "\"Multiplier\": 0, \"Width\": 50, \"Cutoff\": 1000, \"Preset\": 1}\n");
}

TEST_F(VlmhostCommand, ErrorsPrintOneLineAndWriteNothing) {
    WriteFloatWav(file("stereo.wav"), GenerateTestSignal(48000, 2, 0.1));
    std::ofstream(file("junk.state")) << "not a state";
    const std::vector<std::vector<std::string>> failures = {
        {"render", "nowhere.so", "--out", file("o.wav")},
        {"render", plugin, "--out", file("o.wav"), "--set", "Nope=1"},
        {"render", plugin, "--out", file("o.wav"), "--set", "Gain=loud"},
        {"render", plugin, "--out", file("o.wav"), "--channels", "2-1"},
        {"render", plugin, "--out", file("o.wav"), "--in", file("missing.wav")},
        {"render", plugin, "--out", file("o.wav"), "--in", file("stereo.wav"), "--channels", "1-1"},
        {"render", plugin, "--out", file("o.wav"), "--block", "0"},
        {"render", plugin, "--out", file("o.wav"), "--sidechain", file("stereo.wav")},
        {"render", plugin, "--out", file("o.wav"), "--rate", "-5"},
        {"text", plugin, "Gain"},
        {"state", "load", plugin, file("junk.state")},
        {"frobnicate"},
    };
    for (const auto& args : failures) {
        const Result r = Vlmhost(args);
        EXPECT_NE(r.status, 0) << args[0];
        EXPECT_TRUE(r.out.empty());
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_FALSE(fs::exists(file("o.wav")));
        EXPECT_FALSE(fs::exists(file("o.wav.partial")));
    }
}

