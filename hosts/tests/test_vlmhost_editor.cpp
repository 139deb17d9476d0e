// `vlmhost editor`: every deliverable's editor offscreen at its size, Drift
// Engine's in every frame and theme with its sketch moving, the command's
// errors, and the window mode under Xvfb driven by xdotool.
#include "framework/testing/VLMChildProcess.h"
#include "hosts/testing/VLMHostCommandTesting.h"
#include "hosts/VLMAAXHost.h"
#include "platform/kit/Image.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <set>
#include <thread>

namespace {

using vlm::hosttesting::Coverage;
using vlm::hosttesting::Measure;
using vlm::hosttesting::Slurp;
using vlm::hosttesting::Spawn;
using vlm::kit::Image;

std::vector<std::string> ProductDeliverables() {
    std::vector<std::string> files;
    const std::string list = VLM_PRODUCT_DELIVERABLES;
    for (std::size_t at = 0; at < list.size();) {
        const std::size_t end = std::min(list.find('|', at), list.size());
        if (end > at)
            files.push_back(list.substr(at, end - at));
        at = end + 1;
    }
    return files;
}

std::string Deliverable(const std::string& part) {
    for (const std::string& file : ProductDeliverables())
        if (file.find(part) != std::string::npos)
            return file;
    return {};
}

// The products' editor sizes: normal and advanced (small is 200 x 200).
struct Sizes {
    int width, height, advancedWidth;
};
const std::map<std::string, Sizes> kSizes = {
    {"DE2X", {566, 366, 920}}, {"PE2X", {608, 404, 968}}, {"SD2X", {474, 472, 848}},
    {"SF2X", {452, 388, 804}}, {"SW2X", {480, 320, 680}}, {"CB2X", {462, 400, 842}},
    {"IC2X", {502, 392, 822}}, {"SL2X", {538, 354, 678}}, {"EB2X", {542, 400, 712}},
    {"CL2X", {480, 354, 680}}, {"SG2X", {453, 280, 453}}, {"GF2X", {462, 338, 462}},
};

class VlmhostEditor : public vlm::hosttesting::VLMHostCommandTest {
protected:
    VlmhostEditor() : VLMHostCommandTest(VLM_FIXTURE_DELIVERABLE) { setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1); }
    std::shared_ptr<Image> Picture(const std::string& plugin, std::vector<std::string> options,
                                   const char* name) {
        return EditorPicture(plugin, options, name);
    }
};

TEST_F(VlmhostEditor, EveryDeliverableOpensAtItsSizeAndDraws) {
    const auto deliverables = ProductDeliverables();
    ASSERT_FALSE(deliverables.empty());
    for (const std::string& plugin : deliverables) {
        SCOPED_TRACE(plugin);
        const std::string id = plugin.substr(plugin.size() - 7, 4);  // "...-DE2X.so"
        ASSERT_TRUE(kSizes.count(id)) << "no editor size listed for " << id;
        const auto image = Picture(plugin, {"--seconds", "0.2"}, "editor.png");
        ASSERT_TRUE(image);
        EXPECT_EQ(image->pixelWidth(), kSizes.at(id).width);
        EXPECT_EQ(image->pixelHeight(), kSizes.at(id).height);
        const Coverage c = Measure(*image);
        EXPECT_GT(c.opaque, 0.95);
        EXPECT_GT(c.colours, 50u);
    }
}

TEST_F(VlmhostEditor, DriftInEveryFrameAndTheme) {
    const std::string drift = Deliverable("DE2X");
    ASSERT_FALSE(drift.empty());
    ExpectEditorFramesAndThemes(drift, 566, 366, 920);
}

TEST_F(VlmhostEditor, DriftsSketchMovesWithTheAudio) {
    const std::string drift = Deliverable("DE2X");
    const auto brief = Picture(drift, {"--seconds", "0.1"}, "brief.png");
    const auto longer = Picture(drift, {"--seconds", "1.2"}, "longer.png");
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

TEST_F(VlmhostEditor, RefusesWhatItCannotOpen) {
    const std::string drift = Deliverable("DE2X");
    for (const std::vector<std::string>& options : std::vector<std::vector<std::string>>{
             {"--frame", "huge"},
             {"--theme", "blue"},
             {"--seconds", "0"},
             {"--preset", "No Such Preset"},
             {"--preset", "100000"},
         }) {
        SCOPED_TRACE(options[0] + " " + options[1]);
        std::vector<std::string> args{"editor", drift, "--png", file("x.png")};
        args.insert(args.end(), options.begin(), options.end());
        const auto result = Vlmhost(args);
        EXPECT_NE(result.status, 0);
        EXPECT_FALSE(result.err.empty());
        EXPECT_FALSE(std::filesystem::exists(file("x.png")));
    }
}

// The window: a drag up the fixture's Gain slider under Xvfb changes the
// value the host sends the engine, which the command prints when the window
// goes (here after --seconds).
TEST(VlmhostEditorWindow, ADragOnASliderChangesTheParameterTheEngineReceives) {
    using namespace vlm::testing;
    const auto xvfb = onPath("Xvfb"), xdotool = onPath("xdotool");
    if (!xvfb || !xdotool)
        GTEST_SKIP() << "needs Xvfb and xdotool (scripts/install-deps.sh installs both)";
    auto server = start({*xvfb, "-displayfd", "3", "-screen", "0", "800x600x24", "-nolisten", "tcp"}, {}, 3);
    ASSERT_TRUE(server);
    const auto number = server->line(20);
    ASSERT_TRUE(number) << "Xvfb did not start";
    const std::string display = "DISPLAY=:" + *number;

    auto editor = start({VLM_VLMHOST, "editor", VLM_FIXTURE_DELIVERABLE, "--seconds", "6"},
                        {display, "LIBGL_ALWAYS_SOFTWARE=1"});
    ASSERT_TRUE(editor);
    // The window's id, once it is mapped.
    std::string xid;
    {
        auto search =
            start({*xdotool, "search", "--sync", "--onlyvisible", "--name", "vlmhost editor"}, {display});
        ASSERT_TRUE(search);
        const auto line = search->line(20);
        ASSERT_TRUE(line) << "no editor window";
        xid = *line;
    }
    const auto xdo = [&](std::vector<std::string> args) {
        args.insert(args.begin(), *xdotool);
        ASSERT_EQ(runToEnd(args, {display}), 0);
    };
    // Gain (initially 0 dB) is the slider at points 0..80 x 30..160 of the
    // 300 x 200 editor (y up); a drag up from its middle raises it.
    xdo({"mousemove", "--window", xid, "40", std::to_string(200 - 95)});
    xdo({"mousedown", "1"});
    for (const int y : {90, 75, 60, 50})
        xdo({"mousemove", "--window", xid, "40", std::to_string(y)});
    xdo({"mouseup", "1"});

    const auto values = editor->line(20);
    ASSERT_TRUE(values) << "no values when the window went";
    const std::size_t at = values->find("\"Gain\": ");
    ASSERT_NE(at, std::string::npos) << *values;
    EXPECT_GT(std::stod(values->substr(at + 8)), 0.5) << *values;
    editor->stop();
    server->stop();
}

// --preset is chosen in the editor, as a user does: "Grungy" (preset 39)
// leaves Drift Engine with the values its preset table gives (the plug-in's
// own direct application of preset 39 from the same table is the reference)
// and "Preset" at 39, by name or by index; render runs with them.
TEST_F(VlmhostEditor, PresetsAreChosenInTheEditor) {
    const std::string drift = Deliverable("DE2X");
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

}  // namespace
