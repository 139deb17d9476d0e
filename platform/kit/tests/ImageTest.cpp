/*
 * Checks Image apart from drawing: encoding and decoding, the refusal of broken bytes, inversion
 * and blur. Three tests start from the small picture that sample() paints through an ImageCanvas;
 * the blur and base64 tests bring their own input. Colours are read with pixel(), while the blur
 * test reads raw words through row(), where the top byte is alpha.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "framework/model/VLMLabelImage.h"
#include "platform/kit/CairoCanvas.h"
#include "platform/kit/Image.h"

using namespace vlm::kit;

namespace {
// A 3 × 2 picture: red, half-transparent green, clear / blue, white, black.
std::shared_ptr<Image> sample() {
    ImageCanvas c({3, 2}, 1);
    auto put = [&](int x, int yFromTop, Color col) {
        c.setFillColor(col);
        // Rows are given from the top but the canvas counts y upwards, so in this picture of two
        // rows, row 0 is drawn at y = 1.
        c.fillRect({double(x), double(1 - yFromTop), 1, 1});
    };
    // (2, 0) is never painted and stays clear, which later tests rely on.
    put(0, 0, Color::rgb(1, 0, 0));
    put(1, 0, Color::rgb(0, 1, 0, 0.5));
    put(0, 1, Color::rgb(0, 0, 1));
    put(1, 1, Color::white(1));
    put(2, 1, Color::white(0));
    return c.image();
}
}  // namespace

TEST(Image, PNGBytesDecodeToTheirPixelSize) {
    auto bytes = sample()->encodePNG();
    auto image = Image::decodePNG(bytes, 2);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixelWidth(), 3);
    EXPECT_EQ(image->pixelHeight(), 2);
    EXPECT_EQ(image->size(), (Size{1.5, 1})) << "two pixels per point";
    auto red = image->pixel(0, 0);
    EXPECT_EQ((std::array<int, 4>{red.r, red.g, red.b, red.a}), (std::array<int, 4>{255, 0, 0, 255}));
    auto green = image->pixel(1, 0);
    // pixel() gives the colour with its alpha divided out, so half-transparent green still reads
    // 255.
    EXPECT_EQ(green.g, 255);
    EXPECT_NEAR(green.a, 128, 1);
    EXPECT_EQ(image->pixel(2, 0).a, 0);
    EXPECT_EQ(image->pixel(0, 1).b, 255);
}

TEST(Image, BadBytesDecodeToNothing) {
    auto bytes = sample()->encodePNG();
    // Half the file still carries a valid PNG signature, so decoding has to fail later, on the
    // missing data.
    std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(bytes.size() / 2));
    EXPECT_EQ(Image::decodePNG(cut), nullptr);
    EXPECT_EQ(Image::decodePNG(std::vector<uint8_t>{1, 2, 3}), nullptr);
    EXPECT_EQ(Image::decodePNG(std::vector<uint8_t>{}), nullptr);
    // These bytes begin like a JPEG and then stop.
    EXPECT_EQ(Image::decodeJPEG(std::vector<uint8_t>{0xFF, 0xD8, 0xFF, 0x00}), nullptr);
    EXPECT_EQ(Image::load("/nonexistent.png"), nullptr);
}

TEST(Image, InversionKeepsAlpha) {
    auto inv = sample()->inverted();
    auto red = inv->pixel(0, 0);
    EXPECT_EQ((std::array<int, 4>{red.r, red.g, red.b, red.a}), (std::array<int, 4>{0, 255, 255, 255}));
    auto green = inv->pixel(1, 0);
    // Green turns to magenta at the same half alpha; the tolerance leaves room for 8-bit rounding
    // at that alpha.
    EXPECT_NEAR(green.r, 255, 2);
    EXPECT_NEAR(green.g, 0, 2);
    EXPECT_NEAR(green.a, 128, 1);
    EXPECT_EQ(inv->pixel(2, 0).a, 0) << "clear stays clear";
    EXPECT_EQ(inv->pixel(2, 1).r, 255) << "black turns white";
}

TEST(Image, GaussianBlurSpreadsAndKeepsTheTotal) {
    Image dot(21, 21);
    dot.row(10)[10] = 0xFFFFFFFFu;  // one opaque white pixel in the middle
    dot.markDirty();
    auto soft = dot.blurred(2);
    double total = 0;
    for (int y = 0; y < 21; ++y)
        for (int x = 0; x < 21; ++x)
            total += soft->row(y)[x] >> 24;
    // Every blurred pixel is rounded to 8 bits, so the sum may drift; the dot sits far enough from
    // the borders to lose next to nothing over them.
    EXPECT_NEAR(total, 255, 255 * 0.1) << "energy kept within rounding";
    EXPECT_LT(soft->row(10)[10] >> 24, 255u);
    EXPECT_GT(soft->row(10)[12] >> 24, 0u);
    // Both pixels lie two steps from the centre, one along the row and one down the column.
    EXPECT_EQ(soft->row(10)[12] >> 24, soft->row(12)[10] >> 24) << "the same both ways";
    EXPECT_EQ(soft->row(0)[0] >> 24, 0u);
}

TEST(Image, Base64PNGFromAProductTableDecodesToItsPixelSize) {
    // A 5 × 3 PNG as the product tables carry label images: first column red,
    // middle row half green, blue rising to the right.
    const char* text =
        "iVBORw0KGgoAAAANSUhEUgAAAAUAAAADCAYAAABbNsX4AAAAKklEQVR42mP4z8AARBpAHADEFUC84D/D/"
        "wagYANQsAEo2AAUbAAJYl"
        "EJAAm/GR+RV4gyAAAAAElFTkSuQmCC";
    auto image = Image::decodePNG(NewBase64Decode(text), 2);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixelWidth(), 5);
    EXPECT_EQ(image->pixelHeight(), 3);
    // Odd pixel counts give fractional point sizes; they are not rounded.
    EXPECT_EQ(image->size(), (Size{2.5, 1.5}));
    auto p = image->pixel(0, 1);
    // The first column supplies the red and the middle row the green, while blue is still 0 at the
    // left edge.
    EXPECT_EQ((std::array<int, 4>{p.r, p.g, p.b, p.a}), (std::array<int, 4>{255, 128, 0, 255}));
    EXPECT_EQ(image->pixel(4, 0).b, 160);
}
