// The library's effect-parameters base: owns the parameter manager and the
// packet dispatcher, writes and reads the parameter chunk "elck", and gives
// subclasses the controller and the host transport.
#pragma once

#include "platform/aax/AAX_CParameter.h"
#include "platform/aax/AAX_Interfaces.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace vlm::aax {

// Maps parameters to data-in ports and sends one single-value packet per
// changed parameter when dispatched. Marking a parameter dirty is lock-free.
class AAX_CPacketDispatcher {
public:
    void Initialize(AAX_IController* controller, const AAX_CParameterManager* manager);
    // One port per parameter; an unknown identifier is refused.
    AAX_Result RegisterPacket(AAX_CParamID identifier, AAX_CFieldIndex port);
    void SetDirty(AAX_CParamID identifier) noexcept;
    AAX_Result Dispatch();

private:
    struct Registration {
        std::string identifier;
        AAX_IParameter* parameter;
        AAX_CFieldIndex port;
        std::unique_ptr<std::atomic<bool>> dirty;
    };
    AAX_IController* mController = nullptr;
    const AAX_CParameterManager* mManager = nullptr;
    std::vector<Registration> mRegistrations;
    // Set after a registration's flag: a dispatch with none set (most blocks)
    // looks at no registration.
    std::atomic<bool> mAnyDirty{false};
};

class AAX_CEffectParameters : public AAX_IEffectParameters, private AAX_IParameterListener {
public:
    AAX_CEffectParameters();
    ~AAX_CEffectParameters() override;

    // Stores the controller and calls EffectInit.
    AAX_Result Initialize(AAX_IController* controller) override;

    int32_t GetNumberOfParameters() const override { return mParameterManager.NumParameters(); }
    AAX_IParameter* GetParameterByIndex(int32_t index) const override {
        return mParameterManager.GetParameter(index);
    }
    AAX_IParameter* GetParameterByID(AAX_CParamID id) const override {
        return mParameterManager.GetParameterByID(id);
    }
    AAX_Result GenerateCoefficients() override { return mPacketDispatcher.Dispatch(); }

    // The library's behaviour: every field starts as zero bytes.
    AAX_Result ResetFieldData(AAX_CFieldIndex field, void* data, uint32_t size) const override;
    // One chunk: the parameter chunk "elck".
    AAX_Result GetNumberOfChunks(int32_t* count) const override;
    AAX_Result GetChunkIDFromIndex(int32_t index, AAX_CTypeID* chunkID) const override;
    AAX_Result GetChunkSize(AAX_CTypeID chunkID, uint32_t* size) const override;
    AAX_Result GetChunk(AAX_CTypeID chunkID, AAX_SPlugInChunk* chunk) const override;
    AAX_Result SetChunk(AAX_CTypeID chunkID, const AAX_SPlugInChunk* chunk) override;
    AAX_Result TimerWakeup() override { return AAX_SUCCESS; }
    AAX_Result GetCustomData(AAX_CTypeID, uint32_t, void*, uint32_t* written) const override;
    AAX_Result SetCustomData(AAX_CTypeID, uint32_t, const void*) override { return AAX_SUCCESS; }
    // Passed on to the host through the controller.
    AAX_Result TouchParameter(AAX_CParamID identifier) override;
    AAX_Result ReleaseParameter(AAX_CParamID identifier) override;

protected:
    virtual AAX_Result EffectInit() { return AAX_SUCCESS; }

    AAX_IController* Controller() const noexcept { return mController; }
    AAX_ITransport* Transport() const noexcept { return mController ? mController->GetTransport() : nullptr; }

    AAX_CParameterManager mParameterManager;
    AAX_CPacketDispatcher mPacketDispatcher;

private:
    void ParameterChanged(const AAX_IParameter& parameter) override;
    std::vector<char> ParameterChunkData() const;

    AAX_IController* mController = nullptr;
};

}  // namespace vlm::aax
