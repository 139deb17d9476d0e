// What the `vlmhost` commands need of a plug-in, whatever binding it is built
// for: an AAX deliverable or an Audio Unit effect. Loading the module and the
// host calls differ behind these two interfaces; options, files, checks and
// messages are the command's own, the same for both.
#pragma once

#include "hosts/VLMAudioFile.h"
#include "hosts/VLMHostEditor.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vlm::host {

struct ChannelLayout {
    int inputs = 0, outputs = 0;
    bool operator==(const ChannelLayout&) const = default;
    std::string text() const { return std::to_string(inputs) + "-" + std::to_string(outputs); }
};

// The layouts `--channels` names, in the order a default is looked for.
inline constexpr ChannelLayout kHostLayouts[] = {{2, 2}, {1, 2}, {1, 1}};

struct ParameterRange {
    double min = 0.0, max = 0.0;
};

struct PresetEntry {
    std::string name;
    std::vector<ChannelLayout> offeredAt;  // of the layouts the plug-in supports
};

class HostInstance {
public:
    virtual ~HostInstance() = default;
    virtual ChannelLayout layout() const = 0;

    // Parameters in the plug-in's order; an identifier as `describe` lists
    // it, or a pid, finds one (an unknown one throws).
    virtual std::size_t parameterCount() const = 0;
    virtual std::string parameterId(std::size_t index) const = 0;
    virtual std::size_t findParameter(const std::string& idOrPid) const = 0;
    virtual ParameterRange range(std::size_t index) const = 0;
    virtual double value(std::size_t index) const = 0;
    virtual void setValue(std::size_t index, double value) = 0;
    // The text the host shows for `value` (which it sets).
    virtual std::string text(std::size_t index, double value) = 0;
    // The parameter that only stores a preset's number (set with --preset).
    virtual bool isPresetNumber(std::size_t index) const = 0;
    // `describe`'s JSON object of one parameter.
    virtual std::string describeParameter(std::size_t index) const = 0;

    // Chooses a factory preset in the plug-in's editor as a user does, by its
    // exact name or its index; false when there is none such or the editor
    // refuses it in this layout.
    virtual bool choosePreset(const std::string& nameOrIndex) = 0;
    virtual void setBypass(bool on) = 0;

    // Prepares a file render in blocks of at most `maxBlock` frames; the
    // latency is known from here on.
    virtual void startRender(int maxBlock) = 0;
    virtual int latency() const = 0;
    // One block: the input channels (then the side-chain, when connected)
    // into the output channels. Returns the thread CPU time, in seconds, of
    // the plug-in's own process call (the host's work around it left out).
    virtual double process(std::span<const float* const> inputs, std::span<float* const> outputs,
                           int frames) = 0;
    virtual void connectSideChain() = 0;

    virtual std::vector<uint8_t> saveState() = 0;
    // Throws with the reason for bytes that are no saved state of this plug-in.
    virtual void loadState(const std::vector<uint8_t>& bytes) = 0;
};

class HostPlugin {
public:
    virtual ~HostPlugin() = default;
    virtual const std::string& path() const = 0;
    virtual bool supports(ChannelLayout layout) const = 0;
    virtual bool takesSideChain(ChannelLayout layout) const = 0;
    virtual std::unique_ptr<HostInstance> instantiate(ChannelLayout layout, double sampleRate,
                                                      int maxBlock = 4096) = 0;
    // `describe`'s members between "kind" and "parameters".
    virtual std::string describeHead() const = 0;
    // The factory presets, and the layouts the editor offers each at.
    virtual std::vector<PresetEntry> presets() = 0;
    // An editor session; `configure` sets values on the instance before the
    // editor opens.
    virtual std::unique_ptr<EditorSession> openEditor(
        ChannelLayout layout, AudioData input, const EditorPlacement& placement,
        const std::function<void(HostInstance&)>& configure) = 0;

    // Stereo when the plug-in allows it, else the first of kHostLayouts it does.
    ChannelLayout defaultLayout() const;
};

// The file a plug-in argument names: a path, or a file name (with or without
// ".so") in the deliverables folder; throws for an unknown name.
std::string PluginPath(const std::string& name, const std::string& deliverablesDir);

// A plug-in argument: a path, or a file name (with or without ".so") in the
// deliverables folder; an Audio Unit view bundle names the effect that serves
// it. Throws for an unknown name or a file that is no whole plug-in.
std::shared_ptr<HostPlugin> LoadHostPlugin(const std::string& name, const std::string& deliverablesDir);

// The `vlmhost list` line of an AAX deliverable or Audio Unit effect; none
// for other files.
std::optional<std::string> PluginListLine(const std::string& path);

}  // namespace vlm::host
