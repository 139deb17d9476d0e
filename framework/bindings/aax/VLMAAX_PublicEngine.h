// The deliverable's engine: VLMPublicDSP in its AAX build for the product.
// A product's AAX folder defines VLMAAXCreateEngine with it.
#pragma once

#include "framework/audio/VLMPublicDSP.h"
#include "framework/bindings/aax/VLMAAX_Engine.h"

template <VLMEngineProduct Product>
class VLMAAX_PublicEngine final : public VLMAAXEngine {
public:
    void init(unsigned maxFrames, double sampleRate, unsigned inputs, unsigned outputs, unsigned sideChains) override {
        mDSP.init(maxFrames, sampleRate, inputs, outputs, sideChains);
    }
    void setPropertyHook(VLMAAXPropertyHook hook, void* userData) override {
        mDSP.propertyCallback = hook;
        mDSP.propertyContext = userData;
    }
    void reset() override { mDSP.reset(); }
    void cleanup() override { mDSP.cleanup(); }

    void setParameter(int pid, float value, bool force) noexcept override { mDSP.setParameter(pid, value, force); }
    float getParameter(int pid) const noexcept override { return mDSP.getParameter(pid); }
    void setBeatAndTempo(double beatPosition, double tempo) noexcept override { mDSP.setBeatAndTempo(beatPosition, tempo); }
    void setIsPlaying(bool playing) noexcept override { mDSP.setIsPlaying(playing); }
    void process(VLMAudioBuffer<float>* input, VLMAudioBuffer<float>* output, unsigned frames, const void*,
                 bool sideChain) noexcept override {
        mDSP.process(input, output, frames, nullptr, sideChain);
    }

    int getLatencyInSamps() const noexcept override { return int(mDSP.getLatencyInSamps()); }
    void resetNumericMeter() noexcept override { mDSP.resetNumericMeter(); }
    void* vizRef() const noexcept override { return mDSP.vizRef(); }
    void setVizRef(void* sketch) noexcept override { mDSP.setVizRef(sketch); }

private:
    mutable VLMPublicDSP<Product, VLMHostFormat::AAX> mDSP;
};
