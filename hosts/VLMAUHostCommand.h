// `vlmhost` for Audio Unit effect deliverables (kind "au-effect"): describe,
// text, render and state, in the forms the AAX commands have. VALUE is the
// value the Audio Unit host holds (frequencies published on a logarithmic
// scale in their warped form, as `describe` lists min, max and default).
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace vlm::host {

// Runs the command when its plug-in argument is an au-effect deliverable;
// none otherwise. Errors throw AAXHostError with one line.
std::optional<int> RunAUEffectCommand(const std::vector<std::string>& args, std::ostream& out,
                                      const std::string& deliverablesDir);

// The au-effect deliverable a plug-in argument names (a path, or a file name
// in the deliverables folder), or none.
std::optional<std::string> AUEffectPath(const std::string& name, const std::string& deliverablesDir);

// The `list` line of an au-effect deliverable, or none.
std::optional<std::string> AUEffectListLine(const std::string& path);

}  // namespace vlm::host
