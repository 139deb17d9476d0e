// Description objects, configuration, property lists, colours and label
// images, on the fixture product.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>

#include "framework/audio/VLMProductDescription.h"
#include "framework/model/VLMLabelImage.h"
#include "framework/model/VLMProductTables.h"

namespace {

// Pointer equality is the point here: a parameter reached through its clump must be the very
// object that GetParameter returns. The fixture has pids 0 to 12 and cids 0 to 3, so 13 and 4 are
// the first invalid ones.
TEST(Description, ObjectsAreSharedAndLinked) {
    const VLMClump* main = GetClump(1);
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(GetClump(1), main);
    ASSERT_EQ(main->parameters.size(), 3u);
    for (const VLMParameter* p : main->parameters) {
        EXPECT_EQ(GetParameter(p->pid), p);
        EXPECT_EQ(p->clump, main);
    }
    EXPECT_EQ(GetParameter(13), nullptr);
    EXPECT_EQ(GetClump(4), nullptr);
    EXPECT_EQ(GetMetadata(), GetMetadata());
    EXPECT_EQ(GetPresets(), GetPresets());
    EXPECT_EQ(GetPresets()->clump, nullptr);
}

TEST(Config, LookupsEnumerationAndSharing) {
    const VLMConfig a = VLMConfig::inlinedConfig();
    const VLMConfig b = VLMConfig::inlinedConfig();
    // Two separately made configurations must refer to the same description objects rather than to
    // equal copies.
    EXPECT_EQ(a.metadata, b.metadata);
    EXPECT_EQ(a.clumps, b.clumps);
    EXPECT_EQ(a.presets, b.presets);
    EXPECT_EQ(a.chanIn, 0u);
    EXPECT_TRUE(a.categorizedPresets.isNull());

    // Two different codenames lead to the same parameter, so both spellings have to keep
    // resolving.
    EXPECT_EQ(a.parameterForCodename("power"), GetParameter(0));
    EXPECT_EQ(a.parameterForCodename("MasterOnOff"), GetParameter(0));
    EXPECT_EQ(a.parameterForCodename("nothing"), nullptr);
    EXPECT_EQ(a.parameterForName("Gain"), GetParameter(2));
    EXPECT_EQ(a.parameterForPid(0), GetParameter(0));
    EXPECT_EQ(a.parameterForPid(13), nullptr);
    EXPECT_EQ(a.parameterForPid(-1), nullptr);

    int visited = 0;
    a.enumerateParametersWithBlock([&](const VLMParameter* p, const VLMClump* c) {
        ++visited;
        EXPECT_NE(p, a.presets);
        EXPECT_EQ(p->clump, c);
    });
    EXPECT_EQ(visited, a.numParameters);
    EXPECT_TRUE(a.hasAdvancedControls());
    EXPECT_EQ(a.clumpsOfType(VLMClumpType::Advanced).size(), 2u);
    int typed = 0;
    // The 3 is a bit mask made of Advanced (1) and Master (2). Main is 0 and shares no bit with
    // any mask.
    a.enumerateClumpsOfTypesBlock(3, [&](const VLMClump*) { ++typed; });
    EXPECT_EQ(typed, 3);  // the two advanced and master; main (type 0) never qualifies
    std::vector<unsigned> cids;
    a.enumerateClumpsWithBlock([&](const VLMClump* c) { cids.push_back(c->cid); });
    // The comparison covers the order of the visits as well as the set of clumps.
    EXPECT_EQ(cids, (std::vector<unsigned>{0, 1, 2, 3}));
    std::vector<const VLMClump*> owners;
    // Collecting the owners shows that the block runs exactly once, for the one clump that holds
    // pid 5.
    a.executeBlockWithPidBlock(5, [&](const VLMParameter* p, const VLMClump* c) {
        EXPECT_EQ(p->pid, 5u);
        owners.push_back(c);
    });
    EXPECT_EQ(owners, (std::vector<const VLMClump*>{GetClump(2)}));
    EXPECT_EQ(a.preferredSize(), (VLMSize{300, 200}));
}

TEST(Presets, PseudoParameterDrawerAndValues) {
    const VLMParameter& presets = *GetPresets();
    EXPECT_EQ(presets.stringValues, (std::vector<std::string>{"Init", "Loud", "Wide", "Keep Mode"}));
    EXPECT_EQ(presets.maxValue, 3.0f);
    // Pid 0 also belongs to a real parameter, so the pointer, not the pid, tells the presets
    // apart.
    EXPECT_EQ(presets.pid, 0u);
    // Only "Wide" has an entry. In the loop below 2.7 truncates to its index and is refused in
    // mono, while -1 gives no index and 99 finds no entry, so both fit.
    EXPECT_EQ(presets.channelRestrictions.count(), 1u);
    // "Wide" (2) only in stereo; the others, and values outside the presets, anywhere.
    for (float v : {0.0f, 1.0f, 2.0f, 2.7f, 3.0f, -1.0f, 99.0f})
        EXPECT_EQ(presets.fitsChannelRestrictions(v, {1, 1}), static_cast<int>(v) != 2) << v;
    EXPECT_TRUE(presets.fitsChannelRestrictions(2, {2, 2}));
    // Stepping from 1 proposes 2 first, which mono refuses, so the search goes on to 3.
    EXPECT_EQ(presets.floatValueAfterCyclingForward(1, true, {1, 1}), 3.0f);

    // "x" leaves a parameter unchanged; the wildcard HQ mode has no column.
    const VLMPlist keep = PresetIndexToPresetValues(3);
    // Columns are not pids: wildcard parameters are skipped, so every column after a skipped one
    // lies below its pid. The assertion stops the test early because a missing column would read
    // as null rather than fail by itself.
    ASSERT_EQ(keep.count(), 6u);
    EXPECT_EQ(keep[2], VLMPlist("x"));
    EXPECT_EQ(keep[1], VLMPlist(-3.0f));
    EXPECT_TRUE(PresetIndexToPresetValues(4).isNull());

    // Preset 0 restores the initial values.
    const VLMPlist init = PresetIndexToPresetValues(0);
    // The column moves on only for parameters that have one, which keeps it in step with the pids.
    std::size_t column = 0;
    for (unsigned pid = 0; const VLMParameter* p = GetParameter(pid); ++pid)
        if (!p->presetWildcard) {
            EXPECT_EQ(init[column++].floatValue(), p->initialValue) << p->name;
        }

    const VLMPlist drawer = GetCategorizedPresets();
    // Indexing a missing section gives null, so a wrong drawer fails the expectations below
    // instead of crashing.
    const VLMPlist& stereo = drawer.objectForKey("sections")[1];
    EXPECT_EQ(stereo.objectForKey("section"), VLMPlist("Stereo"));
    // The outer list holds the allowed layouts and each inner pair is inputs, then outputs, the
    // shape that fitsChannelRestrictions reads.
    EXPECT_EQ(stereo.objectForKey("channelRestrictions"),
              VLMPlist(VLMPlist::Array{VLMPlist(VLMPlist::Array{2, 2})}));
    EXPECT_TRUE(drawer.objectForKey("sections")[0].objectForKey("channelRestrictions").isNull());
}

TEST(EngineTable, DefaultsHQPidAndMonoOverride) {
    const VLMProductEngineTable& t = GetEngineTable();
    EXPECT_EQ(t.parameterCount, 13u);
    EXPECT_EQ(t.hqModePid, 1);
    EXPECT_EQ(t.defaultValues[6], 1000.0f);
    EXPECT_EQ(VLMOversamplingForRate(t, 192000), 2u);
    const VLMMonoInputOverride* o = VLMFindMonoInputOverride(t, 5, 1, 1);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->value, 0.0f);
    // Each lookup from here on changes a single argument of the match above, which shows that none
    // of them is ignored.
    EXPECT_EQ(VLMFindMonoInputOverride(t, 5, 1, 2), nullptr);
    EXPECT_EQ(VLMFindMonoInputOverride(t, 5, 2, 1), nullptr);
    EXPECT_EQ(VLMFindMonoInputOverride(t, 2, 1, 1), nullptr);
    EXPECT_EQ(VLMFindMonoInputOverride(t, 5, 1, 4000), nullptr);
}

TEST(AAX, CoerceAndRoundToFineGranularity) {
    // These two inputs show that the cast comes before the rounding: rounding alone would turn 0.2
    // into 0 and 2.9 into 3.
    EXPECT_EQ(CoerceValue(0, 0.2f), 1.0f);
    EXPECT_EQ(CoerceValue(3, 2.9f), 2.0f);
    EXPECT_EQ(CoerceValue(3, -3.0f), 0.0f);
    // Compared with a tolerance because multiples of 0.1 have no exact float form.
    EXPECT_FLOAT_EQ(CoerceValue(2, 1.26f), 1.3f);
    EXPECT_EQ(CoerceValue(2, -30.0f), -24.0f);
    // NaN ends at the minimum of the range, not at 0.
    EXPECT_EQ(CoerceValue(2, std::nanf("")), -24.0f);
    // The sign bit is checked because -0 and +0 compare equal, so an equality test could not tell
    // them apart.
    EXPECT_TRUE(std::signbit(RoundValueToFineGranularity(2, -0.01f)) == false);
    EXPECT_EQ(CoerceValue(13, 5.0f), 0.0f);
    EXPECT_EQ(GetAAXParameterRows().size(), 13u);
    EXPECT_EQ(GetAAXPresetRow().steps, 4u);
}

// An index read as an unsigned 32-bit number: negatives wrap to the top and
// clamp to the highest choice, and no input makes the conversion undefined.
TEST(Coercion, UnsignedIndexCastWrapsNegativesToTheHighestChoice) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Wrapping -1 gives 4294967295, which a float can't hold; the nearest one is 4294967296, hence
    // that expected value. -0.7 truncates to 0 before it could wrap.
    const struct {
        float in, cast;
    } casts[] = {{3.7f, 3.0f},         {-0.7f, 0.0f}, {-1.0f, 4294967296.0f}, {nan, 0.0f},
                 {inf, 4294967296.0f}, {-inf, 0.0f},  {1e30f, 4294967296.0f}, {-1e30f, 0.0f}};
    for (const auto& c : casts)
        EXPECT_EQ(VLMUnsignedIndex(c.in), c.cast) << c.in;
    // With the range 0 to 5, -1 wraps to a huge number and is clamped to 5, while 4.9 is truncated
    // to 4 rather than rounded up.
    const VLMCoercionRule rule{
        .cast = VLMCoerceCast::unsignedIndex, .granularity = 1, .minValue = 0, .maxValue = 5, .nanValue = 0};
    const struct {
        float in, stored;
    } stored[] = {{-1.0f, 5.0f}, {4.9f, 4.0f}, {7.0f, 5.0f}, {-0.5f, 0.0f}, {nan, 0.0f}};
    for (const auto& c : stored)
        EXPECT_EQ(VLMCoerce(rule, c.in), c.stored) << c.in;
}

TEST(Plist, LooseReadsAndNumberEquality) {
    VLMPlist map;
    // One dictionary mixes a text key and a number key. The integer key 2 is later found with 2.0,
    // since number keys match by value.
    map.set("a", 1).set(VLMPlist(2), VLMPlist::array({"x", 2.5}));
    EXPECT_EQ(map.objectForKey("a"), VLMPlist(1.0));
    EXPECT_EQ(map.objectForKey(VLMPlist(2.0))[1].doubleValue(), 2.5);
    EXPECT_TRUE(map.objectForKey("missing").isNull());
    EXPECT_EQ(map.objectForKey("missing").doubleValue(), 0.0);
    // An absent entry can be indexed and counted like any other value, which callers use to skip
    // checks at each level.
    EXPECT_EQ(map.objectForKey("missing")[3].count(), 0u);
    EXPECT_EQ(map.objectForKey("a").stringValue(), "");
    EXPECT_EQ(VLMPlist("120").doubleValue(), 120.0);
    // A text never equals a number, although its doubleValue may be the same.
    EXPECT_FALSE(VLMPlist("1") == VLMPlist(1));
    // Setting an existing key replaces its value, even by one of another kind, so the count stays
    // at 2.
    map.set("a", "replaced");
    EXPECT_EQ(map.count(), 2u);
    EXPECT_EQ(map.objectForKey("a"), VLMPlist("replaced"));
}

TEST(Colors, HexTexts) {
    struct Case {
        const char* text;
        VLMColor color;
    };
    // Exact comparison works because both sides make the same division; 0x33 is 51, and 51 / 255.0
    // gives the same double as 0.2. "#zz" stops at its first character and stays black.
    for (const Case& c :
         {Case{"#D12E37", {209 / 255.0, 46 / 255.0, 55 / 255.0, 1}},
          Case{"D12E37", {209 / 255.0, 46 / 255.0, 55 / 255.0, 1}}, Case{"#333333", {0.2, 0.2, 0.2, 1}},
          Case{"#zz", {0, 0, 0, 1}}, Case{"", {0, 0, 0, 1}}}) {
        EXPECT_EQ(VLMColorFromHexText(c.text), c.color) << c.text;
    }
    EXPECT_NEAR(VLMColorFromHexText("#D12E37").red, 0.819608, 1e-6);
}

// A 61 x 40 pixel PNG header (signature and IHDR) is all the placement needs.
const char* const kPng61x40 = "iVBORw0KGgoAAAANSUhEUgAAAD0AAAAoCAYAAABNefLB";

TEST(LabelImages, Base64SkipsForeignCharacters) {
    const auto clean = NewBase64Decode("SGVsbG8sIHdvcmxkIQ==");
    EXPECT_EQ(std::string(clean.begin(), clean.end()), "Hello, world!");
    // The "=" in the middle must be skipped like the line breaks; treating it as the end would cut
    // the text short.
    EXPECT_EQ(NewBase64Decode("SGVs\nbG8s IHdv=cmxk\r\nIQ=="), clean);
    EXPECT_EQ(NewBase64Decode("SGVsbG8sIHdvcmxkIQ"), clean);  // fill characters are optional
    EXPECT_EQ(NewBase64Decode("SGk").size(), 2u);             // three characters: two bytes
    EXPECT_EQ(NewBase64Decode("SG").size(), 1u);
    EXPECT_EQ(NewBase64Decode("S").size(), 0u);
    EXPECT_EQ(VLMBase64Decoder("SGk=").b64(), (std::vector<std::uint8_t>{'H', 'i'}));
}

TEST(LabelImages, OnlyPrefixedPngTextGivesAnImage) {
    EXPECT_FALSE(VLMPNGDataFromBase64String(kPng61x40));
    EXPECT_FALSE(VLMPNGDataFromBase64String("Power"));
    // The joined string is a temporary, which is enough because the result owns its decoded bytes.
    auto png = VLMPNGDataFromBase64String(std::string("base64,") + kPng61x40);
    ASSERT_TRUE(png);
    EXPECT_EQ(VLMPNGPixelSize(*png), (VLMSize{61, 40}));
    // A repeated prefix inside the text is removed too.
    auto twice = VLMPNGDataFromBase64String(std::string("base64,base64,") + kPng61x40);
    ASSERT_TRUE(twice);
    EXPECT_EQ(*twice, *png);
    // The prefix alone decides whether there are bytes; whether they form a PNG shows only when
    // the size is read.
    auto notPng = VLMPNGDataFromBase64String("base64,SGVsbG8sIHdvcmxkIQ==");
    ASSERT_TRUE(notPng);
    EXPECT_FALSE(VLMPNGPixelSize(*notPng));
}

TEST(LabelImages, PlacedAtHalfSizeCentredOnWholePoints) {
    // Half of 61 by 40 is 30.5 by 20, and the expected width of 30 has lost the half point.
    // Centring gives x = (100 - 30) / 2 = 35 and y = (30 - 20) / 2 = 5. In the second case 150 by
    // 50 overhangs: x = 10 + (100 - 150) / 2 = -15 and y = 10 + (30 - 50) / 2 = 0.
    EXPECT_EQ(SituatedRectInsideRectForImage({61, 40}, {0, 0, 100, 30}), (VLMRect{35, 5, 30, 20}));
    // Larger than the rectangle: centred over it, not scaled.
    EXPECT_EQ(SituatedRectInsideRectForImage({300, 100}, {10, 10, 100, 30}), (VLMRect{-15, 0, 150, 50}));
}

}  // namespace
