/*
 * Carries out the describe, text, render and state commands for Audio Unit effects, and builds the
 * line a listing shows for one. A command's plug-in argument is first resolved to a deliverable;
 * when that fails, an empty optional leaves the command to the caller, while errors found after
 * that point are thrown as AAXHostError. Each command loads the plugin, creates one instance with
 * a layout the effect accepts, applies its settings and only then renders, saves or prints.
 * Results go to the caller's stream, and audio and saved states go to files.
 */
#include "hosts/VLMAUHostCommand.h"

#include "hosts/VLMAUHost.h"
#include "hosts/VLMAudioFile.h"
#include "hosts/VLMHostCommand.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

namespace vlm::host {

namespace {

namespace fs = std::filesystem;

// The deliverable a plug-in argument names, when it is an au-effect.
std::optional<std::string> AUPath(const std::string& name, const std::string& deliverablesDir) {
    // A path that works as given wins over a deliverable of the same name in the directory.
    if (IsAUEffectDeliverable(name))
        return name;
    // Anything with a slash is a path, so it is not looked up in the deliverables directory.
    if (name.find('/') != std::string::npos)
        return std::nullopt;
    // The exact name goes first, then the name with the suffix: "Gain" tries Gain and then
    // Gain.so.
    for (const fs::path& candidate :
         {fs::path(deliverablesDir) / name, fs::path(deliverablesDir) / (name + ".so")})
        if (IsAUEffectDeliverable(candidate.string()))
            return candidate.string();
    return std::nullopt;
}

// Returns inputs first, then outputs. Neither is ever 0, which lets Render use {0, 0} to mean that
// no layout was asked for.
std::pair<int, int> Layout(const std::string& text) {
    if (text == "1-1")
        return {1, 1};
    if (text == "1-2")
        return {1, 2};
    if (text == "2-2")
        return {2, 2};
    throw AAXHostError("invalid --channels \"" + text + "\" (1-1, 1-2 or 2-2)");
}

// Stereo when the effect allows it, else mono to stereo, else mono.
std::unique_ptr<AUInstance> DefaultInstance(const std::shared_ptr<AUPlugin>& plugin, double rate) {
    // The order is the preference. The constructor throws when the effect refuses a layout, so the
    // first one that constructs is returned.
    for (const auto& [inputs, outputs] : {std::pair{2, 2}, std::pair{1, 2}, std::pair{1, 1}}) {
        // Only the host's own error moves on to the next layout; other exceptions leave the
        // function. The reason for each refusal is dropped in favour of the one message below.
        try {
            return std::make_unique<AUInstance>(plugin, inputs, outputs, rate);
        } catch (const AAXHostError&) {
        }
    }
    throw AAXHostError(plugin->path() + " supports none of 1-1, 1-2 and 2-2");
}

// Splits at the last '=', so a parameter name may itself contain one: "A=B=0.5" sets "A=B" to 0.5.
// An empty name is refused here, and an unknown one by the parameter lookup.
void ApplySetting(AUInstance& instance, const std::string& setting) {
    const std::size_t at = setting.rfind('=');
    if (at == std::string::npos || at == 0)
        throw AAXHostError("invalid setting \"" + setting + "\" (PARAM=VALUE)");
    instance.setParameter(instance.parameter(setting.substr(0, at)).id,
                          float(ParseNumber(setting.substr(at + 1), "value")));
}

// Keys in values keep their leading dashes. Settings stay in command-line order, so when a
// parameter is set twice the later value is applied last.
struct Options {
    std::map<std::string, std::string> values;
    std::vector<std::string> settings, flags, positional;
};

// Sorts the arguments from index `from` on, which skips the command words and the plug-in. --set
// is accepted whatever the two lists hold, and may be repeated; other options with a value may
// appear once.
Options Parse(const std::vector<std::string>& args, std::size_t from,
              std::initializer_list<std::string_view> withValue,
              std::initializer_list<std::string_view> flags) {
    Options options;
    for (std::size_t i = from; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--set" || std::find(withValue.begin(), withValue.end(), arg) != withValue.end()) {
            // The next argument is taken as the value whatever it looks like, so "--out --json"
            // names a file "--json".
            if (i + 1 >= args.size())
                throw AAXHostError(arg + " needs a value");
            if (arg == "--set")
                options.settings.push_back(args[++i]);
            else if (!options.values.emplace(arg, args[++i]).second)
                throw AAXHostError(arg + " given twice");
        } else if (std::find(flags.begin(), flags.end(), arg) != flags.end()) {
            options.flags.push_back(arg);
        } else if (arg.starts_with("--")) {
            // Tested after the known options, so only unlisted ones arrive here. An argument with
            // a single dash counts as positional.
            throw AAXHostError("unknown option " + arg);
        } else {
            options.positional.push_back(arg);
        }
    }
    return options;
}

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
    // Units without a case above still get a word, so the description has a unit for every
    // parameter.
    return "other";
}

// Takes the most significant byte first, with shifts of 24, 16, 8 and 0: 0x61756678 gives "aufx".
std::string FourCCText(uint32_t code) {
    std::string text(4, ' ');
    for (int i = 0; i < 4; ++i)
        text[std::size_t(i)] = char(code >> (24 - 8 * i));
    return text;
}

// Describes a live instance, since channel pairs and parameters come from the effect itself. The
// text is collected first and written at the end, so an exception on the way leaves `out`
// untouched.
int Describe(const std::shared_ptr<AUPlugin>& plugin, std::ostream& out) {
    const auto instance = DefaultInstance(plugin, 48000.0);
    std::ostringstream json;
    const AudioComponentDescription& d = plugin->description();
    json << "{\"kind\": \"au-effect\", \"file\": " << JsonString(fs::path(plugin->path()).filename().string())
         << ", \"identifier\": " << JsonString(plugin->identifier())
         << ", \"name\": " << JsonString(plugin->name())
         << ", \"type\": " << JsonString(FourCCText(d.componentType))
         << ", \"subtype\": " << JsonString(FourCCText(d.componentSubType))
         << ", \"manufacturer\": " << JsonString(FourCCText(d.componentManufacturer)) << ", \"channels\": [";
    uint32_t size = 0;
    bool writable = false;
    // The size in bytes comes first because it decides how many pairs to make room for. An effect
    // that does not report the property gets an empty channels list.
    if (AudioUnitGetPropertyInfo(instance->unit(), kAudioUnitProperty_SupportedNumChannels,
                                 kAudioUnitScope_Global, 0, &size, &writable) == noErr) {
        std::vector<AUChannelInfo> pairs(size / sizeof(AUChannelInfo));
        AudioUnitGetProperty(instance->unit(), kAudioUnitProperty_SupportedNumChannels,
                             kAudioUnitScope_Global, 0, pairs.data(), &size);
        for (std::size_t i = 0; i < pairs.size(); ++i)
            json << (i ? ", " : "") << "{\"inputs\": " << pairs[i].inChannels
                 << ", \"outputs\": " << pairs[i].outChannels << "}";
    }
    json << "], \"parameters\": [";
    for (std::size_t i = 0; i < instance->parameters().size(); ++i) {
        const AUParameterDescription& p = instance->parameters()[i];
        // "id" and "name" both carry the parameter's name; "pid" is the numeric ID. The parameter
        // lookup takes either form.
        json << (i ? ", " : "") << "{\"index\": " << i << ", \"id\": " << JsonString(p.name)
             << ", \"pid\": " << p.id << ", \"name\": " << JsonString(p.name)
             << ", \"unit\": " << JsonString(UnitName(p.info.unit));
        if (!p.unitName.empty())
            json << ", \"unitName\": " << JsonString(p.unitName);
        json << ", \"default\": " << JsonNumber(p.info.defaultValue)
             << ", \"min\": " << JsonNumber(p.info.minValue) << ", \"max\": " << JsonNumber(p.info.maxValue)
             << ", \"flags\": " << p.info.flags;
        // The clump number means something only when this flag is set, so the key is left out
        // otherwise.
        if (p.info.flags & kAudioUnitParameterFlag_HasClump)
            json << ", \"clump\": " << p.info.clumpID;
        if (!p.valueStrings.empty()) {
            json << ", \"valueStrings\": [";
            for (std::size_t k = 0; k < p.valueStrings.size(); ++k)
                json << (k ? ", " : "") << JsonString(p.valueStrings[k]);
            json << "]";
        }
        json << "}";
    }
    json << "]}\n";
    out << json.str();
    return 0;
}

// Checks the options, settles input and layout, renders block by block into memory and writes the
// file last, so a failed render does not touch the output path.
int Render(const std::shared_ptr<AUPlugin>& plugin, const std::vector<std::string>& args, std::ostream& out) {
    const Options options = Parse(
        args, 2, {"--in", "--out", "--rate", "--block", "--channels", "--sidechain"}, {"--bypass", "--json"});
    if (!options.positional.empty())
        throw AAXHostError("unexpected argument \"" + options.positional.front() + "\"");
    // Parse accepts this option only so that it can be answered with this message instead of
    // "unknown option".
    if (options.values.count("--sidechain"))
        throw AAXHostError("an Audio Unit effect has no side-chain input");
    if (!options.values.count("--out"))
        throw AAXHostError("render needs --out OUT.wav");
    const int block =
        options.values.count("--block") ? int(ParseNumber(options.values.at("--block"), "block size")) : 512;
    // The upper limit equals the instance's default maximum frames, the most that one process call
    // may be given. Raising it means passing a larger maximum to AUInstance too.
    if (block < 1 || block > 4096)
        throw AAXHostError("invalid --block (1 to 4096)");

    AudioData input;
    const auto rate = options.values.find("--rate");
    std::pair<int, int> layout{0, 0};
    if (options.values.count("--channels"))
        layout = Layout(options.values.at("--channels"));
    if (options.values.count("--in")) {
        input = ReadAudioFile(options.values.at("--in"));
        // A file brings its own rate; --rate may then only confirm it, and nothing is resampled.
        if (rate != options.values.end() && ParseNumber(rate->second, "rate") != input.sampleRate)
            throw AAXHostError("--rate differs from the input file's rate");
    } else {
        const double sampleRate = rate != options.values.end() ? ParseNumber(rate->second, "rate") : 48000.0;
        if (sampleRate < 8000.0 || sampleRate > 768000.0)
            throw AAXHostError("invalid --rate (8000 to 768000 Hz)");
        // Only the rate is set here. The channels stay empty until the instance exists, because
        // the test signal needs its input count.
        input.sampleRate = sampleRate;
    }
    // An explicit layout is tried alone, and its refusal ends the command; without one the
    // preference order applies.
    std::unique_ptr<AUInstance> instance =
        layout.first ? std::make_unique<AUInstance>(plugin, layout.first, layout.second, input.sampleRate)
                     : DefaultInstance(plugin, input.sampleRate);
    if (input.channels.empty())
        input = GenerateTestSignal(input.sampleRate, unsigned(instance->inputs()));
    // The render loop indexes the input by the instance's channel count, so the two must match. A
    // mono file without --channels stops here when the effect accepted 2-2; 1-1 or 1-2 must then
    // be asked for.
    if (input.channels.size() != std::size_t(instance->inputs()))
        throw AAXHostError("the input has " + std::to_string(input.channels.size()) +
                           " channels, the layout " + std::to_string(instance->inputs()));
    for (const std::string& setting : options.settings)
        ApplySetting(*instance, setting);
    if (std::count(options.flags.begin(), options.flags.end(), "--bypass"))
        instance->setBypass(true);
    instance->setOfflineRender(true);  // a file render, the same on every run

    const std::size_t frames = input.frames();
    AudioData output;
    output.sampleRate = input.sampleRate;
    // The output is exactly as long as the input: no tail is added and the latency is not trimmed,
    // only reported with --json.
    output.channels.assign(std::size_t(instance->outputs()), std::vector<float>(frames));
    std::vector<const float*> in(std::size_t(instance->inputs()));
    std::vector<float*> outPointers(std::size_t(instance->outputs()));
    for (std::size_t at = 0; at < frames; at += std::size_t(block)) {
        // The last block may be shorter: 1000 frames in blocks of 512 render as 512 and 488.
        const uint32_t n = uint32_t(std::min<std::size_t>(std::size_t(block), frames - at));
        for (std::size_t c = 0; c < in.size(); ++c)
            in[c] = input.channels[c].data() + at;
        for (std::size_t c = 0; c < outPointers.size(); ++c)
            outPointers[c] = output.channels[c].data() + at;
        const OSStatus status = instance->process(in, outPointers, n);
        if (status != noErr)
            throw AAXHostError("render failed with status " + std::to_string(status));
    }
    WriteFloatWav(options.values.at("--out"), output);
    if (std::count(options.flags.begin(), options.flags.end(), "--json")) {
        std::size_t nonFinite = 0;
        std::ostringstream peaks, rmss;
        for (std::size_t c = 0; c < output.channels.size(); ++c) {
            double peak = 0.0, sum = 0.0;
            for (const float sample : output.channels[c]) {
                // One NaN or infinity would spoil the sum for the whole channel, so such samples
                // are counted and left out of both figures.
                if (!std::isfinite(sample)) {
                    ++nonFinite;
                    continue;
                }
                peak = std::max(peak, double(std::fabs(sample)));
                sum += double(sample) * double(sample);
            }
            peaks << (c ? ", " : "") << JsonNumber(peak);
            // Divides by all frames, so a skipped sample weighs as silence. Samples 0.5 and -0.5
            // sum to 0.5 when squared, giving 0.25 and then 0.5. An empty input reports 0 instead
            // of dividing by zero.
            rmss << (c ? ", " : "") << JsonNumber(frames ? std::sqrt(sum / double(frames)) : 0.0);
        }
        out << "{\"latency\": " << JsonNumber(std::round(instance->latencySamples()))
            << ", \"frames\": " << frames << ", \"peak\": [" << peaks.str() << "], \"rms\": [" << rmss.str()
            << "], \"nonFinite\": " << nonFinite << "}\n";
    }
    return 0;
}

// Relies on the caller having checked that args[1] is save or load and that a plug-in follows it.
int State(const std::shared_ptr<AUPlugin>& plugin, const std::vector<std::string>& args, std::ostream& out) {
    const auto instance = DefaultInstance(plugin, 48000.0);
    if (args[1] == "save") {
        const Options options = Parse(args, 3, {"--out"}, {});
        if (!options.values.count("--out") || !options.positional.empty())
            throw AAXHostError("state save PLUGIN [--set PARAM=VALUE]... --out FILE");
        for (const std::string& setting : options.settings)
            ApplySetting(*instance, setting);
        const std::vector<uint8_t> state = instance->saveState();
        // The bytes go to a neighbouring file that is renamed onto the target, so a reader of the
        // target does not meet a half-written state. The inner scope closes the stream before the
        // rename.
        const std::string path = options.values.at("--out"), partial = path + ".partial";
        {
            std::ofstream file(partial, std::ios::binary | std::ios::trunc);
            file.write(reinterpret_cast<const char*>(state.data()), std::streamsize(state.size()));
            if (!file) {
                std::remove(partial.c_str());
                throw AAXHostError("cannot write " + path);
            }
        }
        if (std::rename(partial.c_str(), path.c_str()) != 0)
            throw AAXHostError("cannot write " + path);
        return 0;
    }
    // Load takes the file and nothing else, so it does not go through Parse.
    if (args.size() != 4)
        throw AAXHostError("state load PLUGIN FILE");
    std::ifstream file(args[3], std::ios::binary);
    if (!file)
        throw AAXHostError("cannot read " + args[3]);
    // The extra parentheses keep this from being read as a function declaration. Stream buffer
    // iterators copy raw bytes and skip no whitespace.
    const std::vector<uint8_t> state((std::istreambuf_iterator<char>(file)),
                                     std::istreambuf_iterator<char>());
    // A status means the effect turned the state down; bytes that are no saved state at all
    // already throw inside loadState.
    if (const OSStatus status = instance->loadState(state); status != noErr)
        throw AAXHostError("the effect refused the state (status " + std::to_string(status) + ")");
    std::ostringstream json;
    json << "{";
    // The values are read back from the instance after loading, so the output shows what the
    // effect now holds.
    for (std::size_t i = 0; i < instance->parameters().size(); ++i) {
        const AUParameterDescription& p = instance->parameters()[i];
        json << (i ? ", " : "") << JsonString(p.name) << ": " << JsonNumber(instance->parameterValue(p.id));
    }
    json << "}\n";
    out << json.str();
    return 0;
}

}  // namespace

// Gives tab-separated fields without a line end: kind, file name, name, identifier and, for test
// builds, a mark. A deliverable that fails to load yields nothing instead of an error, so one bad
// file need not stop a listing.
std::optional<std::string> AUEffectListLine(const std::string& path) {
    if (!IsAUEffectDeliverable(path))
        return std::nullopt;
    try {
        const auto plugin = AUPlugin::Load(path);
        return "au-effect\t" + fs::path(path).filename().string() + '\t' + plugin->name() + '\t' +
               plugin->identifier() + (plugin->testFixture() ? "\ttest fixture" : "");
    } catch (const AAXHostError&) {
        return std::nullopt;
    }
}

// An empty result means the command is not for an Audio Unit effect; 0 means it was carried out,
// and failures are thrown.
std::optional<int> RunAUEffectCommand(const std::vector<std::string>& args, std::ostream& out,
                                      const std::string& deliverablesDir) {
    if (args.empty())
        return std::nullopt;
    const std::string& command = args.front();
    // "state save Gain" has the plug-in at index 2, "render Gain" at index 1. The size check below
    // makes that index, and args[1] for state, valid to read.
    const std::size_t pluginAt = command == "state" ? 2 : 1;
    if ((command != "describe" && command != "text" && command != "render" && command != "state") ||
        args.size() <= pluginAt)
        return std::nullopt;
    if (command == "state" && args[1] != "save" && args[1] != "load")
        return std::nullopt;
    const auto path = AUPath(args[pluginAt], deliverablesDir);
    if (!path)
        return std::nullopt;
    // From here on the argument is known to name an Audio Unit effect, so wrong usage throws
    // instead of returning an empty result.
    const auto plugin = AUPlugin::Load(*path);
    if (command == "describe") {
        if (args.size() != 2)
            throw AAXHostError("describe PLUGIN");
        return Describe(plugin, out);
    }
    if (command == "text") {
        if (args.size() != 4)
            throw AAXHostError("text PLUGIN PARAM VALUE");
        const auto instance = DefaultInstance(plugin, 48000.0);
        // Asks the effect for its wording of the value without setting the parameter.
        out << instance->text(instance->parameter(args[2]).id, float(ParseNumber(args[3], "value"))) << '\n';
        return 0;
    }
    if (command == "render")
        return Render(plugin, args, out);
    // Only state is left, as the check at the top let no other command through.
    return State(plugin, args, out);
}

}  // namespace vlm::host
