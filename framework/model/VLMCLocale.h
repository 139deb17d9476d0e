#pragma once
// Numbers in the tables' texts are always C-locale numbers ("0.55", never
// "0,55"), whatever locale the host process runs in.

#include <string>
#include <string_view>

// printf-style formatting of one double under the C locale.
std::string VLMFormatNumberC(const char* format, double value);
// The leading decimal number of a text under the C locale; 0 when none.
double VLMParseNumberC(const std::string& text);
