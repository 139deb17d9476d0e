#pragma once
// Non-template parts of the DSP host: the product description the engine
// needs, the processor's denormal modes, the mapping of host buffers onto the
// engine's channels, and the viz-ref hand-over between threads.

#include <atomic>
#include <cmath>
#include <concepts>
#include <cstdint>
#include <memory>
#include <span>

#include "framework/audio/VLMAbstractDSP.h"
#include "framework/dsp/VLMAudioBuffer.h"
#include "framework/audio/VLMEngineTable.h"
#include "framework/audio/VLMProductDescription.h"
#include "platform/au/CoreAudioTypes.h"

// The Audio Unit time stamp's flag for a valid mSampleTime
// (kAudioTimeStampSampleTimeValid): the engine turns it into VLMProcessContext.
inline constexpr std::uint32_t kVLMTimeStampSampleTimeValid = 1u;

// The host format a deliverable is built for; with the product's HQ pid it
// selects the engine build at compile time.
enum class VLMHostFormat { AAX, AudioUnit };

// What a product supplies to the engine:
//   DSP             its DSP class (default-constructible VLMAbstractDSP)
//   Sketch          its sketch class; the engine reads `paramCount` and calls
//                   `setParameterStatesWithValues(values, count)` and
//                   `setParameterStateWithValueForPid(values, pid)`
//   hqPid           the HQ Mode pid or kVLMNoHQ: selects the build at compile
//                   time and must equal the generated table's
//   engineTable()   the generated engine table (defaults, counts, factor,
//                   mono-input overrides)
//   audioUnitWarps()  hand-over warps of the Audio Unit build (may be empty)
// and may supply
//   dspVizRef(Sketch*)  -> void*: what its DSP finds in `vizRef` while that
//                   sketch is attached (for example the GL-free part the DSP
//                   writes into, converted with a static_cast so no base at a
//                   non-zero offset is reached through void*); without it the
//                   DSP gets the sketch pointer itself. Called on the block
//                   thread: no allocation, no lock.
template <class P>
concept VLMEngineProduct = requires {
    typename P::DSP;
    typename P::Sketch;
    { P::hqPid } -> std::convertible_to<int>;
    { P::engineTable() } -> std::convertible_to<const VLMProductEngineTable&>;
    { P::audioUnitWarps() } -> std::convertible_to<std::span<const VLMLogWarp>>;
}
&&std::derived_from<typename P::DSP, VLMAbstractDSP>&& std::default_initializable<typename P::DSP>;

// The viz ref the product's DSP receives for an attached sketch (null for none).
template <VLMEngineProduct P>
void* VLMDSPVizRef(void* sketch) noexcept {
    if (sketch == nullptr)
        return nullptr;
    if constexpr (requires(typename P::Sketch * s) { P::dspVizRef(s); }) {
        auto* target = static_cast<typename P::Sketch*>(sketch);
        static_assert(noexcept(P::dspVizRef(target)), "dspVizRef runs on the block thread: make it noexcept");
        return P::dspVizRef(target);
    } else {
        return sketch;
    }
}

// Switches flush-to-zero and denormals-are-zero on for its lifetime and
// restores the caller's floating-point control state afterwards.
class VLMDenormalGuard {
public:
    VLMDenormalGuard() noexcept;
    ~VLMDenormalGuard();
    VLMDenormalGuard(const VLMDenormalGuard&) = delete;
    VLMDenormalGuard& operator=(const VLMDenormalGuard&) = delete;

private:
    std::uint64_t saved_;
};

// Where each engine channel of one host block comes from or goes to. Host
// buffers are outside input: a missing or too small channel reads as silence
// on input and writes into a scratch channel on output.
class VLMHostChannels {
public:
    // `mainInputs` + `sidechains` input channels (at least 1), `outputs`
    // output channels (at least 1), blocks of at most `maxFrames`.
    void init(unsigned mainInputs, unsigned sidechains, unsigned outputs, unsigned maxFrames);

    void mapInput(const VLMAudioBuffer<float>* in) noexcept;
    void mapInput(const AudioBufferList* in, unsigned frames) noexcept;
    void mapOutput(VLMAudioBuffer<float>* out) noexcept;
    void mapOutput(AudioBufferList* out, unsigned frames) noexcept;

    // Copies frames offset .. offset + n - 1 of the mapped input into `copy`;
    // side-chain channels keep what they held unless `sidechainActive`. A
    // non-finite sample (NaN, +-inf) is copied as silence, so one bad sample
    // costs that sample only; returns how many there were.
    unsigned copyInput(VLMAudioBuffer<float>& copy, unsigned offset, unsigned n,
                       bool sidechainActive) const noexcept;
    // Aims `view`'s channels at frame `offset` of the mapped outputs.
    void aimOutput(VLMAudioBuffer<float>& view, unsigned offset, unsigned n) noexcept;

private:
    struct Source {
        const float* data;
        unsigned stride;
    };
    template <class Lookup>
    void mapInputWith(unsigned sourceCount, Lookup lookup) noexcept;

    unsigned mainInputs_ = 0;
    unsigned sidechains_ = 0;
    unsigned inputCount_ = 0;
    unsigned outputCount_ = 0;
    std::unique_ptr<Source[]> inputs_;
    std::unique_ptr<float*[]> outputs_;
    std::unique_ptr<float[]> scratch_;  // output sink for missing host channels
};

// The hand-over of the editor's sketch (the viz ref) between the thread that
// sets it and the thread that runs blocks. A block adopts the requested
// sketch at its start and holds it until its end; `inUse` tells the owner
// whether the engine may still write into a sketch, so the owner frees a
// detached sketch only once it answers false.
class VLMVizMailbox {
public:
    // Any thread.
    void request(void* sketch) noexcept { requested_.store(sketch, std::memory_order_seq_cst); }
    void* requested() const noexcept { return requested_.load(std::memory_order_seq_cst); }
    bool inUse(const void* sketch) const noexcept;

    // Thread that runs blocks: the sketch this block may write into (or null).
    void* beginBlock() noexcept;
    void endBlock() noexcept { held_.store(nullptr, std::memory_order_seq_cst); }

private:
    std::atomic<void*> requested_{nullptr};
    std::atomic<void*> held_{nullptr};
};

// The function installed in every DSP instance: forwards property 12 to the
// engine passed as context; returns 0 for every property.
class VLMPropertyForwarder {
public:
    virtual void handleDspPropertyChange(unsigned property) noexcept = 0;

protected:
    ~VLMPropertyForwarder() = default;
};
std::int32_t AbstractInstancePropertyChangeCallback(void* context, unsigned property);
