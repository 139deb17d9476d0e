/*
 * Checks the icon font and the background images found in the source tree's resources directory.
 * Icon code points come from the kit's own list and from the products' description files; each is
 * drawn and its pixels counted. The resource directory is shared state that outlasts a test, so
 * each test sets the one it needs before loading anything.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "platform/kit/CairoCanvas.h"
#include "platform/kit/Image.h"
#include "platform/kit/Resources.h"
#include "platform/kit/Text.h"

using namespace vlm::kit;
namespace fs = std::filesystem;

namespace {
// The environment variable wins over the path fixed at build time, so a built test can be pointed
// at another source tree.
fs::path sourceDir() {
    const char* dir = std::getenv("VLM_SOURCE_DIR");
    return dir ? fs::path(dir) : fs::path(VLM_TEST_SOURCE_DIR);
}

// Private-use code points named in the products' description files, written
// as "\uE101" (TOML) or "U+E101".
std::set<char32_t> productCodePoints() {
    std::set<char32_t> found;
    // Group 1 holds just the four hex digits, the first of them E, so matches lie between E000 and
    // EFFF. "U+E101" gives "E101", which is read in base 16 below.
    const std::regex pattern(R"((?:\\u|U\+)([Ee][0-9A-Fa-f]{3}))");
    const fs::path plugins = sourceDir() / "plugins";
    // Without a plugins directory the set stays empty and the font test still covers the kit's own
    // list.
    if (!fs::exists(plugins))
        return found;
    for (const auto& entry : fs::recursive_directory_iterator(plugins)) {
        // Takes only files lying directly in a directory named "commons", at whatever depth that
        // directory is.
        if (!entry.is_regular_file() || entry.path().parent_path().filename() != "commons")
            continue;
        std::ifstream in(entry.path());
        std::stringstream text;
        text << in.rdbuf();
        // The regex iterator keeps positions within this string, so it must be a named copy that
        // lives through the loop.
        const std::string s = text.str();
        for (std::sregex_iterator it(s.begin(), s.end(), pattern), end; it != end; ++it)
            found.insert(static_cast<char32_t>(std::stoul((*it)[1].str(), nullptr, 16)));
    }
    return found;
}

// Counts the pixels that are more than half opaque after drawing one character. This catches a
// glyph that exists in the font but has an empty outline, which hasGlyph alone would let pass.
int inkOf(const Font& font, char32_t cp) {
    ImageCanvas canvas({40, 40}, 1);
    canvas.drawString(AttributedString(utf8(cp), TextAttributes{font.withSize(24), Color::white(0)}),
                      {4, 0, 36, 40});
    auto image = canvas.image();
    int ink = 0;
    for (int y = 0; y < image->pixelHeight(); ++y)
        for (int x = 0; x < image->pixelWidth(); ++x)
            ink += image->pixel(x, y).a > 128;
    return ink;
}
}  // namespace

TEST(IconFont, EveryNamedCodePointHasAVisibleGlyph) {
    setResourceDirectory((sourceDir() / "resources").string());
    auto font = iconFont(22);
    ASSERT_TRUE(font) << iconFontPath();
    std::set<char32_t> wanted(iconCodePoints().begin(), iconCodePoints().end());
    const auto fromProducts = productCodePoints();
    // A set merges code points named in both places, so each is drawn once.
    wanted.insert(fromProducts.begin(), fromProducts.end());
    EXPECT_GE(wanted.size(), iconCodePoints().size());
    for (char32_t cp : wanted) {
        EXPECT_TRUE(font->hasGlyph(cp)) << std::hex << "U+" << static_cast<uint32_t>(cp);
        // 20 of the canvas's 1600 pixels is a low bar: it rejects blanks and specks but lets thin
        // icons through.
        EXPECT_GT(inkOf(*font, cp), 20) << std::hex << "U+" << static_cast<uint32_t>(cp) << " draws nothing";
    }
    EXPECT_FALSE(font->hasGlyph(U'A')) << "icons only";
    EXPECT_EQ(Font::named("VLM-Icons-Regular", 22), nullptr)
        << "loaded from its file, not registered by name";
}

TEST(IconFont, AMissingFontFileGivesNoFont) {
    setResourceDirectory("/nonexistent");
    EXPECT_EQ(iconFont(22), nullptr);
    // Puts the real directory back, as the setting would otherwise carry over into whatever runs
    // next in this process.
    setResourceDirectory((sourceDir() / "resources").string());
}

TEST(Resources, BackgroundImagesByNameAndScale) {
    setResourceDirectory((sourceDir() / "resources").string());
    struct Case {
        const char* name;
        double scale;
        int pixels;
        double points;
    };
    // The point size stays 256 in all cases while the pixels vary: "noised-ottoman" gives 512
    // pixels at scale 2, but "noise_dark.png", asked for at scale 2, still gives 256 pixels for
    // 256 points.
    const Case cases[] = {
        {"noised-ottoman", 1, 256, 256},
        {"noised-ottoman", 2, 512, 256},
        {"noise_dark.png", 2, 256, 256},
        {"noised-ottoman-single-res.jpg", 1, 256, 256},
    };
    for (const auto& c : cases) {
        auto image = resourceImage(c.name, c.scale);
        ASSERT_TRUE(image) << c.name;
        EXPECT_EQ(image->pixelWidth(), c.pixels) << c.name;
        EXPECT_EQ(image->size().width, c.points) << c.name;
    }
    // Light and dark as the themes expect, and a subtle texture (not flat).
    auto light = resourceImage("noised-ottoman"), dark = resourceImage("noise_dark.png");
    double lightSum = 0, darkSum = 0;
    std::set<int> levels;
    // Samples the red channel along row 7 only. The sums divided by 256 give mean brightness, and
    // the set counts distinct levels: a flat image would give one, and at least five are required.
    for (int x = 0; x < 256; ++x) {
        lightSum += light->pixel(x, 7).r;
        darkSum += dark->pixel(x, 7).r;
        levels.insert(light->pixel(x, 7).r);
    }
    EXPECT_GT(lightSum / 256, 200);
    EXPECT_LT(darkSum / 256, 60);
    EXPECT_GT(levels.size(), 4u);
    EXPECT_EQ(resourceImage("missing"), nullptr);
    EXPECT_EQ(resourceImage("../iconfont/VLM-Icons-Regular.otf"), nullptr) << "names, not paths";
}
