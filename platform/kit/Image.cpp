/*
 * Keeps raster images on Cairo image surfaces and decodes, encodes, inverts and blurs them. An
 * Image owns one reference to its surface and gives it up in the destructor. Both decoders end in
 * premultiplied 32-bit pixels, so row() and the filters can rely on a single layout. Cairo may
 * hold pending drawing or cached copies, so the code here flushes a surface before reading its
 * pixels and marks it dirty after changing them.
 */
#include "platform/kit/Image.h"

#include <cairo.h>
#include <jpeglib.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstring>
#include <fstream>
#include <iterator>

namespace vlm::kit {

// Negative sizes are raised to 0. Cairo clears a new surface, which makes every pixel transparent.
Image::Image(int w, int h, double scale)
    : Image(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, std::max(w, 0), std::max(h, 0)), scale) {}

// Takes over the caller's reference to the surface without adding one, so the caller must not
// destroy it afterwards. A scale of 0 or less becomes 1, which keeps size() from dividing by 0.
Image::Image(cairo_surface_t* s, double scale)
    : surface_(s),
      width_(cairo_image_surface_get_width(s)),
      height_(cairo_image_surface_get_height(s)),
      scale_(scale > 0 ? scale : 1) {}

// Copies the pixels into a surface of its own; inverted() and blurred() depend on this to edit
// their copy in place.
Image::Image(const Image& o) : Image(o.width_, o.height_, o.scale_) {
    cairo_surface_flush(o.surface_);
    for (int y = 0; y < height_; ++y)
        std::memcpy(row(y), o.row(y), static_cast<size_t>(width_) * 4);
    cairo_surface_mark_dirty(surface_);
}

Image::~Image() { cairo_surface_destroy(surface_); }

// The stride is counted in bytes, so the offset is added before the cast to pixels. The caller
// keeps y within 0 and pixelHeight() - 1.
uint32_t* Image::row(int y) {
    return reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(surface_) +
                                       static_cast<ptrdiff_t>(y) * cairo_image_surface_get_stride(surface_));
}

void Image::markDirty() { cairo_surface_mark_dirty(surface_); }

const uint32_t* Image::row(int y) const { return const_cast<Image*>(this)->row(y); }

Image::RGBA Image::pixel(int x, int y) const {
    cairo_surface_flush(surface_);
    uint32_t p = row(y)[x];
    uint8_t a = p >> 24;
    // Undoes the premultiplication with rounding: alpha 128 and a stored 64 give (64 * 255 + 64) /
    // 128 = 128. Alpha 0 would divide by zero and carries no colour, so it yields 0.
    auto un = [a](uint32_t c) -> uint8_t { return a ? static_cast<uint8_t>((c * 255 + a / 2) / a) : 0; };
    return {un((p >> 16) & 255), un((p >> 8) & 255), un(p & 255), a};
}

namespace {

struct ByteReader {
    std::span<const uint8_t> bytes;
    size_t at = 0;
};

cairo_status_t readBytes(void* closure, unsigned char* data, unsigned int length) {
    auto* r = static_cast<ByteReader*>(closure);
    // Cairo wants the full length or an error, so data that ends early fails here. The subtraction
    // cannot wrap, because at only grows by lengths that passed this test.
    if (r->bytes.size() - r->at < length)
        return CAIRO_STATUS_READ_ERROR;
    std::memcpy(data, r->bytes.data() + r->at, length);
    r->at += length;
    return CAIRO_STATUS_SUCCESS;
}

cairo_status_t appendBytes(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::vector<uint8_t>*>(closure)->insert(static_cast<std::vector<uint8_t>*>(closure)->end(),
                                                        data, data + length);
    return CAIRO_STATUS_SUCCESS;
}

// mgr has to stay the first member: libjpeg hands back only its address, and jpegFail casts that
// to the whole struct.
struct JpegError {
    jpeg_error_mgr mgr;
    jmp_buf jump;
};

// Stands in for libjpeg's default handler, which ends the process. An error_exit handler must not
// return, hence the jump back into decodeJPEG().
void jpegFail(j_common_ptr info) { longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1); }
// Swallows the warnings and trace messages that libjpeg would otherwise handle itself.
void jpegSilent(j_common_ptr, int) {}

}  // namespace

std::shared_ptr<Image> Image::decodePNG(std::span<const uint8_t> bytes, double scale) {
    static constexpr uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (bytes.size() < 8 || std::memcmp(bytes.data(), signature, 8) != 0)
        return nullptr;
    ByteReader reader{bytes};
    cairo_surface_t* s = cairo_image_surface_create_from_png_stream(readBytes, &reader);
    // Cairo reports a failure through the status of the surface it returns, not through a null
    // pointer, and that surface is released like any other.
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        return nullptr;
    }
    if (cairo_image_surface_get_format(s) != CAIRO_FORMAT_ARGB32) {
        // Opaque PNGs come back as RGB24; keep one pixel layout everywhere.
        cairo_surface_t* argb = cairo_image_surface_create(
            CAIRO_FORMAT_ARGB32, cairo_image_surface_get_width(s), cairo_image_surface_get_height(s));
        cairo_t* cr = cairo_create(argb);
        cairo_set_source_surface(cr, s, 0, 0);
        // Painting an opaque source over the cleared surface leaves alpha at 255 in each pixel.
        cairo_paint(cr);
        cairo_destroy(cr);
        cairo_surface_destroy(s);
        s = argb;
    }
    // The adopting constructor is private, so make_shared cannot call it. From here the Image owns
    // s.
    return std::shared_ptr<Image>(new Image(s, scale));
}

std::shared_ptr<Image> Image::decodeJPEG(std::span<const uint8_t> bytes, double scale) {
    if (bytes.size() < 3 || bytes[0] != 0xFF || bytes[1] != 0xD8)
        return nullptr;
    jpeg_decompress_struct info{};
    JpegError err{};
    info.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = jpegFail;
    err.mgr.emit_message = jpegSilent;
    std::shared_ptr<Image> image;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&info);
        return nullptr;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&info, TRUE);
    // Makes libjpeg convert grey files too, so a pixel takes three bytes, as the line buffer below
    // assumes.
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    image = std::make_shared<Image>(static_cast<int>(info.output_width), static_cast<int>(info.output_height),
                                    scale);
    std::vector<uint8_t> line(static_cast<size_t>(info.output_width) * 3);
    while (info.output_scanline < info.output_height) {
        JSAMPROW rows[1] = {line.data()};
        // Taken before the read, because jpeg_read_scanlines() advances output_scanline.
        int y = static_cast<int>(info.output_scanline);
        jpeg_read_scanlines(&info, rows, 1);
        uint32_t* out = image->row(y);
        // JPEG has no alpha; with alpha 255 the premultiplied and the plain values are the same.
        for (unsigned x = 0; x < info.output_width; ++x)
            out[x] = 0xFF000000u | (uint32_t(line[x * 3]) << 16) | (uint32_t(line[x * 3 + 1]) << 8) |
                     line[x * 3 + 2];
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    cairo_surface_mark_dirty(image->surface_);
    return image;
}

std::shared_ptr<Image> Image::load(const std::string& path, double scale) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return nullptr;
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Bytes that fail as PNG go on to the JPEG decoder, which turns down anything without its own
    // two leading bytes.
    if (auto png = decodePNG(bytes, scale))
        return png;
    return decodeJPEG(bytes, scale);
}

std::vector<uint8_t> Image::encodePNG() const {
    std::vector<uint8_t> out;
    cairo_surface_write_to_png_stream(surface_, appendBytes, &out);
    return out;
}

bool Image::writePNG(const std::string& path) const {
    return cairo_surface_write_to_png(surface_, path.c_str()) == CAIRO_STATUS_SUCCESS;
}

std::shared_ptr<Image> Image::inverted() const {
    auto out = std::make_shared<Image>(*this);
    cairo_surface_flush(out->surface_);
    for (int y = 0; y < height_; ++y) {
        uint32_t* p = out->row(y);
        for (int x = 0; x < width_; ++x) {
            // Premultiplied: the inverse of c/a is (a - c)/a, so store a - c.
            uint32_t a = p[x] >> 24;
            // With alpha 200 a stored 50 becomes 150. A channel above its alpha would wrap around,
            // so the pixels must be properly premultiplied.
            uint32_t r = a - ((p[x] >> 16) & 255), g = a - ((p[x] >> 8) & 255), b = a - (p[x] & 255);
            p[x] = (a << 24) | (r << 16) | (g << 8) | b;
        }
    }
    cairo_surface_mark_dirty(out->surface_);
    return out;
}

std::shared_ptr<Image> Image::blurred(double radius) const {
    auto out = std::make_shared<Image>(*this);
    // The caller gets a plain copy here; a radius of 0 would otherwise end up as a divisor in the
    // kernel.
    if (radius <= 0 || width_ == 0 || height_ == 0)
        return out;
    // The kernel reaches three sigmas to each side: radius 2 gives reach 6 and 13 weights.
    int reach = static_cast<int>(std::ceil(radius * 3));
    std::vector<double> kernel(static_cast<size_t>(2 * reach + 1));
    double sum = 0;
    for (int i = -reach; i <= reach; ++i)
        sum += kernel[static_cast<size_t>(i + reach)] = std::exp(-(i * i) / (2 * radius * radius));
    // The weights must add up to 1, or a flat area would change its brightness.
    for (double& k : kernel)
        k /= sum;
    cairo_surface_flush(out->surface_);
    // Separable passes over premultiplied channels, so colours do not bleed from transparent pixels.
    auto pass = [&](bool horizontal) {
        int lines = horizontal ? height_ : width_, len = horizontal ? width_ : height_;
        std::vector<double> acc(static_cast<size_t>(len) * 4);
        for (int l = 0; l < lines; ++l) {
            auto at = [&](int i) -> uint32_t& { return horizontal ? out->row(l)[i] : out->row(i)[l]; };
            std::fill(acc.begin(), acc.end(), 0.0);
            for (int i = 0; i < len; ++i)
                for (int k = -reach; k <= reach; ++k) {
                    uint32_t p = at(std::clamp(i + k, 0, len - 1));
                    double w = kernel[static_cast<size_t>(k + reach)];
                    for (int c = 0; c < 4; ++c)
                        acc[static_cast<size_t>(i) * 4 + c] += w * ((p >> (8 * c)) & 255);
                }
            // Written back only when the whole line is summed, because at() reads from and writes
            // to the same pixels.
            for (int i = 0; i < len; ++i) {
                uint32_t p = 0;
                for (int c = 0; c < 4; ++c)
                    p |= uint32_t(std::clamp(std::lround(acc[static_cast<size_t>(i) * 4 + c]), 0L, 255L))
                         << (8 * c);
                at(i) = p;
            }
        }
    };
    // The second pass works on the result of the first. Together they give the 2-D Gaussian for 2
    // * (2 * reach + 1) samples per pixel instead of the square of the kernel length.
    pass(true);
    pass(false);
    cairo_surface_mark_dirty(out->surface_);
    return out;
}

}  // namespace vlm::kit
