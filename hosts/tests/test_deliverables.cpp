#include "hosts/VLMAAXHost.h"
#include "hosts/testing/VLMHostCommandTesting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>
#include <algorithm>

using namespace vlm::host;

namespace {

std::string DefinedDynamicSymbols(const std::string& path) {
    std::string symbols;
    FILE* pipe = ::popen(("nm -D --defined-only --format=just-symbols '" + path + "'").c_str(), "r");
    if (!pipe)
        return symbols;
    char line[512];
    while (std::fgets(line, sizeof line, pipe))
        symbols += line;
    ::pclose(pipe);
    return symbols;
}

// Every product's deliverable, as vlm_add_product registered it.
std::vector<std::string> ProductDeliverables() {
    return vlm::hosttesting::SplitList(VLM_PRODUCT_DELIVERABLES);
}

}  // namespace

TEST(AAXDeliverables, ExportOnlyTheEntry) {
    // The fixture also exports the mark by which hosts list it as a test fixture.
    EXPECT_EQ(DefinedDynamicSymbols(VLM_FIXTURE_DELIVERABLE), "AAXEntry_DescribeEffects\nVLMTestFixture\n");
    for (const std::string& product : ProductDeliverables())
        EXPECT_EQ(DefinedDynamicSymbols(product), "AAXEntry_DescribeEffects\n") << product;
}

// Every deliverable defines the same fixed names (GetParameter, CoerceValue,
// the binding's classes); a product and the fixture loaded into one process
// with RTLD_GLOBAL (the product first) each still run their own code and
// tables.
TEST(AAXDeliverables, EachProductAndTheFixtureInOneProcessRunTheirOwnCode) {
    const std::vector<std::string> products = ProductDeliverables();
    ASSERT_FALSE(products.empty());
    for (const std::string& path : products) {
        SCOPED_TRACE(path);
        const auto product = AAXPlugin::Load(path, true);
        const auto fixture = AAXPlugin::Load(VLM_FIXTURE_DELIVERABLE, true);
        EXPECT_NE(product->effect().effectID, "com.VELM.FX2X");
        EXPECT_EQ(fixture->effect().effectID, "com.VELM.FX2X");
        EXPECT_EQ(fixture->effect().components.front().fields.size(), 13u + 9u + 4u);

        AAXInstance productInstance(product, 2, 2, 48000);
        AAXInstance fixtureInstance(fixture, 2, 2, 48000);
        EXPECT_EQ(fixtureInstance.parameters().GetNumberOfParameters(), 15);
        EXPECT_STREQ(fixtureInstance.parameter("2").Identifier(), "Gain");
        fixtureInstance.parameter("2").SetValueWithFloat(0.555f);
        AAX_CString text;
        fixtureInstance.parameter("2").GetValueString(&text);
        EXPECT_EQ(text.str(), "0.6 dB");

        // The fixture at 0 dB passes the signal on; the product runs as well.
        std::vector<float> left(4096), right(4096), outL(4096), outR(4096), fixL(4096), fixR(4096);
        for (std::size_t i = 0; i < left.size(); ++i)
            left[i] = right[i] = float(std::sin(0.05 * double(i)));
        const std::vector<const float*> in = {left.data(), right.data()};
        productInstance.process(in, std::vector<float*>{outL.data(), outR.data()}, 4096);
        fixtureInstance.parameter("2").SetValueWithFloat(0.0f);
        fixtureInstance.process(in, std::vector<float*>{fixL.data(), fixR.data()}, 4096);
        EXPECT_EQ(fixL, left);
        for (float x : outL)
            ASSERT_TRUE(std::isfinite(x));
        fixtureInstance.stepTimers(0.02);
        EXPECT_EQ(fixtureInstance.reportedLatency(), 0);
    }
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
