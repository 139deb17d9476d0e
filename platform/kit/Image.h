#pragma once
// Raster images: premultiplied ARGB pixels (Cairo's layout) with a size in
// points. An image of 2 pixels per point has half its pixel size in points.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/kit/Geometry.h"

typedef struct _cairo_surface cairo_surface_t;

namespace vlm::kit {

class Image {
public:
    // A transparent image of the given pixel size.
    Image(int pixelWidth, int pixelHeight, double scale = 1);
    ~Image();
    Image(const Image& other);
    Image& operator=(const Image&) = delete;

    // PNG bytes; nullptr when the bytes are not a PNG Cairo can decode.
    static std::shared_ptr<Image> decodePNG(std::span<const uint8_t> bytes, double scale = 1);
    // JPEG bytes (baseline or progressive, grey or colour); nullptr on failure.
    static std::shared_ptr<Image> decodeJPEG(std::span<const uint8_t> bytes, double scale = 1);
    // A PNG or JPEG file told apart by its first bytes; nullptr when unreadable.
    static std::shared_ptr<Image> load(const std::string& path, double scale = 1);

    int pixelWidth() const { return width_; }
    int pixelHeight() const { return height_; }
    double scale() const { return scale_; }
    Size size() const { return {width_ / scale_, height_ / scale_}; }

    // Pixel at (x, y), y counted from the top row, as straight (unpremultiplied) RGBA.
    struct RGBA {
        uint8_t r, g, b, a;
    };
    RGBA pixel(int x, int y) const;
    // Premultiplied 0xAARRGGBB pixels of row y (from the top). After writing
    // through row(), call markDirty() before the image is drawn.
    uint32_t* row(int y);
    const uint32_t* row(int y) const;
    void markDirty();

    bool writePNG(const std::string& path) const;
    std::vector<uint8_t> encodePNG() const;

    // New images; this one is unchanged.
    std::shared_ptr<Image> inverted() const;              // colour inverted, alpha kept
    std::shared_ptr<Image> blurred(double radius) const;  // Gaussian, sigma = radius, edges clamped

    cairo_surface_t* surface() const { return surface_; }

private:
    explicit Image(cairo_surface_t* adopted, double scale);
    cairo_surface_t* surface_;
    int width_, height_;
    double scale_;
};

}  // namespace vlm::kit
