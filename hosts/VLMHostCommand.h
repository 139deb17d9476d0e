// The `vlmhost` command line: list, describe, text, render, state, validate.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace vlm::host {

// Runs one command (arguments without the program name). Results go to `out`;
// an error prints one line to `err` and returns non-zero, writing no file.
// `deliverablesDir` is where a bare plug-in name and `list` look.
int RunHostCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                   const std::string& deliverablesDir);

} // namespace vlm::host
