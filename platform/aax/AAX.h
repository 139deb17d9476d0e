// Core types of our AAX library stand-in: result codes, strings, four-character
// codes, stem formats and the chunk record. Only what the binding uses is here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vlm::aax {

using AAX_Result = int32_t;
using AAX_CTypeID = uint32_t;
using AAX_CFieldIndex = int32_t;
using AAX_CParamID = const char*;
using AAX_CPropertyValue = int32_t;

enum : AAX_Result {
    AAX_SUCCESS = 0,
    AAX_ERROR_INVALID_PARAMETER_ID = -20001,
    AAX_ERROR_INVALID_STRING_CONVERSION = -20002,
    AAX_ERROR_NULL_OBJECT = -20004,
    AAX_ERROR_INVALID_CHUNK_INDEX = -20010,
    AAX_ERROR_INVALID_CHUNK_ID = -20011,
    AAX_ERROR_MALFORMED_CHUNK = -20012,
    AAX_ERROR_INVALID_FIELD_INDEX = -20013,
    AAX_ERROR_NOT_AVAILABLE = -20014,
};

// A point or size in the host's editor calls: vertical component first.
struct AAX_Point {
    float vert = 0.0f;
    float horz = 0.0f;
};

// Modifier bits the host takes with a parameter click.
enum AAX_EModifiers : uint32_t {
    AAX_eModifiers_None = 0,
    AAX_eModifiers_Control = 1u << 1,
    AAX_eModifiers_Option = 1u << 2,
    AAX_eModifiers_Command = 1u << 3,
    AAX_eModifiers_SecondaryButton = 1u << 4,
};

// Four-character code with the first character in the most significant byte.
constexpr AAX_CTypeID AAX_FourCC(const char (&code)[5]) noexcept {
    return (AAX_CTypeID(uint8_t(code[0])) << 24) | (AAX_CTypeID(uint8_t(code[1])) << 16) |
           (AAX_CTypeID(uint8_t(code[2])) << 8) | AAX_CTypeID(uint8_t(code[3]));
}

// Stem formats: the stem index in the upper 16 bits, the channel count in the lower.
enum AAX_EStemFormat : int32_t {
    AAX_eStemFormat_None = -1,
    AAX_eStemFormat_Mono = (0 << 16) | 1,
    AAX_eStemFormat_Stereo = (1 << 16) | 2,
};
constexpr int32_t AAX_STEM_FORMAT_CHANNEL_COUNT(AAX_EStemFormat format) noexcept {
    return format == AAX_eStemFormat_None ? 0 : int32_t(format & 0xFFFF);
}

enum AAX_EComponentInstanceInitAction : int32_t {
    AAX_eComponentInstanceInitAction_AddingNewInstance = 0,
    AAX_eComponentInstanceInitAction_RemovingInstance = 1,
    AAX_eComponentInstanceInitAction_ResetInstance = 2,
};

enum AAX_EDataInPortType : int32_t {
    AAX_eDataInPortType_Unbuffered = 0,
    AAX_eDataInPortType_Buffered = 1,
};

enum AAX_EMIDINodeType : int32_t {
    AAX_eMIDINodeType_LocalInput = 0,
    AAX_eMIDINodeType_LocalOutput = 1,
    AAX_eMIDINodeType_Global = 2,
    AAX_eMIDINodeType_Transport = 3,
};

enum AAX_EParameterType : int32_t {
    AAX_eParameterType_Discrete = 0,
    AAX_eParameterType_Continuous = 1,
};

enum AAX_EProperty : int32_t {
    AAX_eProperty_ManufacturerID = 11,
    AAX_eProperty_ProductID = 12,
    AAX_eProperty_PlugInID_Native = 13,
    AAX_eProperty_PlugInID_AudioSuite = 14,
    AAX_eProperty_InputStemFormat = 51,
    AAX_eProperty_OutputStemFormat = 52,
    AAX_eProperty_CanBypass = 60,
    AAX_eProperty_SupportsSideChainInput = 116,
    AAX_eProperty_UsesTransport = 306,
};

// Factory ids of AddProcPtr.
enum AAX_EProcPtrID : int32_t {
    kAAX_ProcPtrID_Create_EffectParameters = 0,
    kAAX_ProcPtrID_Create_EffectGUI = 1,
    kAAX_ProcPtrID_Create_EffectDirectData = 5,
};

// Parameter identifier of the master bypass every effect has.
inline constexpr const char* cDefaultMasterBypassID = "MasterBypassID";

// Chunk id of the library's parameter chunk.
inline constexpr AAX_CTypeID AAX_ParameterChunkID = AAX_FourCC("elck");

// A state chunk: a header followed by fSize bytes of data. The host allocates
// AAX_ChunkHeaderSize + fSize bytes; fSize is the real length of the data.
struct AAX_SPlugInChunk {
    AAX_CTypeID fChunkID;
    int32_t fVersion;
    int32_t fSize;
    char fData[1];
};
inline constexpr std::size_t AAX_ChunkHeaderSize = offsetof(AAX_SPlugInChunk, fData);

// The library's string: owned UTF-8 bytes.
class AAX_CString {
public:
    AAX_CString() = default;
    AAX_CString(const char* text) : mText(text ? text : "") {}
    AAX_CString(std::string text) : mText(std::move(text)) {}

    const char* Get() const noexcept { return mText.c_str(); }
    void Set(const char* text) { mText = text ? text : ""; }
    uint32_t Length() const noexcept { return uint32_t(mText.size()); }
    void Clear() noexcept { mText.clear(); }
    AAX_CString& Append(std::string_view text) {
        mText.append(text);
        return *this;
    }
    AAX_CString& Append(const AAX_CString& other) { return Append(other.view()); }
    void Truncate(uint32_t length) {
        if (length < mText.size())
            mText.resize(length);
    }
    std::string_view view() const noexcept { return mText; }
    const std::string& str() const noexcept { return mText; }
    bool operator==(const AAX_CString& other) const noexcept { return mText == other.mText; }

private:
    std::string mText;
};

}  // namespace vlm::aax
