#pragma once
// The description model of a product: one VLMMetadata, one VLMClump per
// panel of controls and one VLMParameter per parameter (plus the Presets
// pseudo-parameter). The product's generated tables build each object once,
// on first use, and keep it for the life of the process; every instance in
// the process shares it. Readers get const pointers: after construction no
// field changes. A null pointer, an empty text or an empty list reads as
// absent, as a nil object would.
//
// Fields are named after the properties they hold; the generated tables fill
// them with designated initialisers, so declaration order matters there.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "framework/model/VLMModelTypes.h"
#include "framework/model/VLMPlist.h"

struct VLMClump;

// How a settings URL of the product's first major version reads today: its
// level setting `levelKey` became the switch `switchKey` (a level of 0 keeps
// it at 0, any other level sets it to `switchOn`), and the keys in `missing`
// that such a URL leaves out or keeps with "x" take the value given there.
// No `levelKey` and nothing missing: the first version's URLs read as they stand.
struct VLMFirstVersionURL {
    std::string levelKey;
    std::string switchKey;
    float switchOn = 0;
    std::vector<std::pair<std::string, float>> missing;
};

struct VLMMetadata {
    std::string pluginName;
    std::string version;
    std::string sha;
    std::string commits;
    std::string versionHex;
    unsigned versionInteger = 0;
    std::string logo;  // Base64 PNG without prefix
    std::string pluginURLSlug;
    std::string pluginPackageName;
    float width = 0;
    float height = 0;
    bool hasAdvancedControls = false;
    VLMColor color;
    VLMPlist numericMeter;  // {"tooltip", "offset"} or null
    bool canSidechain = false;
    VLMPlist sketch;
    bool hasGenericHQMode = false;
    std::string genericHQParameter;
    std::vector<std::string> parameterOrder;
    std::vector<std::string> tabOrder;
    std::string advBanner;  // label image text
    VLMPlist juniors;
    // [lines of the main panel, lines of the advanced panel]
    std::vector<std::vector<VLMLine>> layoutEdges;
    VLMFirstVersionURL firstVersionURL;
};

// One float-valued parameter of a product. The framework's value arithmetic
// (stepping, rounding, clamping, cycling, texts) is generic; the five
// operations marked "per product" are defined by the product's generated
// tables, as are ParameterValueToString and ParameterValueToSuffix.
struct VLMParameter {
    // Identity and names
    const VLMClump* clump = nullptr;
    unsigned pid = 0;
    std::string clumpName;
    std::string name;
    std::string codesafeName;
    std::string minimalName;
    std::string label;  // plain caption text or "base64," PNG text; empty: no caption
    std::string labelString;
    bool hidden = false;
    bool meteringOnly = false;

    // Value, unit and steps
    VLMUnit unit = VLMUnit::Indexed;
    std::string unitSymbol;
    bool logarithmic = false;
    bool automatesSmoothly = false;
    float minValue = 0;
    float maxValue = 0;
    float initialValue = 0;
    bool presetWildcard = false;
    float granularity = 0;
    float fineGranularity = 0;
    float coarseGranularity = 0;
    std::vector<float> coarseGranularityOptions;
    bool coarseGranularityShouldPreround = false;

    // Control selection and look
    VLMControlType controlType = VLMControlType::VerticalSlider;
    float controlScale = 0;
    int controlStyle = 0;
    int controlFocusShape = 0;
    int scope = 0;
    int labelDisplay = 0;
    bool isDisplaced = false;
    float highlightInsetX = 0;
    bool horizontal = false;
    bool includeCrementers = false;
    std::vector<std::string> numberOnlyPixelConstants;
    VLMColor color;

    // Texts, glyphs and ticks
    std::vector<std::string> stringValues;
    std::vector<float> textEntryNumbers;
    VLMPlist hierarchy;
    VLMPlist flatHierarchy;
    std::string formatString;
    std::vector<float> tickmarks;
    std::vector<float> minorTickmarks;
    std::vector<float> displayTickmarks;
    std::vector<std::string> cueSymbols;
    std::vector<std::array<float, 2>> cueSymbolPositions;
    std::vector<float> cueSymbolValues;
    int cueSymbolDisplay = 0;
    VLMPlist substituteStringsForValues;

    // Couplings to other parameters
    VLMPlist channelLayoutRules;
    VLMPlist dims;
    VLMPlist disables;
    VLMPlist hides;
    std::string tap;
    VLMPlist staticConversions;
    VLMPlist channelRestrictions;
    std::string rangeWith;
    VLMPlist range;
    VLMPlist links;

    // Layout
    VLMRect frame;
    VLMRect labelFrame;
    VLMRect controlFrame;

    // The grid control's cells: one {"color": "#RRGGBB", "vector": glyph}
    // dictionary per value (the names stay in stringValues); null elsewhere.
    VLMPlist gridEntries;

    // ---- value mapping, the same in every product ----

    // The step of a granularity type at value v; hertz values of a logarithmic
    // parameter step by at least 10 from 1 kHz and 100 from 10 kHz.
    float granularityValueForTypeValue(VLMGranularityType type, float v) const;
    // The first of the nearest coarse options, and its index; 0 and index 0
    // when there are none.
    float closestCoarseGranularityOptionToValueAtIndex(float v, std::size_t* index) const;
    // Indexed and on/off values round to whole numbers, others to the step
    // (halves away from zero). A step of 0 leaves the value as it is.
    float roundFloatValueGranularity(float v, VLMGranularityType type) const;
    // Snap (coarse options), round and clamp to the range; NaN gives minValue.
    float normalizeFloatValueGranularity(float v, VLMGranularityType type) const;
    float coerceValue(float v, VLMChannelLayout layout) const;
    // The next value by `granularity` with wrap-around, passing over values
    // that the channel restrictions or the product's restriction exclude in
    // `layout`. When every candidate is excluded, v comes back unchanged.
    float floatValueAfterCyclingForward(float v, bool forward, VLMChannelLayout layout) const;
    // Whether the layout may choose the value: true unless `channelRestrictions`
    // lists layouts for the value's whole-number part and `layout` is not one
    // of them.
    bool fitsChannelRestrictions(float v, VLMChannelLayout layout) const;
    float valueRange() const { return maxValue - minValue; }
    int labelEdge() const { return 1; }
    // The name as ASCII text; empty when the name is not ASCII.
    std::string C_codename() const;

    std::string stringForValue(float v) const;
    std::optional<std::string> suffixForValue(float v) const;
    // Display text and unit suffix of a value (either output may be null).
    // -0 shows as 0; where as many cue glyphs as texts exist, the glyph
    // replaces the text.
    void valueStringSuffixFromValue(std::string* text, std::optional<std::string>* suffix, float v) const;
    std::string displayStringFromCueValue(float c) const;

    // ---- per product, defined by the product's generated tables ----
    float restrictValue(float v, VLMChannelLayout layout) const;
    float castValue(float v, VLMChannelLayout layout) const;
    float reverseCastValue(float v) const;
    float percentageFromFloatValue(float v) const;
    float normalizedFloatValueFromPercentGranularity(float p, VLMGranularityType type) const;
};

// The index of a preset name among the Presets pseudo-parameter's texts
// (exact, case-sensitive whole-string match), -1 when none matches; nothing
// when the name is not a text.
std::optional<std::int64_t> VLMPresetIndexForName(const VLMParameter& presets, const VLMPlist& name);

struct VLMClump {
    unsigned cid = 0;
    std::vector<const VLMParameter*> parameters;
    std::string name;
    std::string codesafeName;
    std::string label;
    std::string labelString;
    VLMPlist inset;  // {"x", "y"}
    VLMClumpType clumpType = VLMClumpType::Main;
    bool showInteriorBorders = false;
    VLMPlist layoutConstraints;
    VLMPlist taggedLabels;
    VLMRect frame;
    VLMRect labelFrame;
    std::vector<VLMLine> edges;
    VLMPlist sketches;
};
