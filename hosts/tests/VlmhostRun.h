// Runs `vlmhost` commands in-process for the tests, with the fixture's folder
// as the deliverables folder.
#pragma once

#include "hosts/VLMHostCommand.h"

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

struct VlmhostResult {
    int status;
    std::string out, err;
};

inline VlmhostResult Vlmhost(const std::vector<std::string>& args) {
    std::ostringstream out, err;
    const int status = vlm::host::RunHostCommand(
        args, out, err, std::filesystem::path(VLM_FIXTURE_DELIVERABLE).parent_path().string());
    return {status, out.str(), err.str()};
}
