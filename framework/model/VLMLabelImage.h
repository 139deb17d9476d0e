#pragma once
// Label images: captions, banners and logos that the product tables carry as
// Base64 PNG text. This part decodes and places them; drawing (and the
// colour inversion of the dark theme) belongs to the view toolkit.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "framework/model/VLMModelTypes.h"

// Standard Base64 (RFC 4648 alphabet). Every byte outside the 64 alphabet
// characters ("=", white space, line breaks, anything else) is skipped
// wherever it occurs. A final group of two characters gives one byte, of
// three gives two; a single leftover character gives nothing.
std::vector<std::uint8_t> NewBase64Decode(std::string_view text);

class VLMBase64Decoder {
public:
    explicit VLMBase64Decoder(std::string_view base64) : b64_(NewBase64Decode(base64)) {}
    const std::vector<std::uint8_t>& b64() const { return b64_; }

private:
    std::vector<std::uint8_t> b64_;
};

// The PNG bytes of a label image text: none unless the text begins with
// "base64,"; otherwise every "base64," is removed and the rest decoded.
std::optional<std::vector<std::uint8_t>> VLMPNGDataFromBase64String(std::string_view text);

// Pixel size read from a PNG file's header; none when the bytes are no PNG.
std::optional<VLMSize> VLMPNGPixelSize(const std::vector<std::uint8_t>& png);

// Where an image of this pixel size is drawn inside rect: at half its pixel
// size, centred, on whole points, never scaled (it may overhang the rect).
VLMRect SituatedRectInsideRectForImage(VLMSize imageSize, VLMRect rect);
