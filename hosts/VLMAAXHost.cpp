/*
 * Loads an AAX plug-in from a shared object, records how it describes itself, and runs instances
 * of it as a host would. DescribeEffect hands the Recording classes to the plug-in's entry point
 * and copies what they collected into an AAXEffect. An AAXInstance picks the component for its
 * channel counts, creates the plug-in's parameter object and builds the context, the table of
 * field pointers its algorithm receives. For each block, packets posted through the Controller are
 * copied from a queue into their ports before the process callback runs. State is saved and
 * restored as one stream of chunks.
 */
#include "hosts/VLMAAXHost.h"

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <type_traits>
#include <charconv>
#include <cstring>

namespace vlm::host {

namespace {

using Kind = AAXFieldDeclaration::Kind;

AAXFieldDeclaration Declare(Kind kind, AAX_CFieldIndex index, uint32_t size = 0, int32_t type = 0) {
    AAXFieldDeclaration declaration;
    declaration.kind = kind;
    declaration.index = index;
    declaration.size = size;
    declaration.type = type;
    return declaration;
}

class RecordingPropertyMap final : public AAX_IPropertyMap {
public:
    AAX_Result AddProperty(AAX_EProperty property, AAX_CPropertyValue value) override {
        properties[int32_t(property)] = value;
        return AAX_SUCCESS;
    }
    std::map<int32_t, int32_t> properties;
};

// Collects the fields, properties and callbacks of one component. Clear also destroys the property
// maps handed out so far, so pointers from NewPropertyMap are valid only until then; snapshots are
// unaffected because they hold the properties by value.
class RecordingComponent final : public AAX_IComponentDescriptor {
public:
    AAX_Result Clear() override {
        current = {};
        maps.clear();
        return AAX_SUCCESS;
    }
    AAX_Result AddAudioIn(AAX_CFieldIndex i) override { return add(Declare(Kind::AudioIn, i)); }
    AAX_Result AddAudioOut(AAX_CFieldIndex i) override { return add(Declare(Kind::AudioOut, i)); }
    AAX_Result AddAudioBufferLength(AAX_CFieldIndex i) override {
        return add(Declare(Kind::BufferLength, i));
    }
    AAX_Result AddSampleRate(AAX_CFieldIndex i) override { return add(Declare(Kind::SampleRate, i)); }
    AAX_Result AddSideChainIn(AAX_CFieldIndex i) override { return add(Declare(Kind::SideChainIn, i)); }
    AAX_Result AddDataInPort(AAX_CFieldIndex i, uint32_t size, AAX_EDataInPortType type) override {
        return add(Declare(Kind::DataInPort, i, size, int32_t(type)));
    }
    AAX_Result AddPrivateData(AAX_CFieldIndex i, int32_t size, int32_t options) override {
        // Tested before the conversion to unsigned, which would turn -1 into a size of about 4 GB.
        if (size < 0)
            return AAX_ERROR_INVALID_FIELD_INDEX;
        return add(Declare(Kind::PrivateData, i, uint32_t(size), options));
    }
    AAX_Result AddMIDINode(AAX_CFieldIndex i, AAX_EMIDINodeType type, const char* name,
                           uint32_t mask) override {
        AAXFieldDeclaration node = Declare(Kind::MIDINode, i, 0, int32_t(type));
        node.name = name ? name : "";
        node.channelMask = mask;
        return add(std::move(node));
    }
    AAX_IPropertyMap* NewPropertyMap() override {
        if (!offerPropertyMaps)
            return nullptr;
        maps.push_back(std::make_unique<RecordingPropertyMap>());
        return maps.back().get();
    }
    AAX_Result AddProcessProc_Native(AAX_CProcessProc process, AAX_IPropertyMap* properties,
                                     AAX_CInitProc init) override {
        // The downcast relies on the map having come from NewPropertyMap, as every map this
        // recorder gives out does. A null pointer stays null through the cast and is refused
        // below.
        const auto* map = static_cast<RecordingPropertyMap*>(properties);
        if (!process || !init || !map)
            return AAX_ERROR_NULL_OBJECT;
        current.hasPropertyMap = true;
        current.properties = map->properties;
        current.process = process;
        current.init = init;
        return AAX_SUCCESS;
    }

    AAXComponent snapshot() const {
        AAXComponent copy = current;
        // A component that registered no callbacks still shows its property map.
        if (!copy.hasPropertyMap && !maps.empty()) {
            // The last map handed out is the one shown. The process callback stays null here, so
            // AAXPlugin::component passes over such a component when it looks for one to run.
            copy.hasPropertyMap = true;
            copy.properties = maps.back()->properties;
        }
        return copy;
    }

    bool offerPropertyMaps = true;

private:
    AAX_Result add(AAXFieldDeclaration declaration) {
        // The upper limit bounds the context table, which allocateContext sizes by the highest
        // index: at most 4097 slots. A repeated index is refused below because two fields would
        // otherwise share one slot.
        if (declaration.index < 0 || declaration.index > 4096)
            return AAX_ERROR_INVALID_FIELD_INDEX;
        for (const auto& existing : current.fields)
            if (existing.index == declaration.index)
                return AAX_ERROR_INVALID_FIELD_INDEX;
        current.fields.push_back(std::move(declaration));
        return AAX_SUCCESS;
    }
    AAXComponent current;
    std::vector<std::unique_ptr<RecordingPropertyMap>> maps;
};

// Records one effect. Every call to NewComponentDescriptor returns the same recorder, and
// AddComponent stores a snapshot of it, so a plug-in can clear and refill the descriptor for its
// next layout without changing the components already added.
class RecordingEffect final : public AAX_IEffectDescriptor {
public:
    AAX_IComponentDescriptor* NewComponentDescriptor() override { return &component; }
    AAX_Result AddName(const char* name) override {
        effect.names.emplace_back(name ? name : "");
        return AAX_SUCCESS;
    }
    AAX_Result AddCategory(uint32_t category) override {
        effect.categories.push_back(category);
        return AAX_SUCCESS;
    }
    AAX_Result AddComponent(AAX_IComponentDescriptor* descriptor) override {
        // Only this effect's own recorder is accepted, since the snapshot is taken from that
        // member and not from the argument.
        if (descriptor != &component)
            return AAX_ERROR_NULL_OBJECT;
        effect.components.push_back(component.snapshot());
        return AAX_SUCCESS;
    }
    AAX_Result AddProcPtr(AAX_CProcPtr proc, int32_t id) override {
        if (!proc)
            return AAX_ERROR_NULL_OBJECT;
        effect.procs[id] = proc;
        return AAX_SUCCESS;
    }
    RecordingComponent component;
    AAXEffect effect;
};

// Owns the effect recorders behind unique pointers, so the raw pointers given to the plug-in and
// kept in `added` stay valid when the vector grows. When several effects are added, `added` refers
// to the last one.
class RecordingCollection final : public AAX_ICollection {
public:
    AAX_IEffectDescriptor* NewDescriptor() override {
        descriptors.push_back(std::make_unique<RecordingEffect>());
        return descriptors.back().get();
    }
    AAX_Result AddEffect(const char* effectID, AAX_IEffectDescriptor* descriptor) override {
        auto* recorded = static_cast<RecordingEffect*>(descriptor);
        if (!effectID || !recorded)
            return AAX_ERROR_NULL_OBJECT;
        recorded->effect.effectID = effectID;
        added = recorded;
        return AAX_SUCCESS;
    }
    AAX_Result SetManufacturerName(const char* name) override {
        manufacturer = name ? name : "";
        return AAX_SUCCESS;
    }
    AAX_Result AddPackageName(const char* name) override {
        packageNames.emplace_back(name ? name : "");
        return AAX_SUCCESS;
    }
    AAX_Result SetPackageVersion(uint32_t version) override {
        packageVersion = version;
        return AAX_SUCCESS;
    }
    std::vector<std::unique_ptr<RecordingEffect>> descriptors;
    RecordingEffect* added = nullptr;
    std::string manufacturer;
    std::vector<std::string> packageNames;
    uint32_t packageVersion = 0;
};

// Accepts text only if all of it is a non-negative decimal integer that fits an int: "12" gives
// 12, while "12a", " 12", "-1" and the empty string are refused. The value behind pid is
// meaningful only when the result is true.
bool ParsePid(const std::string& text, int* pid) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *pid);
    return !text.empty() && ec == std::errc() && end == text.data() + text.size() && *pid >= 0;
}

// State file: magic, effect id, then every chunk as id, version, size, data.
constexpr char kStateMagic[8] = {'V', 'L', 'M', 'A', 'A', 'X', 'S', '1'};

// Appends the lowest byte first, so 0x01020304 is stored as 04 03 02 01. Reader::u32 assembles it
// in the same order, which makes the format independent of the machine's byte order.
void PutU32(std::vector<uint8_t>& out, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(uint8_t(value >> shift));
}

// Walks through a byte vector and throws before it would read past the end. `at` never exceeds the
// size, so the subtraction in the checks cannot wrap; comparing at + n with the size could
// overflow instead. The spans it returns point into the vector, which must outlive them.
struct Reader {
    const std::vector<uint8_t>& data;
    std::size_t at = 0;
    uint32_t u32() {
        if (data.size() - at < 4)
            throw AAXHostError("the state file is truncated");
        uint32_t value = 0;
        for (int shift = 0; shift < 32; shift += 8)
            value |= uint32_t(data[at++]) << shift;
        return value;
    }
    std::span<const uint8_t> bytes(uint32_t n) {
        if (data.size() - at < n)
            throw AAXHostError("the state file is truncated");
        std::span<const uint8_t> out(data.data() + at, n);
        at += n;
        return out;
    }
};

}  // namespace

// Reads as a float first and falls back to a boolean, reported as 1 or 0. If the parameter answers
// neither, the result is 0.
double ParameterValue(const AAX_IParameter& parameter) {
    float value = 0.0f;
    if (parameter.GetValueAsFloat(&value))
        return value;
    bool on = false;
    parameter.GetValueAsBool(&on);
    return on ? 1.0 : 0.0;
}

void SetParameterValue(AAX_IParameter& parameter, double value) {
    if (parameter.SetValueWithFloat(float(value)))
        return;
    // Reached when the parameter refuses a float. Every value but zero counts as on, so 0.5
    // switches it on.
    parameter.SetValueWithBool(value != 0.0);
}

int32_t AAXComponent::property(AAX_EProperty id, int32_t fallback) const {
    const auto it = properties.find(int32_t(id));
    return it == properties.end() ? fallback : it->second;
}

// A component without an input stem format property is counted as AAX_eStemFormat_None.
int32_t AAXComponent::inputChannels() const {
    return AAX_STEM_FORMAT_CHANNEL_COUNT(
        AAX_EStemFormat(property(AAX_eProperty_InputStemFormat, AAX_eStemFormat_None)));
}

int32_t AAXComponent::outputChannels() const {
    return AAX_STEM_FORMAT_CHANNEL_COUNT(
        AAX_EStemFormat(property(AAX_eProperty_OutputStemFormat, AAX_eStemFormat_None)));
}

// Returns the first field of the kind in declaration order, or null. The pointer refers into
// `fields` and lasts only as long as that vector is left unchanged.
const AAXFieldDeclaration* AAXComponent::field(Kind kind) const {
    for (const auto& declaration : fields)
        if (declaration.kind == kind)
            return &declaration;
    return nullptr;
}

// Runs the entry point against a fresh collection and copies the result out before the recorders
// are destroyed. The plug-in's result code is stored, not acted on, and an entry that adds no
// effect yields an empty one with that code.
AAXEffect DescribeEffect(AAXEntry_DescribeEffectsProc entry) {
    RecordingCollection collection;
    const AAX_Result result = entry(&collection);
    AAXEffect effect = collection.added ? collection.added->effect : AAXEffect{};
    effect.describeResult = result;
    effect.manufacturer = collection.manufacturer;
    effect.packageNames = collection.packageNames;
    effect.packageVersion = collection.packageVersion;
    return effect;
}

// Compares the file's length with what its ELF headers claim before dlopen sees it. The loader
// maps the file, and touching a mapped page beyond the end of a shortened file raises SIGBUS,
// which would end the process where this gives an error to catch.
void CheckSharedObject(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw AAXHostError("cannot load " + path + ": " + std::strerror(errno));
    struct stat status {};
    Elf64_Ehdr header{};
    const bool statted = ::fstat(fd, &status) == 0;
    const bool complete = statted && ::pread(fd, &header, sizeof header, 0) == ssize_t(sizeof header);
    uint64_t needed = sizeof header;
    // The order matters: the header's fields are looked at only once all of it was read. The entry
    // size must match Elf64_Phdr because the loop below reads that structure directly.
    const bool elf = complete && std::memcmp(header.e_ident, ELFMAG, SELFMAG) == 0 &&
                     header.e_ident[EI_CLASS] == ELFCLASS64 && header.e_phentsize == sizeof(Elf64_Phdr);
    if (elf) {
        // The program header table must fit: with an offset of 64 and 9 entries of 56 bytes, the
        // file needs at least 568 bytes.
        needed = std::max<uint64_t>(needed, header.e_phoff + uint64_t(header.e_phnum) * header.e_phentsize);
        // An offset of zero means that the file has no section header table, so there is nothing
        // to require.
        if (header.e_shoff != 0)
            needed =
                std::max<uint64_t>(needed, header.e_shoff + uint64_t(header.e_shnum) * header.e_shentsize);
        // Stops as soon as the file is known to be too short, since further entries could not
        // change the verdict.
        for (uint16_t i = 0; i < header.e_phnum && needed <= uint64_t(status.st_size); ++i) {
            Elf64_Phdr segment{};
            if (::pread(fd, &segment, sizeof segment, off_t(header.e_phoff + uint64_t(i) * sizeof segment)) !=
                ssize_t(sizeof segment))
                break;
            // A loadable segment needs its bytes in the file, not its size in memory, as
            // zero-filled data takes no file space. An offset of 8192 and 1280 file bytes need
            // 9472.
            if (segment.p_type == PT_LOAD)
                needed = std::max<uint64_t>(needed, segment.p_offset + segment.p_filesz);
        }
    }
    ::close(fd);
    // The descriptor is closed before any of these throws, so no error path leaks it. The checks
    // go from the general to the particular, so that a directory is not reported as a damaged
    // library.
    if (!statted || !S_ISREG(status.st_mode))
        throw AAXHostError("cannot load " + path + ": not a regular file");
    if (!elf)
        throw AAXHostError("cannot load " + path + ": not a 64-bit shared object");
    if (needed > uint64_t(status.st_size))
        throw AAXHostError("cannot load " + path + ": it holds " + std::to_string(status.st_size) +
                           " bytes and its own headers need " + std::to_string(needed) +
                           " (a copy cut short?)");
}

// Checks the file, opens it, finds the entry point and describes the effect, throwing at the first
// step that fails. With `global` the library's symbols are also offered to libraries loaded later.
std::shared_ptr<AAXPlugin> AAXPlugin::Load(const std::string& path, bool global) {
    CheckSharedObject(path);
    // Never unmapped: a product keeps its description objects for the life of
    // the process.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NODELETE | (global ? RTLD_GLOBAL : RTLD_LOCAL));
    if (!handle)
        throw AAXHostError("cannot load " + path + ": " + dlerror());
    auto entry = reinterpret_cast<AAXEntry_DescribeEffectsProc>(dlsym(handle, AAX_ENTRY_SYMBOL));
    if (!entry) {
        dlclose(handle);
        throw AAXHostError(path + " is not an AAX plug-in (no " AAX_ENTRY_SYMBOL ")");
    }
    std::shared_ptr<AAXPlugin> plugin(new AAXPlugin);
    plugin->mHandle = handle;
    plugin->mPath = path;
    // Only the presence of this symbol counts; it is neither called nor read.
    plugin->mTestFixture = dlsym(handle, "VLMTestFixture") != nullptr;
    plugin->mEffect = DescribeEffect(entry);
    // When this throws, the shared pointer releases the plug-in object, whose destructor closes
    // the handle.
    if (plugin->mEffect.describeResult != AAX_SUCCESS)
        throw AAXHostError(path + ": describing the effect failed with " +
                           std::to_string(plugin->mEffect.describeResult));
    return plugin;
}

// Describes an effect whose entry point is already linked in, without a library handle. Unlike
// Load, it does not throw on a failed description, so the caller has to look at describeResult.
std::shared_ptr<AAXPlugin> AAXPlugin::FromEntry(AAXEntry_DescribeEffectsProc entry) {
    std::shared_ptr<AAXPlugin> plugin(new AAXPlugin);
    plugin->mEffect = DescribeEffect(entry);
    return plugin;
}

AAXPlugin::~AAXPlugin() {
    // Because the library was opened with RTLD_NODELETE, this gives up the reference but leaves
    // the code mapped.
    if (mHandle)
        dlclose(mHandle);
}

const AAXComponent* AAXPlugin::component(int inputs, int outputs) const {
    for (const auto& component : mEffect.components)
        if (component.process && component.inputChannels() == inputs && component.outputChannels() == outputs)
            return &component;
    return nullptr;
}

// The plug-in's way to call back into its instance. Latency reports and touched parameters are
// stored on the AAXInstance for its owner to inspect, and posted packets wait in a queue until
// deliverPackets. It holds a plain reference, so the instance must outlive it.
class AAXInstance::Controller final : public AAX_IController {
public:
    explicit Controller(AAXInstance& instance) : mInstance(instance) {}
    AAX_Result SetSignalLatency(int32_t samples) override {
        mInstance.mReportedLatency = samples;
        ++mInstance.mLatencyReports;
        return AAX_SUCCESS;
    }
    AAX_Result GetSampleRate(float* rate) const override {
        *rate = float(mInstance.mSampleRate);
        return AAX_SUCCESS;
    }
    AAX_Result GetCurrentHostTime(double* seconds) const override {
        *seconds = mInstance.mTime;
        return AAX_SUCCESS;
    }
    AAX_ITransport* GetTransport() override;
    AAX_Result GetIsAudioSuite(bool* isAudioSuite) const override {
        if (!isAudioSuite)
            return AAX_ERROR_NULL_OBJECT;
        *isAudioSuite = mInstance.mAudioSuite;
        return AAX_SUCCESS;
    }
    AAX_Result PostPacket(AAX_CFieldIndex port, const void* data, uint32_t size) override {
        // A packet must fit both the 8-byte queue entry and the port it is meant for. Fields
        // without storage of their own have size 0, so posting to them is refused, as is posting
        // before allocateContext has run.
        if (!data || size == 0 || size > 8 || mInstance.fieldSize(port) < size)
            return AAX_ERROR_INVALID_FIELD_INDEX;
        // Zeroed first, so a packet shorter than 8 bytes is followed by zeros and not by leftover
        // memory.
        std::array<char, 8> packet{};
        std::memcpy(packet.data(), data, size);
        mInstance.mPendingPackets.emplace_back(port, packet);
        ++mInstance.mPacketCount;
        return AAX_SUCCESS;
    }
    AAX_Result GetInputStemFormat(AAX_EStemFormat* format) const override {
        if (!format)
            return AAX_ERROR_NULL_OBJECT;
        *format = mInstance.mInputs == 1 ? AAX_eStemFormat_Mono : AAX_eStemFormat_Stereo;
        return AAX_SUCCESS;
    }
    AAX_Result GetOutputStemFormat(AAX_EStemFormat* format) const override {
        if (!format)
            return AAX_ERROR_NULL_OBJECT;
        *format = mInstance.mOutputs == 1 ? AAX_eStemFormat_Mono : AAX_eStemFormat_Stereo;
        return AAX_SUCCESS;
    }
    AAX_Result TouchParameter(AAX_CParamID identifier) override {
        mInstance.mTouched.insert(identifier);
        return AAX_SUCCESS;
    }
    AAX_Result ReleaseParameter(AAX_CParamID identifier) override {
        mInstance.mTouched.erase(identifier);
        return AAX_SUCCESS;
    }

private:
    AAXInstance& mInstance;
};

// Serves as both the MIDI node placed in the context and the transport it leads to. It reads the
// instance's AAXTransportScript by reference, so a change to the script shows in the next query
// without any update call.
class AAXInstance::TransportNode final : public AAX_IMIDINode, public AAX_ITransport {
public:
    explicit TransportNode(const AAXTransportScript& script) : mScript(script) {}
    AAX_ITransport* GetTransport() override { return mScript.available ? this : nullptr; }
    AAX_Result GetCurrentTempo(double* bpm) const override { return answer(bpm, mScript.tempo); }
    AAX_Result GetCurrentNativeSampleLocation(int64_t* location) const override {
        return answer(location, mScript.sampleLocation);
    }
    AAX_Result GetCustomTickPosition(int64_t* ticks, int64_t location) const override {
        // Ticks at the location for the current tempo, from sample 0.
        const double beats = double(location) / (60.0 * mSampleRate) * mScript.tempo;
        return answer(ticks, int64_t(beats * mScript.ticksPerBeat));
    }
    AAX_Result GetCurrentTicksPerBeat(int32_t* ticks) const override {
        return answer(ticks, mScript.ticksPerBeat);
    }
    AAX_Result IsTransportPlaying(bool* playing) const override { return answer(playing, mScript.playing); }
    double mSampleRate = 48000.0;

private:
    template <typename T, typename V>
    AAX_Result answer(T* out, V value) const {
        // Checked again here because a plug-in may have kept the transport pointer from a time
        // when the script was available.
        if (!mScript.available || !out)
            return AAX_ERROR_NOT_AVAILABLE;
        *out = T(value);
        return AAX_SUCCESS;
    }
    const AAXTransportScript& mScript;
};

// Defined after TransportNode, because the call needs that class to be complete.
AAX_ITransport* AAXInstance::Controller::GetTransport() { return mInstance.mTransportNode->GetTransport(); }

// Lets the direct data object read and write context fields by index and offset while the
// algorithm may be using them. Every access goes through checked(), then is made atomically if its
// size and alignment allow.
class AAXInstance::PrivateData final : public AAX_IPrivateDataAccess {
public:
    explicit PrivateData(AAXInstance& instance) : mInstance(instance) {}
    AAX_Result ReadPortDirect(AAX_CFieldIndex field, uint32_t offset, uint32_t size, void* buffer) override {
        char* data = checked(field, offset, size);
        if (!data || !buffer)
            return AAX_ERROR_INVALID_FIELD_INDEX;
        if (!Atomic(data, size, [&](auto& word) {
                // Acquire here pairs with a release store of the same word, so whatever the writer
                // stored earlier is visible too. The lambda is generic because Atomic passes
                // either a 32-bit or a 64-bit reference.
                const auto value = word.load(std::memory_order_acquire);
                std::memcpy(buffer, &value, size);
            }))
            std::memcpy(buffer, data, size);
        return AAX_SUCCESS;
    }
    AAX_Result WritePortDirect(AAX_CFieldIndex field, uint32_t offset, uint32_t size,
                               const void* buffer) override {
        char* data = checked(field, offset, size);
        if (!data || !buffer)
            return AAX_ERROR_INVALID_FIELD_INDEX;
        if (!Atomic(data, size, [&](auto& word) {
                typename std::remove_reference_t<decltype(word)>::value_type value;
                std::memcpy(&value, buffer, size);
                word.store(value, std::memory_order_release);
            }))
            std::memcpy(data, buffer, size);
        return AAX_SUCCESS;
    }

private:
    // Aligned words of 4 and 8 bytes are accessed whole, as the algorithm on the
    // audio thread reads and writes them.
    template <typename Access>
    static bool Atomic(char* data, uint32_t size, Access&& access) {
        // An unaligned address must not reach atomic_ref, which requires alignment. Other sizes
        // and alignments return false, and the caller falls back to memcpy, which gives no
        // guarantee of a whole value if the other thread writes meanwhile.
        if (size == 4 && reinterpret_cast<uintptr_t>(data) % 4 == 0) {
            std::atomic_ref<uint32_t> word(*reinterpret_cast<uint32_t*>(data));
            access(word);
            return true;
        }
        if (size == 8 && reinterpret_cast<uintptr_t>(data) % 8 == 0) {
            std::atomic_ref<uint64_t> word(*reinterpret_cast<uint64_t*>(data));
            access(word);
            return true;
        }
        return false;
    }
    char* checked(AAX_CFieldIndex field, uint32_t offset, uint32_t size) const {
        const uint32_t available = mInstance.fieldSize(field);
        // Written as a subtraction so that a large offset plus size cannot wrap. With 16 bytes
        // available and offset 12, a size of 8 is refused because only 4 remain.
        if (offset > available || size > available - offset)
            return nullptr;
        return static_cast<char*>(mInstance.field(field)) + offset;
    }
    AAXInstance& mInstance;
};

AAXInstance::AAXInstance(std::shared_ptr<AAXPlugin> plugin, int inputs, int outputs, double sampleRate,
                         AlgorithmStart start)
    : mPlugin(std::move(plugin)), mInputs(inputs), mOutputs(outputs), mSampleRate(sampleRate) {
    const AAXEffect& effect = mPlugin->effect();
    mComponent = mPlugin->component(inputs, outputs);
    if (!mComponent)
        throw AAXHostError(effect.effectID + " does not support " + std::to_string(inputs) + " input and " +
                           std::to_string(outputs) + " output channels");
    // Stated as a negated range so that NaN, for which every comparison is false, is refused as
    // well.
    if (!(sampleRate > 0.0 && sampleRate <= 768000.0))
        throw AAXHostError("unsupported sample rate");
    const auto createParameters = effect.procs.find(kAAX_ProcPtrID_Create_EffectParameters);
    if (createParameters == effect.procs.end())
        throw AAXHostError(effect.effectID + " has no effect parameters");

    // The controller and the transport node must exist before Initialize, during which the plug-in
    // may already ask for the sample rate or the transport.
    mController = std::make_unique<Controller>(*this);
    mTransportNode = std::make_unique<TransportNode>(mTransport);
    mTransportNode->mSampleRate = sampleRate;
    mPrivateData = std::make_unique<PrivateData>(*this);
    mParameters.reset(reinterpret_cast<AAX_CCreateEffectParametersProc>(createParameters->second)());
    if (!mParameters || mParameters->Initialize(mController.get()) != AAX_SUCCESS)
        throw AAXHostError(effect.effectID + ": the effect parameters did not initialise");
    if (const auto createDirect = effect.procs.find(kAAX_ProcPtrID_Create_EffectDirectData);
        createDirect != effect.procs.end()) {
        mDirectData.reset(reinterpret_cast<AAX_CCreateEffectDirectDataProc>(createDirect->second)());
        if (!mDirectData || mDirectData->Initialize(mController.get(), mParameters.get()) != AAX_SUCCESS)
            throw AAXHostError(effect.effectID + ": the direct data did not initialise");
    }
    // Follows the initialisation of the parameters because allocateContext calls their
    // ResetFieldData to fill the fields.
    allocateContext();
    if (start == AlgorithmStart::now)
        startAlgorithm();
}

// Returns null if the plug-in has no editor and throws if it has one that fails to start. The
// editor is given raw pointers to this instance's controller and parameters, so it should not
// outlive the instance.
std::unique_ptr<AAX_IEffectGUI> AAXInstance::createEditor() {
    const auto create = mPlugin->effect().procs.find(kAAX_ProcPtrID_Create_EffectGUI);
    if (create == mPlugin->effect().procs.end())
        return nullptr;
    std::unique_ptr<AAX_IEffectGUI> editor(reinterpret_cast<AAX_CCreateEffectGUIProc>(create->second)());
    if (!editor || editor->Initialize(mController.get(), mParameters.get()) != AAX_SUCCESS)
        throw AAXHostError(mPlugin->effect().effectID + ": the editor did not initialise");
    return editor;
}

// The first coefficients are generated and delivered before init, so the algorithm finds its ports
// filled when it is told of the new instance. Once removed, the algorithm cannot be started again
// on the same object.
void AAXInstance::startAlgorithm() {
    if (mInitialised || mRemoved)
        throw AAXHostError("the algorithm instance can be added once");
    mParameters->GenerateCoefficients();
    deliverPackets();
    mComponent->init(mContext.data(), AAX_eComponentInstanceInitAction_AddingNewInstance);
    mInitialised = true;
}

// Does nothing unless the algorithm is running, so the destructor can call it after an explicit
// removal.
void AAXInstance::removeAlgorithm() {
    if (!mInitialised)
        return;
    mComponent->init(mContext.data(), AAX_eComponentInstanceInitAction_RemovingInstance);
    mInitialised = false;
    mRemoved = true;
}

AAXInstance::~AAXInstance() {
    removeAlgorithm();
    // The plug-in's objects go before the library that holds their code.
    mDirectData.reset();
    mParameters.reset();
}

// Builds the pointer table indexed by field number. Declared fields 0, 1 and 5 give six slots,
// with 2 to 4 left null. Audio slots point at the pointer arrays, whose sizes are fixed here:
// resizing one later would leave its slot pointing at freed memory.
void AAXInstance::allocateContext() {
    AAX_CFieldIndex last = -1;
    for (const auto& declaration : mComponent->fields)
        last = std::max(last, declaration.index);
    mContext.assign(std::size_t(last + 1), nullptr);
    mFields.resize(std::size_t(last + 1));
    const bool sideChain = mComponent->field(Kind::SideChainIn) != nullptr;
    mInputPointers.assign(std::size_t(mInputs + (sideChain ? 1 : 0)), nullptr);
    // At most one packet per port waits between two blocks.
    mPendingPackets.reserve(std::size_t(last + 1));
    mOutputPointers.assign(std::size_t(mOutputs), nullptr);

    for (const auto& declaration : mComponent->fields) {
        Field& field = mFields[std::size_t(declaration.index)];
        void*& slot = mContext[std::size_t(declaration.index)];
        auto allocate = [&](uint32_t size) {
            // Rounds up to whole max_align_t units with a minimum of 8 bytes, so any field type is
            // aligned. field.size keeps the declared size, and that is what the access checks use.
            const std::size_t words =
                (std::max<uint32_t>(size, 8) + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t);
            field.storage = std::make_unique<std::max_align_t[]>(words);
            std::memset(field.storage.get(), 0, words * sizeof(std::max_align_t));
            field.size = size;
            slot = field.storage.get();
        };
        switch (declaration.kind) {
        case Kind::AudioIn:
            slot = mInputPointers.data();
            break;
        case Kind::AudioOut:
            slot = mOutputPointers.data();
            break;
        case Kind::BufferLength:
            allocate(4);
            break;
        case Kind::SampleRate: {
            allocate(4);
            const float rate = float(mSampleRate);
            std::memcpy(slot, &rate, 4);
            break;
        }
        case Kind::SideChainIn:
            allocate(4);
            break;
        case Kind::MIDINode:
            // The cast is needed because the slot is a void pointer: it must hold the address of
            // the AAX_IMIDINode part, which can differ from that of the whole object.
            slot = static_cast<AAX_IMIDINode*>(mTransportNode.get());
            break;
        case Kind::DataInPort:
        case Kind::PrivateData:
            allocate(declaration.size);
            // Gives the plug-in the chance to set the starting contents of the zeroed field.
            mParameters->ResetFieldData(declaration.index, slot, declaration.size);
            break;
        }
    }
}

void AAXInstance::deliverPackets() {
    for (const auto& [port, packet] : mPendingPackets)
        std::memcpy(field(port), packet.data(), fieldSize(port));
    // clear() keeps the vector's capacity, so posts for the next block reuse the reserved memory.
    mPendingPackets.clear();
}

void* AAXInstance::field(AAX_CFieldIndex index) const {
    return index >= 0 && std::size_t(index) < mContext.size() ? mContext[std::size_t(index)] : nullptr;
}

uint32_t AAXInstance::fieldSize(AAX_CFieldIndex index) const {
    return index >= 0 && std::size_t(index) < mFields.size() ? mFields[std::size_t(index)].size : 0;
}

// Looks the text up as a parameter ID first, so an ID made of digits wins over the same number
// read as a pid. Throws if neither finds a parameter.
AAX_IParameter& AAXInstance::parameter(const std::string& identifierOrPid) const {
    if (AAX_IParameter* byID = mParameters->GetParameterByID(identifierOrPid.c_str()))
        return *byID;
    int pid = 0;
    if (ParsePid(identifierOrPid, &pid)) {
        // Product parameters follow the master bypass in pid order.
        const int32_t offset = mParameters->GetParameterByID(cDefaultMasterBypassID) ? 1 : 0;
        // With a master bypass at the front, pid 3 is found at index 4; without one, at index 3.
        if (AAX_IParameter* byPid = mParameters->GetParameterByIndex(pid + offset))
            return *byPid;
    }
    throw AAXHostError("unknown parameter \"" + identifierOrPid + "\"");
}

// Zero turns the side-chain off, and otherwise the index must equal the input count: 2 for a
// stereo instance, the third channel counted from zero. While it is on, process expects one input
// buffer more.
void AAXInstance::setSideChainIndex(int32_t index) {
    const AAXFieldDeclaration* declaration = mComponent->field(Kind::SideChainIn);
    if (!declaration)
        throw AAXHostError(mPlugin->effect().effectID + " has no side-chain input");
    if (index != 0 && index != mInputs)
        throw AAXHostError("the side-chain is the channel after the inputs");
    mSideChainIndex = index;
    std::memcpy(field(declaration->index), &index, 4);
}

// Readies one instance for the next block. Coefficients are generated first because that is when
// the plug-in posts its packets; delivering before would make each change arrive a block late.
void AAXInstance::prepareBlock(int32_t frames) {
    mParameters->GenerateCoefficients();
    deliverPackets();
    if (const AAXFieldDeclaration* length = mComponent->field(Kind::BufferLength))
        std::memcpy(field(length->index), &frames, 4);
}

void AAXInstance::process(std::span<const float* const> inputs, std::span<float* const> outputs,
                          int32_t frames) {
    const std::size_t expectedInputs = std::size_t(mInputs + (mSideChainIndex ? 1 : 0));
    if (inputs.size() != expectedInputs || outputs.size() != std::size_t(mOutputs) || frames < 0)
        throw AAXHostError("process: the buffers do not match the instance's layout");
    // Copies into the existing arrays, because the context slots point at their storage.
    std::copy(inputs.begin(), inputs.end(), mInputPointers.begin());
    std::copy(outputs.begin(), outputs.end(), mOutputPointers.begin());
    AAXInstance* self = this;
    processBatch(std::span<AAXInstance* const>(&self, 1), frames);
}

// Runs several instances through one call of the shared process callback. It sets no audio
// pointers itself, so each context must already hold those of its instance. An empty batch does
// nothing, and only the filled entries of `contexts` are passed on.
void AAXInstance::processBatch(std::span<AAXInstance* const> instances, int32_t frames) {
    // Like a host's real-time thread, a batch allocates nothing.
    std::array<void*, kMaxBatch> contexts;
    if (instances.empty())
        return;
    if (instances.size() > kMaxBatch)
        throw AAXHostError("a batch holds at most 64 instances");
    for (std::size_t i = 0; i < instances.size(); ++i) {
        AAXInstance* instance = instances[i];
        if (!instance->mInitialised)
            throw AAXHostError("process: the algorithm instance is not running");
        // The callback is taken from the first instance and applied to all contexts, so every
        // instance must use the same one.
        if (instance->mComponent->process != instances.front()->mComponent->process)
            throw AAXHostError("a batch holds instances of one plug-in and layout");
        instance->prepareBlock(frames);
        contexts[i] = instance->mContext.data();
    }
    instances.front()->mComponent->process(contexts.data(), contexts.data() + instances.size());
    // The position moves after the block, so the algorithm saw the location of its first sample:
    // from 1000, a block of 512 leaves 1512 for the next.
    for (AAXInstance* instance : instances)
        if (instance->mTransport.playing && instance->mTransport.advanceWhilePlaying)
            instance->mTransport.sampleLocation += frames;
}

void AAXInstance::stepTimers(double seconds) {
    // Advanced first, so a plug-in asking for the host time during its wakeup gets the new time.
    mTime += seconds;
    mParameters->TimerWakeup();
    if (mDirectData)
        mDirectData->TimerWakeup(mPrivateData.get());
}

void AAXInstance::reset() {
    if (!mInitialised)
        throw AAXHostError("reset: the algorithm instance is not running");
    // Uses the same context and leaves its contents to the plug-in; ResetFieldData is not called
    // again.
    mComponent->init(mContext.data(), AAX_eComponentInstanceInitAction_ResetInstance);
}

std::vector<uint8_t> AAXInstance::saveState() const {
    std::vector<uint8_t> out(std::begin(kStateMagic), std::end(kStateMagic));
    const std::string& id = mPlugin->effect().effectID;
    PutU32(out, uint32_t(id.size()));
    out.insert(out.end(), id.begin(), id.end());
    int32_t count = 0;
    mParameters->GetNumberOfChunks(&count);
    PutU32(out, uint32_t(std::max(count, 0)));
    for (int32_t index = 0; index < count; ++index) {
        AAX_CTypeID chunkID = 0;
        uint32_t size = 0;
        if (mParameters->GetChunkIDFromIndex(index, &chunkID) != AAX_SUCCESS ||
            mParameters->GetChunkSize(chunkID, &size) != AAX_SUCCESS)
            throw AAXHostError("the plug-in did not describe its chunk " + std::to_string(index));
        // The extra unit covers the remainder lost in the division, and the element type gives the
        // chunk structure suitable alignment.
        std::vector<std::max_align_t> storage((AAX_ChunkHeaderSize + size) / sizeof(std::max_align_t) + 1);
        auto* chunk = reinterpret_cast<AAX_SPlugInChunk*>(storage.data());
        // A plug-in may write less than it announced, but not more. Only the bytes it reports as
        // written go into the file.
        if (mParameters->GetChunk(chunkID, chunk) != AAX_SUCCESS || chunk->fSize < 0 ||
            uint32_t(chunk->fSize) > size)
            throw AAXHostError("the plug-in did not write its chunk " + std::to_string(index));
        PutU32(out, chunkID);
        PutU32(out, uint32_t(chunk->fVersion));
        PutU32(out, uint32_t(chunk->fSize));
        out.insert(out.end(), chunk->fData, chunk->fData + chunk->fSize);
    }
    return out;
}

// Accepts only a state whose magic and effect ID match this plug-in. The sizes in the file are
// checked by Reader as they are read.
void AAXInstance::loadState(const std::vector<uint8_t>& state) {
    Reader reader{state};
    const auto magic = reader.bytes(sizeof kStateMagic);
    if (!std::equal(magic.begin(), magic.end(), std::begin(kStateMagic)))
        throw AAXHostError("not a saved AAX state");
    const auto id = reader.bytes(reader.u32());
    if (std::string(id.begin(), id.end()) != mPlugin->effect().effectID)
        throw AAXHostError("the state belongs to " + std::string(id.begin(), id.end()));
    struct Saved {
        AAX_CTypeID id;
        int32_t version;
        std::span<const uint8_t> data;
    };
    // Read every chunk the file holds before handing any to the plug-in. A
    // chunk takes at least its 12-byte header, which bounds the count.
    const uint32_t count = reader.u32();
    // With 30 bytes left, at most 2 chunks are possible. Checking first keeps a damaged count from
    // causing a huge allocation.
    if (count > (state.size() - reader.at) / 12)
        throw AAXHostError("the state file is truncated");
    std::vector<Saved> chunks(count);
    for (Saved& chunk : chunks) {
        chunk.id = reader.u32();
        chunk.version = int32_t(reader.u32());
        // The spans refer to the caller's vector, so chunk data is copied only once, into the
        // aligned storage below.
        chunk.data = reader.bytes(reader.u32());
    }
    if (reader.at != state.size())
        throw AAXHostError("the state file holds " + std::to_string(state.size() - reader.at) +
                           " bytes after its last chunk");
    for (const Saved& saved : chunks) {
        std::vector<std::max_align_t> storage(
            (AAX_ChunkHeaderSize + saved.data.size()) / sizeof(std::max_align_t) + 1);
        auto* chunk = reinterpret_cast<AAX_SPlugInChunk*>(storage.data());
        chunk->fChunkID = saved.id;
        chunk->fVersion = saved.version;
        chunk->fSize = int32_t(saved.data.size());
        std::memcpy(chunk->fData, saved.data.data(), saved.data.size());
        if (mParameters->SetChunk(saved.id, chunk) != AAX_SUCCESS)
            throw AAXHostError("the plug-in refused a saved chunk");
    }
}

}  // namespace vlm::host
