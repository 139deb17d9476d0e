#include "hosts/VLMAAXHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

using namespace vlm::host;

namespace {

std::string DefinedDynamicSymbols(const std::string& path) {
    std::string symbols;
    FILE* pipe = ::popen(("nm -D --defined-only --format=just-symbols '" + path + "'").c_str(), "r");
    if (!pipe) return symbols;
    char line[512];
    while (std::fgets(line, sizeof line, pipe)) symbols += line;
    ::pclose(pipe);
    return symbols;
}

} // namespace

TEST(AAXDeliverables, ExportOnlyTheEntry) {
    EXPECT_EQ(DefinedDynamicSymbols(VLM_FIXTURE_DELIVERABLE), "AAXEntry_DescribeEffects\n");
    EXPECT_EQ(DefinedDynamicSymbols(VLM_DRIFT_DELIVERABLE), "AAXEntry_DescribeEffects\n");
}

// Both products define the same fixed names (GetParameter, CoerceValue, the
// binding's classes); loaded into one process with RTLD_GLOBAL, each still
// runs its own code and tables.
TEST(AAXDeliverables, TwoProductsInOneProcessEachRunTheirOwnCode) {
    const auto drift = AAXPlugin::Load(VLM_DRIFT_DELIVERABLE, true);
    const auto fixture = AAXPlugin::Load(VLM_FIXTURE_DELIVERABLE, true);
    EXPECT_EQ(drift->effect().effectID, "com.VELM.DE2X");
    EXPECT_EQ(fixture->effect().effectID, "com.VELM.FX2X");
    EXPECT_EQ(drift->effect().components.front().fields.size(), 39u);
    EXPECT_EQ(fixture->effect().components.front().fields.size(), 13u + 9u + 4u);

    AAXInstance driftInstance(drift, 2, 2, 48000);
    AAXInstance fixtureInstance(fixture, 2, 2, 48000);
    EXPECT_EQ(driftInstance.parameters().GetNumberOfParameters(), 27);
    EXPECT_EQ(fixtureInstance.parameters().GetNumberOfParameters(), 15);
    EXPECT_STREQ(driftInstance.parameter("2").Identifier(), "Speed");
    EXPECT_STREQ(fixtureInstance.parameter("2").Identifier(), "Gain");
    for (AAXInstance* instance : {&driftInstance, &fixtureInstance}) {
        instance->parameter("2").SetValueWithFloat(0.555f);
        AAX_CString text;
        instance->parameter("2").GetValueString(&text);
        EXPECT_EQ(text.str(), instance == &driftInstance ? "0.56 Hz" : "0.6 dB");
    }

    // Drift delays and modulates; the fixture at 0 dB passes the signal on.
    std::vector<float> left(4096), right(4096), outL(4096), outR(4096), fixL(4096), fixR(4096);
    for (std::size_t i = 0; i < left.size(); ++i) left[i] = right[i] = float(std::sin(0.05 * double(i)));
    const std::vector<const float*> in = {left.data(), right.data()};
    driftInstance.process(in, std::vector<float*>{outL.data(), outR.data()}, 4096);
    fixtureInstance.parameter("2").SetValueWithFloat(0.0f);
    fixtureInstance.process(in, std::vector<float*>{fixL.data(), fixR.data()}, 4096);
    EXPECT_EQ(fixL, left);
    EXPECT_NE(outL, left);
    driftInstance.stepTimers(0.02);
    fixtureInstance.stepTimers(0.02);
    EXPECT_EQ(driftInstance.reportedLatency(), 8);
    EXPECT_EQ(fixtureInstance.reportedLatency(), 0);
}

TEST(AAXDeliverables, TheFixtureRunsOnlyItsOwnLayouts) {
    const auto plugin = AAXPlugin::Load(VLM_FIXTURE_DELIVERABLE, true);
    EXPECT_EQ(plugin->effect().effectID, "com.VELM.FX2X");
    AAXInstance instance(plugin, 1, 1, 48000);
    EXPECT_STREQ(instance.parameter("2").Identifier(), "Gain");
    EXPECT_EQ(plugin->component(2, 1), nullptr);
    EXPECT_THROW(AAXInstance(plugin, 2, 1, 48000), AAXHostError);
}

TEST(AAXDeliverables, RefusesFilesThatAreNotPlugIns) {
    EXPECT_THROW(AAXPlugin::Load("/nonexistent/x.so"), AAXHostError);
    EXPECT_THROW(AAXPlugin::Load("libm.so.6"), AAXHostError);
}
