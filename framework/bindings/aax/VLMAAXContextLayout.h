// Field indices of the algorithm context. Every index follows from the
// parameter count P, the side-chain input and the transport node, so the
// effect parameters, the direct data and the callbacks agree by construction.
#pragma once

#include "framework/bindings/aax/VLMAAX_Product.h"

#include <cstdint>

struct VLMAAXContextLayout {
    int32_t bypass = 0;          // data-in port, int32
    int32_t previousBypass = 1;  // private, int32
    int32_t firstParameter = 2;  // data-in ports, float, pid = index - 2
    int32_t meterReset;          // private, float
    int32_t audioIn;
    int32_t audioOut;
    int32_t bufferLength;
    int32_t sampleRate;
    int32_t reserved4;      // private, declared and never used
    int32_t latency;        // private, int32
    int32_t sideChain;      // side-chain input, -1 when the product has none
    int32_t reserved8;      // private, declared and never used
    int32_t inputView;      // private, pointer to the input buffer view
    int32_t outputView;     // private, pointer to the output buffer view
    int32_t transportNode;  // MIDI transport node, -1 when none
    int32_t engine;         // private, pointer to the engine
    int32_t fieldCount;

    static constexpr VLMAAXContextLayout make(uint32_t parameterCount, bool sideChain, bool transport) {
        VLMAAXContextLayout layout{};
        const int32_t p = int32_t(parameterCount);
        layout.meterReset = p + 2;
        layout.audioIn = p + 3;
        layout.audioOut = p + 4;
        layout.bufferLength = p + 5;
        layout.sampleRate = p + 6;
        layout.reserved4 = p + 7;
        layout.latency = p + 8;
        int32_t next = p + 9;
        layout.sideChain = sideChain ? next++ : -1;
        layout.reserved8 = next++;
        layout.inputView = next++;
        layout.outputView = next++;
        layout.transportNode = transport ? next++ : -1;
        layout.engine = next++;
        layout.fieldCount = next;
        return layout;
    }

    static VLMAAXContextLayout of(const VLMAAXProductInfo& product) {
        return make(product.parameterCount, product.sideChain, product.transport != VLMAAXTransportUse::none);
    }
};

// The layout of this deliverable's product, computed once.
inline const VLMAAXContextLayout& VLMAAXProductLayout() {
    static const VLMAAXContextLayout layout = VLMAAXContextLayout::of(VLMAAXProduct());
    return layout;
}
