/*
 * Turns prefixed base64 text into bytes, reads a PNG's pixel size from its header and centres an
 * image of that size in a rectangle. Each step's result suits the next one's input, but the steps
 * don't call each other beyond the decoding. No pixel data is unpacked; a missing prefix or a
 * malformed header gives nullopt.
 */
#include "framework/model/VLMLabelImage.h"

#include <array>
#include <cmath>
#include <string>

namespace {
constexpr std::array<std::int8_t, 256> makeDecodeTable() {
    std::array<std::int8_t, 256> table{};
    // -1 marks bytes outside the alphabet, '=' and line breaks among them, which the decoder
    // skips.
    for (auto& entry : table)
        entry = -1;
    const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int i = 0; i < 64; ++i)
        table[static_cast<unsigned char>(alphabet[i])] = static_cast<std::int8_t>(i);
    return table;
}
constexpr auto kDecode = makeDecodeTable();
constexpr std::string_view kPrefix = "base64,";
}  // namespace

std::vector<std::uint8_t> NewBase64Decode(std::string_view text) {
    std::vector<std::uint8_t> out;
    out.reserve((text.size() + 3) / 4 * 3);
    std::uint32_t accumulator = 0;
    int collected = 0;
    for (char c : text) {
        std::int8_t sextet = kDecode[static_cast<unsigned char>(c)];
        if (sextet < 0)
            continue;
        accumulator = (accumulator << 6) | static_cast<std::uint32_t>(sextet);
        if (++collected == 4) {
            out.push_back(static_cast<std::uint8_t>(accumulator >> 16));
            out.push_back(static_cast<std::uint8_t>(accumulator >> 8));
            out.push_back(static_cast<std::uint8_t>(accumulator));
            accumulator = 0;
            collected = 0;
        }
    }
    // Two leftover characters carry 12 bits, enough for one byte: "QQ" gives 16 * 64 + 16 = 1040,
    // and 1040 >> 4 is 65, 'A'. Three carry 18 bits for two bytes; a single one has only 6 and is
    // dropped.
    if (collected == 2) {
        out.push_back(static_cast<std::uint8_t>(accumulator >> 4));
    } else if (collected == 3) {
        out.push_back(static_cast<std::uint8_t>(accumulator >> 10));
        out.push_back(static_cast<std::uint8_t>(accumulator >> 2));
    }
    return out;
}

std::optional<std::vector<std::uint8_t>> VLMPNGDataFromBase64String(std::string_view text) {
    if (text.substr(0, kPrefix.size()) != kPrefix)
        return std::nullopt;
    std::string rest(text);
    // Repeated prefixes must go too: the decoder would skip only their comma and read the letters
    // and digits as data.
    for (std::size_t at; (at = rest.find(kPrefix)) != std::string::npos;)
        rest.erase(at, kPrefix.size());
    return NewBase64Decode(rest);
}

std::optional<VLMSize> VLMPNGPixelSize(const std::vector<std::uint8_t>& png) {
    static constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // Signature, then the IHDR chunk: length (4), "IHDR", width (4), height (4).
    if (png.size() < 24)
        return std::nullopt;
    for (int i = 0; i < 8; ++i)
        if (png[i] != kSignature[i])
            return std::nullopt;
    if (png[12] != 'I' || png[13] != 'H' || png[14] != 'D' || png[15] != 'R')
        return std::nullopt;
    // PNG integers are stored high byte first: bytes 0, 0, 1, 44 give 300.
    auto be32 = [&](std::size_t at) {
        return (std::uint32_t{png[at]} << 24) | (std::uint32_t{png[at + 1]} << 16) |
               (std::uint32_t{png[at + 2]} << 8) | std::uint32_t{png[at + 3]};
    };
    std::uint32_t width = be32(16), height = be32(20);
    if (width == 0 || height == 0)
        return std::nullopt;
    return VLMSize{static_cast<double>(width), static_cast<double>(height)};
}

VLMRect SituatedRectInsideRectForImage(VLMSize imageSize, VLMRect rect) {
    // The image is drawn at half its pixel size: 101 by 40 pixels in a 100 by 30 rect at the
    // origin gives w 50, h 20, x 25, y 5. A larger image isn't shrunk and extends past the rect.
    float w = std::floor(static_cast<float>(imageSize.width) * 0.5f);
    float h = std::floor(static_cast<float>(imageSize.height) * 0.5f);
    float x = std::floor(static_cast<float>(rect.x) + static_cast<float>(rect.width) * 0.5f - w * 0.5f);
    float y = std::floor(static_cast<float>(rect.y) + static_cast<float>(rect.height) * 0.5f - h * 0.5f);
    return {x, y, w, h};
}
