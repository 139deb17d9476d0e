/*
 * Loads an Audio Unit effect from a shared object and its sibling bundle, then runs instances of
 * it as a host does. AUPlugin::Load reads the bundle's Info.txt, finds the factory symbol and
 * registers the bundle; AUInstance opens a unit from that factory, configures and initialises it,
 * and lists its parameters. Audio is pulled: process() stores the caller's input pointers, and the
 * unit fetches them through the Input callback during AudioUnitRender. State is saved as a
 * property list turned into tagged bytes, which the Reader parses back with bounds and depth
 * checks. Setup failures surface as AAXHostError, while rendering and state loading hand the
 * effect's status back to the caller.
 */
#include "hosts/VLMAUHost.h"

#include <dlfcn.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>

namespace vlm::host {

namespace {

namespace fs = std::filesystem;

// The bundle sits beside the shared object under the same stem: /x/Gain.so gives /x/Gain.bundle.
fs::path BundleOf(const std::string& path) {
    fs::path p(path);
    return p.parent_path() / (p.stem().string() + ".bundle");
}

// A missing or unreadable Info.txt gives an empty map rather than an error, so callers test for
// the keys they need.
std::map<std::string, std::string> ReadInfo(const fs::path& bundle) {
    std::map<std::string, std::string> info;
    std::ifstream file(bundle / "Contents" / "Info.txt");
    std::string line;
    while (std::getline(file, line)) {
        // The split is at the first '=', so a value may itself contain one: "Name=A=B" gives the
        // key Name and the value "A=B". Lines without '=' are ignored, a repeated key keeps its
        // last value, and spaces are not trimmed.
        const auto at = line.find('=');
        if (at != std::string::npos)
            info[line.substr(0, at)] = line.substr(at + 1);
    }
    return info;
}

// Packs four characters with the first in the highest byte, so "aufx" becomes 0x61756678. Other
// lengths throw, which also catches a key that was absent and reads as an empty string.
uint32_t FourCC(const std::string& code) {
    if (code.size() != 4)
        throw AAXHostError("invalid four-character code \"" + code + "\"");
    // The uint8_t casts come first so that a character above 127 is not sign-extended over the
    // bytes already placed.
    return uint32_t(uint8_t(code[0])) << 24 | uint32_t(uint8_t(code[1])) << 16 |
           uint32_t(uint8_t(code[2])) << 8 | uint8_t(code[3]);
}

// Copies the text out, so the result outlives the reference; the reference itself stays the
// caller's to release.
std::string Utf8(CFStringRef text) {
    const char* bytes = CFStringGetUTF8Pointer(text);
    return bytes != nullptr ? bytes : std::string();
}

void Check(OSStatus status, const std::string& what) {
    if (status != noErr)
        throw AAXHostError(what + " failed with status " + std::to_string(status));
}

// Describes 32-bit float, one buffer per channel. Since the data is non-interleaved, the byte
// counts of 4 per packet and per frame cover a single channel, whatever the channel count.
AudioStreamBasicDescription FloatFormat(double rate, int channels) {
    return {rate,
            kAudioFormatLinearPCM,
            kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked | kAudioFormatFlagIsNonInterleaved,
            4,
            1,
            4,
            uint32_t(channels),
            32,
            0};
}

// --- property-list bytes ----------------------------------------------------------

constexpr int kMaxDepth = 32;

// Appends the low `bytes` bytes of the value, highest first, whatever the machine's byte order:
// 258 in 4 bytes is 00 00 01 02. Reader::get relies on this order.
void Put(std::vector<uint8_t>& out, uint64_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i)
        out.push_back(uint8_t(value >> (8 * i)));
}

// Writes a one-byte tag, then a payload: containers store a 4-byte count and their items
// recursively, strings and data a 4-byte length and their bytes, numbers 8 bytes. An array holding
// the integer 5 takes 14 bytes: 'a', the count 1, 'i' and the 8-byte value. A new tag here needs a
// matching case in Reader::read.
void Write(std::vector<uint8_t>& out, CFTypeRef value) {
    switch (CFGetTypeID(value)) {
    case kVLMCFTypeDictionary: {
        const auto dictionary = static_cast<CFDictionaryRef>(value);
        out.push_back('d');
        Put(out, uint64_t(CFDictionaryGetCount(dictionary)), 4);
        for (CFIndex i = 0; i < CFDictionaryGetCount(dictionary); ++i) {
            Write(out, VLMCFDictionaryGetKeyAtIndex(dictionary, i));
            Write(out, VLMCFDictionaryGetValueAtIndex(dictionary, i));
        }
        return;
    }
    case kVLMCFTypeArray: {
        const auto array = static_cast<CFArrayRef>(value);
        out.push_back('a');
        Put(out, uint64_t(CFArrayGetCount(array)), 4);
        for (CFIndex i = 0; i < CFArrayGetCount(array); ++i)
            Write(out, CFArrayGetValueAtIndex(array, i));
        return;
    }
    case kVLMCFTypeString: {
        const auto text = static_cast<CFStringRef>(value);
        out.push_back('s');
        Put(out, uint64_t(CFStringGetUTF8Length(text)), 4);
        out.insert(out.end(), CFStringGetUTF8Pointer(text),
                   CFStringGetUTF8Pointer(text) + CFStringGetUTF8Length(text));
        return;
    }
    case kVLMCFTypeNumber: {
        const auto number = static_cast<CFNumberRef>(value);
        if (CFNumberIsFloatType(number)) {
            const double d = CFNumberGetDouble(number);
            uint64_t bits;
            // The bit pattern is stored rather than decimal text, so a double comes back exactly
            // as it was.
            std::memcpy(&bits, &d, sizeof bits);
            out.push_back('f');
            Put(out, bits, 8);
        } else {
            out.push_back('i');
            Put(out, uint64_t(CFNumberGetInt64(number)), 8);
        }
        return;
    }
    case kVLMCFTypeData: {
        const auto data = static_cast<CFDataRef>(value);
        out.push_back('b');
        Put(out, uint64_t(CFDataGetLength(data)), 4);
        out.insert(out.end(), CFDataGetBytePtr(data), CFDataGetBytePtr(data) + CFDataGetLength(data));
        return;
    }
    // These types have no byte form, so they leave the switch and reach the throw below instead of
    // being dropped silently from the state.
    case kVLMCFTypeURL:
    case kVLMCFTypeBundle:
        break;
    }
    throw AAXHostError("the saved state holds a value that cannot be written");
}

// A cursor over bytes it does not own; the buffer must outlive the read. After a failure the
// cursor may stand in the middle of a value, so the whole parse is abandoned rather than resumed.
struct Reader {
    const uint8_t* at;
    const uint8_t* end;

    bool get(uint64_t& value, int bytes) {
        // The length is tested before anything is consumed, so a short buffer leaves both the
        // cursor and `value` as they were.
        if (end - at < bytes)
            return false;
        value = 0;
        for (int i = 0; i < bytes; ++i)
            value = value << 8 | *at++;
        return true;
    }

    // A new reference, or null.
    CFTypeRef read(int depth) {
        // Bounds the recursion, so that deeply nested input cannot exhaust the stack. The
        // outermost value has depth 0, so a value at depth 32 is still read and one at depth 33 is
        // refused.
        if (depth > kMaxDepth || at == end)
            return nullptr;
        const uint8_t tag = *at++;
        uint64_t n = 0;
        switch (tag) {
        case 'd': {
            // An item takes at least one byte, so a count above the bytes left cannot be met: a
            // count of 1000 with 10 bytes left fails here, before a container is made or the loop
            // starts.
            if (!get(n, 4) || n > uint64_t(end - at))
                return nullptr;
            CFMutableDictionaryRef dictionary = CFDictionaryCreateMutable();
            for (uint64_t i = 0; i < n; ++i) {
                CFTypeRef key = read(depth + 1);
                // The value is read only after a string key, because the key is cast to
                // CFStringRef below without another check.
                CFTypeRef value =
                    key != nullptr && CFGetTypeID(key) == kVLMCFTypeString ? read(depth + 1) : nullptr;
                if (value == nullptr) {
                    CFRelease(key);
                    CFRelease(dictionary);
                    return nullptr;
                }
                CFDictionarySetValue(dictionary, static_cast<CFStringRef>(key), value);
                // read() returned new references and the dictionary holds its own, so both local
                // ones are given up here.
                CFRelease(key);
                CFRelease(value);
            }
            return dictionary;
        }
        case 'a': {
            if (!get(n, 4) || n > uint64_t(end - at))
                return nullptr;
            CFMutableArrayRef array = CFArrayCreateMutable();
            for (uint64_t i = 0; i < n; ++i) {
                CFTypeRef value = read(depth + 1);
                // One bad item fails the whole array; releasing the partly filled array gives up
                // the items appended so far.
                if (value == nullptr) {
                    CFRelease(array);
                    return nullptr;
                }
                CFArrayAppendValue(array, value);
                CFRelease(value);
            }
            return array;
        }
        case 's':
        case 'b': {
            // This test keeps the jump `at += n` inside the buffer. A length of zero is valid and
            // gives an empty string or data block.
            if (!get(n, 4) || n > uint64_t(end - at))
                return nullptr;
            const uint8_t* bytes = at;
            at += n;
            if (tag == 'b')
                return CFDataCreate(bytes, CFIndex(n));
            return CFStringCreateWithUTF8(reinterpret_cast<const char*>(bytes), CFIndex(n));
        }
        case 'i':
            // The cast back to signed undoes the one in Write: -1 is stored as eight FF bytes and
            // returns as -1.
            return get(n, 8) ? CFNumberCreateInt64(int64_t(n)) : nullptr;
        case 'f': {
            if (!get(n, 8))
                return nullptr;
            double d;
            std::memcpy(&d, &n, sizeof d);
            return CFNumberCreateDouble(d);
        }
        default:
            return nullptr;
        }
    }
};

}  // namespace

// Starts with five fixed bytes that DeserializePropertyList compares, so the two must change
// together. Throws when the value, or something nested in it, has a type that Write refuses.
std::vector<uint8_t> SerializePropertyList(CFTypeRef value) {
    std::vector<uint8_t> out{'V', 'L', 'M', 'P', 1};
    Write(out, value);
    return out;
}

// Returns a new reference that the caller must release, or null for malformed input; it does not
// throw for bad bytes.
CFTypeRef DeserializePropertyList(const std::vector<uint8_t>& bytes) {
    if (bytes.size() < 5 || std::memcmp(bytes.data(), "VLMP\1", 5) != 0)
        return nullptr;
    Reader reader{bytes.data() + 5, bytes.data() + bytes.size()};
    CFTypeRef value = reader.read(0);
    // The value must end exactly where the bytes do, so leftover bytes after a well-formed value
    // are refused too.
    if (value != nullptr && reader.at != reader.end) {
        CFRelease(value);
        return nullptr;
    }
    return value;
}

// Decides from the file name and the bundle's text alone, without loading the library. The
// error_code overload makes an inaccessible path answer false instead of throwing.
bool IsAUEffectDeliverable(const std::string& path) {
    std::error_code error;
    if (fs::path(path).extension() != ".so" || !fs::is_regular_file(path, error))
        return false;
    const auto info = ReadInfo(BundleOf(path));
    return info.count("Factory") && info.count("Identifier") && info.at("Type") == "aufx";
}

// Validates the description and its codes before dlopen, so a bundle with bad entries fails
// without running code from the library.
std::shared_ptr<AUPlugin> AUPlugin::Load(const std::string& path) {
    const fs::path bundlePath = BundleOf(path);
    auto info = ReadInfo(bundlePath);
    if (!info.count("Factory") || !info.count("Identifier") || !info.count("SubType") ||
        !info.count("Manufacturer"))
        throw AAXHostError(path + " is no Audio Unit effect (no " + bundlePath.filename().string() +
                           " with its Info.txt)");
    auto plugin = std::make_shared<AUPlugin>();
    plugin->mPath = path;
    plugin->mIdentifier = info["Identifier"];
    // Name is optional: when the key is absent, operator[] supplies an empty string.
    plugin->mName = info["Name"];
    plugin->mDescription = {FourCC(info["Type"]), FourCC(info["SubType"]), FourCC(info["Manufacturer"]), 0,
                            0};
    CheckSharedObject(path);
    // Kept mapped for the process, as the AAX host does.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (handle == nullptr)
        throw AAXHostError(std::string("cannot load ") + path + ": " + dlerror());
    plugin->mFactory =
        reinterpret_cast<AudioComponentFactoryFunction>(dlsym(handle, info["Factory"].c_str()));
    if (plugin->mFactory == nullptr)
        throw AAXHostError(path + " exports no " + info["Factory"]);
    // The mark counts by its presence alone; its value is not read.
    plugin->mTestFixture = dlsym(handle, "VLMTestFixture") != nullptr;
    // Registers the bundle by its identifier, where the effect looks for it.
    CFStringRef dir = CFStringCreateWithUTF8(bundlePath.c_str(), -1);
    CFURLRef url = CFURLCreateWithFileSystemPath(dir);
    CFBundleRef bundle = CFBundleCreate(url);
    CFRelease(dir);
    CFRelease(url);
    // The path string and URL are already released at this point, so throwing leaks neither.
    if (bundle == nullptr)
        throw AAXHostError("cannot open the bundle " + bundlePath.string());
    CFRelease(bundle);  // the process keeps it known by its identifier
    return plugin;
}

// The input callback is registered with `this`, so the object must stay at one address for as long
// as the unit exists. The output list is sized by hand because AudioBufferList ends in a
// variable-length buffer array.
AUInstance::AUInstance(std::shared_ptr<AUPlugin> plugin, int inputs, int outputs, double sampleRate,
                       unsigned maxFrames)
    : mPlugin(std::move(plugin)),
      mInputs(inputs),
      mOutputs(outputs),
      mSampleRate(sampleRate),
      mMaxFrames(maxFrames),
      mCurrentInput(std::size_t(inputs), nullptr),
      mOutputList(sizeof(AudioBufferList) + sizeof(AudioBuffer) * std::size_t(std::max(outputs, 1))) {
    // Stands outside the try block: if opening fails there is no unit to dispose of.
    Check(AudioComponentInstanceNew(mPlugin->factory(), &mPlugin->description(), &mUnit),
          "opening the effect");
    try {
        // Formats, slice size and callback are set before AudioUnitInitialize, because a unit
        // settles its layout and allocates its buffers there.
        const auto in = FloatFormat(sampleRate, inputs), out = FloatFormat(sampleRate, outputs);
        Check(AudioUnitSetProperty(mUnit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, 0, &in,
                                   sizeof in),
              "setting the input format");
        Check(AudioUnitSetProperty(mUnit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0, &out,
                                   sizeof out),
              "setting the output format");
        Check(AudioUnitSetProperty(mUnit, kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0,
                                   &maxFrames, sizeof maxFrames),
              "setting the maximum frames");
        AURenderCallbackStruct callback{Input, this};
        Check(AudioUnitSetProperty(mUnit, kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, 0,
                                   &callback, sizeof callback),
              "connecting the input");
        const OSStatus status = AudioUnitInitialize(mUnit);
        // Singled out from other failures so that an unsupported layout is reported by its channel
        // counts, such as "1-2", instead of a bare status number.
        if (status == kAudioUnitErr_FormatNotSupported)
            throw AAXHostError("the effect does not support " + std::to_string(inputs) + "-" +
                               std::to_string(outputs));
        Check(status, "Initialize");

        uint32_t size = 0;
        Check(AudioUnitGetPropertyInfo(mUnit, kAudioUnitProperty_ParameterList, kAudioUnitScope_Global, 0,
                                       &size, nullptr),
              "listing the parameters");
        // The property's size is in bytes and an ID takes 4, so a size of 12 means three
        // parameters.
        std::vector<AudioUnitParameterID> ids(size / sizeof(AudioUnitParameterID));
        if (!ids.empty())
            Check(AudioUnitGetProperty(mUnit, kAudioUnitProperty_ParameterList, kAudioUnitScope_Global, 0,
                                       ids.data(), &size),
                  "listing the parameters");
        for (const AudioUnitParameterID id : ids) {
            AUParameterDescription p;
            p.id = id;
            // `size` is both input and output of AudioUnitGetProperty, so it is set again before
            // each call rather than carried over.
            size = sizeof p.info;
            Check(AudioUnitGetProperty(mUnit, kAudioUnitProperty_ParameterInfo, kAudioUnitScope_Global, id,
                                       &p.info, &size),
                  "describing parameter " + std::to_string(id));
            p.name = p.info.cfNameString != nullptr ? Utf8(p.info.cfNameString) : std::string(p.info.name);
            p.unitName = p.info.unitName != nullptr ? Utf8(p.info.unitName) : std::string();
            CFRelease(p.info.cfNameString);
            CFRelease(p.info.unitName);
            // The names now live in std::string copies and the references are released; clearing
            // them keeps the stored description from holding dangling pointers.
            p.info.cfNameString = nullptr;
            p.info.unitName = nullptr;
            CFArrayRef strings = nullptr;
            size = sizeof strings;
            // The status is not passed to Check because value strings are optional: a failure just
            // leaves the parameter's list empty.
            if (AudioUnitGetProperty(mUnit, kAudioUnitProperty_ParameterValueStrings, kAudioUnitScope_Global,
                                     id, &strings, &size) == noErr) {
                for (CFIndex i = 0; i < CFArrayGetCount(strings); ++i)
                    p.valueStrings.push_back(
                        Utf8(static_cast<CFStringRef>(CFArrayGetValueAtIndex(strings, i))));
                CFRelease(strings);
            }
            mParameters.push_back(std::move(p));
        }
    } catch (...) {
        // A constructor that throws does not get its destructor run, so the unit has to be
        // disposed of here.
        AudioComponentInstanceDispose(mUnit);
        throw;
    }
}

AUInstance::~AUInstance() { AudioComponentInstanceDispose(mUnit); }

// Names are tried before IDs, so a parameter called "3" wins over the one whose ID is 3. The
// returned reference points into this instance and must not outlive it.
const AUParameterDescription& AUInstance::parameter(const std::string& nameOrPid) const {
    for (const auto& p : mParameters)
        if (p.name == nameOrPid)
            return p;
    unsigned pid = 0;
    const auto [end, ec] = std::from_chars(nameOrPid.data(), nameOrPid.data() + nameOrPid.size(), pid);
    // The whole text must be a number: "12" is looked up as ID 12, while "12x" stops early and
    // ends in the throw.
    if (!nameOrPid.empty() && ec == std::errc() && end == nameOrPid.data() + nameOrPid.size())
        for (const auto& p : mParameters)
            if (p.id == pid)
                return p;
    throw AAXHostError("unknown parameter \"" + nameOrPid + "\"");
}

// The last argument is a frame offset; 0 applies the value from the start of the next render.
void AUInstance::setParameter(AudioUnitParameterID id, float value) {
    Check(AudioUnitSetParameter(mUnit, id, kAudioUnitScope_Global, 0, value, 0),
          "setting parameter " + std::to_string(id));
}

float AUInstance::parameterValue(AudioUnitParameterID id) const {
    float value = 0.0f;
    Check(AudioUnitGetParameter(mUnit, id, kAudioUnitScope_Global, 0, &value),
          "reading parameter " + std::to_string(id));
    return value;
}

// Formats the value passed in, not the parameter's current one, so the parameter is left
// unchanged. The returned string belongs to the caller, hence the release after copying.
std::string AUInstance::text(AudioUnitParameterID id, float value) const {
    AudioUnitParameterStringFromValue record{id, &value, nullptr};
    uint32_t size = sizeof record;
    Check(AudioUnitGetProperty(mUnit, kAudioUnitProperty_ParameterStringFromValue, kAudioUnitScope_Global, 0,
                               &record, &size),
          "the text of a value");
    std::string text = Utf8(record.outString);
    CFRelease(record.outString);
    return text;
}

void AUInstance::setBypass(bool on) {
    // The property is a 32-bit integer, so the bool is widened before its address and size are
    // passed.
    const uint32_t value = on;
    Check(AudioUnitSetProperty(mUnit, kAudioUnitProperty_BypassEffect, kAudioUnitScope_Global, 0, &value,
                               sizeof value),
          "bypass");
}

void AUInstance::setOfflineRender(bool offline) {
    const uint32_t value = offline;
    Check(AudioUnitSetProperty(mUnit, kAudioUnitProperty_OfflineRender, kAudioUnitScope_Global, 0, &value,
                               sizeof value),
          "offline render");
}

// Called by the unit from inside AudioUnitRender. It copies up to the smaller of the two channel
// counts, so buffers beyond the instance's inputs are left untouched.
OSStatus AUInstance::Input(void* refCon, AudioUnitRenderActionFlags*, const AudioTimeStamp*, uint32_t,
                           uint32_t frames, AudioBufferList* data) {
    const auto* self = static_cast<AUInstance*>(refCon);
    for (uint32_t c = 0; c < data->mNumberBuffers && c < self->mCurrentInput.size(); ++c)
        std::memcpy(data->mBuffers[c].mData, self->mCurrentInput[c], frames * sizeof(float));
    return noErr;
}

// The caller's buffers are borrowed for the call and must each hold `frames` samples; `frames`
// should stay within the maximum given at construction. A render error is returned, not thrown,
// but too few channel pointers make at() throw.
OSStatus AUInstance::process(const std::vector<const float*>& in, const std::vector<float*>& out,
                             uint32_t frames, AudioUnitRenderActionFlags flags) {
    // Must come before the render, since Input reads these pointers while AudioUnitRender runs.
    for (std::size_t c = 0; c < mCurrentInput.size(); ++c)
        mCurrentInput[c] = in.at(c);
    auto* list = reinterpret_cast<AudioBufferList*>(mOutputList.data());
    list->mNumberBuffers = uint32_t(mOutputs);
    // Offers the caller's memory as the render target, one mono buffer per channel; 512 frames
    // make a byte size of 2048.
    for (int c = 0; c < mOutputs; ++c)
        list->mBuffers[c] = {1, frames * uint32_t(sizeof(float)), out.at(std::size_t(c))};
    AudioTimeStamp time{};
    time.mSampleTime = mSampleTime;
    time.mFlags = 1;  // sample time valid
    const OSStatus status = AudioUnitRender(mUnit, &flags, &time, 0, frames, list);
    // An effect may hand back its own buffers.
    for (int c = 0; c < mOutputs; ++c)
        if (list->mBuffers[c].mData != out[std::size_t(c)])
            std::memcpy(out[std::size_t(c)], list->mBuffers[c].mData, frames * sizeof(float));
    // The sample clock advances by the block's length even when the render reports an error, so
    // the next block gets a later time stamp.
    mSampleTime += frames;
    return status;
}

double AUInstance::latencySamples() const {
    double seconds = 0.0;
    uint32_t size = sizeof seconds;
    Check(AudioUnitGetProperty(mUnit, kAudioUnitProperty_Latency, kAudioUnitScope_Global, 0, &seconds, &size),
          "latency");
    // The effect reports seconds: 0.01 s at 48000 Hz gives 480 samples. The result is not rounded
    // and may be fractional.
    return seconds * mSampleRate;
}

// The property hands over a reference this method must release. Serialising can throw on a type it
// cannot write, so both paths release it.
std::vector<uint8_t> AUInstance::saveState() const {
    CFTypeRef state = nullptr;
    uint32_t size = sizeof state;
    Check(AudioUnitGetProperty(mUnit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &state, &size),
          "saving the state");
    try {
        auto bytes = SerializePropertyList(state);
        CFRelease(state);
        return bytes;
    } catch (...) {
        CFRelease(state);
        throw;
    }
}

// Bytes that do not parse throw, whereas a well-formed state the effect refuses comes back as its
// status; callers have to handle both.
OSStatus AUInstance::loadState(const std::vector<uint8_t>& bytes) {
    CFTypeRef state = DeserializePropertyList(bytes);
    if (state == nullptr)
        throw AAXHostError("not a saved Audio Unit state");
    const OSStatus status = AudioUnitSetProperty(mUnit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global,
                                                 0, &state, sizeof state);
    CFRelease(state);
    return status;
}

}  // namespace vlm::host
