/*
 * Turns parameter changes into packets for the algorithm and saves or restores parameter values as
 * one chunk. A changed parameter reports to the effect, which only marks it dirty; a later
 * dispatch reads the current value and posts it, so several changes between two dispatches
 * collapse into one packet. The dispatcher needs the controller and the manager before a port can
 * be registered, which fixes the order in Initialize. A restored chunk goes through the ordinary
 * setters, so its values reach the algorithm by the same path.
 */
#include "platform/aax/AAX_CEffectParameters.h"

#include <cmath>
#include <cstring>
#include <utility>

namespace vlm::aax {

bool AAX_CParameterManager::AddParameter(AAX_IParameter* parameter) {
    // Ownership is taken before the checks, so a refused duplicate is deleted on return and the
    // caller must not touch the pointer again.
    std::unique_ptr<AAX_IParameter> owned(parameter);
    if (!owned || GetParameterByID(owned->Identifier()))
        return false;
    // Gives a late addition the listener that SetListener has already handed to the earlier
    // parameters.
    owned->SetListener(mListener);
    mParameters.push_back(std::move(owned));
    return true;
}

AAX_IParameter* AAX_CParameterManager::GetParameter(int32_t index) const noexcept {
    return index >= 0 && index < NumParameters() ? mParameters[std::size_t(index)].get() : nullptr;
}

AAX_IParameter* AAX_CParameterManager::GetParameterByID(AAX_CParamID identifier) const noexcept {
    const int32_t index = GetParameterIndex(identifier);
    return index < 0 ? nullptr : mParameters[std::size_t(index)].get();
}

int32_t AAX_CParameterManager::GetParameterIndex(AAX_CParamID identifier) const noexcept {
    if (!identifier)
        return -1;
    for (std::size_t i = 0; i < mParameters.size(); ++i)
        if (std::strcmp(mParameters[i]->Identifier(), identifier) == 0)
            return int32_t(i);
    return -1;
}

void AAX_CParameterManager::SetListener(AAX_IParameterListener* listener) {
    mListener = listener;
    for (auto& parameter : mParameters)
        parameter->SetListener(listener);
}

void AAX_CPacketDispatcher::Initialize(AAX_IController* controller, const AAX_CParameterManager* manager) {
    mController = controller;
    mManager = manager;
}

// The registration list has no lock, so registering must be finished before other threads mark or
// dispatch. The raw parameter pointer stays valid while the manager holds the parameter, even when
// its vector grows.
AAX_Result AAX_CPacketDispatcher::RegisterPacket(AAX_CParamID identifier, AAX_CFieldIndex port) {
    AAX_IParameter* parameter = mManager ? mManager->GetParameterByID(identifier) : nullptr;
    if (!parameter)
        return AAX_ERROR_INVALID_PARAMETER_ID;
    // A new registration starts dirty, so the port receives the current value
    // with the first dispatch.
    mRegistrations.push_back({identifier, parameter, port, std::make_unique<std::atomic<bool>>(true)});
    mAnyDirty.store(true, std::memory_order_release);
    return AAX_SUCCESS;
}

void AAX_CPacketDispatcher::SetDirty(AAX_CParamID identifier) noexcept {
    for (auto& registration : mRegistrations)
        if (registration.identifier == identifier)
            registration.dirty->store(true, std::memory_order_release);
    // Stored last on purpose: if it came first, a dispatch could clear it, find the registration's
    // flag still clear, and leave the change unsent until something else was marked.
    mAnyDirty.store(true, std::memory_order_release);
}

AAX_Result AAX_CPacketDispatcher::Dispatch() {
    if (!mController)
        return AAX_ERROR_NULL_OBJECT;
    // Cleared before the flags are read: a parameter marked while they are
    // read sets it again, and the next dispatch sends what this one missed.
    if (!mAnyDirty.load(std::memory_order_acquire) || !mAnyDirty.exchange(false, std::memory_order_acq_rel))
        return AAX_SUCCESS;
    AAX_Result result = AAX_SUCCESS;
    for (auto& registration : mRegistrations) {
        // The flag is cleared before the value is read, so a change that lands in between marks it
        // again and the newer value goes out with a later dispatch.
        if (!registration.dirty->exchange(false, std::memory_order_acq_rel))
            continue;
        char packet[4];
        const uint32_t size = registration.parameter->GenerateSingleValuePacket(packet);
        // A failed post does not stop the loop; the remaining packets are still tried and the last
        // failure is returned.
        if (const AAX_Result posted = mController->PostPacket(registration.port, packet, size);
            posted != AAX_SUCCESS)
            result = posted;
    }
    return result;
}

// Set before any parameter exists, so AddParameter passes the listener on to each one.
AAX_CEffectParameters::AAX_CEffectParameters() { mParameterManager.SetListener(this); }

AAX_CEffectParameters::~AAX_CEffectParameters() = default;

AAX_Result AAX_CEffectParameters::Initialize(AAX_IController* controller) {
    if (!controller)
        return AAX_ERROR_NULL_OBJECT;
    mController = controller;
    // Must come before EffectInit: RegisterPacket looks identifiers up in the manager and refuses
    // them all while it has none.
    mPacketDispatcher.Initialize(controller, &mParameterManager);
    return EffectInit();
}

AAX_Result AAX_CEffectParameters::TouchParameter(AAX_CParamID identifier) {
    if (!identifier || !mParameterManager.GetParameterByID(identifier))
        return AAX_ERROR_INVALID_PARAMETER_ID;
    return mController ? mController->TouchParameter(identifier) : AAX_ERROR_NULL_OBJECT;
}

AAX_Result AAX_CEffectParameters::ReleaseParameter(AAX_CParamID identifier) {
    if (!identifier || !mParameterManager.GetParameterByID(identifier))
        return AAX_ERROR_INVALID_PARAMETER_ID;
    return mController ? mController->ReleaseParameter(identifier) : AAX_ERROR_NULL_OBJECT;
}

// Runs on whichever thread set the value, so it only marks; the packet is posted later from
// GenerateCoefficients.
void AAX_CEffectParameters::ParameterChanged(const AAX_IParameter& parameter) {
    mPacketDispatcher.SetDirty(parameter.Identifier());
}

AAX_Result AAX_CEffectParameters::ResetFieldData(AAX_CFieldIndex, void* data, uint32_t size) const {
    if (data && size)
        std::memset(data, 0, size);
    return AAX_SUCCESS;
}

AAX_Result AAX_CEffectParameters::GetNumberOfChunks(int32_t* count) const {
    *count = 1;
    return AAX_SUCCESS;
}

AAX_Result AAX_CEffectParameters::GetChunkIDFromIndex(int32_t index, AAX_CTypeID* chunkID) const {
    if (index != 0)
        return AAX_ERROR_INVALID_CHUNK_INDEX;
    *chunkID = AAX_ParameterChunkID;
    return AAX_SUCCESS;
}

// Parameter chunk data: for every parameter but the master bypass, in manager
// order, one record of [identifier length: 1 byte][identifier][value: float32,
// little endian]. Restores match records to parameters by identifier.
std::vector<char> AAX_CEffectParameters::ParameterChunkData() const {
    std::vector<char> data;
    for (int32_t i = 0; i < mParameterManager.NumParameters(); ++i) {
        const AAX_IParameter* parameter = mParameterManager.GetParameter(i);
        const std::string_view id = parameter->Identifier();
        float value = 0.0f;
        // The length has to fit its single byte, hence the limit of 255. Bool parameters fail
        // GetValueAsFloat and so are left out of the chunk.
        if (id == cDefaultMasterBypassID || id.size() > 255 || !parameter->GetValueAsFloat(&value))
            continue;
        data.push_back(char(uint8_t(id.size())));
        data.insert(data.end(), id.begin(), id.end());
        // Shifting the bits out gives the same byte order on any machine: 1.0f is 0x3F800000 and
        // is written as 00 00 80 3F. With a four-letter identifier the whole record takes 1 + 4 +
        // 4 = 9 bytes.
        uint32_t bits;
        std::memcpy(&bits, &value, 4);
        for (int shift = 0; shift < 32; shift += 8)
            data.push_back(char(uint8_t(bits >> shift)));
    }
    return data;
}

// The size depends on the identifiers and not on the values, so it still holds for GetChunk if
// values change between the two calls.
AAX_Result AAX_CEffectParameters::GetChunkSize(AAX_CTypeID chunkID, uint32_t* size) const {
    if (chunkID != AAX_ParameterChunkID)
        return AAX_ERROR_INVALID_CHUNK_ID;
    *size = uint32_t(ParameterChunkData().size());
    return AAX_SUCCESS;
}

AAX_Result AAX_CEffectParameters::GetChunk(AAX_CTypeID chunkID, AAX_SPlugInChunk* chunk) const {
    if (chunkID != AAX_ParameterChunkID)
        return AAX_ERROR_INVALID_CHUNK_ID;
    if (!chunk)
        return AAX_ERROR_NULL_OBJECT;
    // The caller must have allocated the header plus the size GetChunkSize reported, since the
    // copy below has no capacity to check against.
    const std::vector<char> data = ParameterChunkData();
    chunk->fChunkID = chunkID;
    chunk->fVersion = 1;
    chunk->fSize = int32_t(data.size());
    std::memcpy(chunk->fData, data.data(), data.size());
    return AAX_SUCCESS;
}

AAX_Result AAX_CEffectParameters::SetChunk(AAX_CTypeID chunkID, const AAX_SPlugInChunk* chunk) {
    if (chunkID != AAX_ParameterChunkID)
        return AAX_ERROR_INVALID_CHUNK_ID;
    if (!chunk || chunk->fSize < 0)
        return AAX_ERROR_MALFORMED_CHUNK;
    // Parse the whole chunk first: a truncated or malformed one changes nothing.
    std::vector<std::pair<AAX_IParameter*, float>> values;
    const std::string_view data(chunk->fData, std::size_t(chunk->fSize));
    std::size_t at = 0;
    while (at < data.size()) {
        const std::size_t idLength = uint8_t(data[at++]);
        // The index never passes the end, so the unsigned subtraction cannot wrap. With an
        // identifier length of 4 and 7 bytes left, 7 < 8 and the chunk is refused.
        if (data.size() - at < idLength + 4)
            return AAX_ERROR_MALFORMED_CHUNK;
        const std::string id(data.substr(at, idLength));
        at += idLength;
        uint32_t bits = 0;
        for (int shift = 0; shift < 32; shift += 8)
            bits |= uint32_t(uint8_t(data[at++])) << shift;
        float value;
        std::memcpy(&value, &bits, 4);
        // The master bypass is the host's; a value that is no number (NaN,
        // infinity) is skipped, so the parameter keeps what it holds.
        if (id == cDefaultMasterBypassID || !std::isfinite(value))
            continue;
        // Identifiers this effect does not have are skipped, and parameters absent from the chunk
        // keep their values.
        if (AAX_IParameter* parameter = mParameterManager.GetParameterByID(id.c_str()))
            values.emplace_back(parameter, value);
    }
    // Each setter constrains its value to the parameter's range and marks its packet dirty. If an
    // identifier occurs twice, the later record wins.
    for (const auto& [parameter, value] : values)
        parameter->SetValueWithFloat(value);
    return AAX_SUCCESS;
}

// Reports success with zero bytes written, which means there is no custom data.
AAX_Result AAX_CEffectParameters::GetCustomData(AAX_CTypeID, uint32_t, void*, uint32_t* written) const {
    if (written)
        *written = 0;
    return AAX_SUCCESS;
}

}  // namespace vlm::aax
