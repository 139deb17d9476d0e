// The effect parameters of one instance: the host parameters, the packets that
// carry them to the algorithm, the editor's per-instance state (A/B state and
// settings, size state) with its chunk "vlms", the editor's requests through
// custom data, and the tempo-follow timer of the tempo-synced products.
#pragma once

#include "platform/aax/AAX_CEffectParameters.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

// Custom-data selectors and the state chunk id.
inline constexpr vlm::aax::AAX_CTypeID kVLMAAXSelectorABState = vlm::aax::AAX_FourCC("vlab");
inline constexpr vlm::aax::AAX_CTypeID kVLMAAXSelectorUIState = vlm::aax::AAX_FourCC("vlui");
inline constexpr vlm::aax::AAX_CTypeID kVLMAAXSelectorVizRef = vlm::aax::AAX_FourCC("vlvr");
inline constexpr vlm::aax::AAX_CTypeID kVLMAAXSelectorMeterReset = vlm::aax::AAX_FourCC("vlmx");
// A host's preset requests: `vlpn` reads the factory preset names (UTF-8, one
// per line, written only whole), `vlpa` applies the preset whose index it
// carries (an int32) to the host parameters and "Preset"; an index outside
// the presets changes nothing.
inline constexpr vlm::aax::AAX_CTypeID kVLMAAXSelectorPresetNames = vlm::aax::AAX_FourCC("vlpn");
inline constexpr vlm::aax::AAX_CTypeID kVLMAAXSelectorApplyPreset = vlm::aax::AAX_FourCC("vlpa");
// Read only: the background designs the engine took up after their due block
// (a uint64_t), as the engine last reported them at the direct data's timer.
inline constexpr vlm::aax::AAX_CTypeID kVLMAAXSelectorLateDesigns = vlm::aax::AAX_FourCC("vlld");
inline constexpr vlm::aax::AAX_CTypeID kVLMAAXStateChunkID = vlm::aax::AAX_FourCC("vlms");
inline constexpr int32_t kVLMAAXStateChunkVersion = 2;

// The A/B states: 0 and 1 the two slots, 2 none.
inline constexpr int32_t kVLMAAXNoABState = 2;
// The size states: 0 normal, 1 advanced, 2 small. Any other state is the
// normal frame: an editor that opened empty could be neither used nor closed.
constexpr int32_t VLMAAXSizeStateOrNormal(int32_t state) noexcept {
    return state >= 0 && state <= 2 ? state : 0;
}

// The record that `vlab` carries both ways. The settings text is immutable and
// shared: each holder keeps its own reference.
struct VLMAAX_ABRecord {
    int32_t state = kVLMAAXNoABState;
    std::shared_ptr<const std::string> settings;
};

// Sketches the editor may hand over through `vlvr`: the editor registers a
// sketch when it creates it and unregisters it before freeing it, so a
// hand-over never carries an arbitrary address. Lock-free, fixed capacity.
bool VLMAAXRegisterVizRef(void* sketch) noexcept;
void VLMAAXUnregisterVizRef(void* sketch) noexcept;
bool VLMAAXIsRegisteredVizRef(void* sketch) noexcept;

class VLMAAX_Parameters : public vlm::aax::AAX_CEffectParameters {
public:
    static vlm::aax::AAX_IEffectParameters* Create();

    vlm::aax::AAX_Result ResetFieldData(vlm::aax::AAX_CFieldIndex field, void* data,
                                        uint32_t size) const override;
    vlm::aax::AAX_Result GetNumberOfChunks(int32_t* count) const override;
    vlm::aax::AAX_Result GetChunkIDFromIndex(int32_t index, vlm::aax::AAX_CTypeID* chunkID) const override;
    vlm::aax::AAX_Result GetChunkSize(vlm::aax::AAX_CTypeID chunkID, uint32_t* size) const override;
    vlm::aax::AAX_Result GetChunk(vlm::aax::AAX_CTypeID chunkID,
                                  vlm::aax::AAX_SPlugInChunk* chunk) const override;
    vlm::aax::AAX_Result SetChunk(vlm::aax::AAX_CTypeID chunkID,
                                  const vlm::aax::AAX_SPlugInChunk* chunk) override;
    vlm::aax::AAX_Result TimerWakeup() override;
    vlm::aax::AAX_Result GetCustomData(vlm::aax::AAX_CTypeID selector, uint32_t size, void* data,
                                       uint32_t* written) const override;
    vlm::aax::AAX_Result SetCustomData(vlm::aax::AAX_CTypeID selector, uint32_t size,
                                       const void* data) override;

    // The direct-data timer's side: each request is taken once.
    bool takeMeterResetRequest() noexcept {
        return mMeterResetRequest.exchange(0, std::memory_order_acq_rel) != 0;
    }
    bool takeVizRefPending() noexcept { return mVizRefPending.exchange(false, std::memory_order_acq_rel); }
    void* vizRef() const noexcept { return mVizRef.load(std::memory_order_acquire); }
    void setLateDesignAdoptions(std::uint64_t count) noexcept {
        mLateDesigns.store(count, std::memory_order_relaxed);
    }

    int32_t abState() const noexcept { return mABState.load(std::memory_order_relaxed); }
    std::shared_ptr<const std::string> abSettings() const { return mABSettings.load(); }
    int32_t sizeState() const noexcept { return mSizeState.load(std::memory_order_relaxed); }

protected:
    vlm::aax::AAX_Result EffectInit() override;

private:
    std::string stateText() const;

    std::atomic<int32_t> mMeterResetRequest{0};
    std::atomic<bool> mVizRefPending{false};
    std::atomic<void*> mVizRef{nullptr};
    std::atomic<std::uint64_t> mLateDesigns{0};
    std::atomic<int32_t> mABState{kVLMAAXNoABState};
    std::atomic<std::shared_ptr<const std::string>> mABSettings{std::make_shared<const std::string>("NAH")};
    std::atomic<int32_t> mSizeState{0};
    double mLastTimerAction = 0.0;
};

// The parts of a `vlms` text: first field up to the first "+", size after the
// last "+", settings between. Outside input: every field is optional.
struct VLMAAXStateText {
    int32_t abState = kVLMAAXNoABState;  // outside 0..2 reads as 2 (keep)
    bool hasSettings = false;
    std::string_view settings;
    bool hasSizeState = false;
    int32_t sizeState = 0;  // outside 0..2 reads as 0
};
VLMAAXStateText VLMAAXParseStateText(std::string_view text);
