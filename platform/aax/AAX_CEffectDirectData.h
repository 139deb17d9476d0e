// The library's direct-data base: keeps the controller and the effect
// parameters and hands each timer tick to TimerWakeup_PrivateDataAccess.
#pragma once

#include "platform/aax/AAX_Interfaces.h"

namespace vlm::aax {

class AAX_CEffectDirectData : public AAX_IEffectDirectData {
public:
    // Checks both pointers before storing either, so a failed call leaves the earlier state as it
    // was. The pointers are kept raw and not deleted here, so both objects must outlive their use
    // through the accessors.
    AAX_Result Initialize(AAX_IController* controller, AAX_IEffectParameters* parameters) override {
        if (!controller || !parameters)
            return AAX_ERROR_NULL_OBJECT;
        mController = controller;
        mEffectParameters = parameters;
        return AAX_SUCCESS;
    }
    // A null access is refused here, so an override of the protected hook needs no check of its
    // own.
    AAX_Result TimerWakeup(AAX_IPrivateDataAccess* access) override {
        return access ? TimerWakeup_PrivateDataAccess(access) : AAX_ERROR_NULL_OBJECT;
    }

protected:
    virtual AAX_Result TimerWakeup_PrivateDataAccess(AAX_IPrivateDataAccess*) { return AAX_SUCCESS; }
    // Null until Initialize has succeeded.
    AAX_IController* Controller() const noexcept { return mController; }
    AAX_IEffectParameters* EffectParameters() const noexcept { return mEffectParameters; }

private:
    AAX_IController* mController = nullptr;
    AAX_IEffectParameters* mEffectParameters = nullptr;
};

}  // namespace vlm::aax
