/*
 * Two independent text and number conversions: a lenient scan of hexadecimal colour text, and a
 * checked truncation that keeps out-of-range floats away from an integer cast.
 */
#include "framework/model/VLMModelTypes.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

VLMColor VLMColorFromHexText(std::string_view text) {
    if (!text.empty() && text.front() == '#')
        text.remove_prefix(1);
    if (text.size() > 1 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        text.remove_prefix(2);
    // Scan the leading hexadecimal digits; an overlong number saturates.
    std::uint64_t n = 0;
    for (char c : text) {
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            break;
        // Red comes from bits 16 to 23, so short text fills from the blue end: "#FF" is pure blue.
        n = std::min<std::uint64_t>(n * 16 + static_cast<unsigned>(digit), 0xFFFFFFFFu);
    }
    return VLMColor{((n >> 16) & 255) / 255.0, ((n >> 8) & 255) / 255.0, (n & 255) / 255.0, 1.0};
}

std::optional<unsigned> VLMTruncatedIndex(float value) {
    if (!std::isfinite(value) || value <= -1.0f)
        return std::nullopt;
    float t = std::trunc(value);
    // The limit rounds to 2^30 as a float, so whatever passes is well inside the range of the cast
    // below.
    if (t > static_cast<float>(std::numeric_limits<int>::max() / 2))
        return std::nullopt;
    return static_cast<unsigned>(t < 0 ? 0.0f : t);
}
