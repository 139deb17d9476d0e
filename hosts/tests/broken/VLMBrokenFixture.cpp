// The fixture product with one deliberate fault, to show that the validator
// catches it, or with noise drawn from the shared generator (not a fault), to
// show how the validator deals with output that is never reproducible at the
// defaults, or with one slow block in the whole process (not a fault of the
// product: it stands for the machine's clock counting time the thread did not
// run). Built once per variant; never a deliverable. The
// linker's --wrap hands the binding our factories in place of the real ones,
// which these then wrap.
#include "framework/bindings/aax/VLMAAX_Engine.h"
#include "framework/bindings/aax/VLMAAX_Parameters.h"
#include "framework/dsp/VLMRandom.h"
#include "framework/testing/fixture/src/VLMFixtureDSP.h"

#include <atomic>
#include <csignal>
#include <ctime>
#include <limits>
#include <memory>
#include <new>

#if !defined(VLM_BROKEN_ALLOCATES) && !defined(VLM_BROKEN_NAN) && !defined(VLM_BROKEN_SHORT_CHUNK) && \
    !defined(VLM_BROKEN_NOISY) && !defined(VLM_BROKEN_SLOW) && !defined(VLM_BROKEN_SLOW_ONCE)
#error "define the variant: VLM_BROKEN_ALLOCATES, NAN, SHORT_CHUNK, NOISY, SLOW or SLOW_ONCE"
#endif

extern "C" VLMAAXEngine* __real__Z18VLMAAXCreateEnginev();

namespace {

#if defined(VLM_BROKEN_SLOW) || defined(VLM_BROKEN_SLOW_ONCE)
// Busy for `seconds` of this thread's CPU time.
void spin(double seconds) noexcept {
    const auto now = [] {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
    };
    for (const double end = now() + seconds; now() < end;) {
    }
}
#endif

class BrokenEngine final : public VLMAAXEngine {
public:
    explicit BrokenEngine(VLMAAXEngine* engine) : mEngine(engine) {}

    void init(unsigned maxFrames, double rate, unsigned inputs, unsigned outputs,
              unsigned sideChains) override {
        mEngine->init(maxFrames, rate, inputs, outputs, sideChains);
        mRate = rate;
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
#if defined(VLM_BROKEN_SLOW) || defined(VLM_BROKEN_SLOW_ONCE)
        // 3 ms of work in a short block at 192 kHz that sees the gain move to
        // full (more than ten times a 32-frame block): every time (a design
        // made on the audio thread), or once in the process.
        const bool full = mEngine->getParameter(VLMFixtureDescription::kGain) == 12.0f;
        if (full && !mFull && frames > 0 && frames <= 32 && mRate >= 192000.0) {
#ifdef VLM_BROKEN_SLOW_ONCE
            static std::atomic<bool> spun{false};
            if (!spun.exchange(true))
#endif
                spin(0.003);
        }
        mFull = full;
#endif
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
    bool mFull = false;  // the gain was at full in the last block
    double mRate = 0;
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
