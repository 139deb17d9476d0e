// Earbridge Studio's deliverable through the `vlmhost` command: host texts,
// coercion, and renders of the monitoring settings.
#include "hosts/VLMAudioFile.h"
#include "hosts/VLMHostCommand.h"
#include "hosts/testing/VLMHostCommandTesting.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace vlm::host;
using vlm::hosttesting::Result;

namespace {

// Binds the command tests to this product's deliverable, so that each test drives the built
// plug-in through command lines, output text and files.
class EarbridgeVlmhost : public vlm::hosttesting::VLMHostCommandTest {
protected:
    EarbridgeVlmhost() : VLMHostCommandTest(VLM_PRODUCT_DELIVERABLE) {}
};

}  // namespace

TEST_F(EarbridgeVlmhost, TextsAndCoercion) {
    struct Case {
        const char* parameter;
        const char* value;
        const char* text;
    };
    // The command prints the text, the unit and a newline, so a soft start of 0 reads "Off ms":
    // the unit stays after a word. The values off the grid show that the text is that of the
    // coerced value, as with 1.26 giving 1.3.
    for (const Case& c : {Case{"Output Gain", "-3", "-3.0 dB\n"}, Case{"Amount", "100", "100 %\n"},
                          Case{"Soft Start Time", "0", "Off ms\n"}, Case{"Master On/Off", "1", "On\n"},
                          Case{"Bass Gain", "1.26", "1.3 dB\n"}, Case{"Treble Freq", "1234", "1230 Hz\n"},
                          Case{"Soft Start Time", "249.6", "250 ms\n"},
                          Case{"Crossfeed Realism", "1.7", "More Realistic\n"}}) {
        EXPECT_EQ(Vlmhost({"text", VLM_PRODUCT_DELIVERABLE, c.parameter, c.value}).out, c.text)
            << c.parameter;
    }
    // Saving has to succeed before the load below has a file to read.
    ASSERT_EQ(
        Vlmhost({"state", "save", VLM_PRODUCT_DELIVERABLE, "--set", "Mono=0.04", "--out", file("m.state")})
            .status,
        0);
    const Result loaded = Vlmhost({"state", "load", VLM_PRODUCT_DELIVERABLE, file("m.state")});
    // Mono was set to 0.04 and comes back as 1, so the switch was coerced on its way through the
    // state.
    EXPECT_NE(loaded.out.find("\"Mono\": 1"), std::string::npos) << loaded.out;
}

// The values of "Sides Only" and "Mono Sum": (L - R) / 2 and (L + R) / 2 on
// both outputs; no latency.
TEST_F(EarbridgeVlmhost, RendersTheMonitoringSettings) {
    const AudioData input = GenerateTestSignal(48000, 2, 1.0);
    WriteFloatWav(file("in.wav"), input);
    struct Case {
        const char* polarity;
        float sign;
    };
    // With L = 0.5 and R = 0.25, inverted polarity gives 0.125 and normal polarity 0.375.
    for (const Case& c : {Case{"Polarity=1", -1.0f}, Case{"Polarity=0", 1.0f}}) {
        // An amount of 0 and no soft start leave just the mono sum, so frames can be compared from
        // the very first one.
        const Result r = Vlmhost({"render", VLM_PRODUCT_DELIVERABLE, "--in", file("in.wav"), "--out",
                                  file("out.wav"), "--set", "Amount=0", "--set", "Mono=1", "--set",
                                  c.polarity, "--set", "Soft Start Time=0", "--json"});
        ASSERT_EQ(r.status, 0) << r.err;
        // The loop below compares input and output at the same index, which holds only without
        // latency.
        EXPECT_NE(r.out.find("\"latency\": 0"), std::string::npos) << r.out;
        const AudioData output = ReadAudioFile(file("out.wav"));
        // Equal lengths keep the indexing below within both files.
        ASSERT_EQ(output.frames(), input.frames());
        // A stride of 7 saves time and still lands on changing places within blocks of an even
        // length.
        for (std::size_t i = 0; i < output.frames(); i += 7) {
            const float expected = (input.channels[0][i] + c.sign * input.channels[1][i]) * 0.5f;
            ASSERT_NEAR(output.channels[0][i], expected, 1e-5f) << c.polarity << " " << i;
            ASSERT_NEAR(output.channels[1][i], expected, 1e-5f) << c.polarity << " " << i;
        }
    }
}
