// The stand-in hosts' command line.
#include "hosts/VLMHostCommand.h"

#include <filesystem>
#include <iostream>

int main(int argc, char** argv) {
    // Deliverables sit beside bin/ in the build tree.
    std::error_code ignored;
    const auto self = std::filesystem::canonical("/proc/self/exe", ignored);
    const std::string deliverables = (self.parent_path().parent_path() / "deliverables").string();
    return vlm::host::RunHostCommand(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr,
                                     deliverables);
}
