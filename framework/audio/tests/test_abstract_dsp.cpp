// The DSP base class contract: the parameter store after init, the change
// rule of setParameter and the sizes of an oversampled instance.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "framework/audio/VLMAbstractDSP.h"

namespace {

constexpr float kDefaults[] = {1.0f, 0.5f, -3.0f};  // one fewer than the count

// Counts coercions; coercion clamps to 0..2 so repeated raw values differ
// from the stored one.
class CountingDSP final : public VLMAbstractDSP {
public:
    CountingDSP() : VLMAbstractDSP(kDefaults) {}
    void process(VLMAudioBuffer<float>*, VLMAudioBuffer<float>*, VLMAudioBuffer<float>*, unsigned,
                 const VLMProcessContext&, bool) noexcept override {}
    float coerceParameterValue(int, float value) const noexcept override {
        ++coercions;
        return std::isnan(value) ? 0.0f : std::fmin(std::fmax(value, 0.0f), 2.0f);
    }
    unsigned parameterCount() const noexcept override { return 4; }
    mutable int coercions = 0;
};

TEST(AbstractDSP, InitStoresEveryDefaultFlaggedAsChanged) {
    CountingDSP dsp;
    dsp.init(512, 48000, 2, 2, 0, 0);
    ASSERT_EQ(dsp.storedParameterCount(), 4u);
    const float expected[] = {1.0f, 0.5f, -3.0f, 0.0f};  // beyond the list: 0
    for (unsigned pid = 0; pid < 4; ++pid) {
        EXPECT_EQ(dsp.params[pid].value, expected[pid]);
        EXPECT_EQ(dsp.params[pid].previous, expected[pid]);
        EXPECT_TRUE(dsp.params[pid].changed);
        EXPECT_TRUE(dsp.params[pid].pending);
    }
    EXPECT_TRUE(dsp.getResults());
    EXPECT_EQ(dsp.vizRef, nullptr);
    EXPECT_EQ(dsp.getLatencyInSamps(), 0u);
    EXPECT_EQ(dsp.getMaxLatencyInSamps(), 0u);
    EXPECT_EQ(dsp.getInternalStateSize(), 0u);
    float state = 42.0f;
    dsp.getInternalState(&state);
    EXPECT_EQ(state, 42.0f);
    dsp.cleanup();
    EXPECT_EQ(dsp.storedParameterCount(), 0u);
    EXPECT_EQ(dsp.getParameter(0), 0.0f);
}

struct SizeCase {
    unsigned oversampling;
    unsigned baseMaxFrames;
    double baseSampleRate;
    bool oversampled;
};
class AbstractDSPSizes : public ::testing::TestWithParam<SizeCase> {};

TEST_P(AbstractDSPSizes, BaseValuesFollowTheFactor) {
    const SizeCase c = GetParam();
    CountingDSP dsp;
    dsp.init(1024, 96000, 1, 2, 1, c.oversampling);
    EXPECT_EQ(dsp.maxFrames, 1024u);
    EXPECT_EQ(dsp.sampleRate, 96000.0);
    EXPECT_EQ(dsp.baseMaxFrames, c.baseMaxFrames);
    EXPECT_EQ(dsp.baseSampleRate, c.baseSampleRate);
    EXPECT_EQ(dsp.isOversampled, c.oversampled);
    EXPECT_EQ(dsp.oversampling, c.oversampling);
}

INSTANTIATE_TEST_SUITE_P(Factors, AbstractDSPSizes,
                         ::testing::Values(SizeCase{0, 1024, 96000, false}, SizeCase{1, 1024, 96000, true},
                                           SizeCase{2, 512, 48000, true}, SizeCase{4, 256, 24000, true}));

TEST(AbstractDSP, SetParameterComparesWithTheStoredCoercedValue) {
    CountingDSP dsp;
    dsp.init(64, 48000, 2, 2, 0, 0);
    dsp.params[1].changed = false;

    // The stored value again: nothing happens, whatever force says.
    dsp.setParameter(1, 0.5f, true);
    EXPECT_FALSE(dsp.params[1].changed);
    EXPECT_EQ(dsp.coercions, 0);

    // A new value is coerced; force raises changed at once.
    dsp.setParameter(1, 1.5f, false);
    EXPECT_EQ(dsp.params[1].value, 1.5f);
    EXPECT_FALSE(dsp.params[1].changed);
    dsp.setParameter(1, 1.75f, true);
    EXPECT_TRUE(dsp.params[1].changed);
    EXPECT_EQ(dsp.params[1].previous, 0.5f);  // the host's business

    // A raw value that coerces to something else is coerced every time.
    dsp.coercions = 0;
    dsp.setParameter(1, 5.0f, false);
    dsp.setParameter(1, 5.0f, false);
    EXPECT_EQ(dsp.params[1].value, 2.0f);
    EXPECT_EQ(dsp.coercions, 2);

    // NaN never compares equal: always coerced.
    dsp.coercions = 0;
    dsp.setParameter(2, std::numeric_limits<float>::quiet_NaN(), false);
    dsp.setParameter(2, std::numeric_limits<float>::quiet_NaN(), false);
    EXPECT_EQ(dsp.coercions, 2);
    EXPECT_EQ(dsp.params[2].value, 0.0f);

    // getParameter applies the coercion to the stored value.
    dsp.params[3].value = 9.0f;
    EXPECT_EQ(dsp.getParameter(3), 2.0f);
}

TEST(AbstractDSP, PidsOutsideTheStoreAreIgnored) {
    CountingDSP dsp;
    dsp.init(64, 48000, 2, 2, 0, 0);
    for (int pid : {-1, 4, 1 << 20}) {
        dsp.setParameter(pid, 1.0f, true);
        EXPECT_EQ(dsp.getParameter(pid), 0.0f) << pid;
    }
    EXPECT_EQ(dsp.coercions, 0);
}

TEST(AbstractDSP, TempoAndTransportAreStored) {
    CountingDSP dsp;
    dsp.init(64, 48000, 2, 2, 0, 0);
    dsp.setBeatAndTempo(12.5, 97.3);
    dsp.setIsPlaying(true);
    EXPECT_EQ(dsp.beatPosition, 12.5);
    EXPECT_EQ(dsp.tempo, 97.3);
    EXPECT_TRUE(dsp.isPlaying);
}

}  // namespace
