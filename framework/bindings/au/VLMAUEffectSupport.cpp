/*
 * Supports an Audio Unit effect between its host and the product's parameter table: a gate that
 * arbitrates the start of rendering, conversion of parameters between host and display values, an
 * audio file loader, and the plug-in's own stored properties. Parameter functions look up a row by
 * ID and pass through its optional warp, which applies on the way to the host and inverts on the
 * way to display or saving. Stored properties share one lock, and their strings are reference
 * counted, with a new reference handed out on each read. Saving writes parameters by name in
 * display units. Restoring is split: one method resets the stored properties, another returns the
 * parameter values for its caller to apply.
 */
#include "framework/bindings/au/VLMAUEffectSupport.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

namespace {

// Returns a new string that the caller has to release or pass on.
CFStringRef Text(const char* text) { return CFStringCreateWithUTF8(text, -1); }

// Consumes the caller's reference to `value`, so a freshly created object or the result of
// CFRetain can be passed inline without a matching release. A null value adds no entry.
void SetOwned(CFMutableDictionaryRef dictionary, const char* key, CFTypeRef value) {
    if (value == nullptr)
        return;
    CFStringRef name = Text(key);
    CFDictionarySetValue(dictionary, name, value);
    CFRelease(name);
    CFRelease(value);
}

// Keeps its own reference to `value` in `slot`, releasing the one before.
void Store(CFStringRef& slot, CFStringRef value) {
    // Retain before release: if `value` is the string already in the slot, releasing first could
    // destroy it before it is stored again.
    CFRetain(value);
    CFRelease(slot);
    slot = value;
}

bool IsString(CFTypeRef value) { return CFGetTypeID(value) == kVLMCFTypeString; }

// A whole number of a saved dictionary in 0 .. 2, else `fallback`; a missing
// entry counts as 0.
std::uint32_t SavedState(CFDictionaryRef dictionary, const char* key, std::uint32_t fallback) {
    CFTypeRef value = VLMCFDictionaryGetValueForUTF8(dictionary, key);
    if (value == nullptr)
        return 0;
    if (CFGetTypeID(value) != kVLMCFTypeNumber)
        return fallback;
    const double number = CFNumberGetDouble(static_cast<CFNumberRef>(value));
    // Range and finiteness are checked before the cast, because converting a NaN or a negative
    // number to unsigned is undefined or meaningless. 2.5 is rejected, while 1.7 passes and is
    // truncated to 1.
    if (!std::isfinite(number) || number < 0 || number > 2)
        return fallback;
    return std::uint32_t(number);
}

}  // namespace

// --- render gate -------------------------------------------------------------

bool VLMAURenderGate::enter() noexcept {
    // Tries to register the caller in the count that `state_` holds while the engine is not
    // running. Returns false once it is running, and true after adding one. Each successful entry
    // keeps the state away from kIdle, so beginBlock() cannot claim the first block until the
    // count is back down.
    int state = state_.load(std::memory_order_seq_cst);
    for (;;) {
        if (state == kRunning)
            return false;
        if (state == kFirstBlock) {
            // The engine's first block is being rendered: it ends without waiting.
            std::this_thread::yield();
            state = state_.load(std::memory_order_seq_cst);
            continue;
        }
        // A failed exchange reloads `state`, so the loop tests the two special states again before
        // another attempt. The weak form may fail spuriously, which costs only one more pass.
        if (state_.compare_exchange_weak(state, state + 1, std::memory_order_seq_cst))
            return true;
    }
}

// Never waits, so it suits a render thread. It reports running when the engine already runs,
// claims the first block by moving idle to kFirstBlock, and otherwise tells the caller to skip the
// block, either because someone is inside the gate or because another call holds the first block.
VLMAURenderGate::Block VLMAURenderGate::beginBlock() noexcept {
    int state = state_.load(std::memory_order_seq_cst);
    if (state == kRunning)
        return Block::running;
    int idle = kIdle;
    // The strong form is needed because there is no retry: a spurious failure would skip a block
    // although the gate was idle.
    if (state_.compare_exchange_strong(idle, kFirstBlock, std::memory_order_seq_cst))
        return Block::first;
    return Block::skip;
}

// --- parameters --------------------------------------------------------------

const VLMAUParameterRow* VLMAUParameterRowFor(AudioUnitParameterID pid) {
    // The parameter ID is the index into the product's table, so the row order defines the IDs.
    // Unknown IDs yield null, which callers must test.
    const auto rows = VLMAUProduct().parameters;
    return pid < rows.size() ? &rows[pid] : nullptr;
}

// Works in two steps, clamping in display units and then warping to the host's value. With a range
// of 0 to 10 and a stored default of 12, the warp receives 10.
float VLMAUHostDefault(const VLMAUParameterRow& row) {
    // A stored default outside the range (a parameter without a control that
    // keeps one) is held by the host at the nearest end, as an AAX host holds it.
    const float display = std::clamp(row.displayDefault, row.minValue, row.maxValue);
    return row.warp != nullptr ? row.warp->apply(display) : display;
}

// Boolean and indexed rows are settled before the warp is considered, so they are saved as exact
// whole numbers: a host value of 0.3 becomes 1 for a Boolean and 0 for an indexed row.
float VLMAUDisplayValueForSaving(const VLMAUParameterRow& row, float host) {
    if (row.unit == kAudioUnitParameterUnit_Boolean)
        return host != 0.0f ? 1.0f : 0.0f;
    if (row.unit == kAudioUnitParameterUnit_Indexed)
        return std::trunc(host);
    if (row.warp != nullptr)
        return row.warp->invert(host);
    return host;
}

std::optional<float> VLMAUHostValueForRestoring(const VLMAUParameterRow& row, double display) {
    if (!std::isfinite(display))
        return std::nullopt;
    const float value = row.warp != nullptr ? row.warp->apply(float(display)) : float(display);
    // Tested again after the warp and the narrowing to float, since either may produce a
    // non-finite result. The clamp below would let a NaN through and would turn an infinity into a
    // range end. An ordinary value outside the range is kept, so 12 in a range of 0 to 10 restores
    // as 10.
    if (!std::isfinite(value))
        return std::nullopt;
    return std::clamp(value, row.minValue, row.maxValue);
}

OSStatus VLMAUFillParameterInfo(AudioUnitScope scope, AudioUnitParameterID pid,
                                AudioUnitParameterInfo& info) {
    const VLMAUParameterRow* row = VLMAUParameterRowFor(pid);
    if (scope != kAudioUnitScope_Global || row == nullptr)
        return kAudioUnitErr_InvalidParameter;
    // Cleared only after the checks, so a rejected request leaves the caller's structure
    // untouched. The zeroing also supplies the terminator for the name copied below.
    info = {};
    info.flags = kAudioUnitParameterFlag_IsReadable | kAudioUnitParameterFlag_IsWritable;
    // Copies at most one byte less than the array holds, so a long name is cut here while
    // cfNameString carries it whole.
    std::strncpy(info.name, row->name, sizeof info.name - 1);
    info.cfNameString = Text(row->name);
    info.flags |= kAudioUnitParameterFlag_HasCFNameString | kAudioUnitParameterFlag_ValuesHaveStrings |
                  kAudioUnitParameterFlag_IsHighResolution;
    info.unit = row->unit;
    info.unitName = row->unitName != nullptr ? Text(row->unitName) : nullptr;
    info.minValue = row->minValue;
    info.maxValue = row->maxValue;
    info.defaultValue = VLMAUHostDefault(*row);
    info.clumpID = row->clumpID;
    if (row->hasClump)
        info.flags |= kAudioUnitParameterFlag_HasClump;
    return noErr;
}

// Formats a host value as display text and returns a string the caller owns. Boolean and indexed
// rows with value strings pick one by index; others are converted to display units, rounded to the
// row's step, clamped and printed.
CFStringRef VLMAUCopyValueText(AudioUnitParameterID pid, float host) {
    const VLMAUParameterRow* row = VLMAUParameterRowFor(pid);
    if (row == nullptr)
        return Text("");
    // Replaced before any conversion, because a NaN would survive the clamp and then be cast to an
    // array index.
    if (!std::isfinite(host))
        host = row->minValue;
    const bool texts = !row->valueStrings.empty() && (row->unit == kAudioUnitParameterUnit_Boolean ||
                                                      row->unit == kAudioUnitParameterUnit_Indexed);
    if (texts) {
        const float index =
            row->unit == kAudioUnitParameterUnit_Boolean ? (host != 0.0f ? 1.0f : 0.0f) : std::trunc(host);
        const float last = float(row->valueStrings.size() - 1);
        // Out-of-range indices take the nearest string: with three strings, a host value of 7.9
        // truncates to 7 and is clamped to 2, the last one.
        return Text(row->valueStrings[std::size_t(std::clamp(index, 0.0f, last))]);
    }
    float display = row->warp != nullptr ? row->warp->invert(host) : host;
    // Rounding comes before the clamp because it can step past the range. With a step of 3 and a
    // maximum of 11, a value of 11 rounds to 12 and the clamp brings it back to 11.
    if (row->textStep > 0.0f)
        display = std::round(display / row->textStep) * row->textStep;
    display = std::clamp(std::isfinite(display) ? display : row->minValue, row->minValue, row->maxValue);
    // The tolerance lets a value that warping left slightly above the minimum still show the floor
    // text.
    if (row->floorText != nullptr && std::fabs(display - row->minValue) <= 0.01f)
        return Text(row->floorText);
    char text[64];
    // A row's format must take exactly one double. Longer output is cut to fit the buffer.
    std::snprintf(text, sizeof text, row->textFormat != nullptr ? row->textFormat : "%g", double(display));
    return Text(text);
}

// Reads the text as a number in display units and warps it to the host's value. For an unknown ID
// the number is returned as parsed.
float VLMAUValueOfText(AudioUnitParameterID pid, CFStringRef text) {
    const float number = float(CFStringGetDoubleValue(text));
    const VLMAUParameterRow* row = VLMAUParameterRowFor(pid);
    return row != nullptr && row->warp != nullptr ? row->warp->apply(number) : number;
}

OSStatus VLMAUCopyValueStrings(AudioUnitParameterID pid, CFArrayRef* outStrings) {
    const VLMAUParameterRow* row = VLMAUParameterRowFor(pid);
    if (row == nullptr || row->valueStrings.empty())
        return kAudioUnitErr_InvalidProperty;
    // A null output pointer asks only whether the parameter has value strings, so nothing is
    // created.
    if (outStrings == nullptr)
        return noErr;
    CFMutableArrayRef strings = CFArrayCreateMutable();
    for (const char* value : row->valueStrings) {
        CFStringRef string = Text(value);
        CFArrayAppendValue(strings, string);
        // The array holds its own reference, so the one from creation is dropped here. The
        // finished array belongs to the caller.
        CFRelease(string);
    }
    *outStrings = strings;
    return noErr;
}

// Clump IDs index the product's name list directly. With a null `outName` the call only tests that
// the ID exists; otherwise the caller receives a new string.
OSStatus VLMAUCopyClumpName(std::uint32_t clumpID, CFStringRef* outName) {
    const auto names = VLMAUProduct().clumpNames;
    if (clumpID >= names.size())
        return kAudioUnitErr_InvalidProperty;
    if (outName != nullptr)
        *outName = Text(names[clumpID]);
    return noErr;
}

OSStatus VLMAUCopyCocoaViewInfo(AudioUnitCocoaViewInfo& info) {
    const VLMAUProductInfo& product = VLMAUProduct();
    CFStringRef identifier = Text(product.bundleIdentifier);
    CFBundleRef bundle = CFBundleGetBundleWithIdentifier(identifier);
    CFRelease(identifier);
    if (bundle == nullptr)
        return fnfErr;
    // One string serves as both the resource name of the view bundle and the class name reported
    // to the host. A product code of "ABCD" gives "ABCD_CocoaViewFactory2".
    const std::string factory = std::string(product.code) + "_CocoaViewFactory2";
    CFStringRef name = Text(factory.c_str());
    CFStringRef type = Text("bundle");
    CFURLRef location = CFBundleCopyResourceURL(bundle, name, type);
    CFRelease(type);
    if (location == nullptr) {
        CFRelease(name);
        return fnfErr;
    }
    // Both references pass to the caller through `info`, so neither is released on this path.
    // `info` is written only on success.
    info.mCocoaAUViewBundleLocation = location;
    info.mCocoaAUViewClass[0] = name;
    return noErr;
}

// --- file loader ---------------------------------------------------------------

std::optional<VLMAULoadedFile> VLMAUReadAudioFile(const char* path) {
    std::string line = std::string("PATH ") + path + "\n";
    VLMAULog(line.c_str());
    SF_INFO info{};
    SNDFILE* file = sf_open(path, SFM_READ, &info);
    if (file == nullptr)
        return std::nullopt;
    // Filled only when the size limits hold and at least one frame was read. Failures after
    // opening fall through to the return, so the file is closed on those paths too.
    std::optional<VLMAULoadedFile> loaded;
    line = "totalFrames: " + std::to_string(info.frames) + "\n";
    VLMAULog(line.c_str());
    if (info.channels >= 1 && info.channels <= 64 && info.frames > 0 &&
        std::uint64_t(info.frames) * std::uint64_t(info.channels) <= kVLMAUMaxFileSamples) {
        const unsigned channels = unsigned(info.channels);
        std::vector<float> interleaved(std::size_t(info.frames) * channels);
        const sf_count_t read = sf_readf_float(file, interleaved.data(), info.frames);
        if (read > 0) {
            loaded.emplace();
            loaded->channels = channels;
            loaded->frames = unsigned(read);
            // Sized by the frames actually read, not by the header's count, so a short read still
            // leaves the channels packed end to end. Samples are regrouped from interleaved to one
            // channel after another: in a stereo file of 3 frames, the first right sample moves
            // from index 1 to index 3.
            loaded->samples.resize(std::size_t(read) * channels);
            for (unsigned c = 0; c < channels; ++c)
                for (sf_count_t i = 0; i < read; ++i)
                    loaded->samples[std::size_t(c) * std::size_t(read) + std::size_t(i)] =
                        interleaved[std::size_t(i) * channels + c];
        }
    }
    sf_close(file);
    return loaded;
}

// --- stored state ----------------------------------------------------------------

VLMAUStoredState::VLMAUStoredState() : presetName_(Text("Default")), abSettings_(Text("N/A")) {}

VLMAUStoredState::~VLMAUStoredState() {
    CFRelease(presetName_);
    CFRelease(abSettings_);
    CFRelease(filePath_);
}

bool VLMAUStoredState::Handles(AudioUnitPropertyID id) {
    return id == kVLMAUProperty_ThemePreference || id == kVLMAUProperty_LastPresetName ||
           id == kVLMAUProperty_ABState || id == kVLMAUProperty_AudioFile || id == kVLMAUProperty_SizeState;
}

// Gives the exact byte count that set() demands and that a buffer passed to get() must hold. It
// has to stay in step with the types those two cast to; unknown properties give 0.
std::uint32_t VLMAUStoredState::SizeOf(AudioUnitPropertyID id) {
    switch (id) {
    case kVLMAUProperty_ThemePreference:
        return 1;
    case kVLMAUProperty_LastPresetName:
    case kVLMAUProperty_AudioFile:
        return sizeof(CFStringRef);
    case kVLMAUProperty_ABState:
        return sizeof(VLMAUABState);
    case kVLMAUProperty_SizeState:
        return sizeof(std::uint32_t);
    default:
        return 0;
    }
}

// Strings are retained while the lock is held, since a concurrent set() could otherwise release
// them before the caller has its reference. The caller must release what it receives.
OSStatus VLMAUStoredState::get(AudioUnitPropertyID id, void* outData) const {
    std::lock_guard lock(lock_);
    switch (id) {
    case kVLMAUProperty_ThemePreference:
        *static_cast<std::uint8_t*>(outData) = theme_;
        return noErr;
    case kVLMAUProperty_LastPresetName:
        *static_cast<CFStringRef*>(outData) = static_cast<CFStringRef>(CFRetain(presetName_));
        return noErr;
    case kVLMAUProperty_AudioFile:
        *static_cast<CFStringRef*>(outData) = static_cast<CFStringRef>(CFRetain(filePath_));
        return noErr;
    case kVLMAUProperty_ABState:
        *static_cast<VLMAUABState*>(outData) = {abState_, static_cast<CFStringRef>(CFRetain(abSettings_))};
        return noErr;
    case kVLMAUProperty_SizeState:
        *static_cast<std::uint32_t*>(outData) = sizeState_;
        return noErr;
    default:
        return kAudioUnitErr_InvalidProperty;
    }
}

OSStatus VLMAUStoredState::set(AudioUnitPropertyID id, const void* data, std::uint32_t size) {
    // Runs before the switch, so an unknown property with a non-zero size is reported as a bad
    // value rather than a bad property.
    if (size != SizeOf(id) || data == nullptr)
        return kAudioUnitErr_InvalidPropertyValue;
    std::lock_guard lock(lock_);
    switch (id) {
    case kVLMAUProperty_ThemePreference:
        theme_ = *static_cast<const std::uint8_t*>(data);
        return noErr;
    case kVLMAUProperty_LastPresetName:
    case kVLMAUProperty_AudioFile: {
        CFStringRef text = *static_cast<const CFStringRef*>(data);
        if (!IsString(text))
            return kAudioUnitErr_InvalidPropertyValue;
        Store(id == kVLMAUProperty_LastPresetName ? presetName_ : filePath_, text);
        return noErr;
    }
    case kVLMAUProperty_ABState: {
        const auto& record = *static_cast<const VLMAUABState*>(data);
        // Both fields are checked before either is stored, so a rejected record leaves the
        // previous pair intact.
        if (record.state > 2 || (record.settings != nullptr && !IsString(record.settings)))
            return kAudioUnitErr_InvalidPropertyValue;
        abState_ = record.state;
        Store(abSettings_, record.settings);
        return noErr;
    }
    case kVLMAUProperty_SizeState: {
        const std::uint32_t state = *static_cast<const std::uint32_t*>(data);
        if (state > 2)
            return kAudioUnitErr_InvalidPropertyValue;
        sizeState_ = state;
        return noErr;
    }
    default:
        return kAudioUnitErr_InvalidProperty;
    }
}

// Writes four entries into `classInfo`: the named parameters, the last preset, the A/B state and
// the UI state. The theme and the audio file path are not among them. `hostValues` must hold one
// value per table row, in ID order.
void VLMAUStoredState::save(CFMutableDictionaryRef classInfo, const float* hostValues) const {
    const auto rows = VLMAUProduct().parameters;
    CFMutableDictionaryRef named = CFDictionaryCreateMutable();
    // Parameters are keyed by name rather than ID, so saved values still find their rows if the
    // table is reordered. This needs no lock, as it reads only the table and the caller's array.
    for (std::size_t pid = 0; pid < rows.size(); ++pid)
        SetOwned(named, rows[pid].codesafeName,
                 CFNumberCreateDouble(double(VLMAUDisplayValueForSaving(rows[pid], hostValues[pid]))));
    std::lock_guard lock(lock_);
    SetOwned(classInfo, "VLMSavedNamedParameters", named);
    if (presetName_ != nullptr)
        SetOwned(classInfo, "VLMSavedLastPreset", CFRetain(presetName_));
    CFMutableDictionaryRef ab = CFDictionaryCreateMutable();
    SetOwned(ab, "ab", CFNumberCreateInt64(abState_));
    if (abSettings_ != nullptr)
        SetOwned(ab, "settings", CFRetain(abSettings_));
    SetOwned(classInfo, "VLMSavedABState", ab);
    CFMutableDictionaryRef ui = CFDictionaryCreateMutable();
    SetOwned(ui, "ui", CFNumberCreateInt64(sizeState_));
    SetOwned(classInfo, "VLMSavedUIState", ui);
}

// Reads back what save() wrote, except the parameters, which NamedParameters() extracts. An entry
// of the wrong type leaves the current member unchanged.
void VLMAUStoredState::restore(CFDictionaryRef classInfo) {
    std::lock_guard lock(lock_);
    CFTypeRef preset = VLMCFDictionaryGetValueForUTF8(classInfo, "VLMSavedLastPreset");
    if (IsString(preset))
        Store(presetName_, static_cast<CFStringRef>(preset));
    CFTypeRef ab = VLMCFDictionaryGetValueForUTF8(classInfo, "VLMSavedABState");
    if (CFGetTypeID(ab) == kVLMCFTypeDictionary) {
        const auto dictionary = static_cast<CFDictionaryRef>(ab);
        // An unusable "ab" entry becomes 2, whereas an unusable "ui" entry below becomes 0. A
        // missing number gives 0 in both cases.
        abState_ = SavedState(dictionary, "ab", 2);
        CFTypeRef settings = VLMCFDictionaryGetValueForUTF8(dictionary, "settings");
        if (IsString(settings))
            Store(abSettings_, static_cast<CFStringRef>(settings));
    }
    CFTypeRef ui = VLMCFDictionaryGetValueForUTF8(classInfo, "VLMSavedUIState");
    if (CFGetTypeID(ui) == kVLMCFTypeDictionary)
        sizeState_ = SavedState(static_cast<CFDictionaryRef>(ui), "ui", 0);
}

// Returns ID and host value pairs in table order. No result means the named entry is not a
// dictionary; an empty list means it held no usable value. Rows without a usable number are left
// out, so the caller must apply the pairs by ID and not by position.
std::optional<std::vector<std::pair<AudioUnitParameterID, float>>> VLMAUStoredState::NamedParameters(
    CFDictionaryRef classInfo) {
    CFTypeRef named = VLMCFDictionaryGetValueForUTF8(classInfo, "VLMSavedNamedParameters");
    if (CFGetTypeID(named) != kVLMCFTypeDictionary)
        return std::nullopt;
    const auto rows = VLMAUProduct().parameters;
    std::vector<std::pair<AudioUnitParameterID, float>> values;
    for (std::size_t pid = 0; pid < rows.size(); ++pid) {
        CFTypeRef entry =
            VLMCFDictionaryGetValueForUTF8(static_cast<CFDictionaryRef>(named), rows[pid].codesafeName);
        if (CFGetTypeID(entry) != kVLMCFTypeNumber)
            continue;
        // Saved as a float number: read it as one.
        const double saved = double(float(CFNumberGetDouble(static_cast<CFNumberRef>(entry))));
        if (const auto host = VLMAUHostValueForRestoring(rows[pid], saved))
            values.emplace_back(AudioUnitParameterID(pid), *host);
    }
    return values;
}

// Takes the lock because set() and restore() may change the value from another thread; the result
// is a snapshot.
std::uint32_t VLMAUStoredState::sizeState() const {
    std::lock_guard lock(lock_);
    return sizeState_;
}

std::uint32_t VLMAUStoredState::abState() const {
    std::lock_guard lock(lock_);
    return abState_;
}
