#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "framework/testing/VLMChildProcess.h"
#include "platform/kit/Image.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

using vlm::testing::onPath;
using vlm::testing::runToEnd;
using vlm::testing::start;

// "mouseDown view=button-a x=55 y=16 clicks=1 mods=shift" as fields.
std::map<std::string, std::string> fields(const std::string& line) {
    std::map<std::string, std::string> f;
    std::stringstream s(line);
    std::string word;
    s >> f["event"];
    while (s >> word) {
        auto eq = word.find('=');
        if (eq != std::string::npos)
            f[word.substr(0, eq)] = word.substr(eq + 1);
    }
    return f;
}

}  // namespace

TEST(Gallery, RendersToPNGWithNoDisplay) {
    fs::path out = fs::temp_directory_path() / ("vlm-gallery-" + std::to_string(getpid()) + ".png");
    ASSERT_EQ(runToEnd({VLM_GALLERY, "--png", out.string(), "--scale", "2"}, {"DISPLAY"}), 0);
    auto image = vlm::kit::Image::load(out.string());
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixelWidth(), 1080);
    EXPECT_EQ(image->pixelHeight(), 800);
    // Button A's face (points 20..130 × 360..392) is blue; the list's selection too.
    auto button = image->pixel(2 * 30, 2 * (400 - 366));
    EXPECT_GT(button.b, 150);
    EXPECT_LT(button.r, 100);
    auto background = image->pixel(2 * 270, 2 * (400 - 150));
    EXPECT_GT(background.r, 200) << "the light noise pattern";
    fs::remove(out);
    EXPECT_NE(runToEnd({VLM_GALLERY, "--png"}), 0) << "a missing file name is a usage error";
}

TEST(Gallery, WindowUnderXvfbGetsXdotoolClicksDragsAndKeys) {
    auto xvfb = onPath("Xvfb"), xdotool = onPath("xdotool");
    if (!xvfb || !xdotool)
        GTEST_SKIP() << "needs Xvfb and xdotool (scripts/install-deps.sh installs both)";
    // Xvfb picks a free display and writes its number to descriptor 3.
    auto server = start({*xvfb, "-displayfd", "3", "-screen", "0", "800x600x24", "-nolisten", "tcp"}, {}, 3);
    ASSERT_TRUE(server);
    auto number = server->line(20);
    ASSERT_TRUE(number) << "Xvfb did not start";
    const std::string display = "DISPLAY=:" + *number;

    auto gallery = start({VLM_GALLERY, "--window", "--trace"}, {display});
    ASSERT_TRUE(gallery);
    auto ready = gallery->line(20);
    ASSERT_TRUE(ready && ready->rfind("ready", 0) == 0) << ready.value_or("(no output)");
    const std::string xid = fields(*ready)["xid"];

    auto xdo = [&](std::vector<std::string> args) {
        args.insert(args.begin(), *xdotool);
        ASSERT_EQ(runToEnd(args, {display}), 0);
    };
    // Shift-click on button A (points 20..130 × 360..392; the window is 400 points high).
    xdo({"mousemove", "--window", xid, "75", "24"});
    xdo({"keydown", "shift"});
    xdo({"click", "1"});
    xdo({"keyup", "shift"});
    // A drag across the pad (points 20..200 × 100..190).
    xdo({"mousemove", "--window", xid, "60", "270"});
    xdo({"mousedown", "1"});
    xdo({"mousemove", "--window", xid, "100", "260"});
    xdo({"mousemove", "--window", xid, "150", "250"});
    xdo({"mouseup", "1"});
    // An arrow key: nothing takes it on the key-equivalent path, so key-down reaches the root.
    xdo({"key", "Up"});

    std::vector<std::map<std::string, std::string>> seen;
    while (auto l = gallery->line(10)) {
        seen.push_back(fields(*l));
        if (seen.back()["event"] == "keyDown")
            break;
    }
    auto find = [&](const std::string& event, const std::string& view) -> std::map<std::string, std::string> {
        for (const auto& f : seen)
            if (f.at("event") == event && f.count("view") && f.at("view") == view)
                return f;
        return {};
    };
    auto down = find("mouseDown", "button-a");
    ASSERT_FALSE(down.empty()) << "the click did not reach button A";
    EXPECT_EQ(down["mods"], "shift");
    EXPECT_EQ(down["clicks"], "1");
    EXPECT_NEAR(std::stod(down["x"]), 55, 1);
    EXPECT_NEAR(std::stod(down["y"]), 16, 1);
    EXPECT_FALSE(find("mouseUp", "button-a").empty());
    EXPECT_FALSE(find("action", "button-a").empty()) << "a click inside sends the action";

    auto padDown = find("mouseDown", "drag-pad");
    auto dragged = find("mouseDragged", "drag-pad");
    auto padUp = find("mouseUp", "drag-pad");
    ASSERT_FALSE(padDown.empty());
    ASSERT_FALSE(dragged.empty()) << "the drag did not reach the pad";
    ASSERT_FALSE(padUp.empty());
    EXPECT_EQ(padDown["mods"], "none") << "shift was released before the drag";
    EXPECT_NEAR(std::stod(padDown["x"]), 40, 1);
    EXPECT_NEAR(std::stod(padDown["y"]), 30, 1);
    EXPECT_NEAR(std::stod(padUp["x"]), 130, 1);
    EXPECT_NEAR(std::stod(padUp["y"]), 50, 1);

    auto key = find("keyDown", "root");
    ASSERT_FALSE(key.empty()) << "the arrow key did not arrive";
    EXPECT_EQ(key["code"], "126");
    EXPECT_EQ(key["mods"], "numpad") << "arrow keys carry the numeric-pad flag";
    gallery->stop();
    server->stop();
}

TEST(ControlsGallery, RendersBothThemesWithNoDisplay) {
    struct Case {
        const char* theme;
        bool lightBackground;
    };
    for (Case c : {Case{"light", true}, Case{"dark", false}}) {
        fs::path out = fs::temp_directory_path() /
                       ("vlm-controls-gallery-" + std::string(c.theme) + std::to_string(getpid()) + ".png");
        ASSERT_EQ(runToEnd({VLM_CONTROLS_GALLERY, "--png", out.string(), "--theme", c.theme}, {"DISPLAY"}),
                  0);
        auto image = vlm::kit::Image::load(out.string());
        ASSERT_TRUE(image);
        EXPECT_EQ(image->pixelWidth(), 640);
        EXPECT_EQ(image->pixelHeight(), 460);
        // An empty spot of the backdrop (x 560, y 200 points) shows the theme's pattern.
        auto background = image->pixel(560 - 20, 460 - 200);
        if (c.lightBackground)
            EXPECT_GT(background.r, 180) << c.theme;
        else
            EXPECT_LT(background.r, 80) << c.theme;
        // The power box at the right edge is the fixture's colour (#336699).
        auto box = image->pixel(610, 460 - 200);
        EXPECT_GT(box.b, box.r) << c.theme;
        fs::remove(out);
    }
    EXPECT_NE(runToEnd({VLM_CONTROLS_GALLERY, "--png", "x.png", "--theme", "pink"}), 0);
}

// The controls in a real window: a click on a slider's track moves the value
// there; an Option-click resets it, and the release with Option still held
// ends the interaction.
TEST(ControlsGallery, WindowUnderXvfbMovesAndResetsASlider) {
    auto xvfb = onPath("Xvfb"), xdotool = onPath("xdotool");
    if (!xvfb || !xdotool)
        GTEST_SKIP() << "needs Xvfb and xdotool (scripts/install-deps.sh installs both)";
    auto server = start({*xvfb, "-displayfd", "3", "-screen", "0", "800x600x24", "-nolisten", "tcp"}, {}, 3);
    ASSERT_TRUE(server);
    auto number = server->line(20);
    ASSERT_TRUE(number) << "Xvfb did not start";
    const std::string display = "DISPLAY=:" + *number;

    auto gallery = start({VLM_CONTROLS_GALLERY, "--window", "--trace"}, {display});
    ASSERT_TRUE(gallery);
    auto ready = gallery->line(20);
    ASSERT_TRUE(ready && ready->rfind("ready", 0) == 0) << ready.value_or("(no output)");
    const std::string xid = fields(*ready)["xid"];
    auto xdo = [&](std::vector<std::string> args) {
        args.insert(args.begin(), *xdotool);
        ASSERT_EQ(runToEnd(args, {display}), 0);
    };
    // The Width slider (pid 5) spans points 110..190 x 200..440 of a 460-point
    // window; its handle travels from y 220 (0 %) to 420 (100 %). A click at
    // y 250 lies on the track, 15 % of the way up.
    xdo({"mousemove", "--window", xid, "150", std::to_string(460 - 250)});
    xdo({"click", "1"});
    // Option-click on the same track: back to the initial 50 %.
    xdo({"keydown", "alt"});
    xdo({"click", "1"});
    xdo({"keyup", "alt"});

    std::vector<std::string> lines;
    int interactions = 0;
    while (auto l = gallery->line(10)) {
        lines.push_back(*l);
        if (l->rfind("interaction pid=5", 0) == 0 && ++interactions == 4)
            break;
    }
    // The pointer lands on a pixel centre, half a point from y 250 (15 %).
    ASSERT_EQ(lines.size(), 6u);
    ASSERT_EQ(lines[0].rfind("value pid=5 v=", 0), 0u) << lines[0];
    EXPECT_NEAR(std::stod(lines[0].substr(14)), 15, 0.5);
    const std::vector<std::string> rest{"interaction pid=5 state=0", "interaction pid=5 state=1",
                                        "value pid=5 v=50", "interaction pid=5 state=0",
                                        "interaction pid=5 state=1"};
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.end()), rest);
    gallery->stop();
    server->stop();
}
