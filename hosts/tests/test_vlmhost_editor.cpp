// `vlmhost editor`: the command's errors, and the window mode under Xvfb
// driven by xdotool (every product's tests check its own editor's picture,
// hosts/testing/VLMEditorPictureTesting.h).
#include "framework/testing/VLMChildProcess.h"
#include "hosts/testing/VLMEditorPictureTesting.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <set>
#include <thread>

namespace {

class VlmhostEditor : public vlm::hosttesting::VLMEditorPictureTest {
protected:
    VlmhostEditor() : VLMEditorPictureTest(VLM_FIXTURE_DELIVERABLE) {}
};

TEST_F(VlmhostEditor, RefusesWhatItCannotOpen) {
    for (const std::vector<std::string>& options : std::vector<std::vector<std::string>>{
             {"--frame", "huge"},
             {"--theme", "blue"},
             {"--seconds", "0"},
             {"--preset", "No Such Preset"},
             {"--preset", "100000"},
         }) {
        SCOPED_TRACE(options[0] + " " + options[1]);
        std::vector<std::string> args{"editor", plugin, "--png", file("x.png")};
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

}  // namespace
