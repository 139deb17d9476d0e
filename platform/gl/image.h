#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vlm::gl {

// RGBA bytes, 8 bits per component, rows top to bottom, `stride` bytes a row.
// Read-back from a sketch layer is premultiplied by alpha, as the layer
// composites it.
struct Image {
    int width = 0;
    int height = 0;
    std::size_t stride = 0;
    std::vector<std::uint8_t> rgba;

    Image() = default;
    Image(int w, int h);

    // (x, y) with y counted from the top row.
    std::array<std::uint8_t, 4> at(int x, int y) const;
    // The same pixel addressed as OpenGL does, y counted from the bottom row.
    std::array<std::uint8_t, 4> atGL(int x, int yFromBottom) const { return at(x, height - 1 - yFromBottom); }

    // Composites the premultiplied pixels over an opaque colour, so a person
    // looking at the PNG sees what the editor would show on that background.
    Image over(std::uint8_t r, std::uint8_t g, std::uint8_t b) const;
};

// Writes an 8-bit RGBA PNG. Returns false (and fills `error`) when the file
// cannot be written; nothing is left behind in that case.
bool writePNG(const std::string& path, const Image& image, std::string* error = nullptr);

}  // namespace vlm::gl
