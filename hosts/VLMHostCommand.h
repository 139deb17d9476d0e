// The `vlmhost` command line: list, describe, text, render, state, editor, validate.
#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace vlm::host {

// Runs one command (arguments without the program name). Results go to `out`;
// an error prints one line to `err` and returns non-zero, writing no file.
// `deliverablesDir` is where a bare plug-in name and `list` look.
int RunHostCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                   const std::string& deliverablesDir);

// Shared by the AAX and Audio Unit commands: a JSON string and number (non-finite
// numbers as null), and a number typed on the command line (C locale, whole
// text, finite; a clear error naming `what` otherwise).
std::string JsonString(std::string_view text);
std::string JsonNumber(double value);
double ParseNumber(const std::string& text, const char* what);

}  // namespace vlm::host
