#pragma once
// The fixed-name functions a product supplies to the framework, generated
// from its description file (plugins/<Code>/commons/*.toml) by
// tools/product_tables. Exactly one product is linked into a binary.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "framework/model/VLMConfig.h"
#include "framework/model/VLMDescription.h"
#include "framework/audio/VLMEngineTable.h"
#include "framework/model/VLMPlist.h"

// Created on first use and kept for the process; never null.
const VLMMetadata* GetMetadata();
// Null for a cid past the last clump.
const VLMClump* GetClump(unsigned cid);
// Null for a pid >= the parameter count.
const VLMParameter* GetParameter(unsigned pid);
// The Presets pseudo-parameter: values are preset indices, `stringValues`
// the preset names, `channelRestrictions` keyed by preset index.
const VLMParameter* GetPresets();
// A new {"sections": [{"section", "presets": [{"name", "presetID",
// "channelRestrictions"?}], "channelRestrictions"?}]} dictionary.
VLMPlist GetCategorizedPresets();
// Whether a host that names preset `presetIndex` (a saved last preset)
// selects it; false for an index outside the presets and for a preset whose
// name the product reads as "keep the preset shown" (its "Default", say).
bool PresetIsSelectedByName(std::int64_t presetIndex);
// A new array with one entry per non-wildcard parameter in pid order (a
// number, or the text "x" for "unchanged"); null for an index outside the
// presets (a negative index reads as a large unsigned one).
VLMPlist PresetIndexToPresetValues(std::int32_t presetIndex);
// Display text of a value; empty for an unknown pid.
std::string ParameterValueToString(unsigned pid, float value);
// Unit text of a value; none for a pid without unit and for an unknown pid,
// empty where a substitute text applies.
std::optional<std::string> ParameterValueToSuffix(unsigned pid, float value);

// What the product registers with an AAX host beside the description.
struct VLMAAXParameterRow {
    unsigned pid;
    const char* name;   // identifier and name
    bool discrete;      // parameters with value texts
    unsigned decimals;  // digits of the number display (0 for texts)
    unsigned steps;
    bool automatable;
    const char* unit;   // unit text of the number display; null for texts
    bool discreteType;  // the host's parameter type: discrete, else continuous
    // The host's text of each value, where it differs from the editor's value
    // texts (a switch whose one caption stands for both states); empty: the
    // value texts.
    std::vector<std::string> hostTexts;
};
struct VLMAAXPresetRow {
    const char* name;  // "Preset"
    unsigned steps;    // host steps; the number of presets unless the product says otherwise
    unsigned count;    // the number of presets: values 0 .. count - 1
};
const std::vector<VLMAAXParameterRow>& GetAAXParameterRows();
// Pids whose stored default (and preset value) lies outside their range on
// purpose; hosts hold the coerced value. Usually empty.
const std::vector<unsigned>& GetPidsWithDefaultOutsideRange();
VLMAAXPresetRow GetAAXPresetRow();
// Cast by unit, round to the fine granularity (-0 becomes +0), clamp to the
// range; 0 for an unknown pid.
float CoerceValue(std::uint32_t pid, float value);
float RoundValueToFineGranularity(std::uint32_t pid, float value);
// The pid's travel curve without any rounding: value -> position 0..1 (not
// clamped) and position -> value; 0 for an unknown pid. The parameters' value
// mapping, the AAX tapers and the sketches' meter scales all use these.
float ParameterFloatValueToPercentage(std::uint32_t pid, float value);
float PercentageToParameterFloatValue(std::uint32_t pid, float position);
