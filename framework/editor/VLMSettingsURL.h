#pragma once
// The settings URL: every setting of an editor as one address on the maker's
// site, "<site>/<slug>/<version>/?key:value/key:value", the key being the
// parameter's minimal name (or its codesafe name when it has none) and only
// the parameters that differ from their initial values listed. Reading also
// takes the value "x" (keep the parameter as it is) and the older query form
// "key=value&key=value", with the rules for the first major version's URLs.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "framework/model/VLMConfig.h"

// One value as the URL writes it: the float's %.7g text with "." as the
// decimal separator (0.5, -4.5, 20000, 1e-05).
std::string VLMSettingsURLValueText(float value);

// The whole URL for parameters and their current values, in the given order:
// pid 0 (the master switch) and values equal to the parameter's initial
// value are left out.
std::string VLMSettingsURLForValues(const VLMMetadata& metadata,
                                    const std::vector<std::pair<const VLMParameter*, float>>& values);

// The parts of a URL a paste reads.
struct VLMSettingsURLParts {
    std::string path;   // from the first "/" after the host, without query and fragment
    std::string query;  // after "?", up to "#"; empty when there is none
};
// Splits an absolute URL: a scheme ("letter, then letters, digits, +, -, .")
// followed by "://" and a non-empty host. Anything else (relative text, a
// "scheme:" without host, spaces or control characters) gives nothing.
std::optional<VLMSettingsURLParts> VLMParseAbsoluteURL(const std::string& text);

// A decimal number written with "." whatever the locale: sign, digits, an
// optional fraction and exponent, the whole text and nothing else. Infinite
// and NaN results are refused.
std::optional<float> VLMParseURLNumber(const std::string& text);

// The items of a URL, in the order of their first appearance; a later item
// with the same key replaces the earlier value. A value of nothing is "x".
// A URL of `product`'s first major version (its slug, version "1...") is read
// by the product's first-version rule (VLMMetadata::firstVersionURL).
using VLMSettingsURLItems = std::vector<std::pair<std::string, std::optional<float>>>;
VLMSettingsURLItems VLMSettingsURLItemsFromParts(const VLMSettingsURLParts& parts,
                                                 const VLMMetadata* product);

// What a paste sends: one final value per parameter. Every parameter in
// `controlled` (the editor's controls, in order) ends with the item's number,
// keeps its value (no entry) for "x", or returns to its initial value when no
// item names it; then items that name other parameters of the configuration
// follow. Keys are codesafe or minimal names; keys that name nothing are ignored.
std::vector<std::pair<const VLMParameter*, float>> VLMSettingsURLFinalValues(
    const VLMConfig& config, const std::vector<const VLMParameter*>& controlled,
    const VLMSettingsURLItems& items);
