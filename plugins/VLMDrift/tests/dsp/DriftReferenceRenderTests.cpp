// Drift's output is pinned bit for bit: renders of the generated test signal
// (the one `vlmhost render` uses) through the engine, at the defaults and at
// three presets without random modulation, hashed and compared with hashes
// recorded from the build before the product kit (commit 64b91cc), renewed
// since where a change moved the output by float rounding only: the wow and
// flutter lines store float (at most 5.96e-8, one float step at the renders'
// peak of 0.57; HQ 1.19e-7), and the colour convolver's partitions are 512
// taps (at most 4.3e-7 against the first hashes, in 512-frame blocks), and
// the convolver runs both channels through one complex transform (at most
// 3.6e-7, 4.2e-7 of the peak, against the hashes before it), and the
// convolver's filter takes its partitions' spectra from that complex
// transform, two partitions at a time (at most 2.8e-7 at a peak of 0.88
// against the hashes before it). The hiss generators draw their seeds from
// the seeded process-wide generator after whatever the engine's `init` built
// before them drew: the hashes were renewed for that alone when the engine
// stopped building the HQ instance at init (with Analog Noise Gain at -96 dB
// the renders were the same to the bit), and again when it went back to
// building it there as the spare. A change of any of these hashes is a
// change of what Drift Engine sounds like.
#include "hosts/VLMAudioFile.h"
#include "framework/dsp/VLMRandom.h"
#include "framework/testing/VLMBlockRunner.h"
#include "plugins/VLMDrift/tests/dsp/DriftEngineProduct.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using drift_test::DriftEngine;

// FNV-1a over the bit patterns of every output sample, channel by channel.
std::uint64_t hashOf(const std::vector<std::vector<float>>& channels) {
    std::uint64_t h = 14695981039346656037ull;
    for (const auto& channel : channels)
        for (float x : channel) {
            std::uint32_t bits;
            std::memcpy(&bits, &x, sizeof bits);
            for (int b = 0; b < 4; ++b) {
                h ^= (bits >> (8 * b)) & 0xFFu;
                h *= 1099511628211ull;
            }
        }
    return h;
}

// Renders 4 s of the generated stereo signal at 48 kHz in 512-frame blocks
// with the preset's values applied (-1: the defaults).
std::uint64_t render(int preset) {
    VLMRandom::seed(20261217);  // the hiss generator's seeds
    DriftEngine engine;
    engine.setOfflineRender(true);
    engine.init(512, 48000, 2, 2, 0);
    VLMForEachPresetValue<VLMDriftDescription>(
        preset, [&engine](int pid, float value) { engine.setParameter(pid, value, false); });
    const vlm::host::AudioData in = vlm::host::GenerateTestSignal(48000, 2, 4.0);
    const unsigned sizes[] = {512};
    const vlm::testing::Signal<float> out = vlm::testing::runInBlocks<float>(
        in.channels, 2, sizes,
        [&engine](const VLMAudioBuffer<float>& i, VLMAudioBuffer<float>& o, unsigned n) {
            engine.process(const_cast<VLMAudioBuffer<float>*>(&i), &o, n, nullptr, false);
        });
    engine.cleanup();
    return hashOf(out);
}

struct ReferenceCase {
    const char* name;
    int preset;  // -1: defaults
    std::uint64_t hash;
};

constexpr int presetIndex(const char* name) { return VLMPresetIndex<VLMDriftDescription>(name); }

void PrintTo(const ReferenceCase& c, std::ostream* os) { *os << c.name; }

class DriftReferenceRender : public testing::TestWithParam<ReferenceCase> {};

TEST_P(DriftReferenceRender, EqualsTheReferenceRender) {
    const ReferenceCase& c = GetParam();
    const std::uint64_t h = render(c.preset);
    EXPECT_EQ(h, c.hash) << c.name << ": got 0x" << std::hex << h;
}

INSTANTIATE_TEST_SUITE_P(
    Settings, DriftReferenceRender,
    testing::Values(ReferenceCase{"Defaults", -1, 0xa04ad2df3304437full},
                    ReferenceCase{"KeysVibro", presetIndex("Keys Vibro"), 0x2c13aa34a0e293d9ull},
                    ReferenceCase{"Doubler", presetIndex("Doubler"), 0x8cea9fd3f42f442eull},
                    ReferenceCase{"Grungy", presetIndex("Grungy"), 0xb25e5e01e240748dull}),
    [](const testing::TestParamInfo<ReferenceCase>& info) { return std::string(info.param.name); });

}  // namespace
