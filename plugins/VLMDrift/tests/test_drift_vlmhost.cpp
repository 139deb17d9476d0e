// Drift Engine's deliverable through the `vlmhost` command.
#include "hosts/VLMAudioFile.h"
#include "hosts/VLMAAXHost.h"
#include "hosts/testing/VLMEditorPictureTesting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace vlm::host;
using vlm::hosttesting::Result;
using vlm::hosttesting::Spawn;

namespace {

class DriftVlmhost : public vlm::hosttesting::VLMProductEditorPicture {};

}  // namespace

TEST_F(DriftVlmhost, RendersTheGeneratedSignalWithItsLatency) {
    for (const char* block : {"512", "4096"}) {
        const Result r = Vlmhost({"render", plugin, "--out", file("drift.wav"), "--block", block, "--json"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("{\"latency\": 8, \"frames\": 480000, \"peak\": ["), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("\"nonFinite\": 0}"), std::string::npos) << r.out;
    }
    AudioData input = GenerateTestSignal(48000, 1, 0.5);
    WriteFloatWav(file("mono.wav"), input);
    const Result bypassed = Vlmhost({"render", plugin, "--in", file("mono.wav"), "--out", file("b.wav"),
                                     "--channels", "1-2", "--bypass", "--json"});
    ASSERT_EQ(bypassed.status, 0) << bypassed.err;
    EXPECT_NE(bypassed.out.find("\"latency\": 0"), std::string::npos);
    const AudioData output = ReadAudioFile(file("b.wav"));
    EXPECT_EQ(output.channels[0], input.channels[0]);
    EXPECT_EQ(output.channels[1], input.channels[0]);
}

TEST_F(DriftVlmhost, StateRoundTripAndTexts) {
    ASSERT_EQ(Vlmhost({"state", "save", plugin, "--set", "Wet/Dry=40", "--set", "BPM=97.34", "--set",
                       "Analog Mode=2", "--preset", "Grungy", "--out", file("d.state")})
                  .status,
              0);
    const Result loaded = Vlmhost({"state", "load", plugin, file("d.state")});
    ASSERT_EQ(loaded.status, 0) << loaded.err;
    for (const char* expected : {"\"Wet/Dry\": 40", "\"BPM\": 97.3000031", "\"Analog Mode\": 2",
                                 "\"Analog Color\": 200", "\"Analog Saturation\": 200", "\"Preset\": 39"})
        EXPECT_NE(loaded.out.find(expected), std::string::npos) << expected << " in " << loaded.out;
    EXPECT_EQ(Vlmhost({"text", plugin, "Analog Noise Gain", "-96"}).out, "Off dB\n");
    EXPECT_EQ(Vlmhost({"text", plugin, "19", "-95.9"}).out, "-95.9 dB\n");
    EXPECT_EQ(Vlmhost({"text", plugin, "Input Gain", "-30"}).out, "-24.0 dB\n");
}

// A preset by name or number renders its values, as if each were given with
// --set; describe lists the names; a preset that does not exist, or a
// Preset given as a value, is refused with one line and writes nothing.
TEST_F(DriftVlmhost, PresetsApplyTheirValues) {
    WriteFloatWav(file("in.wav"), GenerateTestSignal(48000, 2, 1.0));
    const std::string drift = plugin;
    const std::vector<std::string> grungy = {"Master On/Off=1",
                                             "Rate Mode=0",
                                             "Speed=0.55",
                                             "Note=6",
                                             "BPM=120",
                                             "Tempo Sync=1",
                                             "Amount=0",
                                             "Amount Multiplier=0",
                                             "Shape=0",
                                             "Wet/Dry=0",
                                             "Analog On/Off=1",
                                             "Analog Color=200",
                                             "Analog Saturation=200",
                                             "Analog Mode=1",
                                             "Input Gain=0",
                                             "Output Gain=0",
                                             "Stereo Phase=0",
                                             "Phase Offset=0",
                                             "Flutter Amount=50",
                                             "Analog Noise Gain=-6",
                                             "Random Mode=0",
                                             "Random Speed=1",
                                             "Random Amount=100",
                                             "Random Smoothing=100"};
    std::vector<std::string> byHand = {"render", drift, "--in", file("in.wav"), "--out", file("by-hand.wav")};
    for (const std::string& set : grungy)
        byHand.insert(byHand.end(), {"--set", set});
    ASSERT_EQ(Spawn(byHand), 0);
    ASSERT_EQ(Spawn({"render", drift, "--in", file("in.wav"), "--out", file("default.wav")}), 0);
    for (const char* preset : {"Grungy", "39"}) {
        ASSERT_EQ(
            Spawn({"render", drift, "--in", file("in.wav"), "--out", file("preset.wav"), "--preset", preset}),
            0);
        EXPECT_EQ(ReadAudioFile(file("preset.wav")).channels, ReadAudioFile(file("by-hand.wav")).channels)
            << preset;
    }
    EXPECT_NE(ReadAudioFile(file("default.wav")).channels, ReadAudioFile(file("by-hand.wav")).channels);

    const std::string described = Vlmhost({"describe", plugin}).out;
    EXPECT_NE(described.find("\"presets\": [\"33.3 RPM Vinyl\", \"45 RPM Vinyl\""), std::string::npos);
    EXPECT_NE(described.find("\"Max Color 15 IPS\", \"Colorful Crunch\", \"Grungy\", \"Screaming Cassette\""),
              std::string::npos);
    struct Case {
        std::vector<std::string> args;
        std::string says;
    };
    const Case refused[] = {
        {{"--preset", "99"}, "no preset 99 (the presets are 0 to 44)"},
        {{"--preset", "No Such"}, "no preset named \"No Such\""},
        {{"--set", "Preset=3"}, "use --preset N|NAME"},
    };
    for (const Case& c : refused) {
        std::vector<std::string> args = {"render", plugin, "--out", file("refused.wav")};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Result r = Vlmhost(args);
        EXPECT_NE(r.status, 0);
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_FALSE(std::filesystem::exists(file("refused.wav")));
    }
}

// Bad samples in the input cost only their own samples: the file renders as
// the same file with zeros there (each in a process of its own, so Drift's
// noise starts alike).
TEST_F(DriftVlmhost, NonFiniteInputCostsOnlyItsOwnSamples) {
    AudioData bad = GenerateTestSignal(48000, 2, 0.5);
    AudioData zeroed = bad;
    bad.channels[0][1000] = std::nanf("");
    bad.channels[1][2000] = std::numeric_limits<float>::infinity();
    zeroed.channels[0][1000] = zeroed.channels[1][2000] = 0.0f;
    WriteFloatWav(file("bad.wav"), bad);
    WriteFloatWav(file("zeroed.wav"), zeroed);
    ASSERT_EQ(Spawn({"render", plugin, "--in", file("bad.wav"), "--out", file("bad-out.wav")}), 0);
    ASSERT_EQ(Spawn({"render", plugin, "--in", file("zeroed.wav"), "--out", file("zeroed-out.wav")}), 0);
    EXPECT_EQ(ReadAudioFile(file("bad-out.wav")).channels, ReadAudioFile(file("zeroed-out.wav")).channels);
}

// --align drops the latency from the start and runs the tail out: Drift's dry
// path then gives back the input in place, at its length.
TEST_F(DriftVlmhost, AlignLinesTheOutputUpWithTheInput) {
    const AudioData input = GenerateTestSignal(48000, 2, 0.25);
    WriteFloatWav(file("in.wav"), input);
    for (const bool align : {false, true}) {
        std::vector<std::string> args = {
            "render", plugin,      "--in",  file("in.wav"),    "--out",   file("o.wav"),
            "--set",  "Wet/Dry=0", "--set", "Analog On/Off=0", "--block", "1000"};
        if (align)
            args.push_back("--align");
        const Result r = Vlmhost(args);
        ASSERT_EQ(r.status, 0) << r.err;
        const AudioData output = ReadAudioFile(file("o.wav"));
        ASSERT_EQ(output.frames(), input.frames());
        const std::size_t shift = align ? 0 : 8;
        double worst = 0;
        for (std::size_t c = 0; c < 2; ++c)
            for (std::size_t i = 4800; i + shift < input.frames(); ++i)
                worst =
                    std::max(worst, std::fabs(double(output.channels[c][i + shift]) - input.channels[c][i]));
        EXPECT_LT(worst, 2e-6) << (align ? "aligned" : "as rendered");
    }
}

TEST_F(DriftVlmhost, EditorInEveryFrameAndTheme) { ExpectEditorFramesAndThemes(plugin, 566, 366, 920); }

TEST_F(DriftVlmhost, EditorSketchMovesWithTheAudio) {
    const auto brief = Picture({"--seconds", "0.1"}, "brief.png");
    // Long enough for the sketch to move in a sanitizer build too, whose first
    // frames take most of a second.
    const auto longer = Picture({"--seconds", "3"}, "longer.png");
    ASSERT_TRUE(brief && longer);
    // The main sketch: its row's rectangle (4, 242, 54, 62) in the power box,
    // which starts at x 504 of the 566 x 366 editor (rows counted from the top).
    std::size_t differing = 0, drawn = 0;
    for (int y = 366 - 242 - 62; y < 366 - 242; ++y)
        for (int x = 504 + 4; x < 504 + 4 + 54; ++x) {
            differing += brief->row(y)[x] != longer->row(y)[x];
            drawn += longer->row(y)[x] != longer->row(366 - 242 - 62)[504 + 4];
        }
    EXPECT_GT(drawn, 100u);
    EXPECT_GT(differing, 100u);
}

// --preset is chosen in the editor, as a user does: "Grungy" (preset 39)
// leaves it with the values its preset table gives (the plug-in's
// own direct application of preset 39 from the same table is the reference)
// and "Preset" at 39, by name or by index; render runs with them.
TEST_F(DriftVlmhost, PresetsAreChosenInTheEditor) {
    const std::string& drift = plugin;
    using vlm::host::AAXInstance;
    using vlm::host::AAXPlugin;
    AAXInstance reference(AAXPlugin::Load(drift), 2, 2, 48000.0);
    const int32_t grungy = 39;
    reference.parameters().SetCustomData(vlm::aax::AAX_FourCC("vlpa"), sizeof grungy, &grungy);
    ASSERT_EQ(vlm::host::ParameterValue(reference.parameter("Preset")), 39.0);
    std::string expected = "{";
    for (int32_t i = 0; i < reference.parameters().GetNumberOfParameters(); ++i) {
        const auto& p = *reference.parameters().GetParameterByIndex(i);
        expected += std::string(i ? ", " : "") + vlm::host::JsonString(p.Identifier()) + ": " +
                    vlm::host::JsonNumber(vlm::host::ParameterValue(p));
    }
    expected += "}\n";
    for (const char* preset : {"Grungy", "39"}) {
        SCOPED_TRACE(preset);
        ASSERT_EQ(Vlmhost({"state", "save", drift, "--preset", preset, "--out", file("state")}).status, 0);
        const auto loaded = Vlmhost({"state", "load", drift, file("state")});
        ASSERT_EQ(loaded.status, 0) << loaded.err;
        EXPECT_EQ(loaded.out, expected);
    }
    const auto rendered =
        Vlmhost({"render", drift, "--preset", "Grungy", "--out", file("grungy.wav"), "--json"});
    EXPECT_EQ(rendered.status, 0) << rendered.err;
    EXPECT_NE(rendered.out.find("\"nonFinite\": 0"), std::string::npos) << rendered.out;
}
