/*
 * Formats by switching the calling thread to one shared C locale around snprintf, and parses by
 * handing that same locale straight to strtod_l, so other threads keep theirs.
 */
#include "framework/model/VLMCLocale.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <locale.h>

namespace {
// Created once and kept for the process; uselocale() switches only the
// calling thread.
locale_t cLocale() {
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return c;
}

class ScopedCLocale {
public:
    ScopedCLocale() : previous_(uselocale(cLocale())) {}
    ~ScopedCLocale() { uselocale(previous_); }
    ScopedCLocale(const ScopedCLocale&) = delete;
    ScopedCLocale& operator=(const ScopedCLocale&) = delete;

private:
    locale_t previous_;
};
}  // namespace

std::string VLMFormatNumberC(const char* format, double value) {
    ScopedCLocale c;
    char buffer[64];
    const int n = std::snprintf(buffer, sizeof buffer, format, value);
    if (n < 0)
        return {};
    // snprintf returns the length the whole text needs: a result of 70 means 63 characters were
    // stored, so the copy stops there.
    return std::string(buffer, static_cast<std::size_t>(n) < sizeof buffer ? static_cast<std::size_t>(n)
                                                                           : sizeof buffer - 1);
}

double VLMParseNumberC(const std::string& text) { return strtod_l(text.c_str(), nullptr, cLocale()); }
