// Writes the editor's background textures: subtle noise, light and dark,
// seamless when tiled. The same bytes on every run.
//
//   vlm_make_backgrounds OUTPUT-DIR
//
// noised-ottoman.png / noised-ottoman@2x.png  light grey with fine horizontal ribs
// noise_dark.png                              near-black noise
// noised-ottoman-single-res.jpg               the light texture as one JPEG
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

#include "platform/kit/Image.h"

#include <jpeglib.h>  // needs size_t and FILE declared first

namespace {

// xorshift64*: a fixed sequence, whatever the C library.
class Noise {
public:
    // The seed must not be zero: the xor and shift steps in uniform() turn a zero state into zero
    // again, and the sequence would never leave it.
    explicit Noise(uint64_t seed) : state_(seed) {}
    // Roughly normal, mean 0, deviation 1 (sum of four uniforms).
    double next() {
        // Four uniforms on 0..1 sum to a mean of 2 with variance 4/12, so taking off 2 and scaling
        // by the root of 3 gives deviation 1. The result is bounded, within about 3.46 either side
        // of 0.
        double sum = 0;
        for (int i = 0; i < 4; ++i)
            sum += uniform();
        return (sum - 2) * std::sqrt(3.0);
    }

private:
    double uniform() {
        state_ ^= state_ >> 12;
        state_ ^= state_ << 25;
        state_ ^= state_ >> 27;
        // The top 53 bits of the product over 2 to the 53rd: each value is exact in a double and
        // stays below 1.
        return static_cast<double>((state_ * 0x2545F4914F6CDD1DULL) >> 11) / 9007199254740992.0;
    }
    uint64_t state_;
};

// Grey levels 0..1 of a square tile; `ribPeriod` rows per rib, 0 for none.
std::vector<double> texture(int size, double base, double noise, double ribDepth, int ribPeriod,
                            uint64_t seed) {
    // One generator is drawn from pixel by pixel along the rows, so changing the loop order or
    // adding a draw changes the whole tile.
    Noise rng(seed);
    std::vector<double> grey(static_cast<size_t>(size) * size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            // With a period of 4 the rows get 0, +depth, 0, -depth. The tile repeats without a
            // seam only if size is a multiple of the period, as 256 is of 4.
            double rib = ribPeriod ? ribDepth * std::sin(2 * std::numbers::pi * y / ribPeriod) : 0;
            grey[static_cast<size_t>(y) * size + x] = std::clamp(base + rib + noise * rng.next(), 0.0, 1.0);
        }
    return grey;
}

// Expects 0..1, which the clamp in texture() ensures; 0.925 becomes 235.875 and rounds to 236.
uint8_t byte(double v) { return static_cast<uint8_t>(std::lround(v * 255)); }

bool writePNG(const std::vector<double>& grey, int size, const std::string& path) {
    vlm::kit::Image image(size, size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            uint32_t g = byte(grey[static_cast<size_t>(y) * size + x]);
            image.row(y)[x] = 0xFF000000u | (g << 16) | (g << 8) | g;
        }
    image.markDirty();
    return image.writePNG(path);
}

bool writeJPEG(const std::vector<double>& grey, int size, const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    jpeg_compress_struct info{};
    jpeg_error_mgr err{};
    // The error handler must be in place before jpeg_create_compress, which can already report
    // through it.
    info.err = jpeg_std_error(&err);
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, file);
    info.image_width = static_cast<JDIMENSION>(size);
    info.image_height = static_cast<JDIMENSION>(size);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    // The defaults depend on the input colour space, so that is set first; the quality comes
    // after, or the defaults would replace it.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 92, TRUE);
    jpeg_start_compress(&info, TRUE);
    std::vector<uint8_t> line(static_cast<size_t>(size) * 3);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x)
            line[static_cast<size_t>(x) * 3] = line[static_cast<size_t>(x) * 3 + 1] =
                line[static_cast<size_t>(x) * 3 + 2] = byte(grey[static_cast<size_t>(y) * size + x]);
        JSAMPROW row = line.data();
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    // Closing flushes what is still buffered, so a full disk may show up only here.
    return std::fclose(file) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT-DIR\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    const auto light = texture(256, 0.925, 0.018, 0.008, 4, 0x5EED0001);
    // Twice the size and twice the period: 64 ribs in both light tiles.
    const auto light2x = texture(512, 0.925, 0.018, 0.008, 8, 0x5EED0002);
    const auto dark = texture(256, 0.135, 0.016, 0, 0, 0x5EED0003);
    // The first failure stops the chain; files already written stay.
    bool ok = writePNG(light, 256, dir + "/noised-ottoman.png") &&
              writePNG(light2x, 512, dir + "/noised-ottoman@2x.png") &&
              writePNG(dark, 256, dir + "/noise_dark.png") &&
              writeJPEG(light, 256, dir + "/noised-ottoman-single-res.jpg");
    if (!ok) {
        std::fprintf(stderr, "cannot write the textures into %s\n", dir.c_str());
        return 1;
    }
    return 0;
}
