// The DSP host driven as a binding drives it: init, setParameter, process,
// reset, cleanup, with the fixture product; every block runs under the
// audio-thread monitor.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#endif

#include "framework/audio/VLMPublicDSP.h"
#include "framework/testing/VLMAudioThreadMonitor.h"
#include "framework/testing/fixture/src/VLMFixtureProduct.h"

namespace {

using vlm::testing::AudioThreadMonitor;
using Signal = std::vector<std::vector<float>>;  // channels x frames

template <VLMHostFormat Format = VLMHostFormat::AAX, class Product = VLMFixtureProduct>
using Engine = VLMPublicDSP<Product, Format>;

struct PropertyLog {
    std::atomic<int> calls{0};
    static std::int32_t record(void* context, unsigned property) {
        if (property == kVLMLatencyProperty)
            static_cast<PropertyLog*>(context)->calls.fetch_add(1);
        return 0;
    }
};

Signal silence(unsigned channels, unsigned frames) {
    return Signal(channels, std::vector<float>(frames, 0.0f));
}

Signal impulse(unsigned channels, unsigned frames, unsigned at = 0) {
    Signal s = silence(channels, frames);
    for (auto& c : s)
        c[at] = 1.0f;
    return s;
}

Signal constant(unsigned channels, unsigned frames, float v) {
    return Signal(channels, std::vector<float>(frames, v));
}

// A view over the channels of a signal, the way a binding aims its views.
struct View {
    explicit View(Signal& s) : buffer(static_cast<unsigned>(s.size())) {
        for (unsigned c = 0; c < s.size(); ++c)
            buffer.channels[c] = s[c].data();
    }
    void aim(Signal& s, unsigned offset) {
        for (unsigned c = 0; c < s.size(); ++c)
            buffer.channels[c] = s[c].data() + offset;
    }
    VLMAudioBuffer<float> buffer;
};

// Runs `in` through the engine in blocks of `block` frames (the last may be
// shorter); `beforeBlock(offset)` runs before each block on the same thread,
// as a binding's parameter hand-over does. Blocks run under the monitor.
template <class E, class Before>
Signal run(E& engine, Signal in, unsigned outputs, unsigned block, AudioThreadMonitor& monitor,
           Before beforeBlock) {
    const unsigned frames = static_cast<unsigned>(in[0].size());
    Signal out = silence(outputs, frames);
    View inView(in), outView(out);
    for (unsigned offset = 0; offset < frames; offset += block) {
        const unsigned n = std::min(block, frames - offset);
        inView.aim(in, offset);
        outView.aim(out, offset);
        monitor.run([&] {
            beforeBlock(offset);
            engine.process(&inView.buffer, &outView.buffer, n, nullptr, false);
        });
    }
    return out;
}

template <class E>
Signal run(E& engine, Signal in, unsigned outputs, unsigned block, AudioThreadMonitor& monitor) {
    return run(engine, std::move(in), outputs, block, monitor, [](unsigned) {});
}

unsigned peakIndex(const std::vector<float>& x) {
    return static_cast<unsigned>(
        std::max_element(x.begin(), x.end(), [](float a, float b) { return std::fabs(a) < std::fabs(b); }) -
        x.begin());
}

// Waits (no time limit of its own; ctest's applies) for background work.
template <class Condition>
void waitFor(Condition condition) {
    while (!condition())
        std::this_thread::sleep_for(std::chrono::microseconds(200));
}

class PublicDSPTest : public ::testing::Test {
protected:
    void SetUp() override { gVLMFixtureSettings.restoreDefaults(); }
    void TearDown() override { gVLMFixtureSettings.restoreDefaults(); }

    template <class E>
    void install(E& engine) {
        engine.propertyCallback = &PropertyLog::record;
        engine.propertyContext = &properties;
    }

    PropertyLog properties;
    AudioThreadMonitor monitor;
};

// Drives one engine block by block, as a binding does: before each block the
// parameter values the host holds are handed over on the block thread.
template <class E>
struct Host {
    Host(E& e, AudioThreadMonitor& m, unsigned ins, unsigned outs)
        : engine(e), monitor(m), inputs(ins), outputs(outs) {}

    Signal block(Signal in) {
        Signal out = silence(outputs, static_cast<unsigned>(in[0].size()));
        View inView(in), outView(out);
        monitor.run([&] {
            if (sendHQ)
                engine.setParameter(VLMFixtureDescription::kHQMode, hqValue, false);
            engine.process(&inView.buffer, &outView.buffer, static_cast<unsigned>(in[0].size()), nullptr,
                           false);
        });
        return out;
    }
    Signal dc(unsigned frames, float v = 1.0f) { return block(constant(inputs, frames, v)); }

    E& engine;
    AudioThreadMonitor& monitor;
    unsigned inputs, outputs;
    bool sendHQ = false;
    float hqValue = 0.0f;
};

const VLMFixtureDSP& fixtureOf(const VLMAbstractDSP* dsp) { return *static_cast<const VLMFixtureDSP*>(dsp); }

struct BypassCase {
    bool hq;
    unsigned expectedDelay;  // host samples: 37 in normal mode, 60 + 20 / 2 in HQ mode
};
class BypassTest : public PublicDSPTest, public ::testing::WithParamInterface<BypassCase> {};

TEST_P(BypassTest, FirstBlockReportsEveryParameterChangedAndBypassDelaysTheMonoInputOnBothOutputs) {
    gVLMFixtureSettings.normalLatency = 37;
    gVLMFixtureSettings.hqLatency = 20;
    Engine<> engine;
    install(engine);
    engine.init(256, 48000, 1, 2, 0);
    engine.setParameter(VLMFixtureDescription::kHQMode, GetParam().hq ? 1.0f : 0.0f, false);
    engine.setParameter(VLMFixtureDescription::kMasterOnOff, 0.0f, false);
    ASSERT_EQ(engine.getLatencyInSamps(), GetParam().expectedDelay);  // as a host asks

    Signal out = run(engine, impulse(1, 600, 3), 2, 128, monitor);

    const auto& dsp = fixtureOf(engine.activeInstance());
    EXPECT_EQ(dsp.firstBlockChanged, (1u << GetEngineTable().parameterCount) - 1);
    // Bypassed from the first sample: the input delayed by exactly the
    // reported latency, on both outputs, and nothing else.
    const unsigned at = 3 + GetParam().expectedDelay;
    for (unsigned c = 0; c < 2; ++c) {
        for (unsigned i = 0; i < 600; ++i)
            ASSERT_EQ(out[c][i], i == at ? 1.0f : 0.0f) << "channel " << c << " frame " << i;
    }
    EXPECT_TRUE(monitor.clean());
}

INSTANTIATE_TEST_SUITE_P(Modes, BypassTest, ::testing::Values(BypassCase{false, 37}, BypassCase{true, 70}));

TEST_F(PublicDSPTest, WithoutConvertersForTheHostRateTheEngineStaysInNormalMode) {
    Engine<> engine;
    engine.init(64, 4000, 2, 2, 0);  // below the converters' range
    engine.setParameter(VLMFixtureDescription::kHQMode, 1.0f, false);
    EXPECT_FALSE(engine.currentHQ());
    Signal out = run(engine, impulse(2, 128), 2, 64, monitor);
    EXPECT_EQ(out[0][0], 1.0f);
    EXPECT_TRUE(monitor.clean());
}

struct MonoOverrideCase {
    unsigned inputs, outputs;
    float expectedWidth;
};
class MonoOverrideTest : public PublicDSPTest, public ::testing::WithParamInterface<MonoOverrideCase> {};

TEST_P(MonoOverrideTest, AppliesOnlyWithOneInputAndTheListedOutputCount) {
    const MonoOverrideCase c = GetParam();
    Engine<> engine;
    engine.init(64, 48000, c.inputs, c.outputs, 0);
    engine.setParameter(VLMFixtureDescription::kWidth, 80.0f, false);
    run(engine, silence(c.inputs, 64), c.outputs, 64, monitor);
    EXPECT_EQ(fixtureOf(engine.activeInstance()).lastWidth, c.expectedWidth);
    EXPECT_TRUE(monitor.clean());
}

INSTANTIATE_TEST_SUITE_P(Layouts, MonoOverrideTest,
                         ::testing::Values(MonoOverrideCase{1, 1, 0.0f}, MonoOverrideCase{1, 2, 80.0f},
                                           MonoOverrideCase{2, 2, 80.0f}));

TEST_F(PublicDSPTest, HQModeSetBeforeTheFirstBlockRunsTheHQInstanceFromSampleZeroWithoutFade) {
    gVLMFixtureSettings.hqLatency = 20;  // HQ-rate samples: 10 host samples
    gVLMFixtureSettings.hqScale = 0.5f;  // marks the HQ instance's output
    Engine<> engine;
    install(engine);
    engine.init(256, 48000, 2, 2, 0);
    engine.setParameter(VLMFixtureDescription::kHQMode, 1.0f, false);
    ASSERT_TRUE(engine.currentHQ());
    ASSERT_TRUE(engine.activeInstance()->isOversampled);
    EXPECT_EQ(engine.getLatencyInSamps(), 70u);

    Signal pulse = run(engine, impulse(2, 512), 2, 256, monitor);
    EXPECT_EQ(peakIndex(pulse[0]), 70u);
    EXPECT_EQ(peakIndex(pulse[1]), 70u);

    // A constant input is at the HQ instance's level as soon as the
    // converters' own transient has passed: no fade-in.
    engine.reset();
    Signal level = run(engine, constant(2, 1024, 1.0f), 2, 256, monitor);
    for (unsigned i = 200; i < 1024; ++i)
        ASSERT_NEAR(level[0][i], 0.5f, 2e-3f) << i;
    EXPECT_TRUE(monitor.clean());
}

struct HQValueCase {
    float value;
    bool on;
};
class HQValueTest : public PublicDSPTest, public ::testing::WithParamInterface<HQValueCase> {};

// The value is stored through the fixture's coercion (HQ Mode is indexed:
// cut to a whole number, clamped to 0..1, NaN gives 0) and HQ is on for a
// stored 1.
TEST_P(HQValueTest, HQCountsAsOnOnlyForAStoredOne) {
    Engine<> engine;
    engine.init(64, 48000, 2, 2, 0);
    engine.setParameter(VLMFixtureDescription::kHQMode, GetParam().value, false);
    EXPECT_EQ(engine.currentHQ(), GetParam().on);
    EXPECT_EQ(engine.activeInstance()->isOversampled, GetParam().on);
}

INSTANTIATE_TEST_SUITE_P(Values, HQValueTest,
                         ::testing::Values(HQValueCase{1.0f, true}, HQValueCase{0.99999994f, false},
                                           HQValueCase{1.0000001f, true}, HQValueCase{2.0f, true},
                                           HQValueCase{-1.0f, false}, HQValueCase{0.0f, false},
                                           HQValueCase{std::numeric_limits<float>::quiet_NaN(), false}));

struct HQLatencyCase {
    double rate;
    unsigned hqInstanceLatency;  // at the HQ rate
    unsigned expected;           // host samples
};
class HQLatencyTest : public PublicDSPTest, public ::testing::WithParamInterface<HQLatencyCase> {};

TEST_P(HQLatencyTest, IsTruncatedConverterLatencyPlusTruncatedInstanceLatencyOverTheFactor) {
    const HQLatencyCase c = GetParam();
    gVLMFixtureSettings.normalLatency = 3;
    gVLMFixtureSettings.hqLatency = c.hqInstanceLatency;
    Engine<> engine;
    engine.init(512, c.rate, 2, 2, 0);
    EXPECT_EQ(engine.getLatencyInSamps(), 3u);
    EXPECT_EQ(engine.maxLatency(), 3u);  // the bypass's delay grows once HQ runs
    engine.setParameter(VLMFixtureDescription::kHQMode, 1.0f, false);
    EXPECT_EQ(engine.getLatencyInSamps(), c.expected);
    EXPECT_EQ(engine.maxLatency(), std::max(3u, c.expected));
    EXPECT_DOUBLE_EQ(engine.getLatencyInSecs(), c.expected / c.rate);
}

INSTANTIATE_TEST_SUITE_P(Rates, HQLatencyTest,
                         ::testing::Values(HQLatencyCase{48000, 0, 60}, HQLatencyCase{44100, 0, 86},
                                           HQLatencyCase{48000, 20, 70}, HQLatencyCase{48000, 21, 70},
                                           HQLatencyCase{44100, 9, 90}));

// A switch while audio runs, as an AAX binding drives it (the HQ value handed
// over before every block on the block thread).
class RunningSwitchTest : public PublicDSPTest {
protected:
    static constexpr unsigned kBlock = 256;

    void SetUp() override {
        PublicDSPTest::SetUp();
        gVLMFixtureSettings.hqScale = 0.5f;
        install(engine);
        engine.init(kBlock, 48000, 2, 2, 0);
        host.sendHQ = true;
        host.dc(kBlock);  // the first value (0): nothing to build or remove
        waitFor([&] { return !engine.switchPending(); });
    }

    // The switch fade as it runs from rest to 0: the engine's 50 ms smoother.
    std::vector<float> fadeOut(unsigned blocks) {
        const double rate = 48000;
        VLMEasingFloat<float> fade(kBlock, &rate);
        fade.rampTime = 50;
        fade.maxStep = 1000.0 / 50 / rate;
        fade.jumpNext = true;
        fade.setDestWithMinPerc(1.0, 0.25);
        fade.setDestWithMinPerc(0.0, 0.25);
        std::vector<float> gains;
        for (unsigned b = 0; b < blocks; ++b) {
            fade.vRamp(kBlock);
            gains.insert(gains.end(), fade.ramp, fade.ramp + kBlock);
        }
        return gains;
    }

    Engine<> engine;
    Host<Engine<>> host{engine, monitor, 2, 2};
};

TEST_F(RunningSwitchTest, FadesOutAnnouncesTheSpareAndTheSwapAndIgnoresASecondToggle) {
    const int before = properties.calls.load();
    host.hqValue = 1.0f;
    Signal first = host.dc(kBlock);
    EXPECT_TRUE(engine.switchPending());
    // The builder marks the spare ready, then announces it: wait for both.
    waitFor([&] { return engine.upcomingReady() && properties.calls.load() > before; });
    EXPECT_EQ(properties.calls.load(), before + 1);  // spare built, announced once
    EXPECT_EQ(engine.getLatencyInSamps(), 60u);      // already the HQ path's
    EXPECT_FALSE(engine.currentHQ());

    host.hqValue = 0.0f;  // toggled back while pending: ignored
    const std::vector<float> gains = fadeOut(10);
    std::vector<float> output(first[0]);
    for (unsigned b = 1; b < 10; ++b) {
        Signal out = host.dc(kBlock);
        output.insert(output.end(), out[0].begin(), out[0].end());
    }
    // 50 ms = 2400 samples: the output follows the square of the fade.
    for (unsigned i = 0; i < 2400; ++i)
        ASSERT_NEAR(output[i], gains[i] * gains[i], 1e-6f) << i;
    EXPECT_EQ(output[2399], 0.0f);
    EXPECT_FALSE(engine.currentHQ());

    host.dc(kBlock);  // starts with the fade at 0: the swap
    EXPECT_TRUE(engine.currentHQ());
    EXPECT_EQ(properties.calls.load(), before + 2);

    // The toggle back was dropped; once the old instance is gone, the value the
    // host still holds starts the switch back in the next block.
    waitFor([&] { return !engine.switchPending(); });
    host.dc(kBlock);
    EXPECT_TRUE(engine.switchPending());
    EXPECT_TRUE(engine.currentHQ());
    EXPECT_TRUE(monitor.clean());
}

// A file render must give the same output on every run: offline, the swap
// comes at the first block after the fade whatever the queue's pace, that
// block waiting for the HQ instance (here the queue is kept busy until after
// the block has started).
TEST_F(RunningSwitchTest, OfflineTheSwapComesRightAfterTheFadeWhateverTheQueuesPace) {
    engine.setOfflineRender(true);
    std::atomic<bool> release{false};
    vlm::dispatch::Group busy;
    ASSERT_TRUE(vlm::dispatch::globalQueue().async(&busy, [&release] {
        while (!release.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }));
    host.hqValue = 1.0f;
    for (unsigned b = 0; b < 10; ++b)  // the 50 ms fade to 0
        host.dc(kBlock);
    EXPECT_FALSE(engine.upcomingReady());
    EXPECT_FALSE(engine.currentHQ());

    std::thread releaser([&release] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        release.store(true);
    });
    host.dc(kBlock);
    releaser.join();
    busy.wait();
    EXPECT_TRUE(engine.currentHQ());
}

// The swap comes inside a block whose change flags were already taken from
// the old instance: the new one reports every value changed in its first
// block and, with nothing changed after it, nothing in its second.
TEST_F(RunningSwitchTest, TheNewInstanceReportsEveryValueChangedInItsFirstBlockOnly) {
    host.hqValue = 1.0f;
    host.dc(kBlock);
    waitFor([&] { return engine.upcomingReady(); });
    for (unsigned b = 0; b < 12 && !engine.currentHQ(); ++b)
        host.dc(kBlock);
    ASSERT_TRUE(engine.currentHQ());
    host.dc(kBlock);
    const auto& hq = fixtureOf(engine.activeInstance());
    EXPECT_EQ(hq.blocks, 2u);
    EXPECT_EQ(hq.firstBlockChanged, (1u << GetEngineTable().parameterCount) - 1);
    EXPECT_EQ(hq.secondBlockChanged, 0u);
    EXPECT_TRUE(monitor.clean());
}

// Offline, a request that comes while the queue still frees the instance a
// switch left is not dropped for the queue's slowness: the block waits and
// the switch back starts in it.
TEST_F(RunningSwitchTest, OfflineARequestWaitsForTheOldInstanceToGo) {
    engine.setOfflineRender(true);
    host.hqValue = 1.0f;
    host.dc(kBlock);
    waitFor([&] { return engine.upcomingReady(); });
    // The normal instance's destruction after the swap waits behind this.
    std::atomic<bool> release{false};
    vlm::dispatch::Group busy;
    ASSERT_TRUE(vlm::dispatch::globalQueue().async(&busy, [&release] {
        while (!release.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }));
    for (unsigned b = 0; b < 24; ++b)  // fade out, swap, fade back in
        host.dc(kBlock);
    const bool destroying = engine.currentHQ() && engine.switchPending();
    std::thread releaser([&release] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        release.store(true);
    });
    host.hqValue = 0.0f;
    const Signal out = host.dc(kBlock);
    releaser.join();
    busy.wait();
    EXPECT_TRUE(destroying);
    EXPECT_LT(out[0].back(), 0.49f);  // fading out from the HQ level of 0.5
    EXPECT_TRUE(engine.switchPending());
}

TEST_F(RunningSwitchTest, ResetDuringAPendingSwapSwapsAtOnce) {
    host.hqValue = 1.0f;
    host.dc(kBlock);
    waitFor([&] { return engine.upcomingReady(); });
    ASSERT_FALSE(engine.currentHQ());

    engine.reset();
    EXPECT_TRUE(engine.currentHQ());
    Signal out = host.dc(1024);  // unfaded: at the HQ level once the converters settle
    for (unsigned i = 200; i < 1024; ++i)
        ASSERT_NEAR(out[0][i], 0.5f, 2e-3f) << i;
    EXPECT_TRUE(monitor.clean());
}

// HQ Mode handed over on the block thread at the start of the first block,
// as the AAX binding does, and toggled there before any block has run (a
// host that keeps the instance bypassed from the start): the engine swaps to
// the instance init built for the other mode at once, without allocating,
// and the first block runs the chosen one from its first sample, with no
// fade, and frees the other.
TEST_F(PublicDSPTest, HQModeHandedOverAtTheFirstBlockSwapsAtOnceWithoutAllocating) {
    gVLMFixtureSettings.hqScale = 0.5f;  // marks the HQ instance's output
    const unsigned created = gVLMFixtureInstances.load();
    Engine<> engine;
    install(engine);
    engine.init(256, 48000, 2, 2, 0);
    EXPECT_EQ(gVLMFixtureInstances.load(), created + 2);  // the normal instance and the spare
    for (const float hq : {1.0f, 0.0f, 1.0f}) {
        monitor.run([&] { engine.setParameter(VLMFixtureDescription::kHQMode, hq, false); });
        EXPECT_EQ(engine.currentHQ(), hq == 1.0f);
        EXPECT_TRUE(engine.upcomingReady());
    }
    Host<Engine<>> host{engine, monitor, 2, 2};
    host.sendHQ = true;
    host.hqValue = 1.0f;
    Signal out = host.dc(1024);
    EXPECT_TRUE(engine.currentHQ());
    for (unsigned i = 200; i < 1024; ++i)  // past the converters' own transient
        ASSERT_NEAR(out[0][i], 0.5f, 2e-3f) << i;
    waitFor([&] { return !engine.switchPending(); });
    EXPECT_FALSE(engine.upcomingReady());  // the normal instance is gone
    EXPECT_EQ(gVLMFixtureInstances.load(), created + 2);
    EXPECT_TRUE(monitor.clean());
}

// Init builds the HQ instance as the spare; the first block frees it when
// HQ Mode is off, and a 1 while blocks run builds it again in the
// background. A bypassed engine's dry signal then follows the longer HQ
// latency exactly, without a gap.
TEST_F(PublicDSPTest, TheSpareGoesAtTheFirstBlockAndTheBypassDelayGrowsForALaterHQInstance) {
    gVLMFixtureSettings.normalLatency = 37;
    gVLMFixtureSettings.hqLatency = 20;  // 60 + 20 / 2 = 70 host samples
    const unsigned created = gVLMFixtureInstances.load();
    Engine<> engine;
    install(engine);
    engine.init(256, 48000, 2, 2, 0);
    EXPECT_EQ(gVLMFixtureInstances.load(), created + 2);
    Host<Engine<>> host{engine, monitor, 2, 2};
    host.sendHQ = true;
    engine.setParameter(VLMFixtureDescription::kMasterOnOff, 0.0f, false);
    host.dc(256, 0.0f);
    waitFor([&] { return !engine.switchPending(); });
    EXPECT_FALSE(engine.upcomingReady());
    EXPECT_EQ(engine.maxLatency(), 37u);

    host.hqValue = 1.0f;
    host.dc(256, 0.0f);
    waitFor([&] { return engine.upcomingReady(); });
    EXPECT_EQ(gVLMFixtureInstances.load(), created + 3);
    EXPECT_EQ(engine.getLatencyInSamps(), 70u);
    // Fade out, swap, fade in (50 ms each way), then the old instance goes.
    for (int b = 0; b < 24 && !engine.currentHQ(); ++b)
        host.dc(256, 0.0f);
    ASSERT_TRUE(engine.currentHQ());
    EXPECT_EQ(engine.maxLatency(), 70u);
    for (int b = 0; b < 12; ++b)
        host.dc(256, 0.0f);
    waitFor([&] { return !engine.switchPending(); });

    Signal out = host.block(impulse(2, 256, 5));
    for (unsigned c = 0; c < 2; ++c) {
        for (unsigned i = 0; i < 256; ++i)
            ASSERT_EQ(out[c][i], i == 75 ? 1.0f : 0.0f) << "channel " << c << " frame " << i;
    }
    EXPECT_TRUE(monitor.clean());
}

TEST_F(PublicDSPTest, BuildWithoutHQKeepsOneInstanceAndIgnoresTheHQValue) {
    using NoHQ = Engine<VLMHostFormat::AAX, VLMFixtureProductWithoutHQ>;
    static_assert(!NoHQ::hasHQ);
    const unsigned created = gVLMFixtureInstances.load();
    NoHQ engine;
    install(engine);
    engine.init(128, 48000, 2, 2, 0);
    EXPECT_EQ(gVLMFixtureInstances.load(), created + 1);
    EXPECT_EQ(engine.oversampling(), 4u);
    engine.setParameter(VLMFixtureDescription::kHQMode, 1.0f, false);
    Signal out = run(engine, impulse(2, 256), 2, 128, monitor);
    EXPECT_FALSE(engine.currentHQ());
    EXPECT_FALSE(engine.activeInstance()->isOversampled);
    EXPECT_EQ(out[0][0], 1.0f);
    EXPECT_EQ(properties.calls.load(), 0);
    engine.cleanup();
    EXPECT_EQ(engine.activeInstance(), nullptr);
    EXPECT_TRUE(monitor.clean());
}

// A warp maps its fixed point onto itself and increases through it (rows of
// the shape a logarithmic coercion's inverse has: factor x ln(scale x v) + offset
// with factor x ln(scale x fixed point) = 0).
TEST(AudioUnitWarp, KeepsItsFixedPoints) {
    constexpr VLMLogWarp kWarps[] = {
        {.pid = 2, .factor = 2629.951f, .scale = 0.1f, .offset = 10.0f},
        {.pid = 4, .factor = 429.95154f, .scale = 0.05f, .offset = 20.0f},
        {.pid = 7, .factor = 4299.515f, .scale = 0.005f, .offset = 200.0f},
    };
    const float fixedPoints[] = {10.0f, 20.0f, 200.0f};
    for (unsigned i = 0; i < 3; ++i) {
        EXPECT_EQ(kWarps[i].apply(fixedPoints[i]), fixedPoints[i]) << "pid " << kWarps[i].pid;
        EXPECT_LT(kWarps[i].apply(fixedPoints[i] * 0.5f), fixedPoints[i]);
        EXPECT_GT(kWarps[i].apply(fixedPoints[i] * 2.0f), fixedPoints[i]);
    }
}

TEST_F(PublicDSPTest, OnlyTheAudioUnitBuildWarpsValuesHandedToANewInstance) {
    Engine<VLMHostFormat::AudioUnit, VLMFixtureProductWarped> au;
    au.init(64, 48000, 2, 2, 0);
    au.setParameter(VLMFixtureDescription::kGain, 4.0f, false);
    au.setParameter(VLMFixtureDescription::kHQMode, 1.0f, false);
    // The warped value, stored through the new instance's coercion.
    EXPECT_EQ(au.activeInstance()->params[VLMFixtureDescription::kGain].value,
              VLMCoerceParameter<VLMFixtureDescription>(VLMFixtureDescription::kGain,
                                                        2.0f * std::log(0.5f * 4.0f) + 1.0f));

    Engine<VLMHostFormat::AAX, VLMFixtureProductWarped> aax;
    aax.init(64, 48000, 2, 2, 0);
    aax.setParameter(VLMFixtureDescription::kGain, 4.0f, false);
    aax.setParameter(VLMFixtureDescription::kHQMode, 1.0f, false);
    EXPECT_EQ(aax.activeInstance()->params[VLMFixtureDescription::kGain].value, 4.0f);
}

#if defined(__SSE__) || defined(__x86_64__)
TEST_F(PublicDSPTest, AAXBuildsFlushDenormalsForTheBlockOnlyAndAudioUnitFlushesItsOutputOnly) {
    const float tiny = 1e-40f;  // subnormal
    ASSERT_NE(std::fpclassify(tiny), FP_NORMAL);
    // Control bits only: the low six are sticky exception flags that any
    // arithmetic may raise.
    constexpr unsigned kControl = ~0x3Fu;
    const unsigned csr = _mm_getcsr() & kControl;
    ASSERT_EQ(csr & 0x8040u, 0u);

    Engine<VLMHostFormat::AAX> aax;
    aax.init(64, 48000, 1, 1, 0);
    Signal flushed = run(aax, constant(1, 64, tiny), 1, 64, monitor);
    EXPECT_EQ(flushed[0][10], 0.0f);
    EXPECT_EQ(_mm_getcsr() & kControl, csr);

    // The Audio Unit build leaves the modes as the host set them and clears
    // the subnormal samples of its output instead.
    Engine<VLMHostFormat::AudioUnit> au;
    au.init(64, 48000, 1, 1, 0);
    Signal kept = run(au, constant(1, 64, tiny), 1, 64, monitor);
    EXPECT_EQ(kept[0][10], 0.0f);
    EXPECT_EQ(_mm_getcsr() & kControl, csr);
    EXPECT_TRUE(monitor.clean());
}
#endif

// A bad input sample costs that sample only: the output equals the output of
// the same input with a 0 in its place, except (a subnormal that a build
// passes on) where that sample itself lands. NaN and infinities are counted.
struct BadSampleCase {
    const char* name;
    float value;
    std::uint64_t counted;
};

template <VLMHostFormat Format>
void expectBadSampleCostsOneSample(const BadSampleCase& c, AudioThreadMonitor& monitor) {
    constexpr unsigned kFrames = 4000, kAt = 1000, kLatency = 5;
    gVLMFixtureSettings.normalLatency = kLatency;
    Signal clean(2, std::vector<float>(kFrames));
    for (unsigned i = 0; i < kFrames; ++i)
        clean[0][i] = clean[1][i] = 0.5f * std::sin(0.01f * float(i));
    clean[0][kAt] = 0.0f;
    Signal bad = clean;
    bad[0][kAt] = c.value;
    Signal outputs[2];
    std::uint64_t counted[2];
    for (int which = 0; which < 2; ++which) {
        Engine<Format> engine;
        engine.init(256, 48000, 2, 2, 0);
        engine.setParameter(VLMFixtureDescription::kGain, -6.0f, false);
        outputs[which] = run(engine, which ? bad : clean, 2, 300, monitor);
        counted[which] = engine.nonFiniteInputSamples();
    }
    EXPECT_EQ(counted[0], 0u);
    EXPECT_EQ(counted[1], c.counted) << c.name;
    for (unsigned ch = 0; ch < 2; ++ch)
        for (unsigned i = 0; i < kFrames; ++i) {
            const float x = outputs[1][ch][i];
            ASSERT_TRUE(std::isfinite(x)) << c.name << " frame " << i;
            if (ch != 0 || i != kAt + kLatency) {
                ASSERT_EQ(x, outputs[0][ch][i]) << c.name << " channel " << ch << " frame " << i;
            } else
                ASSERT_LE(std::fabs(x), std::numeric_limits<float>::min()) << c.name;
        }
}

TEST_F(PublicDSPTest, ABadInputSampleCostsThatSampleOnlyAndNonFiniteOnesAreCounted) {
    const float inf = std::numeric_limits<float>::infinity();
    const BadSampleCase cases[] = {{"NaN", std::numeric_limits<float>::quiet_NaN(), 1},
                                   {"+inf", inf, 1},
                                   {"-inf", -inf, 1},
                                   {"subnormal", 1e-40f, 0}};
    for (const BadSampleCase& c : cases) {
        expectBadSampleCostsOneSample<VLMHostFormat::AAX>(c, monitor);
        expectBadSampleCostsOneSample<VLMHostFormat::AudioUnit>(c, monitor);
    }
    EXPECT_TRUE(monitor.clean());
}

TEST_F(PublicDSPTest, LongHostBlocksAreProcessedInChunksAndMissingChannelsAreSafe) {
    gVLMFixtureSettings.normalLatency = 5;
    Engine<> engine;
    engine.init(64, 48000, 2, 2, 0);
    // One host block of 200 frames (> 64); three input channels, one output.
    Signal in = silence(3, 200);
    in[0][0] = in[0][70] = in[0][150] = 1.0f;
    in[1][1] = 1.0f;
    Signal out = silence(1, 200);
    View inView(in), outView(out);
    monitor.run([&] { engine.process(&inView.buffer, &outView.buffer, 200, nullptr, false); });
    for (unsigned i = 0; i < 200; ++i)
        EXPECT_EQ(out[0][i], (i == 5 || i == 75 || i == 155) ? 1.0f : 0.0f) << i;
    EXPECT_TRUE(monitor.clean());
}

TEST_F(PublicDSPTest, BufferListsAreDeinterleavedAndUnusableOutputBuffersAreNotWritten) {
    Engine<> engine;
    engine.init(64, 48000, 2, 2, 0);
    std::vector<float> interleaved(2 * 64, 0.0f);
    interleaved[0] = 1.0f;           // left, frame 0
    interleaved[2 * 10 + 1] = 1.0f;  // right, frame 10
    std::vector<float> left(64, 7.0f), right(64, 7.0f);

    alignas(AudioBufferList) unsigned char inStorage[sizeof(AudioBufferList)];
    auto* inList = reinterpret_cast<AudioBufferList*>(inStorage);
    inList->mNumberBuffers = 1;
    inList->mBuffers[0] = {2, static_cast<std::uint32_t>(interleaved.size() * sizeof(float)),
                           interleaved.data()};

    alignas(AudioBufferList) unsigned char outStorage[sizeof(AudioBufferList) + sizeof(AudioBuffer)];
    auto* outList = reinterpret_cast<AudioBufferList*>(outStorage);
    outList->mNumberBuffers = 2;
    outList->mBuffers[0] = {1, 64 * sizeof(float), left.data()};
    AudioBuffer* second = &outList->mBuffers[0] + 1;
    *second = {1, 32 * sizeof(float), right.data()};  // too small for the block

    monitor.run([&] { engine.process(inList, outList, 64, nullptr, false); });
    EXPECT_EQ(peakIndex(left), 0u);
    EXPECT_EQ(left[10], 0.0f);
    EXPECT_TRUE(std::all_of(right.begin(), right.end(), [](float v) { return v == 7.0f; }));

    second->mDataByteSize = 64 * sizeof(float);
    monitor.run([&] { engine.process(inList, outList, 64, nullptr, false); });
    EXPECT_EQ(peakIndex(right), 10u);
    EXPECT_TRUE(monitor.clean());
}

TEST_F(PublicDSPTest, PidsOutsideTheProductAreIgnored) {
    Engine<> engine;
    engine.init(64, 48000, 2, 2, 0);
    const int count = static_cast<int>(GetEngineTable().parameterCount);
    for (int pid : {-1, count, count + 100}) {
        engine.setParameter(pid, 1.0f, true);
        EXPECT_EQ(engine.getParameter(pid), 0.0f) << pid;
    }
    engine.setParameter(VLMFixtureDescription::kGain, 100.0f, false);
    EXPECT_EQ(engine.getParameter(VLMFixtureDescription::kGain), 12.0f);
    run(engine, silence(2, 64), 2, 64, monitor);
    engine.reset();
    engine.setAllDefaults();
    EXPECT_EQ(engine.getParameter(VLMFixtureDescription::kGain),
              GetEngineTable().defaultValues[VLMFixtureDescription::kGain]);
    EXPECT_TRUE(monitor.clean());
}

TEST_F(PublicDSPTest, UnconnectedSideChainKeepsItsLastSamplesAndIsReportedInactive) {
    Engine<> engine;
    engine.init(64, 48000, 2, 2, 1);
    Signal in = constant(3, 64, 0.1f);
    std::fill(in[2].begin(), in[2].end(), 0.5f);
    Signal out = silence(2, 64);
    View inView(in), outView(out);
    const auto& dsp = fixtureOf(engine.activeInstance());
    monitor.run([&] { engine.process(&inView.buffer, &outView.buffer, 64, nullptr, true); });
    EXPECT_TRUE(dsp.lastSidechainActive);
    EXPECT_EQ(dsp.lastSidechainSample, 0.5f);

    std::fill(in[2].begin(), in[2].end(), 0.9f);
    monitor.run([&] { engine.process(&inView.buffer, &outView.buffer, 64, nullptr, false); });
    EXPECT_FALSE(dsp.lastSidechainActive);
    EXPECT_EQ(dsp.lastSidechainSample, 0.5f);
    EXPECT_EQ(out[0][0], 0.1f);
    EXPECT_TRUE(monitor.clean());
}

TEST_F(PublicDSPTest, MeterResetActsAtOnceBeforeBlocksAndAtTheNextBlockStartAfterwards) {
    Engine<> engine;
    engine.init(64, 48000, 2, 2, 0);
    const auto& dsp = fixtureOf(engine.activeInstance());
    engine.resetNumericMeter();
    EXPECT_EQ(dsp.meterResets, 1u);
    run(engine, silence(2, 64), 2, 64, monitor);
    engine.resetNumericMeter();
    EXPECT_EQ(dsp.meterResets, 1u);
    run(engine, silence(2, 64), 2, 64, monitor);
    EXPECT_EQ(dsp.meterResets, 2u);
    EXPECT_TRUE(monitor.clean());
}

TEST_F(PublicDSPTest, SketchIsAdoptedAtABlockStartAndReleasedAtABlockBoundary) {
    Engine<> engine;
    engine.init(64, 48000, 2, 2, 0);
    engine.setParameter(VLMFixtureDescription::kGain, 3.0f, false);
    VLMFixtureSketch sketch(GetEngineTable().parameterCount);
    VLMFixtureSketch small(3);  // fewer states than the product has parameters

    engine.setVizRef(&sketch);
    EXPECT_TRUE(engine.vizRefInUse(&sketch));
    // Before the first block a binding may push single states itself.
    engine.sendParametersToVizForPid(VLMFixtureDescription::kGain);
    engine.sendParametersToVizForPid(99);
    EXPECT_EQ(sketch.state(VLMFixtureDescription::kGain).value.load(), 3.0f);
    EXPECT_EQ(sketch.state(VLMFixtureDescription::kMode).value.load(), 0.0f);
    EXPECT_EQ(sketch.fullHandOvers.load(), 0u);  // the full hand-over waits for the block thread
    run(engine, silence(2, 64), 2, 64, monitor);
    EXPECT_EQ(sketch.fullHandOvers.load(), 2u);  // on adoption and after the block
    EXPECT_EQ(sketch.state(VLMFixtureDescription::kGain).value.load(), 3.0f);
    EXPECT_TRUE(sketch.state(VLMFixtureDescription::kGain).changed.load());
    EXPECT_EQ(engine.activeInstance()->vizRef, &sketch);

    engine.setVizRef(&small);
    EXPECT_FALSE(engine.vizRefInUse(&sketch));  // no block runs: free to go
    run(engine, silence(2, 128), 2, 64, monitor);
    EXPECT_EQ(sketch.fullHandOvers.load(), 2u);
    EXPECT_EQ(small.state(2).value.load(), 3.0f);
    EXPECT_FALSE(small.state(2).changed.load());

    engine.setVizRef(nullptr);
    run(engine, silence(2, 64), 2, 64, monitor);
    EXPECT_EQ(engine.activeInstance()->vizRef, nullptr);
    EXPECT_FALSE(engine.vizRefInUse(&small));
    EXPECT_TRUE(monitor.clean());
}

TEST_F(PublicDSPTest, TheSketchTakesTheStatesAgainOnlyAfterABlockThatChangedOne) {
    using P = VLMFixtureDescription;
    Engine<> engine;
    engine.init(64, 48000, 2, 2, 0);
    VLMFixtureSketch sketch(GetEngineTable().parameterCount);
    engine.setVizRef(&sketch);
    const auto block = [&] { run(engine, silence(2, 64), 2, 64, monitor); };
    block();  // on adoption and after the first block, every state changed
    EXPECT_EQ(sketch.fullHandOvers.load(), 2u);
    block();  // the changes of the last hand-over end
    EXPECT_EQ(sketch.fullHandOvers.load(), 3u);
    EXPECT_FALSE(sketch.state(P::kGain).changed.load());
    block();
    block();
    EXPECT_EQ(sketch.fullHandOvers.load(), 3u);

    engine.setParameter(P::kGain, 5.0f, false);
    block();
    EXPECT_EQ(sketch.fullHandOvers.load(), 4u);
    EXPECT_TRUE(sketch.state(P::kGain).changed.load());
    EXPECT_EQ(sketch.state(P::kGain).value.load(), 5.0f);
    block();
    EXPECT_EQ(sketch.fullHandOvers.load(), 5u);
    EXPECT_FALSE(sketch.state(P::kGain).changed.load());
    EXPECT_EQ(sketch.state(P::kGain).previous.load(), 5.0f);
    block();
    EXPECT_EQ(sketch.fullHandOvers.load(), 5u);
    engine.setVizRef(nullptr);
    block();
    EXPECT_TRUE(monitor.clean());
}

// A product whose DSP writes into a part of its sketch that does not start
// at the sketch's address: the engine hands states to the sketch and gives
// the DSP what the product's dspVizRef makes of it.
struct SketchWithFeed : VLMFixtureSketch {
    SketchWithFeed() : VLMFixtureSketch(GetEngineTable().parameterCount) {}
    double drawingState[4] = {};
    float feed = 0;
};

struct FixtureProductWithFeed : VLMFixtureProduct {
    using Sketch = SketchWithFeed;
    static void* dspVizRef(SketchWithFeed* sketch) noexcept { return &sketch->feed; }
};

TEST_F(PublicDSPTest, DSPGetsThePartOfTheSketchTheProductNames) {
    Engine<VLMHostFormat::AAX, FixtureProductWithFeed> engine;
    engine.init(64, 48000, 2, 2, 0);
    SketchWithFeed sketch;
    engine.setVizRef(&sketch);
    run(engine, silence(2, 64), 2, 64, monitor);
    EXPECT_EQ(engine.activeInstance()->vizRef, &sketch.feed);
    EXPECT_NE(static_cast<void*>(&sketch.feed), static_cast<void*>(&sketch));
    EXPECT_EQ(sketch.fullHandOvers.load(), 2u);  // the states still go to the sketch itself
    engine.setVizRef(nullptr);
    run(engine, silence(2, 64), 2, 64, monitor);
    EXPECT_EQ(engine.activeInstance()->vizRef, nullptr);
    EXPECT_TRUE(monitor.clean());
}

TEST_F(PublicDSPTest, AudioFileBuffersAreCopiedCheckedAndHandedOverAtABlockStart) {
    Engine<VLMHostFormat::AudioUnit> engine;
    engine.init(64, 48000, 2, 2, 0);
    std::vector<float> interleaved = {1, -1, 2, -2, 3, -3};  // 3 stereo frames
    alignas(AudioBufferList) unsigned char storage[sizeof(AudioBufferList)];
    auto* list = reinterpret_cast<AudioBufferList*>(storage);
    list->mNumberBuffers = 1;
    list->mBuffers[0] = {2, static_cast<std::uint32_t>(interleaved.size() * sizeof(float)),
                         interleaved.data()};
    const auto& dsp = fixtureOf(engine.activeInstance());

    engine.addAudioBuffer(3, list, 3);  // before the first block: at once
    ASSERT_NE(dsp.audioBuffer, nullptr);
    EXPECT_EQ(dsp.audioBufferIndex, 3u);
    ASSERT_EQ(dsp.audioBuffer->numChannels, 2u);
    EXPECT_EQ(dsp.audioBuffer->channels[0][2], 3.0f);
    EXPECT_EQ(dsp.audioBuffer->channels[1][1], -2.0f);

    VLMAudioBuffer<float>* first = dsp.audioBuffer;
    engine.addAudioBuffer(4, list, 4);  // claims more frames than the list holds
    list->mBuffers[0].mData = nullptr;
    engine.addAudioBuffer(4, list, 3);
    EXPECT_EQ(dsp.audioBuffer, first);
    EXPECT_EQ(dsp.audioBufferIndex, 3u);

    list->mBuffers[0].mData = interleaved.data();
    run(engine, silence(2, 64), 2, 64, monitor);
    for (unsigned round = 0; round < 3; ++round) {
        const unsigned held = dsp.audioBufferIndex;
        interleaved[0] = 10.0f + round;
        engine.addAudioBuffer(5 + round, list, 3);
        EXPECT_EQ(dsp.audioBufferIndex, held);  // blocks run: the next one takes it
        run(engine, silence(2, 64), 2, 64, monitor);
        EXPECT_EQ(dsp.audioBufferIndex, 5u + round);
        EXPECT_EQ(dsp.audioBuffer->channels[0][0], 10.0f + round);
    }
    EXPECT_TRUE(monitor.clean());
    engine.cleanup();
}

// Blocks on a real-time thread of their own while another thread requests HQ
// switches, attaches and frees sketches and asks for the latency (run under
// the tsan preset for the race check).
TEST_F(PublicDSPTest, ConcurrentRequestsFromAnotherThreadAreDrainedByTheBlockThread) {
    gVLMFixtureSettings.hqLatency = 8;
    Engine<VLMHostFormat::AudioUnit> engine;
    install(engine);
    engine.init(128, 48000, 2, 2, 0);
    std::atomic<bool> stop{false};
    std::atomic<unsigned> blocks{0};
    std::thread audio([&] {
        Signal in = constant(2, 128, 0.25f), out = silence(2, 128);
        View inView(in), outView(out);
        while (!stop.load()) {
            monitor.run([&] { engine.process(&inView.buffer, &outView.buffer, 128, nullptr, false); });
            blocks.fetch_add(1);
        }
    });
    waitFor([&] { return blocks.load() > 0; });
    // The first block frees the spare (a binding would send a value that came
    // while it goes again with its next blocks; this test sends each once).
    waitFor([&] { return !engine.switchPending(); });

    for (int round = 0; round < 4; ++round) {
        const bool hq = round % 2 == 0;
        auto sketch = std::make_unique<VLMFixtureSketch>(GetEngineTable().parameterCount);
        engine.setVizRef(sketch.get());
        engine.setParameter(VLMFixtureDescription::kHQMode, hq ? 1.0f : 0.0f, false);
        engine.resetNumericMeter();
        waitFor([&] { return engine.currentHQ() == hq && !engine.switchPending(); });
        (void)engine.getLatencyInSamps();
        waitFor([&] { return sketch->fullHandOvers.load() > 0; });
        engine.setVizRef(nullptr);
        waitFor([&] { return !engine.vizRefInUse(sketch.get()); });
        sketch.reset();  // the engine has let go of it
    }
    stop.store(true);
    audio.join();
    // Every switch announces its built instance and its swap (the spare init
    // built is gone after the first block).
    EXPECT_EQ(properties.calls.load(), 8);
    engine.cleanup();
    EXPECT_TRUE(monitor.clean());
}
}  // namespace
