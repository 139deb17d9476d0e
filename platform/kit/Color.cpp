/*
 * Parses hex colour strings and blends two colours, treating pattern colours as values that cannot
 * be mixed.
 */
#include "platform/kit/Color.h"

namespace vlm::kit {

std::optional<Color> Color::fromHex(std::string_view text) {
    if (!text.empty() && text.front() == '#')
        text.remove_prefix(1);
    if (text.size() != 6)
        return std::nullopt;
    int v[6];
    for (int i = 0; i < 6; ++i) {
        char ch = text[static_cast<size_t>(i)];
        if (ch >= '0' && ch <= '9')
            v[i] = ch - '0';
        else if (ch >= 'a' && ch <= 'f')
            v[i] = ch - 'a' + 10;
        else if (ch >= 'A' && ch <= 'F')
            v[i] = ch - 'A' + 10;
        else
            return std::nullopt;
    }
    // Each pair of digits makes one byte: "80" gives 8 * 16 + 0 = 128, and 128 / 255 is about
    // 0.502.
    return rgb((v[0] * 16 + v[1]) / 255.0, (v[2] * 16 + v[3]) / 255.0, (v[4] * 16 + v[5]) / 255.0, 1);
}

Color Color::mix(const Color& f, const Color& t, double k) {
    // A pattern has no components to blend, so f holds until k reaches 1 and t then replaces it at
    // once.
    if (f.pattern || t.pattern)
        return k < 1 ? f : t;
    return {f.r + (t.r - f.r) * k, f.g + (t.g - f.g) * k, f.b + (t.b - f.b) * k, f.a + (t.a - f.a) * k,
            nullptr};
}

}  // namespace vlm::kit
