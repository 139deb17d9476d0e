/*
 * Walks the clumps and their parameters in stored order, either passing matches to a callback or
 * returning the first one found. The filtered walks visit everything, while the three
 * single-parameter lookups share a template that stops at the first hit. The pointers handed out
 * are the ones the configuration holds, not copies.
 */
#include "framework/model/VLMConfig.h"

VLMSize VLMConfig::preferredSize() const {
    if (!metadata)
        return {};
    return {metadata->width, metadata->height};
}

void VLMConfig::enumerateClumpsWithBlock(const ClumpBlock& block) const {
    for (const VLMClump* clump : clumps)
        block(clump);
}

void VLMConfig::enumerateClumpsOfTypeBlock(VLMClumpType type, const ClumpBlock& block) const {
    for (const VLMClump* clump : clumps)
        if (clump->clumpType == type)
            block(clump);
}

// One shared bit is enough here, unlike the exact comparison by type: mask 6 would accept types 2,
// 3 and 4 but not 1.
void VLMConfig::enumerateClumpsOfTypesBlock(int mask, const ClumpBlock& block) const {
    for (const VLMClump* clump : clumps)
        if ((static_cast<int>(clump->clumpType) & mask) != 0)
            block(clump);
}

std::vector<const VLMClump*> VLMConfig::clumpsOfType(VLMClumpType type) const {
    std::vector<const VLMClump*> result;
    enumerateClumpsOfTypeBlock(type, [&](const VLMClump* clump) { result.push_back(clump); });
    return result;
}

bool VLMConfig::hasAdvancedControls() const { return !clumpsOfType(VLMClumpType::Advanced).empty(); }

void VLMConfig::enumerateParametersWithBlock(const ParameterBlock& block) const {
    for (const VLMClump* clump : clumps)
        for (const VLMParameter* parameter : clump->parameters)
            block(parameter, clump);
}

void VLMConfig::executeBlockWithPidBlock(std::int64_t pid, const ParameterBlock& block) const {
    enumerateParametersWithBlock([&](const VLMParameter* parameter, const VLMClump* clump) {
        // The pid is unsigned, so comparing in 64 bits keeps a request for -1 from matching
        // 4294967295. The walk goes on after a match, so a repeated pid calls the block again.
        if (static_cast<std::int64_t>(parameter->pid) == pid)
            block(parameter, clump);
    });
}

namespace {
template <typename Match>
const VLMParameter* firstParameter(const VLMConfig& config, Match match) {
    for (const VLMClump* clump : config.clumps)
        for (const VLMParameter* parameter : clump->parameters)
            if (match(*parameter))
                return parameter;
    return nullptr;
}
}  // namespace

const VLMParameter* VLMConfig::parameterForPid(std::int64_t pid) const {
    return firstParameter(*this,
                          [&](const VLMParameter& p) { return static_cast<std::int64_t>(p.pid) == pid; });
}

const VLMParameter* VLMConfig::parameterForName(std::string_view name) const {
    return firstParameter(*this, [&](const VLMParameter& p) { return p.name == name; });
}

const VLMParameter* VLMConfig::parameterForCodename(std::string_view codename) const {
    return firstParameter(*this, [&](const VLMParameter& p) {
        // Without the empty check, an empty codename would match the first parameter that has no
        // minimal name.
        return p.codesafeName == codename || (!p.minimalName.empty() && p.minimalName == codename);
    });
}
