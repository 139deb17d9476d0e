#pragma once
// The host-neutral engine of one plug-in instance. A host binding owns one,
// initialises it with the host's block size, rate and channel counts, hands
// it parameter values, runs it once per block, resets and cleans it up.
//
// Builds (compile time, by the product and the host format):
//   AAX with HQ       products with an HQ Mode pid: normal and HQ instance,
//                     converters, switch fade; FTZ/DAZ on for every block.
//   AAX without HQ    one instance, no converters and no fade; FTZ/DAZ on.
//   Audio Unit        as AAX with HQ, the processor modes left as the host
//                     set them, and an HQ swap hands every stored value over
//                     through the product's inverse value warp.
//
// Threads. `init`, `reset` and `cleanup` run on host set-up threads while no
// block runs. Blocks (`process`) run on the host's real-time thread and never
// allocate, lock or wait. Until the first block after `init` or `reset`,
// `setParameter` acts at once on the calling thread; from then on parameter
// values are applied by the thread that runs blocks (AAX calls it there) and
// HQ Mode requests, meter resets and new sketches from any other thread are
// mailboxes that the next block drains at its start. DSP instances for an
// HQ switch are built and destroyed on the process's background queue,
// counted in this engine's group; `reset` and `cleanup` wait for the group.
//
// Memory. `init` builds the normal instance and, for a product with HQ, the
// HQ instance as the spare: until the first block HQ Mode only chooses which
// of the two runs (at once, whichever thread hands the value over: the AAX
// binding does on the audio thread), and the first block frees the one not
// in use in the background. Later switches build the new instance on the
// background queue (or, before the first block after a `reset`, on the
// caller's thread) and free the old one there. The bypass's dry delay is
// sized for the normal instance's worst latency and grows, with the dry
// frames it holds, when an instance with a longer one takes over.

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <cstdint>
#include <memory>
#include <optional>

#include "framework/audio/VLMAbstractDSP.h"
#include "framework/dsp/VLMAssert.h"
#include "framework/dsp/VLMAudioBuffer.h"
#include "framework/dsp/VLMEasingFloat.h"
#include "framework/audio/VLMEngineSupport.h"
#include "framework/dsp/VLMOnOff.h"
#include "framework/dsp/VLMSRC.h"
#include "platform/dispatch/dispatch.h"

template <VLMEngineProduct Product, VLMHostFormat Format>
class VLMPublicDSP final : private VLMPropertyForwarder {
public:
    using DSP = typename Product::DSP;
    using Sketch = typename Product::Sketch;

    static constexpr bool hasHQ = Product::hqPid >= 0;
    static constexpr bool setsDenormalModes = Format == VLMHostFormat::AAX;
    static constexpr bool warpsHandOver = Format == VLMHostFormat::AudioUnit;
    // Full range of the HQ switch fade, in ms.
    static constexpr double kSwitchFadeMs = 50.0;
    // Factor the build without HQ stores; nothing reads it.
    static constexpr unsigned kUnusedOversampling = 4;

    VLMPublicDSP() = default;
    ~VLMPublicDSP() { cleanup(); }
    VLMPublicDSP(const VLMPublicDSP&) = delete;
    VLMPublicDSP& operator=(const VLMPublicDSP&) = delete;

    static unsigned parameterCount() noexcept { return Product::engineTable().parameterCount; }

    // Installed by the binding before the first call that can raise property
    // 12. Called on the background queue, the block thread or the caller of
    // setParameter/reset: it may only record or forward the change.
    VLMPropertyCallback propertyCallback = nullptr;
    void* propertyContext = nullptr;

    void init(unsigned maxFrames, double sampleRate, unsigned numInputs, unsigned numOutputs,
              unsigned numSidechains);
    void setParameter(int pid, float value, bool force) noexcept;
    float getParameter(int pid) const noexcept { return activeDSP_ ? activeDSP_->getParameter(pid) : 0.0f; }
    void setAllDefaults() noexcept;

    // Host blocks longer than maxFrames are processed in chunks of maxFrames.
    void process(VLMAudioBuffer<float>* in, VLMAudioBuffer<float>* out, unsigned frames,
                 const AudioTimeStamp* time, bool sidechainActive) noexcept;
    void process(const AudioBufferList* in, AudioBufferList* out, unsigned frames, const AudioTimeStamp* time,
                 bool sidechainActive) noexcept;

    void reset();
    void cleanup();

    void resetNumericMeter() noexcept;
    unsigned getLatencyInSamps() noexcept;
    double getLatencyInSecs() noexcept { return sampleRate_ > 0 ? getLatencyInSamps() / sampleRate_ : 0.0; }
    void setBeatAndTempo(double beatPosition, double tempo) noexcept {
        if (activeDSP_)
            activeDSP_->setBeatAndTempo(beatPosition, tempo);
    }
    void setIsPlaying(bool playing) noexcept {
        if (activeDSP_)
            activeDSP_->setIsPlaying(playing);
    }
    void getInternalState(float* out) const noexcept {
        if (activeDSP_)
            activeDSP_->getInternalState(out);
    }
    unsigned getInternalStateSize() const noexcept {
        return activeDSP_ ? activeDSP_->getInternalStateSize() : 0;
    }
    bool getResults() const noexcept { return activeDSP_ ? activeDSP_->getResults() : false; }

    // The editor's sketch (null detaches). The next block adopts it, hands it
    // every parameter's state and writes into it after every block from then
    // on. The owner frees a detached sketch only once `vizRefInUse` is false.
    void setVizRef(void* sketch) noexcept { viz_.request(sketch); }
    void* vizRef() const noexcept { return viz_.requested(); }
    bool vizRefInUse(const void* sketch) const noexcept { return viz_.inUse(sketch); }
    // Before the first block (Audio Unit parameter pushes): one state now.
    void sendParametersToVizForPid(int pid) noexcept;

    // The samples of an audio file (Audio Unit binding; not the block thread).
    // Copies the list into a buffer of the engine's own and hands it to the
    // active instance: at once before the first block, else at the next block
    // start, so the product's addAudioBuffer runs on the block thread and must
    // only take the buffer over. A list that cannot be read (no buffers, a
    // null or too small buffer, no frames) is ignored and the buffer handed
    // over before stays. The buffer lives until the next one has replaced it,
    // or until cleanup.
    void addAudioBuffer(unsigned index, const AudioBufferList* list, unsigned frames);

    // Engine state, for the bindings' queries and for tests.
    VLMAbstractDSP* activeInstance() const noexcept { return activeDSP_; }
    bool currentHQ() const noexcept { return currentHQ_.load(std::memory_order_acquire); }
    bool switchPending() const noexcept { return switchPending_.load(std::memory_order_acquire); }
    bool upcomingReady() const noexcept { return upcomingReady_.load(std::memory_order_acquire); }
    unsigned oversampling() const noexcept { return oversampling_; }
    double converterLatency() const noexcept { return converterLatency_; }
    // The longest latency the bypass's dry delay holds so far (it grows when
    // an instance with a longer one takes over).
    unsigned maxLatency() const noexcept { return maxLatency_.load(std::memory_order_acquire); }
    // Whether the host renders offline (VLMProcessContext::offline): set by the
    // binding from the host's render mode, any thread; taken at block starts.
    void setOfflineRender(bool offline) noexcept { offline_.store(offline, std::memory_order_relaxed); }
    bool offlineRender() const noexcept { return offline_.load(std::memory_order_relaxed); }
    // Background designs adopted late since `init`, by every instance that
    // ran (any thread; counted at block ends).
    std::uint64_t lateDesignAdoptions() const noexcept {
        return lateDesigns_.load(std::memory_order_relaxed);
    }
    // Non-finite input samples silenced at block starts since `init` (any thread).
    std::uint64_t nonFiniteInputSamples() const noexcept {
        return nonFiniteInputs_.load(std::memory_order_relaxed);
    }

private:
    DSP* createInstance(bool hq) const;
    static void destroyInstance(DSP* dsp) noexcept;
    void attach(VLMAbstractDSP* dsp) noexcept;
    void separateSidechain(const VLMAudioBuffer<float>& buffer, VLMAudioBuffer<float>& main,
                           VLMAudioBuffer<float>& sidechain) const noexcept;
    float applyMonoOverride(int pid, float value) const noexcept;
    float handOverValue(int pid, float value) const noexcept;
    void recordLatency(bool hq, const VLMAbstractDSP* dsp) noexcept;
    // Builder thread: the instance for `hq`, and a longer dry delay for the
    // bypass when its worst latency needs one.
    DSP* buildUpcoming(bool hq);
    // At the swap: the bypass takes a longer dry delay built for the new
    // instance; the one it replaces is freed with the old instance.
    void adoptGrownDryDelay() noexcept;
    unsigned hqLatencyInHostSamples(unsigned hqInstanceLatency) const noexcept;

    void runChunks(unsigned frames, const AudioTimeStamp* time, bool sidechainActive) noexcept;
    // Adds what the active instance adopted late since the last block.
    void countLateDesigns() noexcept;
    void processWithBuffersDefined(unsigned n, const VLMProcessContext& context,
                                   bool sidechainActive) noexcept;
    void processBlock(unsigned n, const VLMProcessContext& context, bool sidechainActive) noexcept;
    void drainMailboxes() noexcept;
    void freeRetiredBuffers() noexcept;
    void handOverStates(void* sketch) noexcept;

    void handleHQRequest() noexcept;
    // The spare exists and is not wanted: free it in the background.
    void releaseSpare() noexcept;
    void initUpcomingDSP() noexcept;
    void changeCurrentHQMode() noexcept;
    void cleanupInactiveDSP() noexcept;
    void handleDspPropertyChange(unsigned property) noexcept override;
    void raiseLatencyChange() noexcept {
        if (propertyCallback)
            propertyCallback(propertyContext, kVLMLatencyProperty);
    }

    bool initialised_ = false;
    unsigned maxFrames_ = 0;
    double sampleRate_ = 0;
    unsigned numInputs_ = 0;
    unsigned numOutputs_ = 0;
    unsigned numSidechains_ = 0;
    unsigned oversampling_ = 0;
    std::atomic<unsigned> maxLatency_{0};
    double converterLatency_ = 0;
    bool hqAvailable_ = false;  // both converters set up

    std::atomic<bool> hasProcessed_{false};
    std::atomic<DSP*> normalDSP_{nullptr};
    std::atomic<DSP*> hqDSP_{nullptr};
    VLMAbstractDSP* activeDSP_ = nullptr;  // the block thread's (set-up threads before blocks run)
    std::atomic<std::uint32_t> latency_{0};
    // Latest latency of each instance at its own rate, for queries from any thread.
    std::atomic<std::uint32_t> normalLatency_{0};
    std::atomic<std::uint32_t> hqLatency_{0};
    std::atomic<std::uint64_t> nonFiniteInputs_{0};
    std::atomic<std::uint64_t> lateDesigns_{0};
    // Audio thread: the instance whose late adoptions were last counted, and
    // how many of them.
    const VLMAbstractDSP* lateSource_ = nullptr;
    std::uint64_t lateSeen_ = 0;
    std::atomic<bool> offline_{false};

    std::atomic<bool> switchPending_{false};
    std::atomic<bool> upcomingReady_{false};
    std::atomic<bool> currentHQ_{false};
    std::atomic<bool> requestedHQ_{false};
    std::atomic<float> hqRequestValue_{0.0f};
    std::atomic<bool> hqRequestRaised_{false};
    std::atomic<bool> meterResetRaised_{false};

    // Audio-file buffers: the one the product holds (block thread), one waiting
    // for the next block, and the one it replaced, freed by the next caller.
    std::unique_ptr<VLMAudioBuffer<float>> extraBuffer_;
    std::atomic<VLMAudioBuffer<float>*> pendingExtra_{nullptr};
    std::atomic<unsigned> pendingExtraIndex_{0};
    std::atomic<VLMAudioBuffer<float>*> retiredExtra_{nullptr};

    VLMVizMailbox viz_;
    void* adoptedViz_ = nullptr;  // block thread
    // The last hand-over to the sketch held a change (block thread): the next
    // block hands the states over again even when none changes.
    bool vizHoldsChange_ = false;

    VLMHostChannels host_;
    std::optional<VLMAudioBuffer<float>> inputCopy_, inputMain_, inputSidechain_, output_;
    std::optional<VLMAudioBuffer<float>> upInput_, upInputMain_, upSidechain_, upOutput_;
    std::optional<VLMOnOff<float>> bypass_;
    std::optional<VLMSRC<float>> upConverter_, downConverter_;
    std::optional<VLMEasingFloat<float>> switchFade_;
    // A longer dry delay for the bypass, built with an instance that needs it
    // (with its worst latency), and the one it replaced, freed in the
    // background.
    std::atomic<VLMCircularBuffer<float>*> grownDryDelay_{nullptr};
    std::atomic<unsigned> grownDryLatency_{0};
    std::atomic<VLMCircularBuffer<float>*> retiredDryDelay_{nullptr};
    vlm::dispatch::Group group_;
};

// ---------------------------------------------------------------------------

template <VLMEngineProduct Product, VLMHostFormat Format>
typename Product::DSP* VLMPublicDSP<Product, Format>::createInstance(bool hq) const {
    auto* dsp = new DSP();
    if (hq) {
        dsp->init(oversampling_ * maxFrames_, oversampling_ * sampleRate_, numInputs_, numOutputs_,
                  numSidechains_, oversampling_);
    } else {
        dsp->init(maxFrames_, sampleRate_, numInputs_, numOutputs_, numSidechains_, 0);
    }
    return dsp;
}

template <VLMEngineProduct Product, VLMHostFormat Format>
void VLMPublicDSP<Product, Format>::destroyInstance(DSP* dsp) noexcept {
    if (dsp == nullptr)
        return;
    dsp->cleanup();
    delete dsp;
}

template <VLMEngineProduct Product, VLMHostFormat Format>
void VLMPublicDSP<Product, Format>::attach(VLMAbstractDSP* dsp) noexcept {
    dsp->propertyCallback = AbstractInstancePropertyChangeCallback;
    dsp->propertyContext = static_cast<VLMPropertyForwarder*>(this);
    dsp->vizRef = VLMDSPVizRef<Product>(adoptedViz_);
}

// Aims `main` at the buffer's first numInputs channels and `sidechain` at
// the next numSidechains (a side-chain view of a product without side-chain
// channels keeps no valid channel). Set-up time only.
template <VLMEngineProduct Product, VLMHostFormat Format>
void VLMPublicDSP<Product, Format>::separateSidechain(const VLMAudioBuffer<float>& buffer,
                                                      VLMAudioBuffer<float>& main,
                                                      VLMAudioBuffer<float>& sidechain) const noexcept {
    for (unsigned c = 0; c < main.numChannels; ++c)
        main.channels[c] = buffer.channels[std::min(c, buffer.numChannels - 1)];
    for (unsigned c = 0; c < numSidechains_; ++c)
        sidechain.channels[c] = buffer.channels[numInputs_ + c];
}

template <VLMEngineProduct Product, VLMHostFormat Format>
void VLMPublicDSP<Product, Format>::recordLatency(bool hq, const VLMAbstractDSP* dsp) noexcept {
    (hq ? hqLatency_ : normalLatency_).store(dsp->getLatencyInSamps(), std::memory_order_release);
}

template <VLMEngineProduct Product, VLMHostFormat Format>
typename Product::DSP* VLMPublicDSP<Product, Format>::buildUpcoming(bool hq) {
    DSP* dsp = createInstance(hq);
    recordLatency(hq, dsp);
    const unsigned worst =
        hq ? hqLatencyInHostSamples(dsp->getMaxLatencyInSamps()) : dsp->getMaxLatencyInSamps();
    if (worst > maxLatency_.load(std::memory_order_acquire) &&
        worst > grownDryLatency_.load(std::memory_order_acquire)) {
        // Without the memory the bypass keeps its delay: a longer latency is
        // then treated as the longest it holds.
        if (VLMCircularBuffer<float>* delay = bypass_->makeDryDelay(worst)) {
            delete grownDryDelay_.exchange(nullptr, std::memory_order_acq_rel);
            grownDryLatency_.store(worst, std::memory_order_release);
            grownDryDelay_.store(delay, std::memory_order_release);
        }
    }
    if (hq) {
        upConverter_->clear();
        downConverter_->clear();
    }
    return dsp;
}

template <VLMEngineProduct Product, VLMHostFormat Format>
void VLMPublicDSP<Product, Format>::adoptGrownDryDelay() noexcept {
    // One replaced delay waits to be freed at a time; a second waits here.
    if (retiredDryDelay_.load(std::memory_order_acquire) != nullptr)
        return;
    VLMCircularBuffer<float>* grown = grownDryDelay_.exchange(nullptr, std::memory_order_acq_rel);
    if (grown == nullptr)
        return;
    const unsigned worst = grownDryLatency_.load(std::memory_order_acquire);
    retiredDryDelay_.store(bypass_->adoptDryDelay(grown, worst), std::memory_order_release);
    maxLatency_.store(worst, std::memory_order_release);
}

template <VLMEngineProduct Product, VLMHostFormat Format>
unsigned VLMPublicDSP<Product, Format>::hqLatencyInHostSamples(unsigned hqInstanceLatency) const noexcept {
    return hqInstanceLatency / oversampling_ + static_cast<unsigned>(std::trunc(converterLatency_));
}

template <VLMEngineProduct Product, VLMHostFormat Format>
void VLMPublicDSP<Product, Format>::init(unsigned maxFrames, double sampleRate, unsigned numInputs,
                                         unsigned numOutputs, unsigned numSidechains) {
    cleanup();
    maxFrames_ = std::max(maxFrames, 1u);
    sampleRate_ = sampleRate;
    numInputs_ = numInputs;
    numOutputs_ = numOutputs;
    numSidechains_ = numSidechains;
    const VLMProductEngineTable& table = Product::engineTable();
    VLM_ASSERT(table.hqModePid == Product::hqPid);
    oversampling_ = hasHQ ? std::max(VLMOversamplingForRate(table, sampleRate), 1u) : kUnusedOversampling;
    latency_.store(0);
    nonFiniteInputs_.store(0);
    lateDesigns_.store(0);
    lateSource_ = nullptr;
    lateSeen_ = 0;
    hasProcessed_.store(false);
    adoptedViz_ = nullptr;
    vlm::dispatch::globalQueue();  // created here, never first on the audio thread

    DSP* normal = createInstance(false);
    normalDSP_.store(normal, std::memory_order_release);
    recordLatency(false, normal);
    activeDSP_ = normal;
    attach(normal);
    maxLatency_.store(normal->getMaxLatencyInSamps());
    grownDryLatency_.store(0);

    const unsigned copyChannels = numInputs + numSidechains;
    if constexpr (hasHQ) {
        upConverter_.emplace();
        downConverter_.emplace();
        unsigned upBlock = maxFrames_;
        unsigned downBlock = oversampling_ * maxFrames_;
        const bool upReady = upConverter_->setup(sampleRate, &upBlock, oversampling_ * sampleRate, nullptr,
                                                 std::max(copyChannels, 1u), VLMSRCQuality0,
                                                 VLMSRCFilterType::linearPhase, false) == 0;
        const bool downReady = downConverter_->setup(oversampling_ * sampleRate, &downBlock, sampleRate,
                                                     nullptr, std::max(numOutputs, 1u), VLMSRCQuality0,
                                                     VLMSRCFilterType::linearPhase, false) == 0;
        // Without converters (a host rate outside their range) the engine stays
        // in normal mode and HQ requests are treated as off.
        hqAvailable_ = upReady && downReady;
        converterLatency_ = hqAvailable_ ? upConverter_->getLatencyInSamps() / oversampling_ +
                                               downConverter_->getLatencyInSamps()
                                         : 0.0;

        upInput_.emplace(copyChannels);
        upInput_->alloc(oversampling_ * maxFrames_);
        upOutput_.emplace(numOutputs);
        upOutput_->alloc(oversampling_ * maxFrames_);
        upInputMain_.emplace(numInputs);
        upSidechain_.emplace(numSidechains);
        separateSidechain(*upInput_, *upInputMain_, *upSidechain_);

        const double rate = sampleRate;
        switchFade_.emplace(maxFrames_, &rate);
        switchFade_->rampTime = std::max(1000.0 / sampleRate, kSwitchFadeMs);
        switchFade_->range = 1.0;
        switchFade_->maxStep = 1000.0 / switchFade_->rampTime / sampleRate;
        switchFade_->jumpNext = true;
        switchFade_->keepsRestRamp = true;  // the ramp is read only while the fade moves
        switchFade_->setDestWithMinPerc(1.0, 0.25);

        switchPending_.store(false);
        upcomingReady_.store(false, std::memory_order_release);
        currentHQ_.store(false);
        requestedHQ_.store(false);
    } else {
        switchPending_.store(false);
        upcomingReady_.store(false);
        currentHQ_.store(false);
        requestedHQ_.store(false);
    }
    hqRequestRaised_.store(false);
    meterResetRaised_.store(false);

    inputCopy_.emplace(copyChannels);
    inputCopy_->alloc(maxFrames_);
    inputMain_.emplace(numInputs);
    inputSidechain_.emplace(numSidechains);
    separateSidechain(*inputCopy_, *inputMain_, *inputSidechain_);
    output_.emplace(numOutputs);
    host_.init(numInputs, numSidechains, numOutputs, maxFrames_);

    const double rate = sampleRate;
    bypass_.emplace(std::max(numOutputs, 1u), maxFrames_, maxLatency_.load(), &rate);
    if constexpr (hasHQ) {
        if (hqAvailable_) {
            hqDSP_.store(buildUpcoming(true), std::memory_order_release);
            upcomingReady_.store(true, std::memory_order_release);
        }
    }
    initialised_ = true;
}

template <VLMEngineProduct Product, VLMHostFormat Format>
float VLMPublicDSP<Product, Format>::applyMonoOverride(int pid, float value) const noexcept {
    const VLMMonoInputOverride* rule =
        VLMFindMonoInputOverride(Product::engineTable(), static_cast<unsigned>(pid), numInputs_, numOutputs_);
    return rule != nullptr ? rule->value : value;
}

template <VLMEngineProduct Product, VLMHostFormat Format>
float VLMPublicDSP<Product, Format>::handOverValue(int pid, float value) const noexcept {
    if constexpr (warpsHandOver) {
        for (const VLMLogWarp& warp : Product::audioUnitWarps()) {
            if (warp.pid == pid)
                return warp.apply(value);
        }
    }
    return value;
}

template <VLMEngineProduct Product, VLMHostFormat Format>
void VLMPublicDSP<Product, Format>::setParameter(int pid, float value, bool force) noexcept {
    if (activeDSP_ == nullptr || !activeDSP_->hasParameter(pid))
        return;
    value = applyMonoOverride(pid, value);
    if constexpr (hasHQ) {
        if (pid == Product::hqPid && hasProcessed_.load(std::memory_order_acquire)) {
            // Blocks run: the next block applies the value and the switch request.
            hqRequestValue_.store(value, std::memory_order_relaxed);
            hqRequestRaised_.store(true, std::memory_order_release);
            return;
        }
    }
    activeDSP_->setParameter(pid, value, force);
    if constexpr (hasHQ) {
        if (pid == Product::hqPid)
            handleHQRequest();
    }
}

template <VLMEngineProduct Product, VLMHostFormat Format>
void VLMPublicDSP<Product, Format>::setAllDefaults() noexcept {
    const VLMProductEngineTable& table = Product::engineTable();
    for (unsigned pid = 0; pid < table.parameterCount; ++pid) {
        setParameter(static_cast<int>(pid), table.defaultValues[pid], true);
    }
}

template <VLMEngineProduct Product, VLMHostFormat Format>
void VLMPublicDSP<Product, Format>::resetNumericMeter() noexcept {
    if (activeDSP_ == nullptr)
        return;
    if (hasProcessed_.load(std::memory_order_acquire)) {
        meterResetRaised_.store(true, std::memory_order_release);
    } else {
        activeDSP_->resetNumericMeter();
    }
}

template <VLMEngineProduct Product, VLMHostFormat Format>
void VLMPublicDSP<Product, Format>::sendParametersToVizForPid(int pid) noexcept {
    void* sketch = viz_.requested();
    if (sketch == nullptr || activeDSP_ == nullptr)
        return;
    auto* target = static_cast<Sketch*>(sketch);
    const unsigned count = std::min<unsigned>(activeDSP_->storedParameterCount(), target->paramCount);
    if (pid < 0 || static_cast<unsigned>(pid) >= count)
        return;
    target->setParameterStateWithValueForPid(activeDSP_->params.get(), pid);
}

template <VLMEngineProduct Product, VLMHostFormat Format>
void VLMPublicDSP<Product, Format>::addAudioBuffer(unsigned index, const AudioBufferList* list,
                                                   unsigned frames) {
    // Other threads may call this while blocks run: read no block-thread state
    // before the first block has been processed.
    if (!initialised_ || list == nullptr || list->mNumberBuffers == 0 || frames == 0)
        return;
    const AudioBuffer* buffers = list->mBuffers;
    const bool interleaved = list->mNumberBuffers == 1 && buffers[0].mNumberChannels > 1;
    const unsigned channels = interleaved ? buffers[0].mNumberChannels : list->mNumberBuffers;
    for (unsigned b = 0; b < list->mNumberBuffers; ++b) {
        const unsigned stride = std::max(buffers[b].mNumberChannels, 1u);
        if (buffers[b].mData == nullptr ||
            std::uint64_t{buffers[b].mDataByteSize} < std::uint64_t{frames} * stride * sizeof(float)) {
            return;
        }
    }
    auto buffer = std::make_unique<VLMAudioBuffer<float>>(channels);
    buffer->alloc(frames);
    for (unsigned c = 0; c < channels; ++c) {
        const AudioBuffer& from = buffers[interleaved ? 0 : c];
        const unsigned stride = std::max(from.mNumberChannels, 1u);
        const float* samples = static_cast<const float*>(from.mData) + (interleaved ? c : 0);
        for (unsigned i = 0; i < frames; ++i)
            buffer->channels[c][i] = samples[std::size_t{i} * stride];
    }
    if (!hasProcessed_.load(std::memory_order_acquire)) {
        activeDSP_->addAudioBuffer(index, buffer.get());
        extraBuffer_ = std::move(buffer);
        return;
    }
    freeRetiredBuffers();
    pendingExtraIndex_.store(index, std::memory_order_relaxed);
    delete pendingExtra_.exchange(buffer.release(), std::memory_order_acq_rel);  // one never taken
}

template <VLMEngineProduct Product, VLMHostFormat Format>
void VLMPublicDSP<Product, Format>::freeRetiredBuffers() noexcept {
    delete retiredExtra_.exchange(nullptr, std::memory_order_acq_rel);
}

template <VLMEngineProduct Product, VLMHostFormat Format>
void VLMPublicDSP<Product, Format>::handOverStates(void* sketch) noexcept {
    auto* target = static_cast<Sketch*>(sketch);
    const unsigned count = std::min<unsigned>(activeDSP_->storedParameterCount(), target->paramCount);
    target->setParameterStatesWithValues(activeDSP_->params.get(), count);
}

// --- blocks ----------------------------------------------------------------

template <VLMEngineProduct Product, VLMHostFormat Format>
void VLMPublicDSP<Product, Format>::process(VLMAudioBuffer<float>* in, VLMAudioBuffer<float>* out,
                                            unsigned frames, const AudioTimeStamp* time,
                                            bool sidechainActive) noexcept {
    if (!initialised_)
        return;
    host_.mapInput(in);
    host_.mapOutput(out);
    runChunks(frames, time, sidechainActive);
}

template <VLMEngineProduct Product, VLMHostFormat Format>
void VLMPublicDSP<Product, Format>::process(const AudioBufferList* in, AudioBufferList* out, unsigned frames,
                                            const AudioTimeStamp* time, bool sidechainActive) noexcept {
    if (!initialised_)
        return;
    host_.mapInput(in, frames);
    host_.mapOutput(out, frames);
    runChunks(frames, time, sidechainActive);
}

template <VLMEngineProduct Product, VLMHostFormat Format>
void VLMPublicDSP<Product, Format>::runChunks(unsigned frames, const AudioTimeStamp* time,
                                              bool sidechainActive) noexcept {
    // The one place where host blocks longer than the engine's maximum are
    // split (bindings hand over whole host blocks).
    const bool positioned = time != nullptr && (time->mFlags & kVLMTimeStampSampleTimeValid) != 0;
    for (unsigned offset = 0; offset < frames;) {
        const unsigned n = std::min(frames - offset, maxFrames_);
        if (const unsigned silenced = host_.copyInput(*inputCopy_, offset, n, sidechainActive)) {
            nonFiniteInputs_.fetch_add(silenced, std::memory_order_relaxed);
        }
        host_.aimOutput(*output_, offset, n);
        const VLMProcessContext context{positioned ? time->mSampleTime + offset : 0.0, positioned,
                                        offline_.load(std::memory_order_relaxed)};
        processWithBuffersDefined(n, context, sidechainActive);
        countLateDesigns();
        offset += n;
    }
}

template <VLMEngineProduct Product, VLMHostFormat Format>
void VLMPublicDSP<Product, Format>::countLateDesigns() noexcept {
    const VLMAbstractDSP* dsp = activeDSP_;
    if (dsp == nullptr)
        return;
    const std::uint64_t now = dsp->lateDesignAdoptions();
    if (dsp != lateSource_ || now < lateSeen_) {
        lateSource_ = dsp;  // another instance (an HQ switch) counts from 0
        lateSeen_ = 0;
    }
    if (now > lateSeen_) {
        lateDesigns_.fetch_add(now - lateSeen_, std::memory_order_relaxed);
        lateSeen_ = now;
    }
}

template <VLMEngineProduct Product, VLMHostFormat Format>
void VLMPublicDSP<Product, Format>::processWithBuffersDefined(unsigned n, const VLMProcessContext& context,
                                                              bool sidechainActive) noexcept {
    if constexpr (setsDenormalModes) {
        VLMDenormalGuard guard;
        processBlock(n, context, sidechainActive);
    } else {
        // The processor modes stay as the host set them, so a decaying filter, a
        // converter or a tiny gain may leave subnormal samples: none reaches the
        // host (they slow its next stage down and its checks refuse them).
        processBlock(n, context, sidechainActive);
        for (unsigned c = 0; c < output_->numChannels; ++c) {
            float* samples = output_->channels[c];
            if (samples == nullptr)
                continue;
            for (unsigned i = 0; i < n; ++i)
                if (std::fabs(samples[i]) < std::numeric_limits<float>::min())
                    samples[i] = 0.0f;
        }
    }
}

template <VLMEngineProduct Product, VLMHostFormat Format>
void VLMPublicDSP<Product, Format>::drainMailboxes() noexcept {
    void* sketch = viz_.beginBlock();
    if (sketch != adoptedViz_) {
        adoptedViz_ = sketch;
        activeDSP_->vizRef = VLMDSPVizRef<Product>(sketch);
        if (sketch != nullptr)
            handOverStates(sketch);
    }
    if (meterResetRaised_.exchange(false, std::memory_order_acq_rel))
        activeDSP_->resetNumericMeter();
    // A new audio-file buffer is taken only once the one it replaced before
    // has been freed, so the block thread never frees a buffer itself.
    if (retiredExtra_.load(std::memory_order_acquire) == nullptr) {
        if (VLMAudioBuffer<float>* buffer = pendingExtra_.exchange(nullptr, std::memory_order_acq_rel)) {
            activeDSP_->addAudioBuffer(pendingExtraIndex_.load(std::memory_order_relaxed), buffer);
            retiredExtra_.store(extraBuffer_.release(), std::memory_order_release);
            extraBuffer_.reset(buffer);
        }
    }
    if constexpr (hasHQ) {
        if (hqRequestRaised_.exchange(false, std::memory_order_acq_rel)) {
            activeDSP_->setParameter(Product::hqPid, hqRequestValue_.load(std::memory_order_relaxed), false);
            handleHQRequest();
        }
    }
}

template <VLMEngineProduct Product, VLMHostFormat Format>
void VLMPublicDSP<Product, Format>::processBlock(unsigned n, const VLMProcessContext& context,
                                                 bool sidechainActive) noexcept {
    const bool firstBlock = !hasProcessed_.exchange(true, std::memory_order_acq_rel);
    if constexpr (hasHQ) {
        // A request to change the mode is not acted on while the queue still
        // frees the instance a switch left. Offline, when it takes effect must
        // not depend on the queue's pace: wait for the queue here.
        const bool requested = requestedHQ_.load(std::memory_order_relaxed);
        const bool destroying = switchPending_.load(std::memory_order_acquire) &&
                                !upcomingReady_.load(std::memory_order_acquire) &&
                                requested == currentHQ_.load(std::memory_order_relaxed);
        if (context.offline && destroying && hqRequestRaised_.load(std::memory_order_acquire) &&
            (activeDSP_->coerceParameterValue(
                 Product::hqPid, hqRequestValue_.load(std::memory_order_relaxed)) == 1.0f) != requested)
            group_.wait();
    }
    drainMailboxes();
    if constexpr (hasHQ) {
        // The mode is chosen: the spare kept for a choice before this block goes.
        if (firstBlock && !switchPending_.load(std::memory_order_acquire) &&
            upcomingReady_.load(std::memory_order_acquire))
            releaseSpare();
    }

    VLMAbstractDSP* const blockDSP = activeDSP_;
    const bool anyChanged = blockDSP->beginBlockParameters();
    VLMParameterValue* params = activeDSP_->params.get();
    const unsigned count = activeDSP_->storedParameterCount();
    const unsigned onOff = VLMAbstractDSP::masterOnOffParameter();
    if (onOff < count && params[onOff].changed)
        bypass_->setDest(params[onOff].value);

    bypass_->preProcessFill(&*inputMain_, n);
    const unsigned latency = latency_.load(std::memory_order_relaxed);

    if constexpr (hasHQ) {
        if (switchPending_.load(std::memory_order_acquire) && switchFade_->value == 0.0) {
            // Offline the block that switches must not depend on how fast the
            // queue built the instance, or no two renders would match: wait
            // for it here, where a real-time block would go on until it is.
            if (context.offline && !upcomingReady_.load(std::memory_order_acquire))
                group_.wait();
            if (upcomingReady_.load(std::memory_order_acquire)) {
                changeCurrentHQMode();
                // This block's change flags were taken from the old instance:
                // the new one takes its own (every value changed) now, or its
                // next block would report every value changed a second time.
                activeDSP_->beginBlockParameters();
            }
        }
        switchFade_->vRamp(n);
        const bool fading = switchFade_->ramping;
        if (fading)
            switchFade_->vMult(&*inputCopy_, n);
        unsigned m = n;
        if (currentHQ_.load(std::memory_order_relaxed)) {
            unsigned up = 0;
            upConverter_->processSrc(&*inputCopy_, n, &*upInput_, up, false);
            activeDSP_->process(&*upInputMain_, &*upOutput_, &*upSidechain_, up, context, sidechainActive);
            m = 0;
            downConverter_->processSrc(&*upOutput_, up, &*output_, m, false);
        } else {
            activeDSP_->process(&*inputMain_, &*output_, &*inputSidechain_, n, context, sidechainActive);
        }
        activeDSP_->postProcess(&*output_, m, context);
        bypass_->process(&*output_, n, latency);
        if (fading)
            switchFade_->vMult(&*output_, m);
    } else {
        activeDSP_->process(&*inputMain_, &*output_, &*inputSidechain_, n, context, sidechainActive);
        activeDSP_->postProcess(&*output_, n, context);
        bypass_->process(&*output_, n, latency);
    }

    // The sketch holds the states of the last hand-over: it takes them again
    // where one differs (a change in this block or in that hand-over, or
    // another instance after a swap above).
    if (adoptedViz_ != nullptr && (anyChanged || vizHoldsChange_ || activeDSP_ != blockDSP)) {
        handOverStates(adoptedViz_);
        vizHoldsChange_ = anyChanged || activeDSP_ != blockDSP;
    }
    activeDSP_->endBlockParameters();
    recordLatency(currentHQ_.load(std::memory_order_relaxed), activeDSP_);
    viz_.endBlock();
}

// --- HQ switch -------------------------------------------------------------

template <VLMEngineProduct Product, VLMHostFormat Format>
void VLMPublicDSP<Product, Format>::handleHQRequest() noexcept {
    // HQ counts as on only for a stored value of exactly 1.0.
    const bool hq = hqAvailable_ && activeDSP_->params[Product::hqPid].value == 1.0f;
    const bool pending = switchPending_.load(std::memory_order_acquire);
    const bool ready = upcomingReady_.load(std::memory_order_acquire);
    const bool running = hasProcessed_.load(std::memory_order_acquire);
    if (hq == requestedHQ_.load(std::memory_order_relaxed)) {
        // A spare that is not wanted goes, but before the first block it stays
        // for a later value to swap back to at once.
        if (!pending && ready && running)
            releaseSpare();
        return;
    }
    if (pending)
        return;  // the binding sends the value again once the switch has finished
    requestedHQ_.store(hq, std::memory_order_release);
    switchPending_.store(true, std::memory_order_release);
    if (ready) {
        if (running) {
            switchFade_->setDestWithMinPerc(0.0, 0.25);
        } else {
            changeCurrentHQMode();
        }
    } else {
        switchFade_->setDestWithMinPerc(0.0, 0.25);
        initUpcomingDSP();
    }
}

template <VLMEngineProduct Product, VLMHostFormat Format>
void VLMPublicDSP<Product, Format>::releaseSpare() noexcept {
    switchPending_.store(true, std::memory_order_release);
    upcomingReady_.store(false, std::memory_order_release);
    cleanupInactiveDSP();
}

template <VLMEngineProduct Product, VLMHostFormat Format>
void VLMPublicDSP<Product, Format>::initUpcomingDSP() noexcept {
    const bool hq = requestedHQ_.load(std::memory_order_relaxed);
    if (!hasProcessed_.load(std::memory_order_acquire)) {
        // No block runs yet: build on the calling thread and swap at once.
        (hq ? hqDSP_ : normalDSP_).store(buildUpcoming(hq), std::memory_order_release);
        upcomingReady_.store(true, std::memory_order_release);
        changeCurrentHQMode();
        return;
    }
    // The queue is serial: this runs after any destruction already queued.
    const bool queued = vlm::dispatch::globalQueue().async(&group_, [this, hq] {
        DSP* dsp = buildUpcoming(hq);
        (hq ? hqDSP_ : normalDSP_).store(dsp, std::memory_order_release);
        upcomingReady_.store(true, std::memory_order_release);
        raiseLatencyChange();
    });
    if (!queued) {
        // No free slot: give the request up; the binding repeats the value.
        requestedHQ_.store(!hq, std::memory_order_release);
        switchPending_.store(false, std::memory_order_release);
        switchFade_->setDestWithMinPerc(1.0, 0.25);
    }
}

template <VLMEngineProduct Product, VLMHostFormat Format>
void VLMPublicDSP<Product, Format>::changeCurrentHQMode() noexcept {
    upcomingReady_.store(false, std::memory_order_release);
    const bool hq = requestedHQ_.load(std::memory_order_relaxed);
    currentHQ_.store(hq, std::memory_order_release);
    DSP* next = (hq ? hqDSP_ : normalDSP_).load(std::memory_order_acquire);
    const VLMParameterValue* stored = activeDSP_->params.get();
    const unsigned count = std::min(activeDSP_->storedParameterCount(), next->storedParameterCount());
    for (unsigned pid = 0; pid < count; ++pid) {
        next->setParameter(static_cast<int>(pid), handOverValue(static_cast<int>(pid), stored[pid].value),
                           false);
    }
    activeDSP_ = next;
    attach(next);
    adoptGrownDryDelay();
    raiseLatencyChange();
    if (hasProcessed_.load(std::memory_order_acquire)) {
        switchFade_->setDestWithMinPerc(1.0, 0.25);
        cleanupInactiveDSP();
        return;
    }
    // No block yet: no fade, and the instance swapped out stays as the spare
    // (the first block frees the one not in use).
    switchFade_->jumpNext = true;
    switchFade_->setDestWithMinPerc(1.0, 0.25);
    upcomingReady_.store(true, std::memory_order_release);
    switchPending_.store(false, std::memory_order_release);
}

template <VLMEngineProduct Product, VLMHostFormat Format>
void VLMPublicDSP<Product, Format>::cleanupInactiveDSP() noexcept {
    std::atomic<DSP*>* slot = currentHQ_.load(std::memory_order_relaxed) ? &normalDSP_ : &hqDSP_;
    const bool queued = vlm::dispatch::globalQueue().async(&group_, [this, slot] {
        destroyInstance(slot->exchange(nullptr, std::memory_order_acq_rel));
        delete retiredDryDelay_.exchange(nullptr, std::memory_order_acq_rel);
        switchPending_.store(false, std::memory_order_release);
    });
    // No free slot: the spare stays until `cleanup`; the switch still ends.
    if (!queued)
        switchPending_.store(false, std::memory_order_release);
}

template <VLMEngineProduct Product, VLMHostFormat Format>
unsigned VLMPublicDSP<Product, Format>::getLatencyInSamps() noexcept {
    bool hq = currentHQ_.load(std::memory_order_acquire);
    if constexpr (hasHQ) {
        if (switchPending_.load(std::memory_order_acquire) &&
            upcomingReady_.load(std::memory_order_acquire)) {
            hq = requestedHQ_.load(std::memory_order_acquire);
        }
    }
    const unsigned result = hq ? hqLatencyInHostSamples(hqLatency_.load(std::memory_order_acquire))
                               : normalLatency_.load(std::memory_order_acquire);
    latency_.store(result, std::memory_order_relaxed);
    return result;
}

template <VLMEngineProduct Product, VLMHostFormat Format>
void VLMPublicDSP<Product, Format>::handleDspPropertyChange(unsigned property) noexcept {
    if (property != kVLMLatencyProperty)
        return;
    // Raised by the active instance inside a block: refresh its latency first.
    if (activeDSP_ != nullptr)
        recordLatency(currentHQ_.load(std::memory_order_relaxed), activeDSP_);
    raiseLatencyChange();
}

// --- reset and cleanup -----------------------------------------------------

template <VLMEngineProduct Product, VLMHostFormat Format>
void VLMPublicDSP<Product, Format>::reset() {
    if (!initialised_)
        return;
    group_.wait();
    hasProcessed_.store(false, std::memory_order_release);
    if constexpr (hasHQ) {
        upConverter_->clear();
        downConverter_->clear();
        if (switchPending_.load(std::memory_order_acquire) &&
            upcomingReady_.load(std::memory_order_acquire)) {
            changeCurrentHQMode();
        }
    }
    if (bypass_->dryDelay != nullptr)
        bypass_->dryDelay->clear();
    activeDSP_->reset();
}

template <VLMEngineProduct Product, VLMHostFormat Format>
void VLMPublicDSP<Product, Format>::cleanup() {
    if (!initialised_)
        return;
    group_.wait();
    // Frees exactly what exists: one or two instances, the buffers of this build.
    destroyInstance(normalDSP_.exchange(nullptr));
    destroyInstance(hqDSP_.exchange(nullptr));
    activeDSP_ = nullptr;
    upcomingReady_.store(false);
    switchPending_.store(false);
    inputCopy_.reset();
    inputMain_.reset();
    inputSidechain_.reset();
    output_.reset();
    upInput_.reset();
    upInputMain_.reset();
    upSidechain_.reset();
    upOutput_.reset();
    delete grownDryDelay_.exchange(nullptr);
    delete retiredDryDelay_.exchange(nullptr);
    bypass_.reset();
    upConverter_.reset();
    downConverter_.reset();
    switchFade_.reset();
    extraBuffer_.reset();
    delete pendingExtra_.exchange(nullptr);
    freeRetiredBuffers();
    viz_.request(nullptr);
    adoptedViz_ = nullptr;
    initialised_ = false;
}
