// Interfaces between the host and a plug-in. The host implements the
// controller, transport, private-data access and the description recorders; the
// plug-in implements the effect parameters and direct data (on the library's
// base classes) and the algorithm callbacks.
#pragma once

#include "platform/aax/AAX.h"

namespace vlm::aax {

class AAX_IParameter;

class AAX_ITransport {
public:
    virtual ~AAX_ITransport() = default;
    virtual AAX_Result GetCurrentTempo(double* bpm) const = 0;
    virtual AAX_Result GetCurrentNativeSampleLocation(int64_t* sampleLocation) const = 0;
    virtual AAX_Result GetCustomTickPosition(int64_t* ticks, int64_t sampleLocation) const = 0;
    virtual AAX_Result GetCurrentTicksPerBeat(int32_t* ticksPerBeat) const = 0;
    virtual AAX_Result IsTransportPlaying(bool* isPlaying) const = 0;
};

// What a transport MIDI node's field points at.
class AAX_IMIDINode {
public:
    virtual ~AAX_IMIDINode() = default;
    virtual AAX_ITransport* GetTransport() = 0;
};

class AAX_IController {
public:
    virtual ~AAX_IController() = default;
    virtual AAX_Result SetSignalLatency(int32_t samples) = 0;
    virtual AAX_Result GetSampleRate(float* sampleRate) const = 0;
    // Host time in seconds; the timers of the effect compare these.
    virtual AAX_Result GetCurrentHostTime(double* seconds) const = 0;
    virtual AAX_ITransport* GetTransport() = 0;
    // Delivers a packet to the data-in port `port` of the instance's context
    // before its next block.
    virtual AAX_Result PostPacket(AAX_CFieldIndex port, const void* data, uint32_t size) = 0;
    // The stem formats of the instance's component.
    virtual AAX_Result GetInputStemFormat(AAX_EStemFormat* format) const = 0;
    virtual AAX_Result GetOutputStemFormat(AAX_EStemFormat* format) const = 0;
    // Gestures on a parameter (the host's automation touch and release).
    virtual AAX_Result TouchParameter(AAX_CParamID identifier) = 0;
    virtual AAX_Result ReleaseParameter(AAX_CParamID identifier) = 0;
    // Whether the host runs this instance as an offline (AudioSuite) render,
    // not against a real-time deadline. A host without offline renders need
    // not answer: false.
    virtual AAX_Result GetIsAudioSuite(bool* isAudioSuite) const {
        if (!isAudioSuite)
            return AAX_ERROR_NULL_OBJECT;
        *isAudioSuite = false;
        return AAX_SUCCESS;
    }
};

// Direct access to the private fields of one instance's algorithm context.
class AAX_IPrivateDataAccess {
public:
    virtual ~AAX_IPrivateDataAccess() = default;
    virtual AAX_Result ReadPortDirect(AAX_CFieldIndex field, uint32_t offset, uint32_t size,
                                      void* buffer) = 0;
    virtual AAX_Result WritePortDirect(AAX_CFieldIndex field, uint32_t offset, uint32_t size,
                                       const void* buffer) = 0;
};

class AAX_IEffectParameters {
public:
    virtual ~AAX_IEffectParameters() = default;
    virtual AAX_Result Initialize(AAX_IController* controller) = 0;

    virtual int32_t GetNumberOfParameters() const = 0;
    virtual AAX_IParameter* GetParameterByIndex(int32_t index) const = 0;
    virtual AAX_IParameter* GetParameterByID(AAX_CParamID identifier) const = 0;
    // Sends a packet for every parameter whose value changed since the last call
    // (every registered one after initialisation).
    virtual AAX_Result GenerateCoefficients() = 0;

    virtual AAX_Result ResetFieldData(AAX_CFieldIndex field, void* data, uint32_t size) const = 0;
    virtual AAX_Result GetNumberOfChunks(int32_t* count) const = 0;
    virtual AAX_Result GetChunkIDFromIndex(int32_t index, AAX_CTypeID* chunkID) const = 0;
    virtual AAX_Result GetChunkSize(AAX_CTypeID chunkID, uint32_t* size) const = 0;
    virtual AAX_Result GetChunk(AAX_CTypeID chunkID, AAX_SPlugInChunk* chunk) const = 0;
    virtual AAX_Result SetChunk(AAX_CTypeID chunkID, const AAX_SPlugInChunk* chunk) = 0;
    virtual AAX_Result TimerWakeup() = 0;
    virtual AAX_Result GetCustomData(AAX_CTypeID selector, uint32_t size, void* data,
                                     uint32_t* written) const = 0;
    virtual AAX_Result SetCustomData(AAX_CTypeID selector, uint32_t size, const void* data) = 0;
    // An editor's gesture on a parameter; an unknown identifier is refused.
    virtual AAX_Result TouchParameter(AAX_CParamID identifier) = 0;
    virtual AAX_Result ReleaseParameter(AAX_CParamID identifier) = 0;
};

class AAX_IEffectDirectData {
public:
    virtual ~AAX_IEffectDirectData() = default;
    virtual AAX_Result Initialize(AAX_IController* controller, AAX_IEffectParameters* parameters) = 0;
    virtual AAX_Result TimerWakeup(AAX_IPrivateDataAccess* access) = 0;
};

// Algorithm callbacks. The process callback gets a batch of instance contexts
// (arrays of pointer-sized fields); the init callback one context and an action.
using AAX_CProcessProc = void (*)(void* const inInstancesBegin[], const void* inInstancesEnd);
using AAX_CInitProc = int32_t (*)(const void* inInstanceContext, AAX_EComponentInstanceInitAction action);
using AAX_CProcPtr = void (*)();
using AAX_CCreateEffectParametersProc = AAX_IEffectParameters* (*)();
using AAX_CCreateEffectDirectDataProc = AAX_IEffectDirectData* (*)();
class AAX_IEffectGUI;
using AAX_CCreateEffectGUIProc = AAX_IEffectGUI* (*)();

class AAX_IPropertyMap {
public:
    virtual ~AAX_IPropertyMap() = default;
    virtual AAX_Result AddProperty(AAX_EProperty property, AAX_CPropertyValue value) = 0;
};

class AAX_IComponentDescriptor {
public:
    virtual ~AAX_IComponentDescriptor() = default;
    virtual AAX_Result Clear() = 0;
    virtual AAX_Result AddAudioIn(AAX_CFieldIndex field) = 0;
    virtual AAX_Result AddAudioOut(AAX_CFieldIndex field) = 0;
    virtual AAX_Result AddAudioBufferLength(AAX_CFieldIndex field) = 0;
    virtual AAX_Result AddSampleRate(AAX_CFieldIndex field) = 0;
    virtual AAX_Result AddSideChainIn(AAX_CFieldIndex field) = 0;
    virtual AAX_Result AddDataInPort(AAX_CFieldIndex field, uint32_t size, AAX_EDataInPortType type) = 0;
    virtual AAX_Result AddPrivateData(AAX_CFieldIndex field, int32_t size, int32_t options) = 0;
    virtual AAX_Result AddMIDINode(AAX_CFieldIndex field, AAX_EMIDINodeType type, const char* name,
                                   uint32_t channelMask) = 0;
    // May return null (a host without property maps).
    virtual AAX_IPropertyMap* NewPropertyMap() = 0;
    virtual AAX_Result AddProcessProc_Native(AAX_CProcessProc process, AAX_IPropertyMap* properties,
                                             AAX_CInitProc init) = 0;
};

class AAX_IEffectDescriptor {
public:
    virtual ~AAX_IEffectDescriptor() = default;
    // May return null.
    virtual AAX_IComponentDescriptor* NewComponentDescriptor() = 0;
    virtual AAX_Result AddName(const char* name) = 0;
    virtual AAX_Result AddCategory(uint32_t category) = 0;
    // Records a copy of the component as described so far.
    virtual AAX_Result AddComponent(AAX_IComponentDescriptor* component) = 0;
    virtual AAX_Result AddProcPtr(AAX_CProcPtr proc, int32_t procID) = 0;
};

class AAX_ICollection {
public:
    virtual ~AAX_ICollection() = default;
    // May return null.
    virtual AAX_IEffectDescriptor* NewDescriptor() = 0;
    virtual AAX_Result AddEffect(const char* effectID, AAX_IEffectDescriptor* effect) = 0;
    virtual AAX_Result SetManufacturerName(const char* name) = 0;
    virtual AAX_Result AddPackageName(const char* name) = 0;
    virtual AAX_Result SetPackageVersion(uint32_t version) = 0;
};

}  // namespace vlm::aax
