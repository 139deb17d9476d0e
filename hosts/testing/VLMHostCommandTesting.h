#pragma once
// Test support for anything that drives the `vlmhost` command: in this process
// (RunHostCommand, output captured) or as a process of its own (the
// process-wide random source starts afresh, as for a user), and a fixture
// with a scratch folder of its own per test; and what the tests of the
// editor's pictures measure.
#include "hosts/VLMHostCommand.h"
#include "platform/kit/Image.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace vlm::hosttesting {

struct Result {
    int status;
    std::string out, err;
};

// vlmhost in this process; `list` looks into `deliverablesDir`.
inline Result Vlmhost(std::vector<std::string> args, const std::string& deliverablesDir) {
    std::ostringstream out, err;
    const int status = vlm::host::RunHostCommand(args, out, err, deliverablesDir);
    return {status, out.str(), err.str()};
}

// A command that must be refused, and a piece of the one line that says why.
struct RefusedCase {
    std::vector<std::string> args;
    std::string says;
};

// Every case is refused through `run` (a vlmhost call): a non-zero status,
// nothing on stdout, one "vlmhost: " line on stderr holding `says`, and the
// files under `dir` as they were (nothing written, renamed or left behind).
template <class Run>
void ExpectRefused(const std::vector<RefusedCase>& cases, const std::filesystem::path& dir, Run run) {
    const auto entries = [&] {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(dir))
            names.insert(entry.path().string());
        return names;
    };
    const std::set<std::string> before = entries();
    for (const RefusedCase& c : cases) {
        std::string what;
        for (const std::string& a : c.args)
            what += (what.empty() ? "" : " ") + a;
        SCOPED_TRACE(what.empty() ? "(no arguments)" : what);
        const Result r = run(c.args);
        EXPECT_NE(r.status, 0);
        EXPECT_TRUE(r.out.empty()) << r.out;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_TRUE(r.err.starts_with("vlmhost: ")) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << "expected \"" << c.says << "\" in " << r.err;
        EXPECT_EQ(entries(), before);
    }
}

// The vlmhost program (VLM_VLMHOST) in a process of its own, stdout and stderr
// into files; returns the exit status (-1 when it did not exit).
inline int Spawn(std::vector<std::string> args, const std::string& out = "/dev/null",
                 const std::string& err = "/dev/null") {
    std::string host = VLM_VLMHOST;
    std::vector<char*> argv{host.data()};
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t child = 0;
    const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -1;
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The entries of a list the build hands a test as one '|'-separated string
// (the deliverables' paths); empty entries are left out.
inline std::vector<std::string> SplitList(const std::string& list) {
    std::vector<std::string> entries;
    for (std::size_t at = 0; at < list.size();) {
        const std::size_t end = std::min(list.find('|', at), list.size());
        if (end > at)
            entries.push_back(list.substr(at, end - at));
        at = end + 1;
    }
    return entries;
}

inline std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// How much of a picture is drawn: opaque pixels and distinct colours.
struct Coverage {
    double opaque = 0;
    std::size_t colours = 0;
    double luminance = 0;  // mean, 0..255
};
inline Coverage Measure(const vlm::kit::Image& image) {
    Coverage c;
    std::set<uint32_t> colours;
    std::size_t opaque = 0;
    double sum = 0;
    for (int y = 0; y < image.pixelHeight(); ++y)
        for (int x = 0; x < image.pixelWidth(); ++x) {
            const uint32_t p = image.row(y)[x];
            colours.insert(p);
            opaque += (p >> 24) == 0xFF;
            sum += 0.299 * ((p >> 16) & 0xFF) + 0.587 * ((p >> 8) & 0xFF) + 0.114 * (p & 0xFF);
        }
    const double n = double(image.pixelWidth()) * image.pixelHeight();
    c.opaque = double(opaque) / n;
    c.colours = colours.size();
    c.luminance = sum / n;
    return c;
}

// Pixels that differ between two pictures of one size inside the rectangle
// (x, y, w, h) given as the editor gives frames: y grows upward from the
// picture's bottom row.
inline std::size_t DifferingPixels(const vlm::kit::Image& a, const vlm::kit::Image& b, int x, int y, int w,
                                   int h) {
    std::size_t differing = 0;
    const int height = a.pixelHeight();
    for (int row = height - y - h; row < height - y; ++row)
        for (int column = x; column < x + w; ++column)
            differing += a.row(row)[column] != b.row(row)[column];
    return differing;
}

// A scratch folder per test, removed afterwards; `plugin` is the deliverable
// under test.
class VLMHostCommandTest : public ::testing::Test {
protected:
    explicit VLMHostCommandTest(std::string deliverable) : plugin(std::move(deliverable)) {}
    void SetUp() override {
        // A parameterised test's name holds a '/'.
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::replace(name.begin(), name.end(), '/', '-');
        dir = std::filesystem::temp_directory_path() / ("vlmhost-" + std::to_string(::getpid()) + "-" + name);
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string file(const char* name) const { return (dir / name).string(); }
    Result Vlmhost(std::vector<std::string> args) const {
        return hosttesting::Vlmhost(std::move(args), std::filesystem::path(plugin).parent_path().string());
    }
    // `vlmhost editor PLUGIN --png` (a process of its own) with `options`,
    // written to the scratch file `name`; null when the command failed.
    std::shared_ptr<vlm::kit::Image> EditorPicture(const std::string& editorPlugin,
                                                   const std::vector<std::string>& options,
                                                   const char* name) const {
        const std::string png = file(name);
        std::vector<std::string> args{"editor", editorPlugin, "--png", png};
        args.insert(args.end(), options.begin(), options.end());
        const int status = Spawn(args, file("editor.out"), file("editor.err"));
        EXPECT_EQ(status, 0) << Slurp(file("editor.err"));
        return status == 0 ? vlm::kit::Image::load(png) : nullptr;
    }
    // The editor in its normal (width x height), advanced (advancedWidth x
    // height) and small (200 x 200) frames, light and dark: every picture at
    // its size and drawn (nearly) all over, the normal and advanced ones richly,
    // and the dark theme darker than the light one (the small frame, the power
    // box alone, looks the same in both).
    void ExpectEditorFramesAndThemes(const std::string& editorPlugin, int width, int height,
                                     int advancedWidth) const {
        const struct {
            const char* frame;
            int width, height;
        } frames[] = {{"normal", width, height}, {"advanced", advancedWidth, height}, {"small", 200, 200}};
        for (const auto& f : frames) {
            SCOPED_TRACE(f.frame);
            double luminance[2] = {0, 0};
            for (int dark = 0; dark < 2; ++dark) {
                const auto image = EditorPicture(
                    editorPlugin,
                    {"--frame", f.frame, "--theme", dark ? "dark" : "light", "--seconds", "0.3"},
                    "frame.png");
                ASSERT_TRUE(image);
                EXPECT_EQ(image->pixelWidth(), f.width);
                EXPECT_EQ(image->pixelHeight(), f.height);
                const Coverage c = Measure(*image);
                EXPECT_GT(c.opaque, 0.9);               // controls may draw translucent parts
                if (std::string(f.frame) != "small") {  // the power box alone has few colours
                    EXPECT_GT(c.colours, 50u);
                }
                luminance[dark] = c.luminance;
            }
            if (std::string(f.frame) != "small") {
                EXPECT_LT(luminance[1], luminance[0] - 20);
            }
        }
    }
    std::filesystem::path dir;
    const std::string plugin;
};

}  // namespace vlm::hosttesting
