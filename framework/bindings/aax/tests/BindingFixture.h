// Runs the test product's binding in the stand-in host.
#pragma once

#include "BindingProduct.h"
#include "framework/bindings/aax/VLMAAX_Describe.h"
#include "hosts/VLMAAXHost.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

// The pointers lead into this object's own samples. They hold only while no channel is resized,
// and those of a copied Bus would still lead to the original's samples.
struct Bus {
    explicit Bus(int channels, int frames, float value = 0.0f)
        : samples(std::size_t(channels), std::vector<float>(std::size_t(frames), value)) {
        for (auto& channel : samples)
            pointers.push_back(channel.data());
    }
    std::vector<const float*> in() const { return {pointers.begin(), pointers.end()}; }
    std::vector<std::vector<float>> samples;
    std::vector<float*> pointers;
};

// Loaded on the first call and then shared by the tests of the process, while each test makes its
// own instance from it.
inline std::shared_ptr<vlm::host::AAXPlugin> TestPlugin() {
    static const auto plugin = vlm::host::AAXPlugin::FromEntry(&GetEffectDescriptions);
    return plugin;
}

inline std::unique_ptr<vlm::host::AAXInstance> NewInstance(int inputs, int outputs, double rate = 48000) {
    return std::make_unique<vlm::host::AAXInstance>(TestPlugin(), inputs, outputs, rate);
}

// Copies sizeof(T) bytes out of the field, so T must be trivially copyable and match what the
// field holds. The copy also avoids any demand on the field's alignment.
template <typename T>
T FieldValue(const vlm::host::AAXInstance& instance, int32_t index) {
    T value{};
    std::memcpy(&value, instance.field(index), sizeof value);
    return value;
}

inline void Process(vlm::host::AAXInstance& instance, const Bus& in, Bus& out, int frames) {
    const auto inputs = in.in();
    instance.process(inputs, out.pointers, frames);
}
