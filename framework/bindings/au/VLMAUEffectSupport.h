// The parts of the Audio Unit effect class that do not depend on the product's
// engine type: the render gate, the parameter records and texts, the stored
// state behind the custom properties and the saved-state keys, and the file
// loader.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "framework/bindings/au/VLMAU_Product.h"
#include "platform/au/AUBase.h"

// Custom properties shared by the effect and every product's view (global scope).
enum : AudioUnitPropertyID {
    kVLMAUProperty_ThemePreference = 64003,
    kVLMAUProperty_LastPresetName = 64004,
    kVLMAUProperty_InputChannels = 64005,
    kVLMAUProperty_OutputChannels = 64006,
    kVLMAUProperty_ResetNumericMeter = 64007,
    kVLMAUProperty_ABState = 64008,
    kVLMAUProperty_AudioFile = 64009,
    kVLMAUProperty_SizeState = 64010,
    kVLMAUProperty_VizRef = 64011,
    kVLMAUProperty_CloseVisualisation = 64012,
};

// Property 64008's record.
struct VLMAUABState {
    std::uint32_t state;   // 0, 1, or 2 for nothing stored
    CFStringRef settings;  // the settings text (the receiver keeps its own reference)
};

// Who may call the engine from a thread other than the render thread. Until
// the engine's first block after Initialize or Reset, a host thread may call
// it directly while it holds the gate, and no block starts meanwhile (the
// block then leaves the engine alone and renders silence). From the first
// block on, every call goes through the engine's mailboxes or the per-block
// hand-over.
class VLMAURenderGate {
public:
    enum class Block { skip, first, running };

    // Set-up threads, while no block runs.
    void reopen() noexcept { state_.store(kIdle, std::memory_order_seq_cst); }
    // Other threads: true with the gate held (release it with leave); false
    // once blocks run (waits out a first block in progress).
    bool enter() noexcept;
    void leave() noexcept { state_.fetch_sub(1, std::memory_order_seq_cst); }
    // Render thread.
    Block beginBlock() noexcept;
    void endFirstBlock() noexcept { state_.store(kRunning, std::memory_order_seq_cst); }

private:
    static constexpr int kIdle = 0, kFirstBlock = -1, kRunning = -2;  // > 0: threads inside
    std::atomic<int> state_{kIdle};
};

// Parameters as the host sees them, from the product's rows.
const VLMAUParameterRow* VLMAUParameterRowFor(AudioUnitParameterID pid);
// The default in the host's domain: the display default, clamped to the range, warped.
float VLMAUHostDefault(const VLMAUParameterRow& row);
// Display units as saved: on/off as 0 or 1, indexed truncated, warped
// frequencies in Hz (not rounded), everything else as it is.
float VLMAUDisplayValueForSaving(const VLMAUParameterRow& row, float host);
// A saved display value in the host's domain: warped, clamped to the range;
// none for a value (or warp result) that is not a finite number.
std::optional<float> VLMAUHostValueForRestoring(const VLMAUParameterRow& row, double display);
OSStatus VLMAUFillParameterInfo(AudioUnitScope scope, AudioUnitParameterID pid, AudioUnitParameterInfo& info);
// Property 33: the text of a host value by the row's rules (a new reference;
// "" past the parameters).
CFStringRef VLMAUCopyValueText(AudioUnitParameterID pid, float host);
// Property 38: the host value of a text (a number, warped where the pid is).
float VLMAUValueOfText(AudioUnitParameterID pid, CFStringRef text);
OSStatus VLMAUCopyValueStrings(AudioUnitParameterID pid, CFArrayRef* outStrings);
OSStatus VLMAUCopyClumpName(std::uint32_t clumpID, CFStringRef* outName);
// Property 31's record; -43 when the component's bundle or the view bundle is missing.
OSStatus VLMAUCopyCocoaViewInfo(AudioUnitCocoaViewInfo& info);

// An audio file read for the engine: one buffer per channel.
struct VLMAULoadedFile {
    unsigned channels = 0;
    unsigned frames = 0;         // frames actually read
    std::vector<float> samples;  // planar, channels x frames
};
// At most this many samples (all channels) are loaded.
inline constexpr std::uint64_t kVLMAUMaxFileSamples = std::uint64_t{1} << 25;
// Logs "PATH <path>" and "totalFrames: <n>". None when the file does not
// open, has no audio, is larger than the cap or reads no frame.
std::optional<VLMAULoadedFile> VLMAUReadAudioFile(const char* path);

// The values behind the custom properties 64003, 64004, 64008, 64009 and
// 64010 and the saved-state keys. Host and view threads only (a lock keeps
// the string references whole); the render thread never touches it.
class VLMAUStoredState {
public:
    VLMAUStoredState();
    ~VLMAUStoredState();
    VLMAUStoredState(const VLMAUStoredState&) = delete;
    VLMAUStoredState& operator=(const VLMAUStoredState&) = delete;

    // The properties this object answers: sizes and reads. Reads of strings
    // return a new reference (the caller releases).
    static bool Handles(AudioUnitPropertyID id);
    static std::uint32_t SizeOf(AudioUnitPropertyID id);
    OSStatus get(AudioUnitPropertyID id, void* outData) const;
    // Checks the record (exact size, strings that are strings, states in
    // range) and stores it; the path of 64009 is returned for loading.
    OSStatus set(AudioUnitPropertyID id, const void* data, std::uint32_t size);

    // Adds the four keys to the class-info dictionary (named parameters in
    // display units from `hostValues`, one per product parameter).
    void save(CFMutableDictionaryRef classInfo, const float* hostValues) const;
    // Restores the preset name, A/B state and size state of a class-info
    // dictionary; an absent or malformed key leaves its part as it was.
    void restore(CFDictionaryRef classInfo);
    // The named parameters of a class-info dictionary: (pid, host value) for
    // each recognised, finite entry; none when the key is absent or no dictionary.
    static std::optional<std::vector<std::pair<AudioUnitParameterID, float>>> NamedParameters(
        CFDictionaryRef classInfo);

    std::uint32_t sizeState() const;
    std::uint32_t abState() const;

private:
    mutable std::mutex lock_;
    std::uint8_t theme_ = 0;
    CFStringRef presetName_;
    std::uint32_t abState_ = 2;
    CFStringRef abSettings_;
    std::uint32_t sizeState_ = 0;
    CFStringRef filePath_ = nullptr;
};
