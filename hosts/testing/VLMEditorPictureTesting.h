#pragma once
// Test support for `vlmhost editor --png`: a picture of a deliverable's editor
// drawn offscreen by the vlmhost program, and how much of it is drawn.
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/model/QKSketchTables.h"
#include "hosts/testing/VLMHostCommandTesting.h"
#include "platform/kit/Image.h"

namespace vlm::hosttesting {

// How much of a picture is drawn: opaque pixels, distinct colours and the
// mean luminance (0..255).
struct PictureCoverage {
    double opaque = 0;
    std::size_t colours = 0;
    double luminance = 0;
};

inline PictureCoverage MeasurePicture(const vlm::kit::Image& image) {
    PictureCoverage c;
    std::set<std::uint32_t> colours;
    std::size_t opaque = 0;
    double sum = 0;
    for (int y = 0; y < image.pixelHeight(); ++y)
        for (int x = 0; x < image.pixelWidth(); ++x) {
            const std::uint32_t p = image.row(y)[x];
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

// `vlmhost editor PLUGIN --png PNG OPTIONS...` in a process of its own (its
// error output into `err`); the picture, or null when it wrote none. A
// failing exit is a test failure with the program's error output.
inline std::shared_ptr<vlm::kit::Image> EditorPicture(const std::string& plugin,
                                                      const std::vector<std::string>& options,
                                                      const std::string& png, const std::string& err) {
    std::vector<std::string> args{"editor", plugin, "--png", png};
    args.insert(args.end(), options.begin(), options.end());
    const int status = Spawn(args, "/dev/null", err);
    EXPECT_EQ(status, 0) << Slurp(err);
    return vlm::kit::Image::load(png);
}

// The editor of `plugin` in its three frames and both themes: each picture at
// the frame's size (normal width x height, advanced advancedWidth x height,
// small 200 x 200) and opaque; the normal and advanced frames richly drawn
// and darker in the dark theme, the small frame the power box alone (its
// colour and little else). Pictures go into `dir`.
inline void ExpectEditorInEveryFrameAndTheme(const std::string& plugin, int width, int height,
                                             int advancedWidth, const std::string& dir) {
    const struct {
        const char* frame;
        int width, height;
    } frames[] = {{"normal", width, height}, {"advanced", advancedWidth, height}, {"small", 200, 200}};
    for (const auto& f : frames) {
        SCOPED_TRACE(f.frame);
        double luminance[2] = {0, 0};
        for (int dark = 0; dark < 2; ++dark) {
            const std::string png = dir + "/editor-" + f.frame + (dark ? "-dark" : "-light") + ".png";
            const auto image = EditorPicture(
                plugin, {"--frame", f.frame, "--theme", dark ? "dark" : "light", "--seconds", "0.3"}, png,
                dir + "/err");
            ASSERT_TRUE(image);
            EXPECT_EQ(image->pixelWidth(), f.width);
            EXPECT_EQ(image->pixelHeight(), f.height);
            const PictureCoverage c = MeasurePicture(*image);
            EXPECT_GT(c.opaque, 0.95);
            if (std::string(f.frame) == "small")
                EXPECT_LT(c.colours, 50u);
            else
                EXPECT_GT(c.colours, 50u);
            luminance[dark] = c.luminance;
        }
        if (std::string(f.frame) != "small") {
            EXPECT_LT(luminance[1], luminance[0] - 20);
        }
    }
}

// A rectangle of a picture in pixels, counted from its top left corner.
struct PictureRect {
    int x, y, width, height;
};

// Where a sketch row draws in a picture of the editor's normal or advanced
// frame (scale 1): row 0 in the power box (x from W, the main panel's
// width), the others in the main panel above the preset bar's 30 points or,
// advanced, in the advanced panel (x from W + 62). `height`: the editor's.
inline PictureRect SketchRowInPicture(std::size_t row, const QKSketch& sketch, double W, double height) {
    double x = sketch.outer.x, y = sketch.outer.y;
    if (row == 0)
        x += W;
    else if (sketch.advanced)
        x += W + 62;
    else
        y += 30;
    return {int(x), int(height - y - sketch.outer.h), int(sketch.outer.w), int(sketch.outer.h)};
}

// Pixels of `r` that differ between two pictures of the same size.
inline std::size_t DifferingPixels(const vlm::kit::Image& a, const vlm::kit::Image& b, PictureRect r) {
    std::size_t n = 0;
    for (int y = r.y; y < r.y + r.height; ++y)
        for (int x = r.x; x < r.x + r.width; ++x)
            n += a.row(y)[x] != b.row(y)[x];
    return n;
}

// Pixels of `r` that differ from its top left pixel: how much is drawn there.
inline std::size_t DrawnPixels(const vlm::kit::Image& image, PictureRect r) {
    std::size_t n = 0;
    const std::uint32_t ground = image.row(r.y)[r.x];
    for (int y = r.y; y < r.y + r.height; ++y)
        for (int x = r.x; x < r.x + r.width; ++x)
            n += image.row(y)[x] != ground;
    return n;
}

// The editor's advanced frame (every sketch row shows) after 1.6 s and after
// 2.4 s of the generated test signal (the sketch has faded in by then): every
// row of the product's sketch table is drawn, and the rows in `moving` change
// with the audio. `width` and
// `height`: the normal frame's; `options`: more vlmhost options (a preset).
inline void ExpectSketchesDrawnAndMoving(const std::string& plugin, int width, int height,
                                         const std::vector<std::size_t>& moving, const std::string& dir,
                                         const std::vector<std::string>& options = {}) {
    auto at = [&](const char* seconds) {
        std::vector<std::string> args{"--frame", "advanced", "--seconds", seconds};
        args.insert(args.end(), options.begin(), options.end());
        return args;
    };
    const auto brief = EditorPicture(plugin, at("1.6"), dir + "/brief.png", dir + "/err");
    const auto longer = EditorPicture(plugin, at("2.4"), dir + "/longer.png", dir + "/err");
    ASSERT_TRUE(brief && longer);
    for (std::size_t row = 0; row < QK_SketchCount; ++row) {
        const PictureRect r = SketchRowInPicture(row, QK_Sketches[row], width - 62, height);
        EXPECT_GT(DrawnPixels(*longer, r), 100u) << "sketch row " << row;
        bool moves = false;
        for (std::size_t m : moving)
            moves = moves || m == row;
        if (moves)
            EXPECT_GT(DifferingPixels(*brief, *longer, r), 10u) << "sketch row " << row;
    }
}

}  // namespace vlm::hosttesting
