// The checks of `vlmhost validate` for Audio Unit effect deliverables. The
// validator runs each in a child process of its own, as it does the AAX checks.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vlm::host {

struct AUCheckResult {
    int outcome = 0;  // 0 pass, 1 warn, 2 fail
    std::string detail;
};

// Whether the check applies to Audio Unit effects (the AAX timers do not).
bool HasAUCheck(const std::string& name);
// Runs one check on one au-effect deliverable; throws on a host failure.
AUCheckResult RunAUCheck(const std::string& name, const std::string& path, uint64_t seed, bool quick);

}  // namespace vlm::host
