/*
 * Puts AAX plug-ins and Audio Unit effects behind one pair of interfaces, so that a host command
 * need not know which binding it drives. LoadHostPlugin turns a name into a path, picks the
 * binding and returns a HostPlugin, which describes the plug-in, makes HostInstance objects for
 * rendering and opens editor sessions. The instance classes are thin adapters that either own
 * their engine instance or borrow the one inside an editor session. Preset choices go through an
 * opened editor or view, because that is what applies a preset's values. A caller that renders
 * calls startRender before the first process. Failures are mostly thrown as AAXHostError.
 */
#include "hosts/VLMHostPlugin.h"

#include "hosts/VLMAAXHost.h"
#include "hosts/VLMAUHost.h"
#include "hosts/VLMAUViewHost.h"
#include "hosts/VLMHostCommand.h"

#include <time.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <map>
#include <sstream>

namespace vlm::host {

namespace fs = std::filesystem;

ChannelLayout HostPlugin::defaultLayout() const {
    // The order of kHostLayouts is the order of preference: the first supported entry wins. For an
    // Audio Unit effect the first question about a layout makes a trial instance, so this can be
    // slow once and is then answered from the cache.
    for (const ChannelLayout& layout : kHostLayouts)
        if (supports(layout))
            return layout;
    throw AAXHostError(path() + " supports none of 2-2, 1-2 and 1-1");
}

namespace {

// Takes the code's bytes from the highest down, with shifts of 24, 16, 8 and 0, so the text does
// not depend on the machine's byte order. For example 0x61756678 gives "aufx".
std::string FourCCText(uint32_t code) {
    std::string text(4, ' ');
    for (int i = 0; i < 4; ++i)
        text[std::size_t(i)] = char(code >> (24 - 8 * i));
    return text;
}

// This thread's CPU time in seconds.
double ThreadCpuSeconds() {
    // Zeroed first, so a failed clock read yields 0 seconds rather than stray memory.
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// A whole number that names a preset by its index.
std::optional<std::size_t> PresetIndex(const std::string& text) {
    std::size_t index = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), index);
    // The whole text has to be digits that fit: "12" gives 12, while "12a" stops early, "-1" and "
    // 1" do not parse, and a number too large for size_t sets the error code. All of these give no
    // index, which leaves the caller free to treat the text as an unknown name.
    if (text.empty() || ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return index;
}

// --- AAX ------------------------------------------------------------------------------

class AAXHostInstance final : public HostInstance {
public:
    // The owning form: mInstance refers to the object mOwned holds. The other constructor leaves
    // mOwned empty, so destroying that adapter leaves the borrowed instance alone, and the
    // instance must outlive it.
    AAXHostInstance(std::shared_ptr<AAXPlugin> plugin, ChannelLayout layout, double sampleRate)
        : mOwned(std::make_unique<AAXInstance>(std::move(plugin), layout.inputs, layout.outputs, sampleRate)),
          mInstance(*mOwned) {}
    // An instance another part of the host made (an editor session's).
    explicit AAXHostInstance(AAXInstance& instance) : mInstance(instance) {}

    ChannelLayout layout() const override { return {mInstance.inputs(), mInstance.outputs()}; }
    std::size_t parameterCount() const override {
        // A negative count is raised to 0 before the cast, since -1 as a size_t would become a
        // huge count and send every loop over the parameters out of range.
        return std::size_t(std::max(mInstance.parameters().GetNumberOfParameters(), 0));
    }
    std::string parameterId(std::size_t index) const override { return at(index).Identifier(); }
    std::size_t findParameter(const std::string& idOrPid) const override {
        // The lookup by id hands back a reference but no index, so the index is found by comparing
        // addresses. This relies on parameter() and GetParameterByIndex giving the same object,
        // not equal copies.
        const AAX_IParameter* wanted = &mInstance.parameter(idOrPid);
        for (std::size_t i = 0; i < parameterCount(); ++i)
            if (&at(i) == wanted)
                return i;
        throw AAXHostError("unknown parameter \"" + idOrPid + "\"");
    }
    ParameterRange range(std::size_t index) const override {
        return {at(index).GetMinimumAsFloat(), at(index).GetMaximumAsFloat()};
    }
    double value(std::size_t index) const override { return ParameterValue(at(index)); }
    void setValue(std::size_t index, double value) override { SetParameterValue(at(index), value); }
    std::string text(std::size_t index, double value) override {
        // The text is read from the parameter itself, so the parameter is really moved to `value`
        // and stays there. A caller that only wants the wording has to read the old value first
        // and set it again afterwards.
        setValue(index, value);
        AAX_CString text;
        at(index).GetValueString(&text);
        return std::string(text.view());
    }
    bool isPresetNumber(std::size_t index) const override {
        // The string_view makes this a comparison of characters; two plain C strings would compare
        // by address.
        return std::string_view(at(index).Identifier()) == "Preset";
    }
    std::string describeParameter(std::size_t index) const override {
        const AAX_IParameter& p = at(index);
        std::ostringstream json;
        json << "{\"index\": " << index << ", \"id\": " << JsonString(p.Identifier())
             << ", \"name\": " << JsonString(p.Name().view())
             << ", \"default\": " << JsonNumber(p.GetDefaultAsFloat())
             << ", \"min\": " << JsonNumber(p.GetMinimumAsFloat())
             << ", \"max\": " << JsonNumber(p.GetMaximumAsFloat()) << ", \"steps\": " << p.GetNumberOfSteps()
             << ", \"automatable\": " << (p.Automatable() ? "true" : "false")
             << ", \"discrete\": " << (p.GetType() == AAX_eParameterType_Discrete ? "true" : "false") << "}";
        return json.str();
    }

    // The factory preset names the plug-in reports, in index order.
    std::vector<std::string> presetNames() const {
        // The plug-in writes its names into this 64 KiB buffer. `written` starts at 0, so a
        // plug-in that does not answer the request leaves an empty list.
        std::vector<char> buffer(1 << 16);
        uint32_t written = 0;
        mInstance.parameters().GetCustomData(AAX_FourCC("vlpn"), uint32_t(buffer.size()), buffer.data(),
                                             &written);
        std::vector<std::string> names;
        // The length is capped at the buffer in case the plug-in reports more than fits. Only text
        // closed by a newline counts as a name: "A\nB\n" gives A and B, while "A\nB" gives just A,
        // so a name cut off at the buffer's end is dropped.
        std::string_view text(buffer.data(), std::min<std::size_t>(written, buffer.size()));
        for (std::size_t end; (end = text.find('\n')) != std::string_view::npos; text.remove_prefix(end + 1))
            names.emplace_back(text.substr(0, end));
        return names;
    }
    // Which of `names` the editor applies in this layout (the values change).
    std::vector<bool> tryPresets(const std::vector<std::string>& names) {
        // `names` must be the full list in index order, because the position i is compared with
        // the index the editor stores in the "Preset" parameter: the third name counts as applied
        // when that parameter reads 2 afterwards. If the editor refuses a request outright,
        // RequestPresetsInEditor throws and no partial result comes back.
        std::vector<bool> applied(names.size());
        RequestPresetsInEditor(mInstance, names, [&](std::size_t i) {
            applied[i] = ParameterValue(mInstance.parameter("Preset")) == double(i);
        });
        return applied;
    }
    bool choosePreset(const std::string& nameOrIndex) override {
        const std::vector<std::string> names = presetNames();
        // An exact name goes before a number, so a preset whose name is "3" is found by name and
        // not as index 3. When neither reading fits, index ends up at names.size() or beyond and
        // the choice fails before an editor is opened.
        auto index = std::size_t(std::find(names.begin(), names.end(), nameOrIndex) - names.begin());
        if (index == names.size())
            index = PresetIndex(nameOrIndex).value_or(names.size());
        if (index >= names.size())
            return false;
        bool applied = false;
        // The request carries a single name, so the callback's own position is always 0 and is
        // ignored. The check uses the index in the full list: for the fourth preset, "Preset" must
        // read 3.
        RequestPresetsInEditor(mInstance, {names[index]}, [&](std::size_t) {
            applied = ParameterValue(mInstance.parameter("Preset")) == double(index);
        });
        return applied;
    }
    void setBypass(bool on) override { mInstance.parameter(cDefaultMasterBypassID).SetValueWithBool(on); }

    void startRender(int maxBlock) override {
        // process steps the timers by this fixed amount after each block, even when a last block
        // is shorter. With 512 frames at 48000 Hz it is about 0.0107 s. Until startRender has run
        // it is 0, and the timers' clock would stand still.
        mBlockSeconds = double(maxBlock) / mInstance.sampleRate();
        mInstance.transport().playing = true;
        mInstance.setAudioSuite(true);  // a file render: the timer below tells the algorithm
        // Stepping once here, after the flags are set, lets the effect's timer pass them on before
        // the first block is processed; otherwise that block would still run with the old state.
        mInstance.stepTimers(mBlockSeconds);
    }
    int latency() const override { return std::max(mInstance.reportedLatency(), 0); }
    double process(std::span<const float* const> inputs, std::span<float* const> outputs,
                   int frames) override {
        // Only the audio call is between the two readings, so the timers' work is left out of the
        // returned cost. The clock counts this thread alone: time spent waiting or on other
        // threads does not show.
        const double start = ThreadCpuSeconds();
        mInstance.process(inputs, outputs, frames);
        const double cpu = ThreadCpuSeconds() - start;
        mInstance.stepTimers(mBlockSeconds);
        return cpu;
    }
    // The side chain takes the index just after the main inputs: with main inputs 0 and 1 it is
    // index 2.
    void connectSideChain() override { mInstance.setSideChainIndex(mInstance.inputs()); }

    std::vector<uint8_t> saveState() override { return mInstance.saveState(); }
    void loadState(const std::vector<uint8_t>& bytes) override { mInstance.loadState(bytes); }

private:
    AAX_IParameter& at(std::size_t index) const {
        // The pointer is dereferenced as it comes, so index must be below parameterCount().
        return *mInstance.parameters().GetParameterByIndex(int32_t(index));
    }

    // Must stay declared before mInstance: members are initialised in declaration order, and the
    // owning constructor binds mInstance to *mOwned.
    std::unique_ptr<AAXInstance> mOwned;
    AAXInstance& mInstance;
    double mBlockSeconds = 0.0;
};

class AAXHostPlugin final : public HostPlugin {
public:
    explicit AAXHostPlugin(std::shared_ptr<AAXPlugin> plugin) : mPlugin(std::move(plugin)) {}

    const std::string& path() const override { return mPlugin->path(); }
    bool supports(ChannelLayout layout) const override {
        // A null component is how the plug-in says that it has no such layout; takesSideChain
        // makes the same lookup and answers false for it.
        return mPlugin->component(layout.inputs, layout.outputs) != nullptr;
    }
    bool takesSideChain(ChannelLayout layout) const override {
        const AAXComponent* component = mPlugin->component(layout.inputs, layout.outputs);
        return component && component->property(AAX_eProperty_SupportsSideChainInput);
    }
    std::unique_ptr<HostInstance> instantiate(ChannelLayout layout, double sampleRate, int) override {
        return std::make_unique<AAXHostInstance>(mPlugin, layout, sampleRate);
    }
    std::string describeHead() const override {
        const AAXEffect& effect = mPlugin->effect();
        std::ostringstream json;
        // Writes members without the enclosing braces, so the caller has to supply those and can
        // add members of its own to the same object.
        json << "\"kind\": \"aax\", \"file\": " << JsonString(fs::path(path()).filename().string())
             << ", \"effectId\": " << JsonString(effect.effectID)
             << ", \"manufacturer\": " << JsonString(effect.manufacturer) << ", \"names\": [";
        for (std::size_t i = 0; i < effect.names.size(); ++i)
            json << (i ? ", " : "") << JsonString(effect.names[i]);
        json << "], \"categories\": [";
        for (std::size_t i = 0; i < effect.categories.size(); ++i)
            json << (i ? ", " : "") << effect.categories[i];
        json << "], \"packageVersion\": " << effect.packageVersion << ", \"components\": [";
        bool first = true;
        for (const AAXComponent& component : effect.components) {
            // Components without a process function are left out of the list. The comma therefore
            // hangs on `first`, which changes only once an entry has been written, and not on the
            // position in the loop.
            if (!component.process)
                continue;
            json << (first ? "" : ", ") << "{\"inputs\": " << component.inputChannels()
                 << ", \"outputs\": " << component.outputChannels() << ", \"nativeId\": "
                 << JsonString(FourCCText(uint32_t(component.property(AAX_eProperty_PlugInID_Native))));
            // The presence of the property is tested rather than its value, so a component without
            // an offline id has no "offlineId" member at all and readers must treat it as
            // optional.
            if (component.properties.count(AAX_eProperty_PlugInID_AudioSuite))
                json << ", \"offlineId\": "
                     << JsonString(
                            FourCCText(uint32_t(component.property(AAX_eProperty_PlugInID_AudioSuite))));
            json << ", \"transport\": "
                 << (component.property(AAX_eProperty_UsesTransport) ? "true" : "false")
                 << ", \"sidechain\": "
                 << (component.property(AAX_eProperty_SupportsSideChainInput) ? "true" : "false") << "}";
            first = false;
        }
        json << "]";
        return json.str();
    }
    std::vector<PresetEntry> presets() override {
        std::vector<PresetEntry> entries;
        // Walks the layouts from the least preferred to the most preferred, and offeredAt keeps
        // that order. The names are read once, from the first supported layout, and then tried in
        // each supported layout on a fresh instance that is gone before the next one is made.
        for (auto it = std::rbegin(kHostLayouts); it != std::rend(kHostLayouts); ++it) {
            const ChannelLayout layout = *it;
            if (!supports(layout))
                continue;
            AAXHostInstance instance(mPlugin, layout, 48000.0);
            if (entries.empty())
                for (std::string& name : instance.presetNames())
                    entries.push_back({std::move(name), {}});
            if (entries.empty())
                return entries;
            std::vector<std::string> names;
            for (const PresetEntry& entry : entries)
                names.push_back(entry.name);
            const std::vector<bool> applied = instance.tryPresets(names);
            // `applied` runs parallel to entries. A preset that no layout takes stays in the list
            // with an empty offeredAt, which keeps an entry's position equal to its preset index.
            for (std::size_t i = 0; i < entries.size(); ++i)
                if (applied[i])
                    entries[i].offeredAt.push_back(layout);
        }
        return entries;
    }
    std::unique_ptr<EditorSession> openEditor(ChannelLayout layout, AudioData input,
                                              const EditorPlacement& placement,
                                              const std::function<void(HostInstance&)>& configure) override {
        // The session calls this function inside its constructor, after the size state is set and
        // before the editor is created, so capturing `configure` by reference is sound. The
        // adapter lives only for that call; `configure` must not keep a reference to it.
        return std::make_unique<AAXEditorSession>(mPlugin, layout.inputs, layout.outputs, std::move(input),
                                                  placement, [&](AAXInstance& instance) {
                                                      AAXHostInstance host(instance);
                                                      configure(host);
                                                  });
    }

private:
    std::shared_ptr<AAXPlugin> mPlugin;
};

// --- Audio Unit effects -------------------------------------------------------------------

const char* UnitName(AudioUnitParameterUnit unit) {
    switch (unit) {
    case kAudioUnitParameterUnit_Generic:
        return "generic";
    case kAudioUnitParameterUnit_Indexed:
        return "indexed";
    case kAudioUnitParameterUnit_Boolean:
        return "boolean";
    case kAudioUnitParameterUnit_Percent:
        return "percent";
    case kAudioUnitParameterUnit_Seconds:
        return "seconds";
    case kAudioUnitParameterUnit_Hertz:
        return "hertz";
    case kAudioUnitParameterUnit_Decibels:
        return "decibels";
    case kAudioUnitParameterUnit_Milliseconds:
        return "milliseconds";
    case kAudioUnitParameterUnit_CustomUnit:
        return "custom";
    }
    // Units the switch does not list share this word, so it does not identify one particular unit.
    return "other";
}

// The effects' custom property that holds the name of the preset their view
// chose last.
constexpr AudioUnitPropertyID kLastPresetNameProperty = 64004;

// The effect's view, opened offscreen on an instance for preset choices and
// closed again.
class AUPresetView {
public:
    explicit AUPresetView(AUInstance& instance) : mInstance(instance) {
        mBundle = AUViewBundle::OfEffect(instance.unit());
        mView.reset(mBundle->factory().uiViewForAudioUnit(instance.unit(), 0, 0));
        if (!mView)
            throw AAXHostError(mBundle->className() + " made no view to choose a preset in");
    }
    ~AUPresetView() {
        // The view is closed before the run loop is pumped, the same order as in ~AUEditorSession.
        // The instance must still exist at this point, so a preset view has to be destroyed before
        // its instance.
        mView.reset();
        VLMAURunLoopPump();
    }
    bool choose(const std::string& nameOrIndex) { return mView->requestPreset(nameOrIndex.c_str()); }
    // The name of the preset chosen last, as the view tells the effect.
    std::string lastName() const {
        CFStringRef name = nullptr;
        uint32_t size = sizeof name;
        if (AudioUnitGetProperty(mInstance.unit(), kLastPresetNameProperty, kAudioUnitScope_Global, 0, &name,
                                 &size) != noErr ||
            name == nullptr)
            return {};
        // The characters belong to the string object, so they are copied before the release that
        // ends this function's hold on it. A string without a direct UTF-8 pointer gives an empty
        // name.
        const char* text = CFStringGetUTF8Pointer(name);
        std::string result = text ? text : "";
        CFRelease(name);
        return result;
    }

private:
    AUInstance& mInstance;
    std::shared_ptr<AUViewBundle> mBundle;
    std::unique_ptr<vlm::au::AUCocoaView> mView;
};

class AUHostInstance final : public HostInstance {
public:
    AUHostInstance(std::shared_ptr<AUPlugin> plugin, ChannelLayout layout, double sampleRate, int maxBlock)
        : mOwned(std::make_unique<AUInstance>(std::move(plugin), layout.inputs, layout.outputs, sampleRate,
                                              unsigned(maxBlock))),
          mInstance(*mOwned) {}
    // An instance another part of the host made (an editor session's).
    explicit AUHostInstance(AUInstance& instance) : mInstance(instance) {}

    ChannelLayout layout() const override { return {mInstance.inputs(), mInstance.outputs()}; }
    std::size_t parameterCount() const override { return mInstance.parameters().size(); }
    std::string parameterId(std::size_t index) const override { return at(index).name; }
    std::size_t findParameter(const std::string& idOrPid) const override {
        const AUParameterDescription* wanted = &mInstance.parameter(idOrPid);
        // Subtracting pointers gives the index only because parameter() returns a reference into
        // the same vector that parameters() exposes; a reference to a copy would make this
        // undefined.
        return std::size_t(wanted - mInstance.parameters().data());
    }
    ParameterRange range(std::size_t index) const override {
        return {at(index).info.minValue, at(index).info.maxValue};
    }
    double value(std::size_t index) const override { return mInstance.parameterValue(at(index).id); }
    void setValue(std::size_t index, double value) override {
        mInstance.setParameter(at(index).id, float(value));
    }
    std::string text(std::size_t index, double value) override {
        return mInstance.text(at(index).id, float(value));
    }
    bool isPresetNumber(std::size_t) const override { return false; }
    std::string describeParameter(std::size_t index) const override {
        const AUParameterDescription& p = at(index);
        std::ostringstream json;
        json << "{\"index\": " << index << ", \"id\": " << JsonString(p.name) << ", \"pid\": " << p.id
             << ", \"name\": " << JsonString(p.name) << ", \"unit\": " << JsonString(UnitName(p.info.unit));
        // unitName, clump and valueStrings are written only when the effect supplies them, so a
        // reader cannot count on finding them. "id" and "name" hold the same text here, and "pid"
        // is the numeric id.
        if (!p.unitName.empty())
            json << ", \"unitName\": " << JsonString(p.unitName);
        json << ", \"default\": " << JsonNumber(p.info.defaultValue)
             << ", \"min\": " << JsonNumber(p.info.minValue) << ", \"max\": " << JsonNumber(p.info.maxValue)
             << ", \"flags\": " << p.info.flags;
        if (p.info.flags & kAudioUnitParameterFlag_HasClump)
            json << ", \"clump\": " << p.info.clumpID;
        if (!p.valueStrings.empty()) {
            json << ", \"valueStrings\": [";
            for (std::size_t k = 0; k < p.valueStrings.size(); ++k)
                json << (k ? ", " : "") << JsonString(p.valueStrings[k]);
            json << "]";
        }
        json << "}";
        return json.str();
    }

    bool choosePreset(const std::string& nameOrIndex) override {
        // The optional lets the view be made inside the try and used outside it, so only a failure
        // to open the view becomes false. An error thrown while choosing still reaches the caller.
        std::optional<AUPresetView> view;
        try {
            view.emplace(mInstance);
        } catch (const AAXHostError&) {
            return false;  // an effect without a view has no presets to choose
        }
        return view->choose(nameOrIndex);
    }
    void setBypass(bool on) override { mInstance.setBypass(on); }

    // The block size is not needed here, as the instance was given its largest block when it was
    // made.
    void startRender(int) override { mInstance.setOfflineRender(true); }
    // The effect's latency may be fractional or negative: 63.6 samples is reported as 64, and
    // anything below 0 as 0.
    int latency() const override { return int(std::lround(std::max(mInstance.latencySamples(), 0.0))); }
    double process(std::span<const float* const> inputs, std::span<float* const> outputs,
                   int frames) override {
        mIn.assign(inputs.begin(), inputs.end());
        mOut.assign(outputs.begin(), outputs.end());
        // The clock starts after the pointers are copied, so the result covers only the effect's
        // own render. The status is looked at after the second reading, and a failed render throws
        // instead of returning a cost.
        const double start = ThreadCpuSeconds();
        const OSStatus status = mInstance.process(mIn, mOut, uint32_t(frames));
        const double cpu = ThreadCpuSeconds() - start;
        if (status != noErr)
            throw AAXHostError("the effect's render failed with status " + std::to_string(status));
        return cpu;
    }
    void connectSideChain() override { throw AAXHostError("an Audio Unit effect has no side-chain input"); }

    std::vector<uint8_t> saveState() override { return mInstance.saveState(); }
    void loadState(const std::vector<uint8_t>& bytes) override {
        if (const OSStatus status = mInstance.loadState(bytes); status != noErr)
            throw AAXHostError("the effect refused the state (status " + std::to_string(status) + ")");
    }

private:
    // The checked access throws std::out_of_range for a bad index.
    const AUParameterDescription& at(std::size_t index) const { return mInstance.parameters().at(index); }

    std::unique_ptr<AUInstance> mOwned;
    AUInstance& mInstance;
    // The instance takes vectors; these keep their room between blocks.
    std::vector<const float*> mIn;
    std::vector<float*> mOut;
};

class AUHostPlugin final : public HostPlugin {
public:
    explicit AUHostPlugin(std::shared_ptr<AUPlugin> plugin) : mPlugin(std::move(plugin)) {}

    const std::string& path() const override { return mPlugin->path(); }
    // What the effect takes, found by making an instance of each layout once.
    bool supports(ChannelLayout layout) const override {
        const auto key = std::pair(layout.inputs, layout.outputs);
        // Making an instance is costly, so both answers are remembered per pair of channel counts.
        // Only AAXHostError counts as "not supported"; any other exception passes through and
        // leaves nothing in the cache.
        if (const auto known = mSupported.find(key); known != mSupported.end())
            return known->second;
        bool supported = true;
        try {
            AUInstance probe(mPlugin, layout.inputs, layout.outputs, 48000.0);
        } catch (const AAXHostError&) {
            supported = false;
        }
        return mSupported[key] = supported;
    }
    bool takesSideChain(ChannelLayout) const override { return false; }
    std::unique_ptr<HostInstance> instantiate(ChannelLayout layout, double sampleRate,
                                              int maxBlock) override {
        return std::make_unique<AUHostInstance>(mPlugin, layout, sampleRate, maxBlock);
    }
    std::string describeHead() const override {
        const AudioComponentDescription& d = mPlugin->description();
        std::ostringstream json;
        json << "\"kind\": \"au-effect\", \"file\": " << JsonString(fs::path(path()).filename().string())
             << ", \"identifier\": " << JsonString(mPlugin->identifier())
             << ", \"name\": " << JsonString(mPlugin->name())
             << ", \"type\": " << JsonString(FourCCText(d.componentType))
             << ", \"subtype\": " << JsonString(FourCCText(d.componentSubType))
             << ", \"manufacturer\": " << JsonString(FourCCText(d.componentManufacturer))
             << ", \"channels\": [";
        // The channel pairs can only be asked of a live instance, so one is made in the default
        // layout. An effect that supports none of the host's layouts therefore makes describeHead
        // throw.
        const AUInstance instance(mPlugin, defaultLayout().inputs, defaultLayout().outputs, 48000.0);
        uint32_t size = 0;
        bool writable = false;
        if (AudioUnitGetPropertyInfo(instance.unit(), kAudioUnitProperty_SupportedNumChannels,
                                     kAudioUnitScope_Global, 0, &size, &writable) == noErr) {
            // The property's size is in bytes, and a pair is two 16-bit numbers: 8 bytes means two
            // pairs. An effect without the property gets an empty "channels" list.
            std::vector<AUChannelInfo> pairs(size / sizeof(AUChannelInfo));
            AudioUnitGetProperty(instance.unit(), kAudioUnitProperty_SupportedNumChannels,
                                 kAudioUnitScope_Global, 0, pairs.data(), &size);
            for (std::size_t i = 0; i < pairs.size(); ++i)
                json << (i ? ", " : "") << "{\"inputs\": " << pairs[i].inChannels
                     << ", \"outputs\": " << pairs[i].outChannels << "}";
        }
        json << "]";
        return json.str();
    }
    // The view chooses presets by index; the effect hears each chosen one's
    // name. The list ends at the first index no layout's view takes.
    std::vector<PresetEntry> presets() override {
        // Declared before `views` so that it is destroyed after them: each view refers to its
        // instance until it has closed.
        std::vector<std::pair<ChannelLayout, std::unique_ptr<AUInstance>>> instances;
        for (auto layout = std::rbegin(kHostLayouts); layout != std::rend(kHostLayouts); ++layout)
            if (supports(*layout))
                instances.emplace_back(
                    *layout, std::make_unique<AUInstance>(mPlugin, layout->inputs, layout->outputs, 48000.0));
        std::vector<std::unique_ptr<AUPresetView>> views;
        try {
            for (auto& [layout, instance] : instances)
                views.push_back(std::make_unique<AUPresetView>(*instance));
        } catch (const AAXHostError&) {
            return {};  // an effect without a view has no presets to choose
        }
        std::vector<PresetEntry> entries;
        // Each index is offered to all the views before moving on. If some view takes 0 to 4 and
        // none takes 5, the result has five entries. With no supported layout there are no views,
        // so index 0 already ends the list. When several layouts take a preset, the name kept is
        // the one read from the last of them.
        for (std::size_t index = 0;; ++index) {
            PresetEntry entry;
            for (std::size_t i = 0; i < views.size(); ++i) {
                if (!views[i]->choose(std::to_string(index)))
                    continue;
                entry.offeredAt.push_back(instances[i].first);
                entry.name = views[i]->lastName();
            }
            if (entry.offeredAt.empty())
                return entries;
            entries.push_back(std::move(entry));
        }
    }
    std::unique_ptr<EditorSession> openEditor(ChannelLayout layout, AudioData input,
                                              const EditorPlacement& placement,
                                              const std::function<void(HostInstance&)>& configure) override {
        return std::make_unique<AUEditorSession>(mPlugin, layout.inputs, layout.outputs, std::move(input),
                                                 placement, [&](AUInstance& instance) {
                                                     AUHostInstance host(instance);
                                                     configure(host);
                                                 });
    }

private:
    std::shared_ptr<AUPlugin> mPlugin;
    mutable std::map<std::pair<int, int>, bool> mSupported;
};

}  // namespace

std::string PluginPath(const std::string& name, const std::string& deliverablesDir) {
    std::error_code error;
    fs::path path(name);
    // A path that exists as typed wins over the deliverables folder. A name with a slash is taken
    // as a path and is not searched for there. The error_code form keeps file system errors from
    // throwing, so they end in the "unknown plug-in" message below.
    if (!fs::exists(path, error) && name.find('/') == std::string::npos) {
        for (const fs::path& candidate :
             {fs::path(deliverablesDir) / name, fs::path(deliverablesDir) / (name + ".so")})
            if (fs::exists(candidate, error))
                path = candidate;
    }
    // The test for an empty name is needed because joining an empty name to the deliverables
    // folder gives the folder itself, which exists.
    if (name.empty() || !fs::exists(path, error))
        throw AAXHostError("unknown plug-in \"" + name + "\"");
    return path.string();
}

std::shared_ptr<HostPlugin> LoadHostPlugin(const std::string& name, const std::string& deliverablesDir) {
    std::string path = PluginPath(name, deliverablesDir);
    // A view is swapped for its effect first, so that the checks and the choice of binding below
    // apply to the file that will be loaded. What is not an Audio Unit effect goes to the AAX
    // loader, which is the fallback and not a tested match.
    if (IsAUViewDeliverable(path))
        path = AUEffectForView(path);
    if (fs::is_directory(path))
        throw AAXHostError("cannot load " + path + ": it is a directory, not a plug-in");
    CheckSharedObject(path);
    if (IsAUEffectDeliverable(path))
        return std::make_shared<AUHostPlugin>(AUPlugin::Load(path));
    return std::make_shared<AAXHostPlugin>(AAXPlugin::Load(path));
}

std::optional<std::string> PluginListLine(const std::string& path) {
    // Stands outside the try blocks, so an error thrown here reaches the caller, while a file that
    // passes but fails to load as a plug-in only yields no line.
    CheckSharedObject(path);
    if (IsAUEffectDeliverable(path)) {
        try {
            const auto plugin = AUPlugin::Load(path);
            return "au-effect\t" + fs::path(path).filename().string() + '\t' + plugin->name() + '\t' +
                   plugin->identifier() + (plugin->testFixture() ? "\ttest fixture" : "");
        } catch (const AAXHostError&) {
            return std::nullopt;
        }
    }
    if (IsAUViewDeliverable(path))
        return AUViewListLine(path);
    try {
        const auto plugin = AAXPlugin::Load(path);
        const auto& names = plugin->effect().names;
        // The fields are kind, file name, display name and id, separated by tabs, with a fifth
        // field for a test fixture only. The display name is the second registered one; with fewer
        // than two names the field is left empty, so the id stays in the same column.
        return "aax\t" + fs::path(path).filename().string() + '\t' +
               (names.size() > 1 ? names[1] : std::string()) + '\t' + plugin->effect().effectID +
               (plugin->testFixture() ? "\ttest fixture" : "");
    } catch (const AAXHostError&) {
        return std::nullopt;
    }
}

}  // namespace vlm::host
