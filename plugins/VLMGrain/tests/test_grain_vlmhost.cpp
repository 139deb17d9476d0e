// Grain Floor's deliverable through the `vlmhost` command.
#include "hosts/VLMAudioFile.h"
#include "hosts/VLMHostCommand.h"
#include "hosts/testing/VLMHostCommandTesting.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace vlm::host;
using vlm::hosttesting::Result;

namespace {

// Runs the plug-in's deliverable through the host command and checks what a user of that command
// gets: rendered audio files and printed texts. The fixture gives the deliverable to the base
// class, and each test names it again as a command argument.
class GrainVlmhost : public vlm::hosttesting::VLMHostCommandTest {
protected:
    GrainVlmhost() : VLMHostCommandTest(VLM_PRODUCT_DELIVERABLE) {}
};

}  // namespace

TEST_F(GrainVlmhost, DefaultsPassTheSignalUntouchedAndSixteenBitsLandOnTheGrid) {
    const AudioData input = GenerateTestSignal(44100, 2, 1.0);
    WriteFloatWav(file("in.wav"), input);
    const Result passed = Vlmhost(
        {"render", VLM_PRODUCT_DELIVERABLE, "--in", file("in.wav"), "--out", file("d.wav"), "--json"});
    ASSERT_EQ(passed.status, 0) << passed.err;
    EXPECT_NE(passed.out.find("{\"latency\": 0,"), std::string::npos) << passed.out;
    // Samples must match exactly, which also needs the zero latency checked above: any delay would
    // shift them.
    EXPECT_EQ(ReadAudioFile(file("d.wav")).channels, input.channels);

    // Value 2 is "16 Bit" and dither 0 is "None", so only the rounding to the grid remains to be
    // seen.
    const Result cd = Vlmhost({"render", VLM_PRODUCT_DELIVERABLE, "--in", file("in.wav"), "--out",
                               file("cd.wav"), "--set", "Bit Depth=2", "--set", "Dither Amount=0", "--json"});
    ASSERT_EQ(cd.status, 0) << cd.err;
    const AudioData output = ReadAudioFile(file("cd.wav"));
    ASSERT_EQ(output.channels.size(), 2u);
    // A 16-bit step is 2^-15 of full scale, so 0.5 is 16384 steps with remainder 0, while 2^-16
    // would leave a remainder. Negative samples give -0.0, which still equals 0.
    for (const auto& channel : output.channels)
        for (float y : channel)
            ASSERT_EQ(std::fmod(double(y), std::ldexp(1.0, -15)), 0.0) << y;
}

TEST_F(GrainVlmhost, TextsAndCoercion) {
    struct Case {
        const char* parameter;
        const char* value;
        const char* text;
    };
    // The last four rows go through coercion: 2.7 is cut to 2, 9 is limited to 4, and 0.2 and 0.04
    // are on.
    const Case cases[] = {
        {"Bit Depth", "2", "16 Bit\n"},      {"Bit Depth", "6", "Pass Thru\n"},
        {"Noise Shaping", "0", "Optimal\n"}, {"Noise Shaping", "1", "None\n"},
        {"Bit Depth", "2.7", "16 Bit\n"},    {"Noise Shaping", "9", "High\n"},
        {"Auto Blanking", "0.2", "On\n"},    {"Auto Blanking", "0.04", "On\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Vlmhost({"text", VLM_PRODUCT_DELIVERABLE, c.parameter, c.value}).out, c.text)
            << c.parameter << " " << c.value;
}
