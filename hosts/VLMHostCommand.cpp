#include "hosts/VLMHostCommand.h"

#include "hosts/VLMAAXHost.h"
#include "hosts/VLMAUHostCommand.h"
#include "hosts/VLMAudioFile.h"
#include "hosts/VLMValidate.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <sstream>

namespace vlm::host {

namespace {

namespace fs = std::filesystem;

constexpr const char* kUsage =
    "usage: vlmhost list [DIR] | describe PLUGIN | text PLUGIN PARAM VALUE | render PLUGIN [--in IN.wav] "
    "--out OUT.wav [--rate HZ] [--block N] [--channels I-O] [--set PARAM=VALUE]... [--bypass] "
    "[--sidechain SC.wav] [--json] | state save PLUGIN [--set PARAM=VALUE]... --out FILE | state load PLUGIN FILE | "
    "validate PLUGIN... [--seed N] [--quick] [--check NAME]...";

std::string JsonString(std::string_view text) {
    std::string out = "\"";
    for (const char ch : text) {
        switch (ch) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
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
    if (!std::isfinite(value)) return "null";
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

std::string FourCCText(int32_t code) {
    std::string text(4, ' ');
    for (int i = 0; i < 4; ++i) text[std::size_t(i)] = char(uint32_t(code) >> (24 - 8 * i));
    return text;
}

// A path, or a bare name (with or without ".so") in the deliverables folder.
std::string PluginPath(const std::string& name, const std::string& deliverablesDir) {
    fs::path path(name);
    if (!fs::exists(path) && name.find('/') == std::string::npos) {
        for (const fs::path& candidate : {fs::path(deliverablesDir) / name, fs::path(deliverablesDir) / (name + ".so")})
            if (fs::exists(candidate)) path = candidate;
    }
    if (!fs::exists(path)) throw AAXHostError("unknown plug-in \"" + name + "\"");
    return path.string();
}

std::shared_ptr<AAXPlugin> LoadPlugin(const std::string& name, const std::string& deliverablesDir) {
    return AAXPlugin::Load(PluginPath(name, deliverablesDir));
}

// Stereo when the product allows it, else its first layout.
std::pair<int, int> DefaultLayout(const AAXPlugin& plugin) {
    if (plugin.component(2, 2)) return {2, 2};
    for (const auto& component : plugin.effect().components)
        if (component.process) return {component.inputChannels(), component.outputChannels()};
    throw AAXHostError(plugin.effect().effectID + " registers no layout");
}

void ApplySetting(AAXInstance& instance, const std::string& setting) {
    // The value follows the last "=": identifiers may hold "=" in principle.
    const std::size_t at = setting.rfind('=');
    if (at == std::string::npos || at == 0) throw AAXHostError("invalid setting \"" + setting + "\" (PARAM=VALUE)");
    AAX_IParameter& parameter = instance.parameter(setting.substr(0, at));
    SetParameterValue(parameter, ParseNumber(setting.substr(at + 1), "value"));
}

// Options after the plug-in: --name VALUE pairs, flags, and repeated --set.
struct Options {
    std::map<std::string, std::string> values;
    std::vector<std::string> settings;
    std::vector<std::string> flags;
    std::vector<std::string> positional;
};

Options ParseOptions(const std::vector<std::string>& args, std::size_t from, std::initializer_list<const char*> withValue,
                     std::initializer_list<const char*> flags) {
    Options options;
    for (std::size_t i = from; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const bool takesValue = std::any_of(withValue.begin(), withValue.end(), [&](const char* o) { return arg == o; });
        if (takesValue || arg == "--set") {
            if (i + 1 >= args.size()) throw AAXHostError(arg + " needs a value");
            if (arg == "--set") options.settings.push_back(args[++i]);
            else if (!options.values.emplace(arg, args[i + 1]).second) throw AAXHostError(arg + " given twice");
            else ++i;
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

int List(const std::vector<std::string>& args, std::ostream& out, const std::string& deliverablesDir) {
    const fs::path dir = args.size() > 1 ? fs::path(args[1]) : fs::path(deliverablesDir);
    if (!fs::is_directory(dir)) throw AAXHostError("no such directory " + dir.string());
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.is_regular_file() && entry.path().extension() == ".so") files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
        try {
            const auto plugin = AAXPlugin::Load(file.string());
            const auto& names = plugin->effect().names;
            out << "aax\t" << file.filename().string() << '\t' << (names.size() > 1 ? names[1] : std::string()) << '\t'
                << plugin->effect().effectID << '\n';
        } catch (const AAXHostError&) {
            // Not an AAX deliverable.
            if (const auto line = AUEffectListLine(file.string())) out << *line << '\n';
        }
    }
    return 0;
}

int Describe(const std::vector<std::string>& args, std::ostream& out, const std::string& deliverablesDir) {
    if (args.size() != 2) throw AAXHostError(kUsage);
    const auto plugin = LoadPlugin(args[1], deliverablesDir);
    const AAXEffect& effect = plugin->effect();
    const auto [inputs, outputs] = DefaultLayout(*plugin);
    AAXInstance instance(plugin, inputs, outputs, 48000.0);

    std::ostringstream json;
    json << "{\"kind\": \"aax\", \"file\": " << JsonString(fs::path(plugin->path()).filename().string())
         << ", \"effectId\": " << JsonString(effect.effectID) << ", \"manufacturer\": " << JsonString(effect.manufacturer)
         << ", \"names\": [";
    for (std::size_t i = 0; i < effect.names.size(); ++i) json << (i ? ", " : "") << JsonString(effect.names[i]);
    json << "], \"categories\": [";
    for (std::size_t i = 0; i < effect.categories.size(); ++i) json << (i ? ", " : "") << effect.categories[i];
    json << "], \"packageVersion\": " << effect.packageVersion << ", \"components\": [";
    bool first = true;
    for (const AAXComponent& component : effect.components) {
        if (!component.process) continue;
        json << (first ? "" : ", ") << "{\"inputs\": " << component.inputChannels()
             << ", \"outputs\": " << component.outputChannels()
             << ", \"nativeId\": " << JsonString(FourCCText(component.property(AAX_eProperty_PlugInID_Native)));
        if (component.properties.count(AAX_eProperty_PlugInID_AudioSuite))
            json << ", \"offlineId\": " << JsonString(FourCCText(component.property(AAX_eProperty_PlugInID_AudioSuite)));
        json << ", \"transport\": " << (component.property(AAX_eProperty_UsesTransport) ? "true" : "false")
             << ", \"sidechain\": " << (component.property(AAX_eProperty_SupportsSideChainInput) ? "true" : "false") << "}";
        first = false;
    }
    json << "], \"parameters\": [";
    const AAX_IEffectParameters& parameters = instance.parameters();
    for (int32_t i = 0; i < parameters.GetNumberOfParameters(); ++i) {
        const AAX_IParameter& p = *parameters.GetParameterByIndex(i);
        json << (i ? ", " : "") << "{\"index\": " << i << ", \"id\": " << JsonString(p.Identifier())
             << ", \"name\": " << JsonString(p.Name().view()) << ", \"default\": " << JsonNumber(p.GetDefaultAsFloat())
             << ", \"min\": " << JsonNumber(p.GetMinimumAsFloat()) << ", \"max\": " << JsonNumber(p.GetMaximumAsFloat())
             << ", \"steps\": " << p.GetNumberOfSteps() << ", \"automatable\": " << (p.Automatable() ? "true" : "false")
             << ", \"discrete\": " << (p.GetType() == AAX_eParameterType_Discrete ? "true" : "false") << "}";
    }
    json << "]}\n";
    out << json.str();
    return 0;
}

int Text(const std::vector<std::string>& args, std::ostream& out, const std::string& deliverablesDir) {
    if (args.size() != 4) throw AAXHostError(kUsage);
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

int Render(const std::vector<std::string>& args, std::ostream& out, const std::string& deliverablesDir) {
    if (args.size() < 2) throw AAXHostError(kUsage);
    const Options options = ParseOptions(args, 2, {"--in", "--out", "--rate", "--block", "--channels", "--sidechain"},
                                         {"--bypass", "--json"});
    if (!options.positional.empty()) throw AAXHostError("unexpected argument \"" + options.positional.front() + "\"");
    const auto outPath = Value(options, "--out");
    if (!outPath) throw AAXHostError("render needs --out OUT.wav");
    const auto plugin = LoadPlugin(args[1], deliverablesDir);

    auto [inputs, outputs] = DefaultLayout(*plugin);
    if (const auto layout = Value(options, "--channels")) {
        if (*layout == "1-1") inputs = 1, outputs = 1;
        else if (*layout == "1-2") inputs = 1, outputs = 2;
        else if (*layout == "2-2") inputs = 2, outputs = 2;
        else throw AAXHostError("invalid --channels \"" + *layout + "\" (1-1, 1-2 or 2-2)");
    }
    const int block = Value(options, "--block") ? int(ParseNumber(*Value(options, "--block"), "block size")) : 512;
    if (block < 1 || block > 65536) throw AAXHostError("invalid --block (1 to 65536)");

    AudioData input;
    const auto rate = Value(options, "--rate");
    if (const auto inPath = Value(options, "--in")) {
        input = ReadAudioFile(*inPath);
        if (rate && ParseNumber(*rate, "rate") != input.sampleRate)
            throw AAXHostError("--rate differs from the input file's rate");
        if (input.channels.size() != std::size_t(inputs))
            throw AAXHostError(*inPath + " has " + std::to_string(input.channels.size()) + " channels, the layout " +
                               std::to_string(inputs));
    } else {
        const double sampleRate = rate ? ParseNumber(*rate, "rate") : 48000.0;
        if (sampleRate < 8000.0 || sampleRate > 768000.0) throw AAXHostError("invalid --rate (8000 to 768000 Hz)");
        input = GenerateTestSignal(sampleRate, unsigned(inputs));
    }

    AAXInstance instance(plugin, inputs, outputs, input.sampleRate);
    for (const std::string& setting : options.settings) ApplySetting(instance, setting);
    if (HasFlag(options, "--bypass")) instance.parameter(cDefaultMasterBypassID).SetValueWithBool(true);

    AudioData sideChain;
    if (const auto scPath = Value(options, "--sidechain")) {
        sideChain = ReadAudioFile(*scPath);
        if (sideChain.sampleRate != input.sampleRate) throw AAXHostError(*scPath + ": the sample rate differs");
        instance.setSideChainIndex(inputs);
    }

    const std::size_t frames = input.frames();
    AudioData output;
    output.sampleRate = input.sampleRate;
    output.channels.assign(std::size_t(outputs), std::vector<float>(frames));
    std::vector<float> sideChainBlock(static_cast<std::size_t>(block));
    std::vector<const float*> in(std::size_t(inputs) + (sideChain.channels.empty() ? 0 : 1));
    std::vector<float*> outPointers(static_cast<std::size_t>(outputs));
    instance.transport().playing = true;
    const double blockSeconds = double(block) / input.sampleRate;
    instance.stepTimers(blockSeconds);
    for (std::size_t at = 0; at < frames; at += std::size_t(block)) {
        const int32_t n = int32_t(std::min<std::size_t>(std::size_t(block), frames - at));
        for (int c = 0; c < inputs; ++c) in[std::size_t(c)] = input.channels[std::size_t(c)].data() + at;
        if (!sideChain.channels.empty()) {
            const auto& source = sideChain.channels.front();
            for (int32_t i = 0; i < n; ++i)
                sideChainBlock[std::size_t(i)] = at + std::size_t(i) < source.size() ? source[at + std::size_t(i)] : 0.0f;
            in.back() = sideChainBlock.data();
        }
        for (int c = 0; c < outputs; ++c) outPointers[std::size_t(c)] = output.channels[std::size_t(c)].data() + at;
        instance.process(in, outPointers, n);
        instance.stepTimers(blockSeconds);
    }
    WriteFloatWav(*outPath, output);

    if (HasFlag(options, "--json")) {
        std::size_t nonFinite = 0;
        std::ostringstream peaks, rmss;
        for (std::size_t c = 0; c < output.channels.size(); ++c) {
            double peak = 0.0, sum = 0.0;
            for (const float sample : output.channels[c]) {
                if (!std::isfinite(sample)) {
                    ++nonFinite;
                    continue;
                }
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

int State(const std::vector<std::string>& args, std::ostream& out, const std::string& deliverablesDir) {
    if (args.size() < 3 || (args[1] != "save" && args[1] != "load")) throw AAXHostError(kUsage);
    const auto plugin = LoadPlugin(args[2], deliverablesDir);
    const auto [inputs, outputs] = DefaultLayout(*plugin);
    AAXInstance instance(plugin, inputs, outputs, 48000.0);
    if (args[1] == "save") {
        const Options options = ParseOptions(args, 3, {"--out"}, {});
        const auto path = Value(options, "--out");
        if (!path || !options.positional.empty()) throw AAXHostError(kUsage);
        for (const std::string& setting : options.settings) ApplySetting(instance, setting);
        const std::vector<uint8_t> state = instance.saveState();
        const std::string partial = *path + ".partial";
        {
            std::ofstream file(partial, std::ios::binary | std::ios::trunc);
            file.write(reinterpret_cast<const char*>(state.data()), std::streamsize(state.size()));
            if (!file) {
                std::remove(partial.c_str());
                throw AAXHostError("cannot write " + *path);
            }
        }
        if (std::rename(partial.c_str(), path->c_str()) != 0) throw AAXHostError("cannot write " + *path);
        return 0;
    }
    if (args.size() != 4) throw AAXHostError(kUsage);
    std::ifstream file(args[3], std::ios::binary);
    if (!file) throw AAXHostError("cannot read " + args[3]);
    const std::vector<uint8_t> state((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    instance.loadState(state);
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

int Validate(const std::vector<std::string>& args, std::ostream& out, const std::string& deliverablesDir) {
    ValidationOptions validation;
    // --check may repeat; ParseOptions keeps repeated values only for --set.
    std::vector<std::string> rest;
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (args[i] != "--check") {
            rest.push_back(args[i]);
            continue;
        }
        if (i + 1 >= args.size()) throw AAXHostError("--check needs a value");
        validation.checks.push_back(args[++i]);
    }
    rest.insert(rest.begin(), args.front());
    const Options options = ParseOptions(rest, 1, {"--seed"}, {"--quick"});
    if (options.positional.empty() || !options.settings.empty()) throw AAXHostError(kUsage);
    for (const std::string& name : options.positional) validation.plugins.push_back(PluginPath(name, deliverablesDir));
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

} // namespace

int RunHostCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                   const std::string& deliverablesDir) {
    try {
        if (args.empty()) throw AAXHostError(kUsage);
        const std::string& command = args.front();
        if (const auto status = RunAUEffectCommand(args, out, deliverablesDir)) return *status;
        if (command == "list") return List(args, out, deliverablesDir);
        if (command == "describe") return Describe(args, out, deliverablesDir);
        if (command == "text") return Text(args, out, deliverablesDir);
        if (command == "render") return Render(args, out, deliverablesDir);
        if (command == "state") return State(args, out, deliverablesDir);
        if (command == "validate") return Validate(args, out, deliverablesDir);
        throw AAXHostError("unknown command \"" + command + "\"; " + kUsage);
    } catch (const std::exception& error) {
        err << "vlmhost: " << error.what() << '\n';
        return 1;
    }
}

} // namespace vlm::host
