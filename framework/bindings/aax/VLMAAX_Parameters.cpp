/*
 * Keeps one instance's state between three parties: the host, the editor and the direct-data
 * timer. EffectInit builds the parameters and binds them to context fields. The editor then writes
 * A/B state, size state, sketch and meter requests through SetCustomData into atomics; the timer
 * takes the requests with the take methods, while the chunk methods save and restore the A/B and
 * size state as one text. Sketch pointers are checked against a registry shared by the instances,
 * so a sketch must be registered before it is handed over.
 */
#include "framework/bindings/aax/VLMAAX_Parameters.h"
#include "framework/bindings/aax/VLMAAXContextLayout.h"

#include <array>
#include <cmath>
#include <cstring>

using namespace vlm::aax;

namespace {

// An empty slot holds null. With all 64 slots taken, a further registration returns false and that
// sketch is refused at hand-over.
constexpr std::size_t kVizRefSlots = 64;
std::array<std::atomic<void*>, kVizRefSlots> gVizRefs{};

// Leading decimal digits with an optional sign; 0 when there are none; values
// beyond int32 read as `outOfRange`.
int32_t LeadingInteger(std::string_view text, int32_t outOfRange) {
    std::size_t at = 0;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-'))
        negative = text[at++] == '-';
    // The limit is tested after each digit, so the 64-bit value can't overflow however long the
    // digit run is. "12x" gives 12, "-" gives 0, and 2147483648 gives outOfRange with either sign.
    int64_t value = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        value = value * 10 + (text[at] - '0');
        if (value > INT32_MAX)
            return outOfRange;
    }
    return int32_t(negative ? -value : value);
}

// Checks the lead and continuation byte patterns, not the code points they encode. A zero byte is
// rejected too; empty text passes.
bool IsValidUTF8(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        const uint8_t lead = uint8_t(text[at]);
        if (lead == 0)
            return false;
        const std::size_t length = lead < 0x80           ? 1
                                   : (lead >> 5) == 0x6  ? 2
                                   : (lead >> 4) == 0xE  ? 3
                                   : (lead >> 3) == 0x1E ? 4
                                                         : 0;
        // Compares against the bytes left, so the loop below stays inside the text: a lead byte of
        // 0xE2 needs three bytes and fails when only two remain.
        if (length == 0 || text.size() - at < length)
            return false;
        for (std::size_t i = 1; i < length; ++i)
            if ((uint8_t(text[at + i]) & 0xC0) != 0x80)
                return false;
        at += length;
    }
    return true;
}

// Turns an out-of-range state into the value that makes SetChunk keep what is stored.
int32_t ABStateOrKeep(int32_t state) { return state >= 0 && state <= 2 ? state : kVLMAAXNoABState; }

}  // namespace

bool VLMAAXRegisterVizRef(void* sketch) noexcept {
    if (!sketch)
        return false;
    // Each exchange claims a slot only if it is still null, so two threads can't take the same
    // one. Registering a sketch twice fills two slots, and each unregister call clears one.
    for (auto& slot : gVizRefs) {
        void* expected = nullptr;
        if (slot.compare_exchange_strong(expected, sketch, std::memory_order_acq_rel))
            return true;
    }
    return false;
}

void VLMAAXUnregisterVizRef(void* sketch) noexcept {
    for (auto& slot : gVizRefs) {
        // Set anew for each slot, because a failed exchange overwrites it with that slot's
        // content.
        void* expected = sketch;
        if (sketch && slot.compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel))
            return;
    }
}

bool VLMAAXIsRegisteredVizRef(void* sketch) noexcept {
    if (!sketch)
        return false;
    for (const auto& slot : gVizRefs)
        if (slot.load(std::memory_order_acquire) == sketch)
            return true;
    return false;
}

VLMAAXStateText VLMAAXParseStateText(std::string_view text) {
    VLMAAXStateText parsed;
    // Splitting at the first and last "+" lets the settings contain the separator: "1+a+b+2" gives
    // state 1, settings "a+b" and size state 2. The settings are a view into the caller's text and
    // must not outlive it.
    const std::size_t first = text.find('+');
    parsed.abState = ABStateOrKeep(LeadingInteger(text.substr(0, first), -1));
    if (first == std::string_view::npos)
        return parsed;
    const std::size_t last = text.rfind('+');
    parsed.hasSettings = true;
    // A single "+", as in "1+abc", means settings without a size field, so the caller leaves its
    // size state alone.
    if (last == first) {
        parsed.settings = text.substr(first + 1);
        return parsed;
    }
    parsed.settings = text.substr(first + 1, last - first - 1);
    parsed.hasSizeState = true;
    parsed.sizeState = VLMAAXSizeStateOrNormal(LeadingInteger(text.substr(last + 1), -1));
    return parsed;
}

AAX_IEffectParameters* VLMAAX_Parameters::Create() { return new VLMAAX_Parameters; }

AAX_Result VLMAAX_Parameters::EffectInit() {
    auto* bypass = new AAX_CParameter<bool>(cDefaultMasterBypassID, "Master Bypass", false,
                                            AAX_CBinaryTaperDelegate<bool>(),
                                            AAX_CBinaryDisplayDelegate<bool>("bypass", "on"), true);
    bypass->SetNumberOfSteps(2);
    bypass->SetType(AAX_eParameterType_Discrete);
    // Must be added before the product parameters: the pid + 1 lookups here and in SetCustomData
    // count on the bypass being at index 0.
    mParameterManager.AddParameter(bypass);
    AddAllAAXParameters(mParameterManager);

    const VLMAAXContextLayout& layout = VLMAAXProductLayout();
    mPacketDispatcher.RegisterPacket(cDefaultMasterBypassID, layout.bypass);
    // Product parameters follow the master bypass in pid order.
    for (uint32_t pid = 0; pid < VLMAAXProduct().parameterCount; ++pid)
        if (const AAX_IParameter* parameter = mParameterManager.GetParameter(int32_t(pid) + 1))
            mPacketDispatcher.RegisterPacket(parameter->Identifier(), layout.firstParameter + int32_t(pid));

    mMeterResetRequest.store(0);
    mVizRefPending.store(false);
    mVizRef.store(nullptr);
    mABState.store(kVLMAAXNoABState);
    // Must never become null, since stateText dereferences it unchecked.
    mABSettings.store(std::make_shared<const std::string>("NAH"));
    mSizeState.store(0);
    mLastTimerAction = 0.0;
    return AAX_SUCCESS;
}

AAX_Result VLMAAX_Parameters::ResetFieldData(AAX_CFieldIndex field, void* data, uint32_t size) const {
    const VLMAAXContextLayout& layout = VLMAAXProductLayout();
    // Pointer fields are the binding's own; the init callback fills them.
    if (field == layout.reserved8 || field == layout.inputView || field == layout.outputView ||
        field == layout.engine)
        return AAX_SUCCESS;
    return AAX_CEffectParameters::ResetFieldData(field, data, size);
}

AAX_Result VLMAAX_Parameters::GetNumberOfChunks(int32_t* count) const {
    *count = 2;
    return AAX_SUCCESS;
}

AAX_Result VLMAAX_Parameters::GetChunkIDFromIndex(int32_t index, AAX_CTypeID* chunkID) const {
    // Index 0 is left to the base class; the state chunk comes after it.
    if (index <= 0)
        return AAX_CEffectParameters::GetChunkIDFromIndex(index, chunkID);
    *chunkID = kVLMAAXStateChunkID;
    return AAX_SUCCESS;
}

std::string VLMAAX_Parameters::stateText() const {
    // Holding a reference keeps this text alive even if another thread stores new settings
    // meanwhile.
    const std::shared_ptr<const std::string> settings = mABSettings.load();
    // The initial state gives "2+NAH+0", the form VLMAAXParseStateText splits again.
    return std::to_string(abState()) + "+" + *settings + "+" + std::to_string(sizeState());
}

// Counts the text bytes alone, without a terminator or the chunk's header fields: 7 for "2+NAH+0".
AAX_Result VLMAAX_Parameters::GetChunkSize(AAX_CTypeID chunkID, uint32_t* size) const {
    if (chunkID != kVLMAAXStateChunkID)
        return AAX_CEffectParameters::GetChunkSize(chunkID, size);
    *size = uint32_t(stateText().size());
    return AAX_SUCCESS;
}

AAX_Result VLMAAX_Parameters::GetChunk(AAX_CTypeID chunkID, AAX_SPlugInChunk* chunk) const {
    if (chunkID != kVLMAAXStateChunkID)
        return AAX_CEffectParameters::GetChunk(chunkID, chunk);
    if (!chunk)
        return AAX_ERROR_NULL_OBJECT;
    const std::string text = stateText();
    chunk->fChunkID = chunkID;
    chunk->fSize = int32_t(text.size());
    chunk->fVersion = kVLMAAXStateChunkVersion;
    std::memcpy(chunk->fData, text.data(), text.size());
    return AAX_SUCCESS;
}

AAX_Result VLMAAX_Parameters::SetChunk(AAX_CTypeID chunkID, const AAX_SPlugInChunk* chunk) {
    if (chunkID != kVLMAAXStateChunkID)
        return AAX_CEffectParameters::SetChunk(chunkID, chunk);
    // A negative size has to be stopped here, as the cast to size_t below would make it a huge
    // length.
    if (!chunk || chunk->fSize < 0)
        return AAX_ERROR_MALFORMED_CHUNK;
    const std::string_view text(chunk->fData, std::size_t(chunk->fSize));
    // Checked before anything is stored, so a malformed chunk leaves the instance's state as it
    // was.
    if (!IsValidUTF8(text))
        return AAX_ERROR_MALFORMED_CHUNK;
    const VLMAAXStateText parsed = VLMAAXParseStateText(text);
    // A first field of 2 (none) keeps the stored A/B state and settings; so
    // does a text without a settings field.
    if (parsed.abState != kVLMAAXNoABState && parsed.hasSettings) {
        // Copied into a new string because the parsed view points into the host's chunk.
        mABSettings.store(std::make_shared<const std::string>(parsed.settings));
        mABState.store(parsed.abState, std::memory_order_relaxed);
    }
    if (parsed.hasSizeState)
        mSizeState.store(parsed.sizeState, std::memory_order_relaxed);
    return AAX_SUCCESS;
}

AAX_Result VLMAAX_Parameters::TimerWakeup() {
    double now = 0.0;
    if (!Controller() || Controller()->GetCurrentHostTime(&now) != AAX_SUCCESS)
        return AAX_SUCCESS;
    // Limits the work to about thirty times per unit of host time. The negated form also returns
    // when the difference is NaN.
    if (!(now - mLastTimerAction > double(1.0f / 30.0f)))
        return AAX_SUCCESS;

    const VLMAAXProductInfo& product = VLMAAXProduct();
    if (product.transport == VLMAAXTransportUse::tempoSync) {
        AAX_IParameter* sync = mParameterManager.GetParameterByID(product.tempoSyncParameterName);
        AAX_IParameter* tempo = mParameterManager.GetParameterByID(product.tempoParameterName);
        float syncValue = 0.0f, tempoValue = 0.0f;
        double hostTempo = 0.0;
        AAX_ITransport* transport = Transport();
        // The conditions run in order, so the host is asked for its tempo only while sync is on. A
        // NaN tempo has to be kept out because it would compare unequal to the parameter on each
        // tick.
        if (sync && tempo && transport && sync->GetValueAsFloat(&syncValue) && syncValue > 0.0f &&
            transport->GetCurrentTempo(&hostTempo) == AAX_SUCCESS && std::isfinite(hostTempo) &&
            tempo->GetValueAsFloat(&tempoValue)) {
            // Compared on the parameter's own grid, so a host tempo between two
            // steps is set once, not on every tick.
            const float target = CoerceValue(uint32_t(product.tempoPid), float(hostTempo));
            // With a grid of whole steps, a host tempo of 120.3 coerces to 120, and a parameter
            // already at 120 is left alone.
            if (target != tempoValue)
                tempo->SetValueWithFloat(float(hostTempo));
        }
    }
    mLastTimerAction = now;
    return AAX_SUCCESS;
}

AAX_Result VLMAAX_Parameters::SetCustomData(AAX_CTypeID selector, uint32_t size, const void* data) {
    // Rejected input also returns AAX_SUCCESS and changes nothing, so a caller can't tell from the
    // result whether a value was taken.
    switch (selector) {
    case kVLMAAXSelectorABState: {
        if (!data || size < sizeof(VLMAAX_ABRecord))
            return AAX_SUCCESS;
        // Read as a typed object, not copied as bytes, so that storing the settings counts a
        // proper shared reference. The caller must pass a live VLMAAX_ABRecord.
        const auto& record = *static_cast<const VLMAAX_ABRecord*>(data);
        if (record.state < 0 || record.state > 2 || !record.settings)
            return AAX_SUCCESS;
        mABSettings.store(record.settings);
        mABState.store(record.state, std::memory_order_relaxed);
        return AAX_SUCCESS;
    }
    case kVLMAAXSelectorUIState: {
        if (!data || size < sizeof(int32_t))
            return AAX_SUCCESS;
        int32_t state = 0;
        // Copying the bytes puts no alignment demand on the caller's buffer.
        std::memcpy(&state, data, sizeof state);
        mSizeState.store(VLMAAXSizeStateOrNormal(state), std::memory_order_relaxed);
        return AAX_SUCCESS;
    }
    case kVLMAAXSelectorVizRef: {
        // The data pointer itself is the sketch (or none).
        void* sketch = const_cast<void*>(data);
        // Null skips the registry check, which lets the editor withdraw its sketch.
        if (sketch && !VLMAAXIsRegisteredVizRef(sketch))
            return AAX_SUCCESS;
        // The pointer is stored before the flag is raised: a timer that takes the flag then sees
        // this sketch or a newer one, not the previous one.
        mVizRef.store(sketch, std::memory_order_release);
        mVizRefPending.store(true, std::memory_order_release);
        return AAX_SUCCESS;
    }
    case kVLMAAXSelectorMeterReset:
        mMeterResetRequest.store(1, std::memory_order_release);
        return AAX_SUCCESS;
    case kVLMAAXSelectorApplyPreset: {
        if (!data || size < sizeof(int32_t))
            return AAX_SUCCESS;
        int32_t index = 0;
        std::memcpy(&index, data, sizeof index);
        const auto values = VLMAAXPresetValues(index);
        // Looked up before any value is set, so a product without this parameter isn't left with a
        // half-applied preset.
        AAX_IParameter* preset = mParameterManager.GetParameterByID("Preset");
        if (values.empty() || !preset)
            return AAX_SUCCESS;
        // Product parameters follow the master bypass in pid order.
        for (const auto& [pid, value] : values)
            if (AAX_IParameter* parameter = mParameterManager.GetParameter(int32_t(pid) + 1))
                parameter->SetValueWithFloat(value);
        preset->SetValueWithFloat(float(index));
        return AAX_SUCCESS;
    }
    default:
        return AAX_SUCCESS;
    }
}

AAX_Result VLMAAX_Parameters::GetCustomData(AAX_CTypeID selector, uint32_t size, void* data,
                                            uint32_t* written) const {
    uint32_t wrote = 0;
    // Writes the whole value or nothing; when the buffer is missing or too small, the reported
    // count stays 0.
    auto put = [&](const void* value, uint32_t length) {
        if (!data || size < length)
            return;
        std::memcpy(data, value, length);
        wrote = length;
    };
    switch (selector) {
    case kVLMAAXSelectorABState:
        if (data && size >= sizeof(VLMAAX_ABRecord)) {
            // The buffer must already hold a constructed record, since the assignment releases the
            // settings reference it had.
            auto& record = *static_cast<VLMAAX_ABRecord*>(data);
            record.settings = mABSettings.load();
            record.state = abState();
            wrote = sizeof(VLMAAX_ABRecord);
        }
        break;
    case kVLMAAXSelectorUIState: {
        const int32_t state = sizeState();
        put(&state, sizeof state);
        break;
    }
    case kVLMAAXSelectorVizRef: {
        void* sketch = vizRef();
        put(&sketch, sizeof sketch);
        break;
    }
    case kVLMAAXSelectorMeterReset: {
        // Only looks at the request; it stays raised until takeMeterResetRequest clears it.
        const int32_t request = mMeterResetRequest.load(std::memory_order_acquire);
        put(&request, sizeof request);
        break;
    }
    case kVLMAAXSelectorLateDesigns: {
        const std::uint64_t late = mLateDesigns.load(std::memory_order_relaxed);
        put(&late, sizeof late);
        break;
    }
    case kVLMAAXSelectorPresetNames: {
        std::string names;
        // The last name gets a newline too, so the names "A" and "B" need 4 bytes.
        for (const std::string& name : VLMAAXPresetNames())
            names += name + '\n';
        put(names.data(), uint32_t(names.size()));
        break;
    }
    default:
        break;
    }
    if (written)
        *written = wrote;
    return AAX_SUCCESS;
}
