#pragma once
// The product kit's test side: an engine and runners for any product, and its
// presets by name. `DSP` is a product's DSP class (<Code>DSP, derived from
// VLMProductDSP); everything else follows from it and its generated
// description (<Code>DSP::Description).
//
//   vlm::testing::ProductEngine<DSP>   the engine as the AAX deliverable runs it
//   vlm::testing::ProductRunner<DSP>   that engine initialised, with presets by
//                                      name and whole signals run in blocks
//   vlm::testing::HostRunner<DSP>      the engine driven as the deliverable's
//                                      binding drives it: every value handed
//                                      over before every block
//   vlm::testing::DSPRunner<DSP>       one bare DSP instance driven block by
//                                      block with the engine's own parameter
//                                      hand-over (for looking inside the DSP)

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <ostream>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "framework/audio/VLMProductDSP.h"
#include "framework/audio/VLMPublicDSP.h"
#include "framework/bindings/aax/VLMAAX_PublicEngine.h"
#include "framework/testing/VLMAudioThreadMonitor.h"
#include "framework/testing/VLMBlockRunner.h"

namespace vlm::testing {

// One parameter value to set.
struct ParameterSetting {
    int pid;
    float value;
};

template <class DSP>
using ProductEngine = VLMPublicDSP<VLMProduct<DSP>, VLMProductHostFormat<typename DSP::Description>>;

// The index of the preset called `name`; a test failure (and -1) for an
// unknown name.
template <class DSP>
int presetIndex(std::string_view name) {
    const int index = VLMPresetIndex<typename DSP::Description>(name);
    if (index < 0)
        ADD_FAILURE() << DSP::Description::kCode << " has no preset \"" << name << "\"";
    return index;
}

template <class DSP>
class ProductRunner {
public:
    using Description = typename DSP::Description;
    using Engine = ProductEngine<DSP>;

    explicit ProductRunner(double sampleRate, unsigned inputs = 2, unsigned outputs = 2,
                           unsigned maxFrames = 512)
        : outputs_(outputs) {
        engine.init(maxFrames, sampleRate, inputs, outputs, 0);
        // A test renders faster than real time and wants the same output on
        // every run: offline, as a host's file render.
        engine.setOfflineRender(true);
    }
    ~ProductRunner() { engine.cleanup(); }
    ProductRunner(const ProductRunner&) = delete;
    ProductRunner& operator=(const ProductRunner&) = delete;

    // `value` in display units (hertz for a host-warped frequency).
    void set(int pid, float value) {
        engine.setParameter(pid, VLMEngineValue<Description>(pid, value), false);
    }
    void set(std::span<const ParameterSetting> settings) {
        for (const ParameterSetting& s : settings)
            set(s.pid, s.value);
    }
    // Applies the values the preset sets (the others stay as they are).
    void preset(int index) {
        VLMForEachPresetValue<Description>(index, [this](int pid, float value) { set(pid, value); });
    }
    void preset(std::string_view name) { preset(presetIndex<DSP>(name)); }
    void setHQ(bool on) {
        if constexpr (Description::kHQModePid >= 0)
            set(Description::kHQModePid, on ? 1.0f : 0.0f);
    }

    unsigned latency() noexcept { return engine.getLatencyInSamps(); }

    // The engine as a block processor, each block under `monitor` when given.
    BlockProcessor<float> processor(AudioThreadMonitor* monitor = nullptr) {
        return [this, monitor](const VLMAudioBuffer<float>& in, VLMAudioBuffer<float>& out, unsigned n) {
            auto* input = const_cast<VLMAudioBuffer<float>*>(&in);
            if (monitor) {
                monitor->run([&] { engine.process(input, &out, n, nullptr, false); });
            } else {
                engine.process(input, &out, n, nullptr, false);
            }
        };
    }
    // The whole input in blocks of the given sizes (cycling).
    Signal<float> run(const Signal<float>& input, std::span<const unsigned> blockSizes,
                      AudioThreadMonitor* monitor = nullptr) {
        return runInBlocks<float>(input, outputs_, blockSizes, processor(monitor));
    }
    Signal<float> run(const Signal<float>& input, unsigned block = 512,
                      AudioThreadMonitor* monitor = nullptr) {
        const unsigned sizes[] = {block};
        return run(input, sizes, monitor);
    }

    Engine engine;

private:
    unsigned outputs_;
};

// The product's engine as its deliverable's binding drives it: the host holds
// a value for every parameter (the defaults, then what `set` changes) and
// hands all of them over on the block thread before every block, through the
// AAX binding's engine adapter, or, for a product that ships only as an Audio
// Unit effect, straight to the engine (whose effect pushes every value before
// its first block and hands them over with the blocks after it). So a value
// set before `run` reaches the engine at the start of the first block, as a
// host's restored or rendered setting does. Offline, as a host's file render.
template <class DSP>
class HostRunner {
public:
    using Description = typename DSP::Description;
    using Engine =
        std::conditional_t<Description::kHasAAX, VLMAAX_PublicEngine<VLMProduct<DSP>>, ProductEngine<DSP>>;

    explicit HostRunner(double sampleRate, unsigned inputs = 2, unsigned outputs = 2,
                        unsigned maxFrames = 512)
        : outputs_(outputs), values_(std::begin(Description::kDefaults), std::end(Description::kDefaults)) {
        engine_.init(maxFrames, sampleRate, inputs, outputs, 0);
        engine_.setOfflineRender(true);
    }
    ~HostRunner() { engine_.cleanup(); }
    HostRunner(const HostRunner&) = delete;
    HostRunner& operator=(const HostRunner&) = delete;

    // `value` in display units (hertz for a host-warped frequency).
    void set(int pid, float value) {
        values_.at(static_cast<std::size_t>(pid)) = VLMEngineValue<Description>(pid, value);
    }
    void set(std::span<const ParameterSetting> settings) {
        for (const ParameterSetting& s : settings)
            set(s.pid, s.value);
    }
    void setHQ(bool on) {
        if constexpr (Description::kHQModePid >= 0)
            set(Description::kHQModePid, on ? 1.0f : 0.0f);
    }

    unsigned latency() noexcept { return static_cast<unsigned>(engine_.getLatencyInSamps()); }

    Signal<float> run(const Signal<float>& input, unsigned block = 512) {
        const unsigned sizes[] = {block};
        return runInBlocks<float>(
            input, outputs_, sizes,
            [this](const VLMAudioBuffer<float>& in, VLMAudioBuffer<float>& out, unsigned n) {
                for (std::size_t pid = 0; pid < values_.size(); ++pid)
                    engine_.setParameter(static_cast<int>(pid), values_[pid], false);
                engine_.process(const_cast<VLMAudioBuffer<float>*>(&in), &out, n, nullptr, false);
            });
    }

private:
    Engine engine_;
    unsigned outputs_;
    std::vector<float> values_;
};

template <class DSP>
class DSPRunner {
public:
    DSPRunner(double sampleRate, unsigned maxFrames, unsigned inputs, unsigned outputs,
              unsigned oversampling = 0)
        : outputs_(outputs) {
        dsp.init(maxFrames, sampleRate, inputs, outputs, 0, oversampling);
    }
    ~DSPRunner() { dsp.cleanup(); }
    DSPRunner(const DSPRunner&) = delete;
    DSPRunner& operator=(const DSPRunner&) = delete;

    // `value` in display units (hertz for a host-warped frequency).
    void set(int pid, float value) {
        dsp.setParameter(pid, VLMEngineValue<typename DSP::Description>(pid, value), false);
    }

    // One block, with the parameter hand-over the engine makes around it.
    void processBlock(VLMAudioBuffer<float>* in, VLMAudioBuffer<float>* out, unsigned n) noexcept {
        dsp.beginBlockParameters();
        dsp.process(in, out, nullptr, n, kOfflineBlock, false);
        dsp.endBlockParameters();
    }
    // The whole input in blocks of the given sizes (cycling).
    Signal<float> run(const Signal<float>& input, std::span<const unsigned> blockSizes) {
        return runInBlocks<float>(
            input, outputs_, blockSizes,
            [this](const VLMAudioBuffer<float>& in, VLMAudioBuffer<float>& out, unsigned n) {
                processBlock(const_cast<VLMAudioBuffer<float>*>(&in), &out, n);
            });
    }
    Signal<float> run(const Signal<float>& input, unsigned block) {
        const unsigned sizes[] = {block};
        return run(input, sizes);
    }

    DSP dsp;

private:
    unsigned outputs_;
};

// A stereo product at `settings` (applied before the first block) maps each
// input frame to `expected(left, right)` within `tolerance`.
struct StereoFrameMap {
    const char* name;
    std::vector<ParameterSetting> settings;
    std::function<std::pair<double, double>(double left, double right)> expected;
    double tolerance;
};
inline void PrintTo(const StereoFrameMap& map, std::ostream* os) { *os << map.name; }

// Checks `map` on `input` run through a fresh DSP at every block size in
// `blocks`, so that the settings are shown to apply from the first sample
// whichever way the host cuts its blocks.
template <class DSP>
void expectStereoFrameMap(const StereoFrameMap& map, const Signal<float>& input, double rate,
                          unsigned maxFrames, std::initializer_list<unsigned> blocks = {1, 64, 512, 333}) {
    for (unsigned block : blocks) {
        DSPRunner<DSP> runner(rate, maxFrames, 2, 2);
        for (const ParameterSetting& s : map.settings)
            runner.set(s.pid, s.value);
        const Signal<float> out = runner.run(input, block);
        for (std::size_t i = 0; i < input[0].size(); ++i) {
            const auto [l, r] = map.expected(input[0][i], input[1][i]);
            ASSERT_NEAR(out[0][i], l, map.tolerance) << map.name << " block " << block << " frame " << i;
            ASSERT_NEAR(out[1][i], r, map.tolerance) << map.name << " block " << block << " frame " << i;
        }
    }
}

}  // namespace vlm::testing
