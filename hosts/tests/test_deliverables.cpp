#include "hosts/VLMAAXHost.h"

#include <gtest/gtest.h>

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
