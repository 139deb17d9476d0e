/*
 * Tests loading of the OpenGL libraries, offscreen drawing and read-back, PNG writing, compositing
 * over a colour, and the frame clock. The drawing tests first call context(), since GL calls do
 * nothing without a current context, and then compare exact pixels of the image read back. The
 * library test runs in a process of its own, because a mapping made by another test would spoil
 * its "before" check. The image and clock tests need no context.
 */
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/gl/context.h"
#include "platform/gl/frame_clock.h"
#include "platform/gl/glapi.h"
#include "platform/gl/offscreen.h"

using namespace vlm::gl;

namespace {
// Records a failure and returns null when there is no context, so the caller's ASSERT_TRUE also
// ends that test before any drawing.
Context* context() {
    Context* c = Context::shared();
    if (!c)
        ADD_FAILURE() << "no headless OpenGL context";
    return c;
}
}  // namespace

// A process maps the OpenGL libraries only once it makes a context (a
// plug-in whose editor never opens does not pay for loading them); before
// that, GL calls do nothing, as they do without a current context. Checked
// in a fresh process, as another test may have made a context in this one.
TEST(Context, LoadsTheLibrariesWithTheFirstContext) {
    // The "threadsafe" style runs the test binary anew for the child, so it does not inherit
    // libraries this process has already mapped.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // RTLD_NOLOAD yields a handle only if the library is already mapped, so asking does not load
    // it. A successful call adds a reference, which dlclose gives back.
    const auto mapped = [](const char* name) {
        void* library = dlopen(name, RTLD_NOW | RTLD_NOLOAD);
        if (library)
            dlclose(library);
        return library != nullptr;
    };
    // The child reports through its exit code alone: 0 only if nothing was mapped before and both
    // libraries are mapped after.
    EXPECT_EXIT(
        {
            const GLuint texture = 7;
            glDeleteTextures(1, &texture);
            const bool before = glGetError() != GL_NO_ERROR || glGetString(GL_RENDERER) != nullptr ||
                                mapped("libEGL.so.1") || mapped("libOpenGL.so.0");
            std::string error;
            const bool made = Context::create(&error) != nullptr;
            const bool after = mapped("libEGL.so.1") && mapped("libOpenGL.so.0");
            std::exit(!before && made && after ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST(Offscreen, DrawsResolvesAndReadsBackTopDown) {
    ASSERT_TRUE(context());
    auto target = Offscreen::create(32, 16);
    ASSERT_TRUE(target);
    GLint driverMax = 0;
    glGetIntegerv(GL_MAX_SAMPLES, &driverMax);
    // A driver maximum of 8 gives 4 samples, 2 gives 2, and 1 gives 0, as fewer than two samples
    // means no multisampling.
    const int expected = std::min(4, int(driverMax));
    EXPECT_EQ(target->samples(), expected >= 2 ? expected : 0);

    target->bind();
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, 32, 0, 16, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glColor4f(1, 0, 0, 1);
    glBegin(GL_QUADS);  // lower half only
    glVertex2f(0, 0);
    glVertex2f(32, 0);
    glVertex2f(32, 8);
    glVertex2f(0, 8);
    glEnd();
    Image image = target->read();
    ASSERT_EQ(image.width, 32);
    ASSERT_EQ(image.height, 16);
    EXPECT_EQ(image.stride, 128u);
    // atGL counts rows from the bottom, at from the top. The quad fills GL rows 0 to 7, so GL row
    // 2 is red, while at row 2 is GL row 13 and stays clear; at row 13 is GL row 2 again.
    EXPECT_EQ(image.atGL(4, 2), (std::array<std::uint8_t, 4>{255, 0, 0, 255}));
    EXPECT_EQ(image.at(4, 2), (std::array<std::uint8_t, 4>{0, 0, 0, 0}));  // top row is the clear
    EXPECT_EQ(image.at(4, 13), (std::array<std::uint8_t, 4>{255, 0, 0, 255}));
}

TEST(Offscreen, RefusesEmptySize) {
    ASSERT_TRUE(context());
    EXPECT_FALSE(Offscreen::create(0, 10));
    EXPECT_FALSE(Offscreen::create(10, -1));
}

TEST(Image, PNGRoundTripsSizeAndFailsCleanly) {
    Image image(3, 2);
    image.rgba[0] = 255;
    image.rgba[3] = 255;
    const auto dir = std::filesystem::temp_directory_path() / "vlm_gl_png";
    std::filesystem::create_directories(dir);
    const auto path = (dir / "tiny.png").string();
    std::string error;
    ASSERT_TRUE(writePNG(path, image, &error)) << error;
    std::ifstream in(path, std::ios::binary);
    char header[24] = {};
    in.read(header, 24);
    EXPECT_EQ(std::string(header + 1, 3), "PNG");
    // A PNG has 8 signature bytes, then 4 of length and 4 of chunk type, so the width fills bytes
    // 16 to 19 and the height 20 to 23.
    EXPECT_EQ(static_cast<unsigned char>(header[19]), 3u);  // width, big-endian
    EXPECT_EQ(static_cast<unsigned char>(header[23]), 2u);  // height

    EXPECT_FALSE(writePNG((dir / "missing" / "x.png").string(), image, &error));
    EXPECT_NE(error.find("cannot open"), std::string::npos);
    EXPECT_FALSE(writePNG(path, Image(), &error));
}

TEST(Image, OverCompositesPremultipliedPixels) {
    Image image(1, 1);
    image.rgba = {100, 0, 0, 128};  // premultiplied half-transparent red
    // Red is already multiplied and stays 100; blue gets 200 × (255 − 128) / 255, which rounds to
    // 100.
    Image flat = image.over(0, 0, 200);
    EXPECT_EQ(flat.at(0, 0), (std::array<std::uint8_t, 4>{100, 0, 100, 255}));
}

TEST(FrameClock, TicksOnAVirtualTimeLineAndRunsOnItsOwnThread) {
    std::vector<std::pair<double, double>> frames;
    // This clock is not started: tick() calls the callback directly, so the vector needs no lock.
    FrameClock manual([&](double d, double t) { frames.emplace_back(d, t); }, 0.02);
    manual.tick();
    manual.tick();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_DOUBLE_EQ(frames[0].first, 0.02);
    EXPECT_NEAR(frames[1].second - frames[0].second, 0.02, 1e-9);
    EXPECT_GT(frames[0].second, 0.5);

    std::atomic<int> count{0};
    // Starts true and is only ever cleared, so a single callback on the test's own thread is
    // enough to fail.
    std::atomic<bool> otherThread{true};
    const auto self = std::this_thread::get_id();
    FrameClock running(
        [&](double, double) {
            if (std::this_thread::get_id() == self)
                otherThread = false;
            ++count;
        },
        0.001);
    running.start();
    EXPECT_TRUE(running.isRunning());
    while (count < 3)
        std::this_thread::yield();
    running.stop();
    const int stopped = count;
    EXPECT_FALSE(running.isRunning());
    // Five periods of the 1 ms clock: a thread still ticking after stop() would raise the count.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(count, stopped);
    EXPECT_TRUE(otherThread);
}
