// The fixture product with one deliberate fault, to show that the validator
// catches it, or with noise drawn from the shared generator (not a fault), to
// show how the validator deals with output that is never reproducible at the
// defaults. Built once per variant; never a deliverable. The
// linker's --wrap hands the binding our factories in place of the real ones,
// which these then wrap.
#include "framework/bindings/aax/VLMAAX_Engine.h"
#include "framework/bindings/aax/VLMAAX_Parameters.h"
#include "framework/dsp/VLMRandom.h"
#include "framework/testing/fixture/src/VLMFixtureDSP.h"

#include <csignal>
#include <limits>
#include <memory>
#include <new>

#if !defined(VLM_BROKEN_ALLOCATES) && !defined(VLM_BROKEN_NAN) && !defined(VLM_BROKEN_SHORT_CHUNK) && \
    !defined(VLM_BROKEN_NOISY)
#error "define the variant: VLM_BROKEN_ALLOCATES, VLM_BROKEN_NAN, VLM_BROKEN_SHORT_CHUNK or VLM_BROKEN_NOISY"
#endif

extern "C" VLMAAXEngine* __real__Z18VLMAAXCreateEnginev();

namespace {

class BrokenEngine final : public VLMAAXEngine {
public:
    explicit BrokenEngine(VLMAAXEngine* engine) : mEngine(engine) {}

    void init(unsigned maxFrames, double rate, unsigned inputs, unsigned outputs,
              unsigned sideChains) override {
        mEngine->init(maxFrames, rate, inputs, outputs, sideChains);
    }
    void setPropertyHook(VLMAAXPropertyHook hook, void* userData) override {
        mEngine->setPropertyHook(hook, userData);
    }
    void reset() override { mEngine->reset(); }
    void cleanup() override { mEngine->cleanup(); }
    void setParameter(int pid, float value, bool force) noexcept override {
        mEngine->setParameter(pid, value, force);
    }
    float getParameter(int pid) const noexcept override { return mEngine->getParameter(pid); }
    void setBeatAndTempo(double beat, double tempo) noexcept override {
        mEngine->setBeatAndTempo(beat, tempo);
    }
    void setIsPlaying(bool playing) noexcept override { mEngine->setIsPlaying(playing); }
    void process(VLMAudioBuffer<float>* input, VLMAudioBuffer<float>* output, unsigned frames,
                 const void* timeStamp, bool sideChain) noexcept override {
#ifdef VLM_BROKEN_ALLOCATES
        // A scratch buffer made per block: the fault most often found in the wild.
        void* scratch = ::operator new(sizeof(float) * 64, std::nothrow);
        ::operator delete(scratch);
#endif
        mEngine->process(input, output, frames, timeStamp, sideChain);
#ifdef VLM_BROKEN_NAN
        // Full gain divides by zero somewhere down the line.
        if (frames > 0 && mEngine->getParameter(VLMFixtureDescription::kGain) == 12.0f)
            output->channels[0][0] = std::numeric_limits<float>::quiet_NaN();
#endif
#ifdef VLM_BROKEN_NOISY
        // A hiss seeded from the process-wide generator, off only with the
        // gain at its minimum.
        if (frames > 0 && mEngine->getParameter(VLMFixtureDescription::kGain) > -24.0f)
            output->channels[0][0] += 1e-6f * float(VLMRandom::next() % 1024);
#endif
    }
    int getLatencyInSamps() noexcept override { return mEngine->getLatencyInSamps(); }
    void resetNumericMeter() noexcept override { mEngine->resetNumericMeter(); }
    void* vizRef() const noexcept override { return mEngine->vizRef(); }
    void setVizRef(void* sketch) noexcept override { mEngine->setVizRef(sketch); }
    void setOfflineRender(bool offline) noexcept override { mEngine->setOfflineRender(offline); }

private:
    std::unique_ptr<VLMAAXEngine> mEngine;
};

class BrokenParameters final : public VLMAAX_Parameters {
public:
    vlm::aax::AAX_Result SetChunk(vlm::aax::AAX_CTypeID id,
                                  const vlm::aax::AAX_SPlugInChunk* chunk) override {
#ifdef VLM_BROKEN_SHORT_CHUNK
        // Reads a fixed-size header without looking at the chunk's size.
        if (chunk && chunk->fSize < 4)
            std::raise(SIGSEGV);
#endif
        return VLMAAX_Parameters::SetChunk(id, chunk);
    }
};

}  // namespace

extern "C" VLMAAXEngine* __wrap__Z18VLMAAXCreateEnginev() {
    return new BrokenEngine(__real__Z18VLMAAXCreateEnginev());
}

extern "C" vlm::aax::AAX_IEffectParameters* __wrap__ZN17VLMAAX_Parameters6CreateEv() {
    return new BrokenParameters;
}
