#include "framework/bindings/aax/VLMAAX_DirectData.h"

#include "framework/bindings/aax/VLMAAXContextLayout.h"
#include "framework/bindings/aax/VLMAAX_Engine.h"
#include "framework/bindings/aax/VLMAAX_Parameters.h"

using namespace vlm::aax;

AAX_IEffectDirectData* VLMAAX_DirectData::Create() { return new VLMAAX_DirectData; }

AAX_Result VLMAAX_DirectData::TimerWakeup_PrivateDataAccess(AAX_IPrivateDataAccess* access) {
    auto* parameters = dynamic_cast<VLMAAX_Parameters*>(EffectParameters());
    if (!parameters)
        return AAX_SUCCESS;
    const VLMAAXContextLayout& layout = VLMAAXProductLayout();

    if (parameters->takeMeterResetRequest()) {
        const float request = 1.0f;
        access->WritePortDirect(layout.meterReset, 0, sizeof request, &request);
    }

    // Without an engine (before the instance is added, after its removal) the
    // hand-over waits: the pending flag stays raised.
    VLMAAXEngine* engine = nullptr;
    access->ReadPortDirect(layout.engine, 0, sizeof engine, &engine);
    // The render mode as the host gives it, for the engine's next block.
    bool offline = false;
    if (engine && Controller()->GetIsAudioSuite(&offline) == AAX_SUCCESS)
        engine->setOfflineRender(offline);
    if (engine)
        parameters->setLateDesignAdoptions(engine->lateDesignAdoptions());
    if (engine && parameters->takeVizRefPending()) {
        void* sketch = parameters->vizRef();
        if (engine->vizRef() != sketch)
            engine->setVizRef(sketch);
    }

    int32_t latency = 0;
    if (access->ReadPortDirect(layout.latency, 0, sizeof latency, &latency) == AAX_SUCCESS &&
        latency != mLastReportedLatency) {
        Controller()->SetSignalLatency(latency);
        mLastReportedLatency = latency;
    }
    return AAX_SUCCESS;
}
