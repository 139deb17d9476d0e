// Family-wide check of one product's generated tables, compiled once per
// product (each test program links exactly one product). It reads only what
// the framework reads, so it holds for every description file.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "framework/model/VLMLabelImage.h"
#include "framework/model/QKSketchTables.h"
#include "framework/model/VLMProductTables.h"

#ifndef VLM_TABLES_SUITE
// The suite name is a macro so that a build can give one product's program its own name; TEST
// expands the macro before it forms the test names, so all the tests below share that name.
#define VLM_TABLES_SUITE ProductTables
#endif

namespace {

// Walks the pids upward from 0 and stops at the first null, so entry i is what GetParameter(i)
// returned. A gap in the pids would end the list early; the comparison with the engine's
// parameterCount brings that to light.
std::vector<const VLMParameter*> allParameters() {
    std::vector<const VLMParameter*> result;
    for (unsigned pid = 0; const VLMParameter* p = GetParameter(pid); ++pid)
        result.push_back(p);
    return result;
}

// The grid starts at zero, not at the parameter's minimum, and the tolerance is a thousandth of a
// step. With step 0.1, 0.3 gives a quotient near 3 and passes, while 0.125 gives 1.25 and fails. A
// step of zero or less means there is no grid to check.
bool onGrid(float value, float step) {
    if (step <= 0)
        return true;
    const double q = static_cast<double>(value) / step;
    return std::fabs(q - std::round(q)) < 1e-3;
}

// Tells whether the product lists this pid as one whose default lies outside its range. Such
// parameters get different expectations in the range, unit and preset tests.
bool defaultOutsideRange(unsigned pid) {
    const std::vector<unsigned>& pids = GetPidsWithDefaultOutsideRange();
    return std::find(pids.begin(), pids.end(), pid) != pids.end();
}

// Only a prefix counts: rfind with position 0 can match nowhere but at the start of the label.
bool isLabelImage(const std::string& label) { return label.rfind("base64,", 0) == 0; }

TEST(VLM_TABLES_SUITE, CountsAndIdentityAgree) {
    const auto params = allParameters();
    const VLMProductEngineTable& engine = GetEngineTable();
    // A mismatch ends the test here, because the checks below use pids from the engine table as
    // indexes into params.
    ASSERT_EQ(params.size(), engine.parameterCount);
    EXPECT_EQ(QK_ParameterCount, engine.parameterCount);
    const VLMConfig config = VLMConfig::inlinedConfig();
    EXPECT_EQ(config.numParameters, static_cast<std::int64_t>(params.size()));

    // insert reports false in its second member for a name already present, which is how a
    // duplicate shows up.
    std::set<std::string> names, codesafe;
    for (const VLMParameter* p : params) {
        EXPECT_TRUE(names.insert(p->name).second) << "duplicate name " << p->name;
        EXPECT_TRUE(codesafe.insert(p->codesafeName).second) << "duplicate codesafe name " << p->codesafeName;
        EXPECT_FALSE(p->C_codename().empty()) << "name of pid " << p->pid << " is not ASCII";
    }
    // Pid 0 has a fixed role in each product: it is the power switch, and it starts switched on.
    EXPECT_EQ(params[0]->codesafeName, "MasterOnOff");
    EXPECT_EQ(params[0]->minimalName, "power");
    EXPECT_EQ(params[0]->unit, VLMUnit::OnOff);
    EXPECT_EQ(params[0]->initialValue, 1.0f);
    // A negative pid means there is no such parameter. The sign is tested before the cast, since
    // -1 as unsigned would become a huge index.
    if (engine.hqModePid >= 0) {
        ASSERT_LT(static_cast<unsigned>(engine.hqModePid), params.size());
        EXPECT_EQ(params[engine.hqModePid]->maxValue, 1.0f);
    }
    for (std::size_t i = 0; i < engine.monoInputOverrideCount; ++i) {
        const VLMMonoInputOverride& o = engine.monoInputOverrides[i];
        // Checked before o.pid is used as an index; the forced value must then lie inside that
        // parameter's own range.
        ASSERT_LT(o.pid, params.size());
        EXPECT_GE(o.value, params[o.pid]->minValue);
        EXPECT_LE(o.value, params[o.pid]->maxValue);
    }
}

TEST(VLM_TABLES_SUITE, EveryParameterBelongsToExactlyOneClump) {
    const VLMConfig config = VLMConfig::inlinedConfig();
    ASSERT_FALSE(config.clumps.empty());
    EXPECT_EQ(config.clumps[0]->clumpType, VLMClumpType::Master);
    EXPECT_EQ(config.clumpsOfType(VLMClumpType::Master).size(), 1u);
    // One visit counter per pid: after the walk, 0 means that no clump lists the parameter and 2
    // or more means that it is listed repeatedly.
    std::vector<int> seen(config.numParameters, 0);
    config.enumerateParametersWithBlock([&](const VLMParameter* p, const VLMClump* c) {
        // A failed assertion returns from the lambda only, so the walk goes on with the next
        // parameter.
        ASSERT_LT(p->pid, seen.size());
        ++seen[p->pid];
        // These are pointer comparisons: the config has to refer to the same parameter and clump
        // objects as the tables, not to equal copies.
        EXPECT_EQ(p->clump, c) << "pid " << p->pid;
        EXPECT_EQ(p->clumpName, c->codesafeName) << "pid " << p->pid;
        EXPECT_EQ(GetParameter(p->pid), p);
    });
    for (std::size_t pid = 0; pid < seen.size(); ++pid)
        EXPECT_EQ(seen[pid], 1) << "pid " << pid;
    for (unsigned cid = 0; cid < config.clumps.size(); ++cid)
        EXPECT_EQ(config.clumps[cid]->cid, cid);
}

TEST(VLM_TABLES_SUITE, RangesStepsDefaultsAndTextsFit) {
    const VLMProductEngineTable& engine = GetEngineTable();
    for (const VLMParameter* p : allParameters()) {
        SCOPED_TRACE("pid " + std::to_string(p->pid) + " " + p->name);
        EXPECT_LT(p->minValue, p->maxValue);
        const bool outside = defaultOutsideRange(p->pid);
        if (outside) {
            // Kept on purpose: the host holds the coerced default, inside the range.
            EXPECT_TRUE(p->initialValue < p->minValue || p->initialValue > p->maxValue);
            const float held = CoerceValue(p->pid, p->initialValue);
            EXPECT_GE(held, p->minValue);
            EXPECT_LE(held, p->maxValue);
        } else {
            EXPECT_GE(p->initialValue, p->minValue);
            EXPECT_LE(p->initialValue, p->maxValue);
        }
        // The engine table holds the default as described, even where it lies outside the range;
        // it is not the coerced value.
        EXPECT_EQ(engine.defaultValues[p->pid], p->initialValue);
        EXPECT_GT(p->granularity, 0);
        EXPECT_GT(p->fineGranularity, 0);
        EXPECT_GT(p->coarseGranularity, 0);
        if (!p->stringValues.empty()) {
            // One text per value, or a single caption text that stands for every value.
            if (p->stringValues.size() != 1) {
                // Both ends of the range count, hence the 1 added: a range of 0 to 3 needs four
                // texts.
                EXPECT_EQ(p->stringValues.size(), static_cast<std::size_t>(p->maxValue - p->minValue) + 1);
            }
            EXPECT_FALSE(ParameterValueToString(p->pid, p->maxValue).empty());
        }
        // A value survives the round trip through the travel curve.
        for (float v : {p->minValue, p->initialValue, p->maxValue}) {
            // An out-of-range default is no point on the travel between minimum and maximum, so
            // the round trip is not expected to give it back.
            if (outside && v == p->initialValue)
                continue;
            const float position = p->percentageFromFloatValue(v);
            const float back =
                p->normalizedFloatValueFromPercentGranularity(position, VLMGranularityType::Fine);
            // Snapping to the fine grid may move a value by half a step; the 0.51 leaves a little
            // room, and the second term allows for float error that grows with the value. For a
            // fine step of 0.1 and a value of 20 the tolerance is 0.051 + 0.0002.
            EXPECT_NEAR(back, v, p->fineGranularity * 0.51f + std::fabs(v) * 1e-5f) << "value " << v;
        }
        EXPECT_NEAR(p->percentageFromFloatValue(p->minValue), 0.0f, 1e-6f);
        EXPECT_NEAR(p->percentageFromFloatValue(p->maxValue), 1.0f, 1e-5f);
        // Other labels are plain text and need no decoding. An image label must decode from base64
        // and yield a readable pixel size.
        if (!p->label.empty() && isLabelImage(p->label)) {
            auto png = VLMPNGDataFromBase64String(p->label);
            ASSERT_TRUE(png);
            EXPECT_TRUE(VLMPNGPixelSize(*png));
        }
    }
}

// The unit text a parameter's unit calls for; nothing for units whose text
// the product chooses.
std::optional<std::string> expectedSuffix(VLMUnit unit) {
    // The units without a fixed text are listed by name instead of under a default label, so a
    // compiler with switch warnings can point out a unit added later.
    switch (unit) {
    case VLMUnit::Percent:
        return "%";
    case VLMUnit::Degrees:
        return "\u00B0";
    case VLMUnit::Decibels:
        return "dB";
    case VLMUnit::Hertz:
        return "Hz";
    case VLMUnit::BeatsPerMinute:
        return "BPM";
    case VLMUnit::Indexed:
    case VLMUnit::OnOff:
    case VLMUnit::Pan:
    case VLMUnit::Milliseconds:
    case VLMUnit::TimeConstant:
    case VLMUnit::NoteValue:
    case VLMUnit::DecibelsPerOctave:
        return std::nullopt;
    }
    return std::nullopt;
}

TEST(VLM_TABLES_SUITE, UnitsFitAndNumericTextsReadBack) {
    for (const VLMParameter* p : allParameters()) {
        SCOPED_TRACE("pid " + std::to_string(p->pid) + " " + p->name);
        // A switch spans 0..1, unless it is stored data kept with a range of its
        // own (a default outside the range marks such a parameter).
        if (p->unit == VLMUnit::OnOff && !defaultOutsideRange(p->pid)) {
            EXPECT_EQ(p->minValue, 0.0f);
            EXPECT_EQ(p->maxValue, 1.0f);
        }
        // Values of these units are whole numbers, so both bounds must be integers and one step
        // must be exactly 1.
        if (p->unit == VLMUnit::Indexed || p->unit == VLMUnit::OnOff) {
            EXPECT_EQ(p->minValue, std::trunc(p->minValue));
            EXPECT_EQ(p->maxValue, std::trunc(p->maxValue));
            EXPECT_EQ(p->granularity, 1.0f);
        }
        if (!p->unitSymbol.empty()) {
            // A unit symbol is compared only when the product states one and the unit prescribes
            // its text; either may be absent.
            if (auto expected = expectedSuffix(p->unit)) {
                EXPECT_EQ(p->unitSymbol, *expected);
            }
        }
        if (!p->stringValues.empty())
            continue;
        // A numeric text, read back (kilohertz times 1000), lands within half a
        // step of its last printed digit.
        for (float v : {p->minValue, p->initialValue, p->maxValue}) {
            // Three outcomes matter here: no suffix at all, an empty suffix that marks a
            // substitute text, and a real unit such as "kHz".
            const std::optional<std::string> suffix = ParameterValueToSuffix(p->pid, v);
            if (suffix && suffix->empty())
                continue;  // a substitute text such as "Off"
            const std::string text = ParameterValueToString(p->pid, v);
            ASSERT_FALSE(text.empty()) << v;
            double back = std::strtod(text.c_str(), nullptr);
            if (suffix == "kHz")
                back *= 1000;
            const std::size_t point = text.find('.');
            // Everything after the point is counted as a digit, so this relies on the text holding
            // the number alone, with the unit kept in the suffix.
            const int decimals = point == std::string::npos ? 0 : static_cast<int>(text.size() - point - 1);
            // For "1.25" with suffix kHz there are two decimals, so the tolerance is 0.5 * 0.01 *
            // 1000 = 5: the value may lie 5 Hz either side of 1250.
            const double tolerance = 0.5 * std::pow(10.0, -decimals) * (suffix == "kHz" ? 1000 : 1) + 1e-6;
            EXPECT_NEAR(back, v, tolerance) << text;
            EXPECT_EQ(suffix.has_value(), !p->unitSymbol.empty()) << text;
        }
    }
}

TEST(VLM_TABLES_SUITE, PresetsHaveRowsOfTheRightShapeInsideTheRanges) {
    const VLMParameter* presets = GetPresets();
    ASSERT_NE(presets, nullptr);
    EXPECT_EQ(presets->controlType, VLMControlType::Preset);
    EXPECT_EQ(presets->clump, nullptr);
    const auto params = allParameters();
    std::vector<const VLMParameter*> covered;
    // Preset rows have no column for wildcard parameters. The rest keep pid order, so column k of
    // a row belongs to covered[k].
    for (const VLMParameter* p : params)
        if (!p->presetWildcard)
            covered.push_back(p);

    const std::size_t count = presets->stringValues.size();
    ASSERT_GT(count, 0u);
    EXPECT_EQ(presets->maxValue, static_cast<float>(count - 1));
    // The set drops repeated names, so its size equals count only when every preset name is
    // unique.
    EXPECT_EQ(std::set<std::string>(presets->stringValues.begin(), presets->stringValues.end()).size(),
              count);
    for (std::size_t i = 0; i < count; ++i) {
        SCOPED_TRACE("preset " + std::to_string(i) + " " + presets->stringValues[i]);
        const VLMPlist row = PresetIndexToPresetValues(static_cast<std::int32_t>(i));
        ASSERT_EQ(row.count(), covered.size());
        for (std::size_t k = 0; k < covered.size(); ++k) {
            // A cell is either a number or the string "x"; the string has no value to hold against
            // the range or the grid.
            if (row[k].isString()) {
                EXPECT_EQ(row[k].stringValue(), "x");
                continue;
            }
            const float v = row[k].floatValue();
            // An out-of-range default is accepted in a preset only when it matches exactly; any
            // other value of that parameter must still be in range.
            if (defaultOutsideRange(covered[k]->pid) && v == covered[k]->initialValue)
                continue;
            EXPECT_GE(v, covered[k]->minValue) << covered[k]->name;
            EXPECT_LE(v, covered[k]->maxValue) << covered[k]->name;
            // A range bound is always reachable (the clamp that follows the
            // rounding lands on it), even where it is off the grid (0.125 of 0.1).
            const bool bound = v == covered[k]->minValue || v == covered[k]->maxValue;
            EXPECT_TRUE(bound || onGrid(v, covered[k]->granularity)) << covered[k]->name << " " << v;
        }
    }
    // The first index past the end and a negative index both have to give a null row.
    EXPECT_TRUE(PresetIndexToPresetValues(static_cast<std::int32_t>(count)).isNull());
    EXPECT_TRUE(PresetIndexToPresetValues(-1).isNull());

    // The drawer lists every preset once, in index order, with the selector's
    // restrictions.
    const VLMPlist categorized = GetCategorizedPresets();
    // The counter runs on across sections without a reset, so a skipped, repeated or reordered
    // preset shows up as a mismatch, and presets missing at the end show up in the final
    // comparison with count.
    std::size_t next = 0;
    for (const VLMPlist& section : categorized.objectForKey("sections").arrayValue()) {
        for (const VLMPlist& preset : section.objectForKey("presets").arrayValue()) {
            EXPECT_EQ(preset.objectForKey("presetID").doubleValue(), static_cast<double>(next));
            EXPECT_EQ(preset.objectForKey("name").stringValue(), presets->stringValues[next]);
            EXPECT_EQ(preset.objectForKey("channelRestrictions"),
                      presets->channelRestrictions.objectForKey(std::to_string(next)));
            ++next;
        }
    }
    EXPECT_EQ(next, count);
}

TEST(VLM_TABLES_SUITE, SketchRowsMatchTheDescription) {
    const VLMMetadata* metadata = GetMetadata();
    ASSERT_GT(QK_SketchCount, 0u);
    EXPECT_EQ(QK_Sketches[0].pid, -1);
    // Rows 1 on are the clumps' sketches in clump order. A row over a parameter
    // lies over that parameter's frame within the clump that lists the sketch,
    // which is the parameter's own clump unless a meter takes another clump's
    // parameter for its scale.
    std::vector<const VLMClump*> holders{nullptr};
    // The leading null stands for row 0, so a sid indexes holders directly. Two clumps with 2 and
    // 1 sketches give null, first, first, second: four rows.
    for (unsigned cid = 0; const VLMClump* clump = GetClump(cid); ++cid)
        for (std::size_t i = 0; i < clump->sketches.count(); ++i)
            holders.push_back(clump);
    EXPECT_EQ(holders.size(), QK_SketchCount);
    for (unsigned sid = 0; sid < QK_SketchCount; ++sid) {
        const QKSketch& row = QK_Sketches[sid];
        EXPECT_EQ(row.sid, sid);
        if (row.pid < 0)
            continue;
        const VLMParameter* p = GetParameter(static_cast<unsigned>(row.pid));
        ASSERT_NE(p, nullptr);
        // A wrong row count does not stop the test above, so a sid past the end of holders falls
        // back to the parameter's own clump.
        const VLMClump* holder = sid < holders.size() ? holders[sid] : p->clump;
        // A parameter's frame is relative to its clump, while the row's outer origin is absolute:
        // a clump at x 100 and a parameter at x 20 give 120.
        EXPECT_FLOAT_EQ(row.outer.x, static_cast<float>(holder->frame.x + p->frame.x));
        EXPECT_FLOAT_EQ(row.outer.y, static_cast<float>(holder->frame.y + p->frame.y));
        EXPECT_EQ(row.advanced, holder->clumpType == VLMClumpType::Advanced);
    }
    for (const VLMParameter* p : allParameters()) {
        const QKParameterRow& row = QK_Parameters[p->pid];
        EXPECT_EQ(row.defaultValue, p->initialValue);
        EXPECT_EQ(row.minimum, p->minValue);
        EXPECT_EQ(row.maximum, p->maxValue);
        EXPECT_EQ(row.granularity, p->granularity);
        EXPECT_EQ(row.flags[0] != 0, p->horizontal);
        EXPECT_EQ(row.flags[1] != 0, p->clump->clumpType == VLMClumpType::Advanced);
        // The OR is zero only when both flags are zero.
        EXPECT_EQ(row.flags[2] | row.flags[3], 0);
        // Without a stated frame, the row measures y from the bottom edge: with a height of 400, a
        // frame at y 10 that is 30 high gives 400 - 10 - 30 = 360. Stated frames are exempt from
        // this derivation.
        if (!QK_ParameterFrameStated[p->pid]) {
            EXPECT_FLOAT_EQ(row.frameY, static_cast<float>(metadata->height - p->frame.y - p->frame.height));
        }
        EXPECT_EQ(row.controlType, static_cast<std::int32_t>(p->controlType));
    }
}

}  // namespace
