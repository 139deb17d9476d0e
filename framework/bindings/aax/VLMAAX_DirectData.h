// The bridge from the host's timer thread into one instance's algorithm
// context: meter-reset requests in, the editor's sketch to the engine, latency
// changes out to the host.
#pragma once

#include "platform/aax/AAX_CEffectDirectData.h"

#include <cstdint>

class VLMAAX_DirectData : public vlm::aax::AAX_CEffectDirectData {
public:
    static vlm::aax::AAX_IEffectDirectData* Create();

protected:
    vlm::aax::AAX_Result TimerWakeup_PrivateDataAccess(vlm::aax::AAX_IPrivateDataAccess* access) override;

private:
    int32_t mLastReportedLatency = 0;
};
