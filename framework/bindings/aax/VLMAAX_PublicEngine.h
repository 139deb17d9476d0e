// The deliverable's engine: VLMPublicDSP in its AAX build for the product.
// A product's AAX folder defines VLMAAXCreateEngine with it.
#pragma once

#include "framework/audio/VLMPublicDSP.h"
#include "framework/bindings/aax/VLMAAX_Engine.h"

#include <bit>
#include <cstdint>
#include <vector>

template <VLMEngineProduct Product>
class VLMAAX_PublicEngine final : public VLMAAXEngine {
public:
    void init(unsigned maxFrames, double sampleRate, unsigned inputs, unsigned outputs,
              unsigned sideChains) override {
        mDSP.init(maxFrames, sampleRate, inputs, outputs, sideChains);
        mEngineRan = false;
        mHQHeld = false;
        mHanded.assign(Product::engineTable().parameterCount, 0u);
        mHandedKnown = false;
    }
    void setPropertyHook(VLMAAXPropertyHook hook, void* userData) override {
        mDSP.propertyCallback = hook;
        mDSP.propertyContext = userData;
    }
    void reset() override {
        mDSP.reset();
        mEngineRan = false;
        mHQHeld = false;
        mHandedKnown = false;
    }
    void cleanup() override { mDSP.cleanup(); }

    // Here every value arrives on the audio thread. Until its first block the
    // engine takes a changed HQ Mode at once: by swapping to the instance it
    // keeps for the other mode (after `init`), or else (after `reset`) by
    // building one on the calling thread. So a change the engine could only
    // take by building waits until the engine has run a block (a host may keep
    // an instance bypassed from the start and automate HQ Mode all the while);
    // from then on the engine switches in the background.
    //
    // The binding hands every port's value over before every block. A value
    // the same (to the bit) as the one handed over before changes nothing
    // in the engine (the stored value is its coercion, and coercing it again
    // gives the same), so it goes no further. HQ Mode always does: the
    // engine takes its value again once a running switch has finished.
    void setParameter(int pid, float value, bool force) noexcept override {
        if (!force && pid != Product::hqPid && pid >= 0 && unsigned(pid) < mHanded.size()) {
            const auto bits = std::bit_cast<std::uint32_t>(value);
            if (mHandedKnown && mHanded[unsigned(pid)] == bits)
                return;
            mHanded[unsigned(pid)] = bits;
        }
        if constexpr (Product::hqPid >= 0) {
            if (pid == Product::hqPid && !mEngineRan &&
                (mHQHeld || (value != mDSP.getParameter(pid) && !mDSP.upcomingReady()))) {
                mHeldHQ = value;
                mHQHeld = true;
                return;
            }
        }
        mDSP.setParameter(pid, value, force);
    }
    float getParameter(int pid) const noexcept override { return mDSP.getParameter(pid); }
    void setBeatAndTempo(double beatPosition, double tempo) noexcept override {
        mDSP.setBeatAndTempo(beatPosition, tempo);
    }
    void setIsPlaying(bool playing) noexcept override { mDSP.setIsPlaying(playing); }
    void process(VLMAudioBuffer<float>* input, VLMAudioBuffer<float>* output, unsigned frames, const void*,
                 bool sideChain) noexcept override {
        mDSP.process(input, output, frames, nullptr, sideChain);
        mHandedKnown = true;  // every pid has been handed over before this block
        // A block of no frames runs no block of the engine: the held mode
        // would still be built on this thread.
        if (frames == 0)
            return;
        mEngineRan = true;
        if (mHQHeld) {
            mHQHeld = false;
            mDSP.setParameter(Product::hqPid, mHeldHQ, false);
        }
    }

    int getLatencyInSamps() noexcept override { return int(mDSP.getLatencyInSamps()); }
    void resetNumericMeter() noexcept override { mDSP.resetNumericMeter(); }
    void* vizRef() const noexcept override { return mDSP.vizRef(); }
    void setVizRef(void* sketch) noexcept override { mDSP.setVizRef(sketch); }
    void setOfflineRender(bool offline) noexcept override { mDSP.setOfflineRender(offline); }
    std::uint64_t lateDesignAdoptions() const noexcept override { return mDSP.lateDesignAdoptions(); }

private:
    VLMPublicDSP<Product, VLMHostFormat::AAX> mDSP;
    // Audio thread only, after init and reset.
    bool mEngineRan = false;
    bool mHQHeld = false;
    float mHeldHQ = 0.0f;
    // The bits of the value last handed over for each pid, valid once a
    // block has run since init or reset (sized at init).
    std::vector<std::uint32_t> mHanded;
    bool mHandedKnown = false;
};
