// `vlmhost editor`: the command's errors, and the window mode under Xvfb
// driven by xdotool (every product's tests check its own editor's picture,
// hosts/testing/VLMEditorPictureTesting.h).
#include "framework/testing/VLMChildProcess.h"
#include "hosts/testing/VLMHostCommandTesting.h"
#include "hosts/VLMAAXHost.h"
#include "hosts/VLMHostEditor.h"
#include "platform/kit/Image.h"
#include "platform/kit/View.h"
#include "platform/kit/X11Window.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <set>
#include <thread>

#include <X11/Xlib.h>  // last: its macros

namespace {

using vlm::hosttesting::Coverage;
using vlm::hosttesting::Measure;
using vlm::hosttesting::Slurp;
using vlm::hosttesting::Spawn;
using vlm::kit::Image;

class VlmhostEditor : public vlm::hosttesting::VLMHostCommandTest {
protected:
    VlmhostEditor() : VLMHostCommandTest(VLM_FIXTURE_DELIVERABLE) { setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1); }
    std::shared_ptr<Image> Picture(const std::string& plugin, std::vector<std::string> options,
                                   const char* name) {
        return EditorPicture(plugin, options, name);
    }
};

std::vector<std::string> ViewBundles() { return vlm::hosttesting::SplitList(VLM_AU_VIEW_DELIVERABLES); }

// Every view bundle opens on the effect that serves it (a product's own, or
// the test effect of a product without one) in the frame and theme asked for,
// and draws its editor with the sketch handed over: the advanced frame as high
// as the normal one and at least as wide, the dark theme darker. (Each
// product's own tests check its sizes.)
TEST_F(VlmhostEditor, EveryViewBundleOpensOnItsEffectAndDraws) {
    const auto views = ViewBundles();
    ASSERT_FALSE(views.empty());
    for (const std::string& view : views) {
        SCOPED_TRACE(view);
        const std::string stem = std::filesystem::path(view).stem().string();
        std::shared_ptr<Image> pictures[2];
        for (int advanced = 0; advanced < 2; ++advanced) {
            const std::string png = stem + (advanced ? "-advanced-dark.png" : "-normal-light.png");
            pictures[advanced] = Picture(view,
                                         {"--seconds", "0.3", "--frame", advanced ? "advanced" : "normal",
                                          "--theme", advanced ? "dark" : "light"},
                                         png.c_str());
            ASSERT_TRUE(pictures[advanced]);
            const Coverage c = Measure(*pictures[advanced]);
            EXPECT_GT(c.opaque, 0.95);
            EXPECT_GT(c.colours, 50u);
            if (advanced)
                EXPECT_LT(c.luminance, 110);
            else
                EXPECT_GT(c.luminance, 110);
            // The effect's view took the sketch: no failed hand-over was logged.
            EXPECT_EQ(Slurp(file("editor.err")), "");
        }
        EXPECT_EQ(pictures[1]->pixelHeight(), pictures[0]->pixelHeight());
        EXPECT_GE(pictures[1]->pixelWidth(), pictures[0]->pixelWidth());
    }
}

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

// A session that records what a picture run asks of it.
class RecordingSession final : public vlm::host::EditorSession {
public:
    std::vector<double> audio;       // the seconds of each runAudio
    std::vector<std::size_t> idles;  // before each idle call: how many runAudio calls
    int draws = 0;
    void runAudio(double seconds) override { audio.push_back(seconds); }
    void idle() override { idles.push_back(audio.size()); }
    vlm::host::EditorPixels draw() override {
        ++draws;
        return {1, 1, {0xFF000000u}};
    }
    bool closed() const override { return false; }
    std::string parameterValuesJson() const override { return "{}"; }
};

// A picture is the run's own clock's: exactly its seconds of audio, in one
// display frame's worth (1/60 s) before each frame, the last frame ending at
// the last sample, then one drawing; nothing of it depends on how long the
// machine takes.
TEST(EditorPictureRun, ExactlyItsSecondsOfAudioAndTheFramesOfThoseSeconds) {
    const struct {
        double seconds;
        std::size_t frames;
    } cases[] = {{0.05, 3}, {0.2, 12}, {0.51, 31}, {1.0, 60}, {2.4, 144}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        RecordingSession session;
        vlm::host::RenderEditorPicture(session, c.seconds);
        ASSERT_EQ(session.idles.size(), c.frames);
        ASSERT_EQ(session.audio.size(), c.frames);
        double total = 0;
        for (std::size_t k = 0; k < c.frames; ++k) {
            EXPECT_EQ(session.idles[k], k + 1);  // each frame after its own audio
            EXPECT_GT(session.audio[k], 0.0);
            EXPECT_LE(session.audio[k], 1.0 / 60.0 + 1e-12);
            total += session.audio[k];
        }
        EXPECT_NEAR(total, c.seconds, 1e-12);
        EXPECT_EQ(session.draws, 1);
    }
}

// The same command draws the same picture, byte for byte, through the AAX
// editor and through an Audio Unit view (their meters and sketches moving
// with the audio), however loaded the machine is while it runs.
TEST_F(VlmhostEditor, TheSameCommandDrawsTheSamePictureEveryTime) {
    const auto views = ViewBundles();
    ASSERT_FALSE(views.empty());
    for (const std::string& editor : {plugin, views.front()}) {
        SCOPED_TRACE(editor);
        std::string bytes[2];
        for (int run = 0; run < 2; ++run) {
            const std::string png = run ? "second.png" : "first.png";
            ASSERT_TRUE(
                Picture(editor, {"--seconds", "0.7", "--frame", "advanced", "--theme", "dark"}, png.c_str()));
            bytes[run] = Slurp(file(png.c_str()));
        }
        EXPECT_FALSE(bytes[0].empty());
        EXPECT_TRUE(bytes[0] == bytes[1]);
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

// The X window follows the frame the program gives its window (an editor
// taking its advanced or small frame), both ways.
TEST(VlmhostEditorWindow, TheXWindowFollowsTheWindowsFrame) {
    using namespace vlm::testing;
    const auto xvfb = onPath("Xvfb");
    if (!xvfb)
        GTEST_SKIP() << "needs Xvfb (scripts/install-deps.sh installs it)";
    auto server = start({*xvfb, "-displayfd", "3", "-screen", "0", "1280x800x24", "-nolisten", "tcp"}, {}, 3);
    ASSERT_TRUE(server);
    const auto number = server->line(20);
    ASSERT_TRUE(number) << "Xvfb did not start";
    const std::string display = ":" + *number;
    vlm::kit::Window window({0, 0, 566, 366});
    auto x11 = vlm::kit::X11Window::open(window, "follows", nullptr, display.c_str());
    ASSERT_TRUE(x11);
    Display* probe = XOpenDisplay(display.c_str());
    ASSERT_NE(probe, nullptr);
    const auto size = [&] {
        XWindowAttributes a{};
        XGetWindowAttributes(probe, Window(x11->xid()), &a);
        return std::pair{a.width, a.height};
    };
    const double scale = x11->backingScale();
    for (const auto& [w, h] : {std::pair{920.0, 366.0}, std::pair{200.0, 200.0}, std::pair{566.0, 366.0}}) {
        window.setFrame({0, 0, w, h});
        EXPECT_TRUE(x11->pump());
        XSync(probe, False);
        EXPECT_EQ(size(), (std::pair{int(w * scale), int(h * scale)})) << w << " x " << h;
    }
    XCloseDisplay(probe);
    x11.reset();
    server->stop();
}

}  // namespace
