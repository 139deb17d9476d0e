#pragma once
// Base class of every product's signal processing. The DSP host
// (VLMPublicDSP) creates one or two instances of the product's class, calls
// `init` once, then runs blocks: `setParameter` calls, `process`,
// `postProcess`. An instance is used by one thread at a time; `init` may run
// on the engine's background queue (HQ switch), everything per block on the
// host's real-time thread.

#include <cstdint>
#include <memory>
#include <span>

#include "framework/dsp/VLMAudioBuffer.h"

// The engine's record of one parameter in an instance's parameter store.
struct VLMParameterValue {
    float value;     // after coerceParameterValue
    float previous;  // value at the end of the previous block
    bool changed;    // recomputed by the host at the start of every block
    bool pending;    // forces `changed` at the start of the next block
};

// The host's property-change entry (context, property id) -> status.
using VLMPropertyCallback = std::int32_t (*)(void* context, unsigned property);

// The only property the engine raises: the latency may have changed.
inline constexpr unsigned kVLMLatencyProperty = 12;

// What a product's process learns of the host's timeline for one block (the
// project's own type; the engine fills it from whatever the host format
// supplies). Positions count samples at the host's rate.
struct VLMProcessContext {
    double samplePosition = 0;       // the block's first frame on the host's timeline
    bool hasSamplePosition = false;  // false: the host gave no position
    // The host renders offline (a bounce, a file render, a test), not against
    // a real-time deadline: the block may wait for work it needs (a design
    // made in the background), so the output does not depend on timing.
    bool offline = false;
};

class VLMAbstractDSP {
public:
    // `defaults`: the product's initial parameter values in pid order; pids
    // beyond the list start at 0. The span must outlive the instance.
    explicit VLMAbstractDSP(std::span<const float> defaults) noexcept : defaults_(defaults) {}
    VLMAbstractDSP(const VLMAbstractDSP&) = delete;
    VLMAbstractDSP& operator=(const VLMAbstractDSP&) = delete;

    // Set-up time only (allocates). Every product's `init` calls this first.
    virtual void init(unsigned maxFrames, double sampleRate, unsigned numInputs, unsigned numOutputs,
                      unsigned numSidechains, unsigned oversampling);
    virtual ~VLMAbstractDSP() = default;
    virtual void process(VLMAudioBuffer<float>* input, VLMAudioBuffer<float>* output,
                         VLMAudioBuffer<float>* sidechain, unsigned frames, const VLMProcessContext& context,
                         bool sidechainActive) noexcept = 0;
    // Runs on the output at the host's rate, before the bypass mix.
    virtual void postProcess(VLMAudioBuffer<float>* output, unsigned frames,
                             const VLMProcessContext& context) noexcept;
    virtual void addAudioBuffer(unsigned index, VLMAudioBuffer<float>* buffer);
    virtual void reset();
    virtual void resetNumericMeter() noexcept;
    // Frees the parameter store; every product's `cleanup` calls this last.
    virtual void cleanup();
    virtual unsigned getMaxLatencyInSamps() const noexcept;
    virtual unsigned getLatencyInSamps() const noexcept;
    virtual float coerceParameterValue(int pid, float value) const noexcept = 0;
    // Must answer correctly already inside the base `init`.
    virtual unsigned parameterCount() const noexcept = 0;
    // A pid outside 0 .. parameterCount() - 1 is ignored.
    virtual void setParameter(int pid, float value, bool force) noexcept;
    // 0 for a pid outside the store.
    virtual float getParameter(int pid) const noexcept;
    virtual void setBeatAndTempo(double beatPosition, double tempo) noexcept;
    virtual void setIsPlaying(bool playing) noexcept;
    virtual void getInternalState(float* out) const noexcept;
    virtual unsigned getInternalStateSize() const noexcept;
    virtual bool getResults() const noexcept;
    // Background designs this instance adopted after their due block (in
    // real-time renders only; VLMBackgroundDesigner) since `init`. Any thread.
    virtual std::uint64_t lateDesignAdoptions() const noexcept { return 0; }

    static constexpr unsigned masterOnOffParameter() noexcept { return 0; }

    // The parameter hand-over around one block, shared by the engine and the
    // test runners. Before the block: `changed` is raised for a pending value
    // and for a value that differs from `previous` (a NaN counts as a change).
    // After it: `changed` is cleared and `previous` takes `value`.
    // Returns whether any parameter changed.
    bool beginBlockParameters() noexcept {
        bool any = false;
        for (unsigned pid = 0; pid < storedCount_; ++pid) {
            VLMParameterValue& p = params[pid];
            if (p.pending) {
                p.pending = false;
                p.changed = true;
            } else {
                p.changed = !(p.value == p.previous);
            }
            any = any || p.changed;
        }
        return any;
    }
    void endBlockParameters() noexcept {
        for (unsigned pid = 0; pid < storedCount_; ++pid) {
            params[pid].changed = false;
            params[pid].previous = params[pid].value;
        }
    }

    // Number of records in `params` (0 before `init` and after `cleanup`).
    unsigned storedParameterCount() const noexcept { return storedCount_; }
    bool hasParameter(int pid) const noexcept {
        return pid >= 0 && static_cast<unsigned>(pid) < storedCount_;
    }

    // Fields products read directly.
    bool results = false;
    std::uint32_t maxFrames = 0;      // at this instance's own rate
    std::uint32_t baseMaxFrames = 0;  // the host's block size
    double sampleRate = 0;            // this instance's rate in Hz
    double baseSampleRate = 0;        // the host's rate
    std::uint32_t numInputs = 0;
    std::uint32_t numOutputs = 0;
    std::uint32_t numSidechains = 0;
    std::uint32_t oversampling = 0;  // HQ factor of this instance; 0 for the normal instance
    std::uint32_t latency = 0;       // samples at this instance's rate; set by the product
    double beatPosition = 0;
    double tempo = 0;
    bool isPlaying = false;
    std::unique_ptr<VLMParameterValue[]> params;
    VLMPropertyCallback propertyCallback = nullptr;
    void* propertyContext = nullptr;
    // What the product's DSP writes into the editor's sketch, or null: the
    // sketch as the product's engine description converts it (`dspVizRef`,
    // VLMEngineSupport.h). Set by the host between blocks only and valid only
    // within a block; read it afresh in every block.
    void* vizRef = nullptr;
    bool isOversampled = false;  // this is the HQ instance (also for a factor of 1)

private:
    std::span<const float> defaults_;
    unsigned storedCount_ = 0;
};
