// The Audio Unit stand-in host: finds an effect deliverable's factory through
// its bundle (the directory <name>.bundle beside <name>.so, whose
// Contents/Info.txt names the identifier, the factory and the component
// description), and runs instances the way an Audio Unit host does (stream
// formats, maximum frames, Initialize, parameters, render with an input
// callback, class-info state). Everything runs on the caller's thread.
#pragma once

#include "hosts/VLMAAXHost.h"
#include "platform/au/AudioUnit.h"

#include <memory>
#include <string>
#include <vector>

namespace vlm::host {

// True when `path` is a shared object with an Audio Unit effect bundle beside it.
bool IsAUEffectDeliverable(const std::string& path);

class AUPlugin {
public:
    // Throws AAXHostError with one line when the deliverable cannot be loaded.
    static std::shared_ptr<AUPlugin> Load(const std::string& path);

    const std::string& path() const { return mPath; }
    const std::string& identifier() const { return mIdentifier; }  // the bundle identifier
    const std::string& name() const { return mName; }              // the bundle name
    const AudioComponentDescription& description() const { return mDescription; }
    AudioComponentFactoryFunction factory() const { return mFactory; }
    // Built for the framework's tests (it exports the VLMTestFixture mark).
    bool testFixture() const { return mTestFixture; }

private:
    std::string mPath, mIdentifier, mName;
    AudioComponentDescription mDescription{};
    AudioComponentFactoryFunction mFactory = nullptr;
    bool mTestFixture = false;
};

struct AUParameterDescription {
    AudioUnitParameterID id = 0;
    std::string name;
    AudioUnitParameterInfo info{};  // without its string references
    std::string unitName;
    std::vector<std::string> valueStrings;
};

class AUInstance {
public:
    // Sets the formats (32-bit float, non-interleaved) and the maximum frames,
    // connects the input callback and initialises; throws AAXHostError with the
    // status when the effect refuses.
    AUInstance(std::shared_ptr<AUPlugin> plugin, int inputs, int outputs, double sampleRate,
               unsigned maxFrames = 4096);
    ~AUInstance();
    AUInstance(const AUInstance&) = delete;
    AUInstance& operator=(const AUInstance&) = delete;

    AudioUnit unit() const { return mUnit; }
    const AUPlugin& plugin() const { return *mPlugin; }
    int inputs() const { return mInputs; }
    int outputs() const { return mOutputs; }
    unsigned maxFrames() const { return mMaxFrames; }

    const std::vector<AUParameterDescription>& parameters() const { return mParameters; }
    // By name as `describe` lists it, or by pid; throws for an unknown one.
    const AUParameterDescription& parameter(const std::string& nameOrPid) const;
    void setParameter(AudioUnitParameterID id, float value);
    float parameterValue(AudioUnitParameterID id) const;
    // The effect's text of a value (property 33).
    std::string text(AudioUnitParameterID id, float value) const;
    void setBypass(bool on);
    // Tells the effect the blocks are rendered offline (a file render), as a
    // host does for a bounce; real time until then.
    void setOfflineRender(bool offline);

    // Renders `frames` (at most maxFrames) from `in` into `out`; returns the
    // effect's status.
    OSStatus process(const std::vector<const float*>& in, const std::vector<float*>& out, uint32_t frames,
                     AudioUnitRenderActionFlags flags = 0);
    // Latency in samples at the instance's rate.
    double latencySamples() const;

    // The class info as bytes (see SerializePropertyList) and back; load
    // returns the effect's status (a file that is no saved state throws).
    std::vector<uint8_t> saveState() const;
    OSStatus loadState(const std::vector<uint8_t>& bytes);

private:
    static OSStatus Input(void* refCon, AudioUnitRenderActionFlags* flags, const AudioTimeStamp* time,
                          uint32_t bus, uint32_t frames, AudioBufferList* data);

    std::shared_ptr<AUPlugin> mPlugin;
    AudioUnit mUnit = nullptr;
    int mInputs, mOutputs;
    double mSampleRate;
    unsigned mMaxFrames;
    std::vector<AUParameterDescription> mParameters;
    std::vector<const float*> mCurrentInput;
    std::vector<uint8_t> mOutputList;
    double mSampleTime = 0;
};

// Property lists (dictionaries keyed by strings, arrays, strings, numbers,
// data) as bytes: "VLMP", version 1, then tagged values in big-endian order.
std::vector<uint8_t> SerializePropertyList(CFTypeRef value);
// A new reference, or null for bytes that are not a whole, well-formed list
// (at most 32 levels deep).
CFTypeRef DeserializePropertyList(const std::vector<uint8_t>& bytes);

}  // namespace vlm::host
