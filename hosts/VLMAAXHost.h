// The AAX stand-in host: loads a deliverable, records its description, and runs
// instances the way an AAX host does (effect parameters, direct data, algorithm
// context, packets, process batches, timers, chunks, custom data). Everything
// here runs on the caller's thread; the caller steps the timers' clock.
#pragma once

#include "platform/aax/AAX_CParameter.h"
#include "platform/aax/AAX_Entry.h"
#include "platform/aax/AAX_GUI.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace vlm::host {

using namespace vlm::aax;

// Thrown for every failure of loading, describing or instantiating; the text is
// one line meant for a person.
struct AAXHostError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Throws AAXHostError when `path` is not a whole ELF shared object: a copy
// cut short would fault inside the loader, so every loader checks first.
void CheckSharedObject(const std::string& path);

struct AAXFieldDeclaration {
    enum class Kind {
        AudioIn,
        AudioOut,
        BufferLength,
        SampleRate,
        SideChainIn,
        DataInPort,
        PrivateData,
        MIDINode
    };
    Kind kind = Kind::PrivateData;
    AAX_CFieldIndex index = 0;
    uint32_t size = 0;  // data-in ports and private blocks
    int32_t type = 0;   // port type, private options or MIDI node type
    std::string name;   // MIDI nodes
    uint32_t channelMask = 0;
};

struct AAXComponent {
    std::vector<AAXFieldDeclaration> fields;
    bool hasPropertyMap = false;
    std::map<int32_t, int32_t> properties;
    AAX_CProcessProc process = nullptr;
    AAX_CInitProc init = nullptr;

    int32_t property(AAX_EProperty id, int32_t fallback = 0) const;
    int32_t inputChannels() const;
    int32_t outputChannels() const;
    const AAXFieldDeclaration* field(AAXFieldDeclaration::Kind kind) const;
};

struct AAXEffect {
    AAX_Result describeResult = AAX_SUCCESS;
    std::string effectID;
    std::vector<std::string> names;
    std::vector<uint32_t> categories;
    std::vector<AAXComponent> components;
    std::map<int32_t, AAX_CProcPtr> procs;
    std::string manufacturer;
    std::vector<std::string> packageNames;
    uint32_t packageVersion = 0;
};

// Runs an entry against a recording collection.
AAXEffect DescribeEffect(AAXEntry_DescribeEffectsProc entry);

class AAXPlugin {
public:
    // Loads a deliverable (dlopen; RTLD_GLOBAL when asked) and describes it.
    static std::shared_ptr<AAXPlugin> Load(const std::string& path, bool global = false);
    // A plug-in linked into the caller (tests).
    static std::shared_ptr<AAXPlugin> FromEntry(AAXEntry_DescribeEffectsProc entry);
    ~AAXPlugin();

    const AAXEffect& effect() const noexcept { return mEffect; }
    const std::string& path() const noexcept { return mPath; }
    // Built for the framework's tests (it exports the VLMTestFixture mark).
    bool testFixture() const noexcept { return mTestFixture; }
    // The component for a channel pair, or null.
    const AAXComponent* component(int inputs, int outputs) const;

private:
    AAXPlugin() = default;
    void* mHandle = nullptr;
    std::string mPath;
    AAXEffect mEffect;
    bool mTestFixture = false;
};

// A parameter's value whatever its type: a two-state parameter reads 0 or 1
// and is set on by any value but 0.
double ParameterValue(const AAX_IParameter& parameter);
void SetParameterValue(AAX_IParameter& parameter, double value);

// What the host's transport answers; a test or the command scripts it.
struct AAXTransportScript {
    bool available = true;
    double tempo = 120.0;
    bool playing = false;
    int64_t sampleLocation = 0;
    int32_t ticksPerBeat = 960000;
    bool advanceWhilePlaying = true;  // sample location follows processed frames
};

// Whether the constructor adds the algorithm instance (init callback) at once,
// or leaves that to startAlgorithm() so that a host can run the data model and
// its timers before the algorithm exists.
enum class AlgorithmStart { now, deferred };

class AAXInstance {
public:
    AAXInstance(std::shared_ptr<AAXPlugin> plugin, int inputs, int outputs, double sampleRate,
                AlgorithmStart start = AlgorithmStart::now);
    ~AAXInstance();
    AAXInstance(const AAXInstance&) = delete;
    AAXInstance& operator=(const AAXInstance&) = delete;

    AAX_IEffectParameters& parameters() const { return *mParameters; }
    AAX_IParameter& parameter(const std::string& identifierOrPid) const;
    const AAXComponent& component() const { return *mComponent; }
    AAXTransportScript& transport() { return mTransport; }
    // Runs the instance as an offline (AudioSuite) render, as a file render
    // does: the controller answers so, and the direct data's next timer
    // hands it to the algorithm (step the timers before the first block).
    void setAudioSuite(bool audioSuite) noexcept { mAudioSuite = audioSuite; }
    int inputs() const noexcept { return mInputs; }
    int outputs() const noexcept { return mOutputs; }
    double sampleRate() const noexcept { return mSampleRate; }

    // Sends pending packets and runs one block. `inputs` holds the input
    // channels (plus the side-chain channel when connected).
    void process(std::span<const float* const> inputs, std::span<float* const> outputs, int32_t frames);
    // One process call for several instances (at most kMaxBatch) of the same
    // plug-in and layout. Neither call allocates once the instance exists.
    static constexpr std::size_t kMaxBatch = 64;
    static void processBatch(std::span<AAXInstance* const> instances, int32_t frames);
    // Connects (index > 0: the channel's position in the input array) or
    // disconnects (0) the side-chain.
    void setSideChainIndex(int32_t index);

    // Advances the host clock and runs the effect's and the direct data's
    // timers once each.
    void stepTimers(double seconds);
    double hostTime() const noexcept { return mTime; }
    // Latency the direct data reported last (SetSignalLatency), and how often.
    int32_t reportedLatency() const noexcept { return mReportedLatency; }
    int latencyReports() const noexcept { return mLatencyReports; }
    // Packets the effect has posted so far.
    int packetCount() const noexcept { return mPacketCount; }
    // Parameters touched and not yet released (the editor's gestures).
    const std::set<std::string>& touchedParameters() const noexcept { return mTouched; }

    void reset();
    // Adds the algorithm instance (once) and removes it ahead of the data
    // model, as a host does when it tears an instance down; processing needs a
    // started algorithm.
    void startAlgorithm();
    void removeAlgorithm();
    bool algorithmRunning() const noexcept { return mInitialised; }

    // The plug-in's editor, made through its editor factory and initialised
    // with this instance's controller and effect parameters; null when the
    // plug-in registers none. It must go before the instance does.
    std::unique_ptr<AAX_IEffectGUI> createEditor();

    std::vector<uint8_t> saveState() const;
    void loadState(const std::vector<uint8_t>& state);

    // Raw access to the algorithm context (tests).
    void* field(AAX_CFieldIndex index) const;
    uint32_t fieldSize(AAX_CFieldIndex index) const;

private:
    class Controller;
    class PrivateData;
    class TransportNode;
    struct Field {
        std::unique_ptr<std::max_align_t[]> storage;
        uint32_t size = 0;
    };
    void allocateContext();
    void deliverPackets();
    void prepareBlock(int32_t frames);

    std::shared_ptr<AAXPlugin> mPlugin;
    const AAXComponent* mComponent = nullptr;
    int mInputs, mOutputs;
    double mSampleRate;
    double mTime = 0.0;
    int32_t mReportedLatency = 0;
    int mLatencyReports = 0;
    int mPacketCount = 0;
    std::set<std::string> mTouched;
    AAXTransportScript mTransport;
    bool mAudioSuite = false;
    std::unique_ptr<Controller> mController;
    std::unique_ptr<TransportNode> mTransportNode;
    std::unique_ptr<PrivateData> mPrivateData;
    std::unique_ptr<AAX_IEffectParameters> mParameters;
    std::unique_ptr<AAX_IEffectDirectData> mDirectData;
    std::vector<Field> mFields;
    std::vector<void*> mContext;
    std::vector<const float*> mInputPointers;
    std::vector<float*> mOutputPointers;
    std::vector<std::pair<AAX_CFieldIndex, std::array<char, 8>>> mPendingPackets;
    int32_t mSideChainIndex = 0;
    bool mInitialised = false;
    bool mRemoved = false;
};

}  // namespace vlm::host
