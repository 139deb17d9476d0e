/*
 * Holds a picture as tightly packed RGBA rows and turns it into something that can be inspected or
 * saved. The constructor fixes the stride and the buffer size, and the pixel lookup, the
 * flattening onto a background and the libpng writer all address rows through that stride.
 */
#include "platform/gl/image.h"

#include <png.h>

#include <cstdio>

namespace vlm::gl {

// The members are initialised in the order image.h declares them, so `stride` is ready when `rgba`
// is sized from it. A 3 x 2 image gets a stride of 12 and 24 zero bytes, which is transparent
// black.
Image::Image(int w, int h)
    : width(w),
      height(h),
      stride(static_cast<std::size_t>(w) * 4),
      rgba(stride * static_cast<std::size_t>(h)) {}

std::array<std::uint8_t, 4> Image::at(int x, int y) const {
    // Outside the picture the answer is transparent black, which also covers rows that atGL maps
    // out of range.
    if (x < 0 || y < 0 || x >= width || y >= height)
        return {0, 0, 0, 0};
    const std::uint8_t* p =
        rgba.data() + static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

Image Image::over(std::uint8_t r, std::uint8_t g, std::uint8_t b) const {
    Image out(width, height);
    const std::uint8_t background[3] = {r, g, b};
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* src = rgba.data() + static_cast<std::size_t>(y) * stride;
        std::uint8_t* dst = out.rgba.data() + static_cast<std::size_t>(y) * out.stride;
        for (int x = 0; x < width; ++x, src += 4, dst += 4) {
            const unsigned transparency = 255u - src[3];
            for (int c = 0; c < 3; ++c) {
                // The source is already multiplied by its alpha, so only the background is scaled;
                // adding 127 rounds the division to nearest. Source 100 with alpha 128 over 255
                // gives 100 + (255 * 127 + 127) / 255 = 227. The clamp matters for pixels whose
                // colour exceeds their alpha.
                const unsigned v = src[c] + (background[c] * transparency + 127u) / 255u;
                dst[c] = static_cast<std::uint8_t>(v > 255u ? 255u : v);
            }
            dst[3] = 255;
        }
    }
    return out;
}

bool writePNG(const std::string& path, const Image& image, std::string* error) {
    auto fail = [&](const char* what) {
        if (error)
            *error = path + ": " + what;
        return false;
    };
    // Checked before fopen, since opening with "wb" would already truncate an existing file at
    // that path.
    if (image.width <= 0 || image.height <= 0 || image.rgba.size() < image.stride * image.height)
        return fail("empty or inconsistent image");
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return fail("cannot open for writing");
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    bool ok = png && info;
    // libpng reports an error by jumping back to this setjmp, which then returns non-zero; control
    // skips the encoding and goes on to the shared cleanup below.
    if (ok && setjmp(png_jmpbuf(png)))
        ok = false;
    else if (ok) {
        png_init_io(png, file);
        png_set_IHDR(png, info, static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height),
                     8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (int y = 0; y < image.height; ++y)
            png_write_row(
                png, const_cast<png_bytep>(image.rgba.data() + static_cast<std::size_t>(y) * image.stride));
        png_write_end(png, nullptr);
    }
    png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
    // Closing flushes buffered bytes, so a full disk may show only here; the result counts as much
    // as the encoder's.
    const bool closed = std::fclose(file) == 0;
    if (!ok || !closed) {
        std::remove(path.c_str());
        return fail("PNG encoding failed");
    }
    return true;
}

}  // namespace vlm::gl
