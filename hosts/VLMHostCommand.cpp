#include "hosts/VLMHostCommand.h"

#include "hosts/VLMAAXHost.h"
#include "hosts/VLMAUHostCommand.h"
#include "hosts/VLMAUViewHost.h"
#include "hosts/VLMAudioFile.h"
#include "hosts/VLMHostEditor.h"
#include "hosts/VLMValidate.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <sstream>

namespace vlm::host {

std::string JsonString(std::string_view text) {
    std::string out = "\"";
    for (const char ch : text) {
        switch (ch) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (uint8_t(ch) < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", unsigned(uint8_t(ch)));
                out += escaped;
            } else {
                out += ch;
            }
        }
    }
    return out + "\"";
}

std::string JsonNumber(double value) {
    if (!std::isfinite(value))
        return "null";
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.9g", value);
    return buffer;
}

double ParseNumber(const std::string& text, const char* what) {
    double value = 0.0;
    const char* begin = text.data() + (text.starts_with('+') ? 1 : 0);
    const auto [end, ec] = std::from_chars(begin, text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        throw AAXHostError(std::string("invalid ") + what + " \"" + text + "\"");
    return value;
}

namespace {

namespace fs = std::filesystem;

// Each command's synopsis and its options, one a line: `--help` prints them,
// a wrong call names the synopsis in its one line.
struct CommandUsage {
    const char* name;
    const char* synopsis;
    const char* options;
};
constexpr CommandUsage kCommands[] = {
    {"list", "vlmhost list [DIR]", ""},
    {"describe", "vlmhost describe PLUGIN [--pretty]", "    --pretty             indented JSON\n"},
    {"text", "vlmhost text PLUGIN PARAM VALUE", ""},
    {"render", "vlmhost render PLUGIN --out OUT.wav [options]",
     "    --out OUT.wav        32-bit float WAV; - for standard output\n"
     "    --in IN.wav          input file (default: a generated 10 s test signal)\n"
     "    --rate HZ            rate of the generated signal, 8000 to 768000 (default 48000)\n"
     "    --block N            host block size, 1 to 65536 (default 512)\n"
     "    --channels I-O       1-1, 1-2 or 2-2\n"
     "    --preset N|NAME      a factory preset's values (before any --set)\n"
     "    --set PARAM=VALUE    a parameter's value; repeatable\n"
     "    --bypass             master bypass on\n"
     "    --sidechain SC.wav   side-chain input\n"
     "    --align              drop the latency from the start and run the tail out\n"
     "    --json               print latency, frames, peak, rms and nonFinite\n"},
    {"state",
     "vlmhost state save PLUGIN --out FILE [--preset N|NAME] [--set PARAM=VALUE]... | state load PLUGIN FILE",
     "    --out FILE           where state save writes\n"
     "    --preset N|NAME      a factory preset's values (before any --set)\n"
     "    --set PARAM=VALUE    a parameter's value; repeatable\n"},
    {"editor", "vlmhost editor PLUGIN [--png OUT.png] [options]",
     "    --png OUT.png        draw the editor offscreen after --seconds and write it\n"
     "                         (without --png: a window to use while the input loops\n"
     "                         through the plug-in; closing it prints the values)\n"
     "    --frame F            normal, advanced or small (default normal)\n"
     "    --theme T            light or dark (default light)\n"
     "    --preset N|NAME      a factory preset's values\n"
     "    --seconds T          seconds of audio and frames, 0.05 to 3600 (default 1 with\n"
     "                         --png; the window stays until closed without it)\n"
     "    --in IN.wav          input file, looped (default: a generated test signal)\n"},
    {"validate", "vlmhost validate PLUGIN... [--seed N] [--quick] [--check NAME]...",
     "    --seed N             replay the random choices of an earlier run\n"
     "    --quick              fewer rates, block sizes and seconds of audio\n"
     "    --check NAME         run only this check; repeatable\n"},
};

const CommandUsage* FindCommand(std::string_view name) {
    for (const CommandUsage& command : kCommands)
        if (name == command.name)
            return &command;
    return nullptr;
}

std::string Usage(const CommandUsage* only) {
    std::string text = "usage:\n";
    for (const CommandUsage& command : kCommands) {
        if (only && only != &command)
            continue;
        text += std::string("  ") + command.synopsis + "\n" + command.options;
    }
    if (!only)
        text += "  vlmhost help | --help | -h | COMMAND --help\n";
    return text;
}

// The one line of a call that does not fit its command's form.
AAXHostError UsageError(const char* command) {
    return AAXHostError(std::string("usage: ") + FindCommand(command)->synopsis + " (vlmhost " + command +
                        " --help)");
}

// The host's range of sample rates, for files and the generated signal alike.
constexpr double kMinRate = 8000.0, kMaxRate = 768000.0;
// A saved state above this size is refused before it is read.
constexpr std::uintmax_t kMaxStateBytes = 1u << 20;

// A whole number from `min` to `max`; the range is checked on the parsed
// value, before any conversion.
int64_t ParseWhole(const std::string& text, const char* what, double min, double max) {
    const auto refuse = [&] {
        return AAXHostError(std::string("invalid ") + what + " \"" + text + "\" (a whole number from " +
                            JsonNumber(min) + " to " + JsonNumber(max) + ")");
    };
    double value = 0.0;
    try {
        value = ParseNumber(text, what);
    } catch (const AAXHostError&) {
        throw refuse();
    }
    if (value != std::floor(value) || value < min || value > max)
        throw refuse();
    return int64_t(value);
}

std::string FourCCText(int32_t code) {
    std::string text(4, ' ');
    for (int i = 0; i < 4; ++i)
        text[std::size_t(i)] = char(uint32_t(code) >> (24 - 8 * i));
    return text;
}

// A path, or a bare name (with or without ".so") in the deliverables folder.
std::string PluginPath(const std::string& name, const std::string& deliverablesDir) {
    fs::path path(name);
    if (!fs::exists(path) && name.find('/') == std::string::npos) {
        for (const fs::path& candidate :
             {fs::path(deliverablesDir) / name, fs::path(deliverablesDir) / (name + ".so")})
            if (fs::exists(candidate))
                path = candidate;
    }
    if (!fs::exists(path))
        throw AAXHostError("unknown plug-in \"" + name + "\"");
    return path.string();
}

std::shared_ptr<AAXPlugin> LoadPlugin(const std::string& name, const std::string& deliverablesDir) {
    return AAXPlugin::Load(PluginPath(name, deliverablesDir));
}

// Stereo when the product allows it, else its first layout.
std::pair<int, int> DefaultLayout(const AAXPlugin& plugin) {
    if (plugin.component(2, 2))
        return {2, 2};
    for (const auto& component : plugin.effect().components)
        if (component.process)
            return {component.inputChannels(), component.outputChannels()};
    throw AAXHostError(plugin.effect().effectID + " registers no layout");
}

// Sets PARAM=VALUE; a value outside the parameter's range is clamped, and
// `err` says so.
void ApplySetting(AAXInstance& instance, const std::string& setting, std::ostream& err) {
    // The value follows the last "=": identifiers may hold "=" in principle.
    const std::size_t at = setting.rfind('=');
    if (at == std::string::npos || at == 0)
        throw AAXHostError("invalid setting \"" + setting + "\" (PARAM=VALUE)");
    AAX_IParameter& parameter = instance.parameter(setting.substr(0, at));
    if (std::string_view(parameter.Identifier()) == "Preset")
        throw AAXHostError(
            "--set Preset only stores a number; use --preset N|NAME to apply a preset's values");
    const double value = ParseNumber(setting.substr(at + 1), "value");
    SetParameterValue(parameter, value);
    const double min = parameter.GetMinimumAsFloat(), max = parameter.GetMaximumAsFloat();
    if (value < min || value > max)
        err << "vlmhost: " << parameter.Identifier() << " " << JsonNumber(value) << " is outside "
            << JsonNumber(min) << " to " << JsonNumber(max) << "; set to "
            << JsonNumber(ParameterValue(parameter)) << '\n';
}

// The factory preset names a plug-in reports, in index order.
std::vector<std::string> PresetNames(AAXInstance& instance) {
    std::vector<char> buffer(1 << 16);
    uint32_t written = 0;
    instance.parameters().GetCustomData(AAX_FourCC("vlpn"), uint32_t(buffer.size()), buffer.data(), &written);
    std::vector<std::string> names;
    std::string_view text(buffer.data(), std::min<std::size_t>(written, buffer.size()));
    for (std::size_t end; (end = text.find('\n')) != std::string_view::npos; text.remove_prefix(end + 1))
        names.emplace_back(text.substr(0, end));
    return names;
}

// Applies a factory preset given by its exact name or its index.
void ApplyPreset(AAXInstance& instance, const std::string& preset) {
    const std::vector<std::string> names = PresetNames(instance);
    if (names.empty())
        throw AAXHostError("the plug-in has no factory presets");
    int32_t index = -1;
    if (const auto named = std::find(names.begin(), names.end(), preset); named != names.end()) {
        index = int32_t(named - names.begin());
    } else if (!preset.empty() &&
               std::all_of(preset.begin(), preset.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        const auto [end, ec] = std::from_chars(preset.data(), preset.data() + preset.size(), index);
        if (ec != std::errc() || index >= int32_t(names.size()))
            throw AAXHostError("no preset " + preset + " (the presets are 0 to " +
                               std::to_string(names.size() - 1) + ")");
    } else {
        throw AAXHostError("no preset named \"" + preset + "\" (vlmhost describe lists them)");
    }
    // Chosen in the editor, as a user chooses it.
    RequestPresetInEditor(instance, names[std::size_t(index)]);
    if (ParameterValue(instance.parameter("Preset")) != index)
        throw AAXHostError("the plug-in did not apply preset " + std::to_string(index));
}

// Options after the plug-in: --name VALUE pairs, flags, and repeated --set.
struct Options {
    std::map<std::string, std::string> values;
    std::vector<std::string> settings;
    std::vector<std::string> flags;
    std::vector<std::string> positional;
};

Options ParseOptions(const std::vector<std::string>& args, std::size_t from,
                     std::initializer_list<const char*> withValue, std::initializer_list<const char*> flags) {
    Options options;
    for (std::size_t i = from; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const bool takesValue =
            std::any_of(withValue.begin(), withValue.end(), [&](const char* o) { return arg == o; });
        if (takesValue || arg == "--set") {
            if (i + 1 >= args.size())
                throw AAXHostError(arg + " needs a value");
            if (arg == "--set")
                options.settings.push_back(args[++i]);
            else if (!options.values.emplace(arg, args[i + 1]).second)
                throw AAXHostError(arg + " given twice");
            else
                ++i;
        } else if (std::any_of(flags.begin(), flags.end(), [&](const char* f) { return arg == f; })) {
            options.flags.push_back(arg);
        } else if (arg.starts_with("--")) {
            throw AAXHostError("unknown option " + arg);
        } else {
            options.positional.push_back(arg);
        }
    }
    return options;
}

bool HasFlag(const Options& options, const char* flag) {
    return std::find(options.flags.begin(), options.flags.end(), flag) != options.flags.end();
}

std::optional<std::string> Value(const Options& options, const char* name) {
    const auto it = options.values.find(name);
    return it == options.values.end() ? std::nullopt : std::optional(it->second);
}

// --preset first, then every --set in order.
void ApplyValues(AAXInstance& instance, const Options& options, std::ostream& err) {
    if (const auto preset = Value(options, "--preset"))
        ApplyPreset(instance, *preset);
    for (const std::string& setting : options.settings)
        ApplySetting(instance, setting, err);
}

int List(const std::vector<std::string>& args, std::ostream& out, const std::string& deliverablesDir) {
    if (args.size() > 2)
        throw UsageError("list");
    const fs::path dir = args.size() > 1 ? fs::path(args[1]) : fs::path(deliverablesDir);
    if (!fs::is_directory(dir))
        throw AAXHostError("no such directory " + dir.string());
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.is_regular_file() && entry.path().extension() == ".so")
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
        try {
            const auto plugin = AAXPlugin::Load(file.string());
            const auto& names = plugin->effect().names;
            out << "aax\t" << file.filename().string() << '\t'
                << (names.size() > 1 ? names[1] : std::string()) << '\t' << plugin->effect().effectID
                << (plugin->testFixture() ? "\ttest fixture" : "") << '\n';
        } catch (const AAXHostError&) {
            // Not an AAX deliverable.
            if (const auto line = AUEffectListLine(file.string()))
                out << *line << '\n';
            else if (const auto viewLine = AUViewListLine(file.string()))
                out << *viewLine << '\n';
        }
    }
    return 0;
}

// Compact JSON (as the commands write it) with one member or element a line,
// indented by two spaces a level.
std::string IndentJson(std::string_view json) {
    std::string out;
    int depth = 0;
    bool inString = false;
    const auto newline = [&] { out += '\n' + std::string(std::size_t(2 * depth), ' '); };
    for (std::size_t i = 0; i < json.size(); ++i) {
        const char ch = json[i];
        if (inString) {
            out += ch;
            if (ch == '\\' && i + 1 < json.size())
                out += json[++i];
            else if (ch == '"')
                inString = false;
            continue;
        }
        switch (ch) {
        case '"':
            inString = true;
            out += ch;
            break;
        case '{':
        case '[':
            if (i + 1 < json.size() && (json[i + 1] == '}' || json[i + 1] == ']')) {
                out += ch;
                out += json[++i];
                break;
            }
            out += ch;
            ++depth;
            newline();
            break;
        case '}':
        case ']':
            --depth;
            newline();
            out += ch;
            break;
        case ',':
            out += ch;
            newline();
            break;
        case ' ':
            if (out.empty() || out.back() != ':')
                break;
            out += ch;
            break;
        case '\n':
            break;
        default:
            out += ch;
        }
    }
    return out + '\n';
}

int Describe(const std::vector<std::string>& args, std::ostream& out, const std::string& deliverablesDir) {
    const Options options = ParseOptions(args, 1, {}, {"--pretty"});
    if (options.positional.size() != 1 || !options.settings.empty())
        throw UsageError("describe");
    const auto plugin = LoadPlugin(options.positional.front(), deliverablesDir);
    const AAXEffect& effect = plugin->effect();
    const auto [inputs, outputs] = DefaultLayout(*plugin);
    AAXInstance instance(plugin, inputs, outputs, 48000.0);

    std::ostringstream json;
    json << "{\"kind\": \"aax\", \"file\": " << JsonString(fs::path(plugin->path()).filename().string())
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
        if (!component.process)
            continue;
        json << (first ? "" : ", ") << "{\"inputs\": " << component.inputChannels()
             << ", \"outputs\": " << component.outputChannels() << ", \"nativeId\": "
             << JsonString(FourCCText(component.property(AAX_eProperty_PlugInID_Native)));
        if (component.properties.count(AAX_eProperty_PlugInID_AudioSuite))
            json << ", \"offlineId\": "
                 << JsonString(FourCCText(component.property(AAX_eProperty_PlugInID_AudioSuite)));
        json << ", \"transport\": " << (component.property(AAX_eProperty_UsesTransport) ? "true" : "false")
             << ", \"sidechain\": "
             << (component.property(AAX_eProperty_SupportsSideChainInput) ? "true" : "false") << "}";
        first = false;
    }
    json << "], \"parameters\": [";
    const AAX_IEffectParameters& parameters = instance.parameters();
    for (int32_t i = 0; i < parameters.GetNumberOfParameters(); ++i) {
        const AAX_IParameter& p = *parameters.GetParameterByIndex(i);
        json << (i ? ", " : "") << "{\"index\": " << i << ", \"id\": " << JsonString(p.Identifier())
             << ", \"name\": " << JsonString(p.Name().view())
             << ", \"default\": " << JsonNumber(p.GetDefaultAsFloat())
             << ", \"min\": " << JsonNumber(p.GetMinimumAsFloat())
             << ", \"max\": " << JsonNumber(p.GetMaximumAsFloat()) << ", \"steps\": " << p.GetNumberOfSteps()
             << ", \"automatable\": " << (p.Automatable() ? "true" : "false")
             << ", \"discrete\": " << (p.GetType() == AAX_eParameterType_Discrete ? "true" : "false") << "}";
    }
    json << "], \"presets\": [";
    const std::vector<std::string> presets = PresetNames(instance);
    for (std::size_t i = 0; i < presets.size(); ++i)
        json << (i ? ", " : "") << JsonString(presets[i]);
    json << "]}\n";
    out << (HasFlag(options, "--pretty") ? IndentJson(json.str()) : json.str());
    return 0;
}

int Text(const std::vector<std::string>& args, std::ostream& out, const std::string& deliverablesDir) {
    if (args.size() != 4)
        throw UsageError("text");
    const auto plugin = LoadPlugin(args[1], deliverablesDir);
    const auto [inputs, outputs] = DefaultLayout(*plugin);
    AAXInstance instance(plugin, inputs, outputs, 48000.0);
    AAX_IParameter& parameter = instance.parameter(args[2]);
    SetParameterValue(parameter, ParseNumber(args[3], "value"));
    AAX_CString text;
    parameter.GetValueString(&text);
    out << text.view() << '\n';
    return 0;
}

std::size_t CountNonFinite(const AudioData& audio) {
    std::size_t count = 0;
    for (const auto& channel : audio.channels)
        count += std::size_t(
            std::count_if(channel.begin(), channel.end(), [](float x) { return !std::isfinite(x); }));
    return count;
}

// A file read for rendering: its rate in the host's range, and a word on
// stderr when it holds fewer frames than it announced.
AudioData ReadInput(const std::string& path, std::ostream& err) {
    AudioData audio = ReadAudioFile(path);
    if (audio.sampleRate < kMinRate || audio.sampleRate > kMaxRate)
        throw AAXHostError(path + ": its rate of " + JsonNumber(audio.sampleRate) +
                           " Hz is outside 8000 to 768000 Hz");
    if (audio.frames() != audio.announcedFrames)
        err << "vlmhost: " << path << " announces " << audio.announcedFrames << " frames and holds "
            << audio.frames() << "; rendering those\n";
    return audio;
}

// "has 1 channel, the layout takes 2 (--channels 1-2 takes 1)".
std::string ChannelHint(const AAXPlugin& plugin, std::size_t channels) {
    std::string hint;
    for (const char* layout : {"1-1", "1-2", "2-2"}) {
        const int inputs = layout[0] - '0', outputs = layout[2] - '0';
        if (std::size_t(inputs) == channels && plugin.component(inputs, outputs))
            hint += std::string(hint.empty() ? "" : " or ") + "--channels " + layout;
    }
    return hint.empty() ? std::string() : " (try " + hint + ")";
}

int Render(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
           const std::string& deliverablesDir) {
    const Options options =
        ParseOptions(args, 1, {"--in", "--out", "--rate", "--block", "--channels", "--sidechain", "--preset"},
                     {"--bypass", "--json", "--align"});
    if (options.positional.size() != 1)
        throw UsageError("render");
    const auto outPath = Value(options, "--out");
    if (!outPath)
        throw AAXHostError("render needs --out OUT.wav (or --out - for standard output)");
    const bool toStdout = *outPath == "-";
    if (toStdout && HasFlag(options, "--json"))
        throw AAXHostError("--json and --out - would share standard output");
    const auto plugin = LoadPlugin(options.positional.front(), deliverablesDir);

    auto [inputs, outputs] = DefaultLayout(*plugin);
    if (const auto layout = Value(options, "--channels")) {
        if (*layout == "1-1")
            inputs = 1, outputs = 1;
        else if (*layout == "1-2")
            inputs = 1, outputs = 2;
        else if (*layout == "2-2")
            inputs = 2, outputs = 2;
        else
            throw AAXHostError("invalid --channels \"" + *layout + "\" (1-1, 1-2 or 2-2)");
    }
    const auto blockText = Value(options, "--block");
    const int block = blockText ? int(ParseWhole(*blockText, "--block", 1, 65536)) : 512;
    const auto rateText = Value(options, "--rate");
    const std::optional<double> rate =
        rateText ? std::optional(double(ParseWhole(*rateText, "--rate", kMinRate, kMaxRate))) : std::nullopt;

    AudioData input;
    if (const auto inPath = Value(options, "--in")) {
        input = ReadInput(*inPath, err);
        if (rate && *rate != input.sampleRate)
            throw AAXHostError("--rate differs from the input file's rate");
        if (input.channels.size() != std::size_t(inputs))
            throw AAXHostError(*inPath + " has " + std::to_string(input.channels.size()) +
                               " channel(s), the layout " + std::to_string(inputs) +
                               ChannelHint(*plugin, input.channels.size()));
    } else {
        input = GenerateTestSignal(rate.value_or(48000.0), unsigned(inputs));
    }

    AAXInstance instance(plugin, inputs, outputs, input.sampleRate);
    ApplyValues(instance, options, err);
    if (HasFlag(options, "--bypass"))
        instance.parameter(cDefaultMasterBypassID).SetValueWithBool(true);

    AudioData sideChain;
    if (const auto scPath = Value(options, "--sidechain")) {
        sideChain = ReadInput(*scPath, err);
        if (sideChain.sampleRate != input.sampleRate)
            throw AAXHostError(*scPath + ": the sample rate differs");
        instance.setSideChainIndex(inputs);
    }
    if (const std::size_t bad = CountNonFinite(input) + CountNonFinite(sideChain))
        err << "vlmhost: the input holds " << bad
            << " non-finite sample(s) (NaN or infinity); the plug-in hears silence there\n";

    const std::size_t frames = input.frames();
    std::vector<std::vector<float>> rendered(static_cast<std::size_t>(outputs));
    for (auto& channel : rendered)
        channel.resize(frames);
    const std::vector<float> silence(static_cast<std::size_t>(block));
    std::vector<float> sideChainBlock(static_cast<std::size_t>(block));
    std::vector<const float*> in(std::size_t(inputs) + (sideChain.channels.empty() ? 0 : 1));
    std::vector<float*> outPointers(static_cast<std::size_t>(outputs));
    instance.transport().playing = true;
    instance.setAudioSuite(true);  // a file render: the timer below tells the algorithm
    const double blockSeconds = double(block) / input.sampleRate;
    instance.stepTimers(blockSeconds);
    // Frames at .. at + n - 1; past the input's end the plug-in hears silence.
    const auto runBlock = [&](std::size_t at, int32_t n) {
        for (int c = 0; c < inputs; ++c)
            in[std::size_t(c)] = at < frames ? input.channels[std::size_t(c)].data() + at : silence.data();
        if (!sideChain.channels.empty()) {
            const auto& source = sideChain.channels.front();
            for (int32_t i = 0; i < n; ++i)
                sideChainBlock[std::size_t(i)] =
                    at + std::size_t(i) < source.size() ? source[at + std::size_t(i)] : 0.0f;
            in.back() = sideChainBlock.data();
        }
        for (int c = 0; c < outputs; ++c)
            outPointers[std::size_t(c)] = rendered[std::size_t(c)].data() + at;
        instance.process(in, outPointers, n);
        instance.stepTimers(blockSeconds);
    };
    const auto runUpTo = [&](std::size_t from, std::size_t to) {
        for (std::size_t at = from; at < to; at += std::size_t(block))
            runBlock(at, int32_t(std::min<std::size_t>(std::size_t(block), to - at)));
    };
    runUpTo(0, frames);
    // With --align the reported latency is dropped from the start and the
    // tail is run out on silence: the output lines up with the input and
    // keeps its length.
    const std::size_t tail =
        HasFlag(options, "--align") ? std::size_t(std::max(instance.reportedLatency(), 0)) : 0;
    for (auto& channel : rendered)
        channel.resize(frames + tail);
    runUpTo(frames, frames + tail);

    AudioData output;
    output.sampleRate = input.sampleRate;
    for (auto& channel : rendered)
        channel.erase(channel.begin(), channel.begin() + std::ptrdiff_t(tail));
    output.channels = std::move(rendered);

    const std::string wav = EncodeFloatWav(output);
    if (toStdout) {
        out.write(wav.data(), std::streamsize(wav.size()));
        out.flush();
        if (!out)
            throw AAXHostError("cannot write to standard output");
    } else {
        WriteOutputFile(*outPath, wav);
    }

    const std::size_t nonFinite = CountNonFinite(output);
    if (nonFinite)
        err << "vlmhost: the output holds " << nonFinite << " non-finite sample(s) (NaN or infinity)\n";
    if (HasFlag(options, "--json")) {
        std::ostringstream peaks, rmss;
        for (std::size_t c = 0; c < output.channels.size(); ++c) {
            double peak = 0.0, sum = 0.0;
            for (const float sample : output.channels[c]) {
                if (!std::isfinite(sample))
                    continue;
                peak = std::max(peak, double(std::fabs(sample)));
                sum += double(sample) * double(sample);
            }
            peaks << (c ? ", " : "") << JsonNumber(peak);
            rmss << (c ? ", " : "") << JsonNumber(frames ? std::sqrt(sum / double(frames)) : 0.0);
        }
        out << "{\"latency\": " << instance.reportedLatency() << ", \"frames\": " << frames << ", \"peak\": ["
            << peaks.str() << "], \"rms\": [" << rmss.str() << "], \"nonFinite\": " << nonFinite << "}\n";
    }
    return 0;
}

// A saved state, refused before it is read when it is larger than any state
// a plug-in of this family writes.
std::vector<uint8_t> ReadStateFile(const std::string& path) {
    std::error_code error;
    const auto status = fs::status(path, error);
    if (error || !fs::exists(status))
        throw AAXHostError("cannot read " + path + ": no such file");
    if (fs::is_directory(status))
        throw AAXHostError("cannot read " + path + ": it is a directory, not a saved state");
    if (fs::is_regular_file(status)) {
        const std::uintmax_t size = fs::file_size(path, error);
        if (!error && size > kMaxStateBytes)
            throw AAXHostError(path + " holds " + std::to_string(size) +
                               " bytes; a saved state holds at most " + std::to_string(kMaxStateBytes));
    }
    std::ifstream file(path, std::ios::binary);
    if (!file)
        throw AAXHostError("cannot read " + path + ": " + std::strerror(errno));
    // Also bounded for what has no size ahead (a pipe).
    std::vector<uint8_t> state(kMaxStateBytes + 1);
    file.read(reinterpret_cast<char*>(state.data()), std::streamsize(state.size()));
    if (file.bad())
        throw AAXHostError("cannot read " + path);
    state.resize(std::size_t(file.gcount()));
    if (state.size() > kMaxStateBytes)
        throw AAXHostError(path + " holds more than " + std::to_string(kMaxStateBytes) +
                           " bytes; a saved state holds at most that");
    return state;
}

int State(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
          const std::string& deliverablesDir) {
    if (args.size() < 3 || (args[1] != "save" && args[1] != "load"))
        throw UsageError("state");
    if (args[1] == "save") {
        const Options options = ParseOptions(args, 2, {"--out", "--preset"}, {});
        const auto path = Value(options, "--out");
        if (!path || options.positional.size() != 1)
            throw UsageError("state");
        const auto plugin = LoadPlugin(options.positional.front(), deliverablesDir);
        const auto [inputs, outputs] = DefaultLayout(*plugin);
        AAXInstance instance(plugin, inputs, outputs, 48000.0);
        ApplyValues(instance, options, err);
        const std::vector<uint8_t> state = instance.saveState();
        WriteOutputFile(*path, std::string_view(reinterpret_cast<const char*>(state.data()), state.size()));
        return 0;
    }
    if (args.size() != 4)
        throw UsageError("state");
    const auto plugin = LoadPlugin(args[2], deliverablesDir);
    const auto [inputs, outputs] = DefaultLayout(*plugin);
    AAXInstance instance(plugin, inputs, outputs, 48000.0);
    instance.loadState(ReadStateFile(args[3]));
    const AAX_IEffectParameters& parameters = instance.parameters();
    std::ostringstream json;
    json << "{";
    for (int32_t i = 0; i < parameters.GetNumberOfParameters(); ++i) {
        const AAX_IParameter& p = *parameters.GetParameterByIndex(i);
        json << (i ? ", " : "") << JsonString(p.Identifier()) << ": " << JsonNumber(ParameterValue(p));
    }
    json << "}\n";
    out << json.str();
    return 0;
}

int Editor(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
           const std::string& deliverablesDir) {
    const Options options =
        ParseOptions(args, 1, {"--png", "--frame", "--theme", "--preset", "--seconds", "--in"}, {});
    if (options.positional.size() != 1 || !options.settings.empty())
        throw UsageError("editor");
    EditorPlacement placement;
    EditorRun run;
    run.png = Value(options, "--png");
    placement.offscreen = run.png.has_value();
    if (const auto frame = Value(options, "--frame")) {
        if (*frame == "normal")
            placement.frame = EditorFrame::normal;
        else if (*frame == "advanced")
            placement.frame = EditorFrame::advanced;
        else if (*frame == "small")
            placement.frame = EditorFrame::small;
        else
            throw AAXHostError("invalid --frame \"" + *frame + "\" (normal, advanced or small)");
    }
    if (const auto theme = Value(options, "--theme")) {
        if (*theme != "light" && *theme != "dark")
            throw AAXHostError("invalid --theme \"" + *theme + "\" (light or dark)");
        placement.dark = *theme == "dark";
    }
    if (const auto seconds = Value(options, "--seconds")) {
        run.seconds = ParseNumber(*seconds, "--seconds");
        if (*run.seconds < 0.05 || *run.seconds > 3600.0)
            throw AAXHostError("invalid --seconds \"" + *seconds + "\" (0.05 to 3600)");
    } else if (run.png) {
        run.seconds = 1.0;
    }
    const auto plugin = LoadPlugin(options.positional.front(), deliverablesDir);
    auto [inputs, outputs] = DefaultLayout(*plugin);
    AudioData input;
    if (const auto inPath = Value(options, "--in")) {
        input = ReadInput(*inPath, err);
        // The file's channel count chooses the layout where the plug-in has one.
        const int channels = int(input.channels.size());
        if (channels != inputs) {
            if (!plugin->component(channels, outputs) && !plugin->component(channels, channels))
                throw AAXHostError(*inPath + " has " + std::to_string(channels) +
                                   " channel(s); the plug-in takes " + std::to_string(inputs));
            inputs = channels;
            if (!plugin->component(inputs, outputs))
                outputs = channels;
        }
    } else {
        input = GenerateTestSignal(48000.0, unsigned(inputs));
    }
    placement.title = "vlmhost editor: " + fs::path(plugin->path()).filename().string();
    AAXEditorSession session(plugin, inputs, outputs, std::move(input), placement,
                             [&](AAXInstance& instance) {
                                 if (const auto preset = Value(options, "--preset"))
                                     ApplyPreset(instance, *preset);
                             });
    return RunEditorSession(session, run, out);
}

int Validate(const std::vector<std::string>& args, std::ostream& out, const std::string& deliverablesDir) {
    ValidationOptions validation;
    // --check may repeat; ParseOptions keeps repeated values only for --set.
    std::vector<std::string> rest;
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (args[i] != "--check") {
            rest.push_back(args[i]);
            continue;
        }
        if (i + 1 >= args.size())
            throw AAXHostError("--check needs a value");
        validation.checks.push_back(args[++i]);
    }
    rest.insert(rest.begin(), args.front());
    const Options options = ParseOptions(rest, 1, {"--seed"}, {"--quick"});
    if (options.positional.empty() || !options.settings.empty())
        throw UsageError("validate");
    for (const std::string& name : options.positional)
        validation.plugins.push_back(PluginPath(name, deliverablesDir));
    if (const auto seed = Value(options, "--seed")) {
        const auto [end, ec] = std::from_chars(seed->data(), seed->data() + seed->size(), validation.seed);
        if (seed->empty() || ec != std::errc() || end != seed->data() + seed->size())
            throw AAXHostError("invalid --seed \"" + *seed + "\"");
    } else {
        validation.seed = std::random_device{}();
    }
    validation.quick = HasFlag(options, "--quick");
    return RunValidation(validation, out);
}

}  // namespace

int RunHostCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                   const std::string& deliverablesDir) {
    try {
        const auto isHelp = [](const std::string& arg) {
            return arg == "--help" || arg == "-h" || arg == "help";
        };
        if (args.empty())
            throw AAXHostError("no command (vlmhost --help lists them)");
        const std::string& command = args.front();
        if (isHelp(command)) {
            out << Usage(nullptr);
            return 0;
        }
        const CommandUsage* usage = FindCommand(command);
        if (!usage)
            throw AAXHostError("unknown command \"" + command + "\" (vlmhost --help lists them)");
        if (std::any_of(args.begin() + 1, args.end(),
                        [](const std::string& arg) { return arg == "--help" || arg == "-h"; })) {
            out << Usage(usage);
            return 0;
        }
        if (const auto status = RunAUEffectCommand(args, out, deliverablesDir))
            return *status;
        if (const auto status = RunAUViewCommand(args, out, deliverablesDir))
            return *status;
        if (command == "list")
            return List(args, out, deliverablesDir);
        if (command == "describe")
            return Describe(args, out, deliverablesDir);
        if (command == "text")
            return Text(args, out, deliverablesDir);
        if (command == "render")
            return Render(args, out, err, deliverablesDir);
        if (command == "state")
            return State(args, out, err, deliverablesDir);
        if (command == "editor")
            return Editor(args, out, err, deliverablesDir);
        return Validate(args, out, deliverablesDir);
    } catch (const std::exception& error) {
        err << "vlmhost: " << error.what() << '\n';
        return 1;
    }
}

}  // namespace vlm::host
