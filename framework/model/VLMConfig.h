#pragma once
// The handle through which one editor or binding reaches the product's
// description. Each editor gets its own configuration; the description
// objects inside are the shared, process-wide ones.

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "framework/model/VLMDescription.h"
#include "framework/model/VLMHUD.h"

class VLMConfig {
public:
    // A new configuration filled by the product's tables (defined there).
    static VLMConfig inlinedConfig();

    const VLMMetadata* metadata = nullptr;
    std::vector<const VLMClump*> clumps;  // cid order, the master clump first
    const VLMParameter* presets = nullptr;
    VLMPlist categorizedPresets;  // never set
    int identifier = 0;           // never set
    std::int64_t numParameters = 0;
    // The power box's HUD indicators (empty: no HUD).
    std::span<const VLMHUDIndicator> hud;
    // The host layout of the editor that owns this configuration; passed to
    // the layout-dependent value operations.
    unsigned chanIn = 0;
    unsigned chanOut = 0;

    VLMChannelLayout channelLayout() const { return {chanIn, chanOut}; }
    VLMSize preferredSize() const;

    using ClumpBlock = std::function<void(const VLMClump*)>;
    using ParameterBlock = std::function<void(const VLMParameter*, const VLMClump*)>;
    void enumerateClumpsWithBlock(const ClumpBlock& block) const;
    void enumerateClumpsOfTypeBlock(VLMClumpType type, const ClumpBlock& block) const;
    // Clumps whose type shares a bit with mask (type 0 never qualifies).
    void enumerateClumpsOfTypesBlock(int mask, const ClumpBlock& block) const;
    std::vector<const VLMClump*> clumpsOfType(VLMClumpType type) const;
    bool hasAdvancedControls() const;

    void enumerateParametersWithBlock(const ParameterBlock& block) const;
    void executeBlockWithPidBlock(std::int64_t pid, const ParameterBlock& block) const;
    const VLMParameter* parameterForPid(std::int64_t pid) const;
    const VLMParameter* parameterForName(std::string_view name) const;
    // Codesafe name first, then the minimal name, parameter by parameter.
    const VLMParameter* parameterForCodename(std::string_view codename) const;
};
