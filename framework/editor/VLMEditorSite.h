#pragma once
// The maker's name and web-site address: one setting for the whole editor.
// The product page, the manual, the settings URL and the context menu's
// "about" item all start from it; only the paths after it are fixed.
#include <string>

#include "framework/model/VLMDescription.h"

inline constexpr const char* kVLMMakerName = "Velmora";
// Scheme and host, no trailing "/".
inline constexpr const char* kVLMSiteAddress = "https://www.velmora.example";

// The product page: site address, "/" and the product's URL slug.
inline std::string VLMProductPageAddress(const VLMMetadata& metadata) {
    return std::string(kVLMSiteAddress) + "/" + metadata.pluginURLSlug;
}

// The base of the settings URL and of the manual's address: the product page,
// "/" and the product's version.
inline std::string VLMBaseURLForPluginVersion(const VLMMetadata& metadata) {
    return VLMProductPageAddress(metadata) + "/" + metadata.version;
}
