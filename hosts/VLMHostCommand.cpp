/*
 * Runs the vlmhost command line: the entry function answers help requests, offers the call to the
 * Audio Unit view code first, and otherwise hands it to one function per command. Those functions
 * parse their options, load a plug-in, make an instance, apply a preset and settings where the
 * command takes them, and write the result to the `out` stream or an output file. Faults travel as
 * exceptions, which the entry function turns into one line on `err` and status 1. One table of
 * commands serves lookup, help and usage errors alike.
 */
#include "hosts/VLMHostCommand.h"

#include "hosts/VLMAAXHost.h"
#include "hosts/VLMAUViewHost.h"
#include "hosts/VLMAudioFile.h"
#include "hosts/VLMHostEditor.h"
#include "hosts/VLMHostPlugin.h"
#include "hosts/VLMValidate.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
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

// JSON has no NaN or infinity, so those become null. Nine significant digits are enough to tell
// any two floats apart.
std::string JsonNumber(double value) {
    if (!std::isfinite(value))
        return "null";
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.9g", value);
    return buffer;
}

// Takes the whole text or throws: "12x" fails because parsing stops short of the end. from_chars
// does not accept a leading "+", so one is stepped over first. It does accept "inf" and "nan",
// which the finite test then refuses. `what` names the argument in the message.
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
// a wrong call names the synopsis in its one line. PLUGIN is an AAX
// deliverable or an Audio Unit effect (or view bundle, for the effect that
// serves it): every command and option works the same on both.
struct CommandUsage {
    const char* name;
    const char* synopsis;
    // Ready to print: whole lines with their line ends, or empty when the command has no options.
    const char* options;
};
// The names also steer RunHostCommand: a row added here without a branch there would run validate.
constexpr CommandUsage kCommands[] = {
    {"list", "vlmhost list [DIR]", ""},
    {"describe", "vlmhost describe PLUGIN [--pretty]",
     "    --pretty             indented JSON\n"
     "                         (presetLayouts: the layouts a preset is offered at, for\n"
     "                         presets the editor does not offer in every layout)\n"},
    {"text", "vlmhost text PLUGIN PARAM VALUE", ""},
    {"render", "vlmhost render PLUGIN --out OUT.wav [options]",
     "    --out OUT.wav        32-bit float WAV; - for standard output\n"
     "    --in IN.wav          input file, 8000 to 768000 Hz, 1 or 2 channels as the\n"
     "                         layout takes (default: a generated 10 s test signal)\n"
     "    --rate HZ            rate of the generated signal, 8000 to 768000 (default 48000)\n"
     "    --block N            host block size, 1 to 65536 (default 512)\n"
     "    --channels I-O       1-1, 1-2 or 2-2 (default 2-2 where the plug-in takes it)\n"
     "    --preset N|NAME      a factory preset's values (before any --set)\n"
     "    --set PARAM=VALUE    a parameter's value, kept inside its range; repeatable\n"
     "    --bypass             master bypass on\n"
     "    --sidechain SC.wav   side-chain input (AAX plug-ins that take one)\n"
     "    --align              drop the latency from the start and run the tail out\n"
     "    --json               print latency, frames, peak, rms and nonFinite\n"
     "    --stats              the plug-in's own process CPU time, its real-time factor and\n"
     "                         the slowest block as a share of its duration (the slowest a\n"
     "                         second instance run beside it repeats); with --json the\n"
     "                         fields processCpu (s), rtf and slowestBlock\n"},
    {"state",
     "vlmhost state save PLUGIN --out FILE [--preset N|NAME] [--set PARAM=VALUE]... | state load PLUGIN FILE",
     "    --out FILE           where state save writes\n"
     "    --preset N|NAME      a factory preset's values (before any --set)\n"
     "    --set PARAM=VALUE    a parameter's value, kept inside its range; repeatable\n"},
    {"editor", "vlmhost editor PLUGIN [--png OUT.png] [options]",
     "    PLUGIN               an AAX or Audio Unit effect, or an Audio Unit view bundle\n"
     "                         (opened on the effect that serves it)\n"
     "    --png OUT.png        draw the editor offscreen after --seconds and write it\n"
     "                         (without --png: a window on $DISPLAY to use while the input\n"
     "                         loops through the plug-in; closing it prints the values)\n"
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

// Returns a pointer into the table, or null for an unknown name. Usage() relies on that address.
const CommandUsage* FindCommand(std::string_view name) {
    for (const CommandUsage& command : kCommands)
        if (name == command.name)
            return &command;
    return nullptr;
}

// Null prints all commands and the closing notes. Otherwise `only` must point into kCommands,
// since rows are matched by address and not by name.
std::string Usage(const CommandUsage* only) {
    std::string text = "usage:\n";
    for (const CommandUsage& command : kCommands) {
        if (only && only != &command)
            continue;
        text += std::string("  ") + command.synopsis + "\n" + command.options;
    }
    if (!only)
        text +=
            "  vlmhost help | --help | -h | COMMAND --help\n"
            "PLUGIN: an AAX deliverable or an Audio Unit effect, by path or by file name in the\n"
            "deliverables folder; PARAM: an identifier as describe lists it, or a pid.\n";
    return text;
}

// The one line of a call that does not fit its command's form.
AAXHostError UsageError(const char* command) {
    // `command` must be a name in kCommands, as the row found is used directly. The error is
    // returned, and the caller throws it.
    return AAXHostError(std::string("usage: ") + FindCommand(command)->synopsis + " (vlmhost " + command +
                        " --help)");
}

// The host's range of sample rates, for files and the generated signal alike.
constexpr double kMinRate = 8000.0, kMaxRate = 768000.0;
// A saved state above this size is refused before it is read.
constexpr std::uintmax_t kMaxStateBytes = 1u << 20;
// Host time a plug-in is given to settle and report its latency (its timers
// run every 1/30 s).
constexpr double kLatencySettleSeconds = 0.25;
// Frames read, rendered and written at a time (a whole number of host blocks).
constexpr std::size_t kStreamFrames = 8192;

// A whole number from `min` to `max`; the range is checked on the parsed
// value, before any conversion.
int64_t ParseWhole(const std::string& text, const char* what, double min, double max) {
    // Built in one place so that a text that is no number and a number out of range get the same
    // message, with the range in it.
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
    // Forms such as 1e3 or 512.0 pass as whole numbers; 0.5 does not. Both limits are allowed.
    if (value != std::floor(value) || value < min || value > max)
        throw refuse();
    return int64_t(value);
}

// The shortest text that reads back as the float `value` (parameter limits
// and values are floats), so that a limit printed in a message can be typed
// back in.
std::string ShortNumber(double value) {
    // Narrowing to float is what makes the text short: a float limit of 0.1, held as the double
    // 0.10000000149, prints as 0.1.
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, float(value));
    return std::string(buffer, result.ptr);
}

// Options after the command: --name VALUE pairs, flags, and repeated --set.
struct Options {
    // Keyed by the option's name with its dashes, such as "--out".
    std::map<std::string, std::string> values;
    // The PARAM=VALUE texts of --set in the order given, so a later one for the same parameter
    // wins.
    std::vector<std::string> settings;
    std::vector<std::string> flags;
    std::vector<std::string> positional;
};

// Reads the arguments from index `from` on. --set is accepted whatever the two lists say, so a
// command without settings must itself refuse a non-empty `settings`. A value is taken as it
// stands, even when it begins with dashes. Only a leading "--" marks an unknown option, so "-" and
// "-6" count as positional.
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
            // `++i` steps past the value, which would otherwise be read again as an argument of
            // its own. emplace refuses a name already in the map, and that is how a repeated
            // option is noticed.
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

// nullopt means the option was not given; an option given an empty text comes back as an empty
// string.
std::optional<std::string> Value(const Options& options, const char* name) {
    const auto it = options.values.find(name);
    return it == options.values.end() ? std::nullopt : std::optional(it->second);
}

// A file name an option must have.
std::optional<std::string> FileValue(const Options& options, const char* name) {
    // An absent option is no error here. The caller decides whether the file is required.
    const auto value = Value(options, name);
    if (value && value->empty())
        throw AAXHostError(std::string(name) + " needs a file name, not an empty text");
    return value;
}

// nullopt leaves the choice to the caller, which falls back on the plug-in's default layout. A
// text that matches no layout's own spelling throws.
std::optional<ChannelLayout> LayoutOption(const Options& options) {
    const auto text = Value(options, "--channels");
    if (!text)
        return std::nullopt;
    for (const ChannelLayout& layout : kHostLayouts)
        if (*text == layout.text())
            return layout;
    throw AAXHostError("invalid --channels \"" + *text + "\" (1-1, 1-2 or 2-2)");
}

// The layouts of kHostLayouts a plug-in takes, as "1-2, 2-2".
std::string SupportedLayouts(const HostPlugin& plugin) {
    // Goes through kHostLayouts backwards, so the message lists the layouts in the reverse of the
    // table's order.
    std::string text;
    for (auto it = std::rbegin(kHostLayouts); it != std::rend(kHostLayouts); ++it)
        if (plugin.supports(*it))
            text += (text.empty() ? "" : ", ") + it->text();
    return text;
}

// Hands the layout back when the plug-in takes it, so that a caller can check and assign in one
// step.
ChannelLayout CheckLayout(const HostPlugin& plugin, ChannelLayout layout) {
    if (!plugin.supports(layout))
        throw AAXHostError(fs::path(plugin.path()).filename().string() + " does not take " + layout.text() +
                           " (it takes " + SupportedLayouts(plugin) + ")");
    return layout;
}

// Sets PARAM=VALUE. A value is kept inside the parameter's range before the
// plug-in sees it (`err` says so); inside it, the plug-in's own rules apply
// (an on/off parameter is on for any value but 0).
void ApplySetting(HostInstance& instance, const std::string& setting, std::ostream& err) {
    // The value follows the last "=": identifiers may hold "=" in principle.
    const std::size_t at = setting.rfind('=');
    // An empty name is refused here, while an empty value is left for ParseNumber to refuse. With
    // the last "=" as the border, "a=b=3" splits into "a=b" and "3".
    if (at == std::string::npos || at == 0)
        throw AAXHostError("invalid setting \"" + setting + "\" (PARAM=VALUE)");
    const std::size_t index = instance.findParameter(setting.substr(0, at));
    if (instance.isPresetNumber(index))
        throw AAXHostError(
            "--set Preset only stores a number; use --preset N|NAME to apply a preset's values");
    const std::string typedText = setting.substr(at + 1);
    const double typed = ParseNumber(typedText, "value");
    const ParameterRange range = instance.range(index);
    // The limits are floats: a limit typed in any precision is the limit.
    const bool below = typed < range.min && float(typed) != float(range.min);
    // With a maximum stored as the float nearest to 0.7, which is 0.699999988, a typed 0.7 is
    // larger as a double but equal as a float. No warning is printed then, and the clamp below
    // still brings the value to the limit.
    const bool above = typed > range.max && float(typed) != float(range.max);
    instance.setValue(index, std::clamp(typed, range.min, range.max));
    const std::string id = instance.parameterId(index);
    // Read back from the instance after setting, so that the message reports what the plug-in
    // holds and not what was sent to it.
    const std::string now = ShortNumber(instance.value(index));
    if (below || above)
        err << "vlmhost: " << id << " " << typedText << " is outside " << ShortNumber(range.min) << " to "
            << ShortNumber(range.max) << "; set to " << now << '\n';
}

// Applies a factory preset given by its exact name or its index, in the
// plug-in's editor; when the editor does not, says why.
void ApplyPreset(HostPlugin& plugin, HostInstance& instance, const std::string& preset) {
    // Success ends here. The code below only finds out which reason to give, and each path through
    // it throws.
    if (instance.choosePreset(preset))
        return;
    const std::vector<PresetEntry> presets = plugin.presets();
    if (presets.empty())
        throw AAXHostError("the plug-in has no factory presets");
    // An index equal to presets.size() stands for "not found". Names are tried before numbers, so
    // a preset named "3" is found by its name first; among equal names the first one counts.
    std::size_t index = presets.size();
    for (std::size_t i = 0; i < presets.size() && index == presets.size(); ++i)
        if (presets[i].name == preset)
            index = i;
    if (index == presets.size()) {
        // Only plain digits count as an index, so "-1" or "1a" is reported as an unknown name. A
        // number too large for the type sets `ec` and gets the same message as one past the end.
        if (preset.empty() ||
            !std::all_of(preset.begin(), preset.end(), [](char c) { return c >= '0' && c <= '9'; }))
            throw AAXHostError("no preset named \"" + preset + "\" (vlmhost describe lists them)");
        const auto [end, ec] = std::from_chars(preset.data(), preset.data() + preset.size(), index);
        if (ec != std::errc() || index >= presets.size())
            throw AAXHostError("no preset " + preset + " (the presets are 0 to " +
                               std::to_string(presets.size() - 1) + ")");
    }
    const PresetEntry& entry = presets[index];
    // A preset can exist and still not be offered at this instance's layout; the message then
    // lists where it is offered. If it is offered here, only the general message at the end
    // remains.
    const ChannelLayout layout = instance.layout();
    if (std::find(entry.offeredAt.begin(), entry.offeredAt.end(), layout) == entry.offeredAt.end()) {
        std::string where;
        for (const ChannelLayout& offered : entry.offeredAt)
            where += (where.empty() ? "" : ", ") + offered.text();
        throw AAXHostError("preset " + std::to_string(index) + " \"" + entry.name + "\" is offered at " +
                           (where.empty() ? "no layout" : where) + ", and the editor does not choose it at " +
                           layout.text());
    }
    throw AAXHostError("the plug-in did not apply preset " + std::to_string(index));
}

// --preset first, then every --set in order.
void ApplyValues(HostPlugin& plugin, HostInstance& instance, const Options& options, std::ostream& err) {
    // A preset sets many values at once, so applied after the settings it could overwrite them.
    if (const auto preset = Value(options, "--preset"))
        ApplyPreset(plugin, instance, *preset);
    for (const std::string& setting : options.settings)
        ApplySetting(instance, setting, err);
}

int List(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
         const std::string& deliverablesDir) {
    // args holds the command itself, so a size of 2 means that a directory was given.
    if (args.size() > 2)
        throw UsageError("list");
    const fs::path dir = args.size() > 1 ? fs::path(args[1]) : fs::path(deliverablesDir);
    if (!fs::is_directory(dir))
        throw AAXHostError("no such directory " + dir.string());
    std::vector<fs::path> files;
    std::error_code error;
    // is_regular_file follows links. With `error` passed in, an entry that cannot be examined
    // counts as not regular and is passed over without an exception.
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.path().extension() == ".so" && entry.is_regular_file(error))
            files.push_back(entry.path());
    // directory_iterator promises no order, so sorting is what makes the listing repeatable.
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
        try {
            // An empty result leaves the file out without a message, unlike a load that throws.
            if (const auto line = PluginListLine(file.string()))
                out << *line << '\n';
        } catch (const AAXHostError& error) {
            // A file that cannot be loaded at all (a copy cut short) is named
            // and left out; the rest are listed.
            err << "vlmhost: " << error.what() << "; left out\n";
        }
    }
    // Files left out with a message do not change the status.
    return 0;
}

// Compact JSON (as the commands write it) with one member or element a line,
// indented by two spaces a level.
std::string IndentJson(std::string_view json) {
    // Copies the text a character at a time and puts its own spacing in place of what stands
    // outside strings. In {"a": [1, 2]} the depth is 1 after the brace and 2 after the bracket, so
    // "a" is indented by 2 spaces and the numbers by 4. The input must be well formed: an
    // unmatched closing bracket would take `depth` below zero.
    std::string out;
    int depth = 0;
    bool inString = false;
    const auto newline = [&] { out += '\n' + std::string(std::size_t(2 * depth), ' '); };
    for (std::size_t i = 0; i < json.size(); ++i) {
        const char ch = json[i];
        if (inString) {
            out += ch;
            // An escape is copied as a pair, so that the quote in \" is not taken for the end of
            // the string.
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
            // An empty object or array stays on one line as {} or [], and `depth` does not change.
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
        // Only the space after a colon is kept. The one after a comma has given way to the line
        // break and its indent.
        case ' ':
            if (out.empty() || out.back() != ':')
                break;
            out += ch;
            break;
        // The line end that closes the compact text is dropped here, and the return adds one
        // again.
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
    const auto plugin = LoadHostPlugin(options.positional.front(), deliverablesDir);
    const ChannelLayout layout = plugin->defaultLayout();
    const auto instance = plugin->instantiate(layout, 48000.0);
    // The text is gathered here and written at the very end, so an exception on the way leaves
    // nothing half printed on `out`.
    std::ostringstream json;
    json << "{" << plugin->describeHead() << ", \"parameters\": [";
    for (std::size_t i = 0; i < instance->parameterCount(); ++i)
        json << (i ? ", " : "") << instance->describeParameter(i);
    json << "], \"presets\": [";
    const std::vector<PresetEntry> presets = plugin->presets();
    for (std::size_t i = 0; i < presets.size(); ++i)
        json << (i ? ", " : "") << JsonString(presets[i].name);
    // Counts the layouts the plug-in takes, as each true adds 1. A preset offered at that many is
    // offered everywhere and gets no entry in presetLayouts. With three layouts taken, a preset
    // offered at two of them does get one.
    std::size_t everywhere = 0;
    for (const ChannelLayout& supported : kHostLayouts)
        everywhere += plugin->supports(supported);
    json << "], \"presetLayouts\": {";
    // Presets may be skipped, so the index cannot decide where a comma goes; this flag follows the
    // entries really written.
    bool first = true;
    for (std::size_t i = 0; i < presets.size(); ++i) {
        if (presets[i].offeredAt.size() == everywhere)
            continue;
        // JSON member names must be strings, so the preset's index is quoted.
        json << (first ? "" : ", ") << JsonString(std::to_string(i)) << ": [";
        for (std::size_t k = 0; k < presets[i].offeredAt.size(); ++k)
            json << (k ? ", " : "") << JsonString(presets[i].offeredAt[k].text());
        json << "]";
        first = false;
    }
    json << "}}\n";
    out << (HasFlag(options, "--pretty") ? IndentJson(json.str()) : json.str());
    return 0;
}

int Text(const std::vector<std::string>& args, std::ostream& out, const std::string& deliverablesDir) {
    // The count covers the command, PLUGIN, PARAM and VALUE, which must all be there.
    if (args.size() != 4)
        throw UsageError("text");
    const auto plugin = LoadHostPlugin(args[1], deliverablesDir);
    const auto instance = plugin->instantiate(plugin->defaultLayout(), 48000.0);
    const std::size_t index = instance->findParameter(args[2]);
    // The value goes to text() as typed: this function neither clamps it nor stores it with
    // setValue().
    out << instance->text(index, ParseNumber(args[3], "value")) << '\n';
    return 0;
}

// A file's rate in the host's range.
void CheckRate(const std::string& path, double rate) {
    // Both limits are allowed. They are the same ones that --rate is held to.
    if (rate < kMinRate || rate > kMaxRate)
        throw AAXHostError(path + ": its rate of " + JsonNumber(rate) + " Hz is outside 8000 to 768000 Hz");
}

// Whether two names lead to one file (the output would replace the input).
bool SameFile(const std::string& a, const std::string& b) {
    struct stat first {
    }, second{};
    // Device and inode identify a file whatever its name, so links and different spellings are
    // caught. If either name leads nowhere, such as an output yet to be made, the answer is false.
    return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// "(try --channels 1-1 or --channels 1-2)" for a file of `channels` channels.
std::string ChannelHint(const HostPlugin& plugin, int channels) {
    // Empty when no layout takes that many channels, and the message then ends without a hint.
    // Otherwise the text brings its own leading space.
    std::string hint;
    for (auto it = std::rbegin(kHostLayouts); it != std::rend(kHostLayouts); ++it)
        if (it->inputs == channels && plugin.supports(*it))
            hint += std::string(hint.empty() ? "" : " or ") + "--channels " + it->text();
    return hint.empty() ? std::string() : " (try " + hint + ")";
}

// Where a render's input comes from: a file read a piece at a time, or the
// generated test signal.
class RenderInput {
public:
    // A file that cannot be read or whose rate is out of range throws. A header that disagrees
    // with the data only gives a warning, and the render goes on with what is there.
    RenderInput(const std::string& path, std::ostream& err)
        : mReader(std::make_unique<AudioFileReader>(path)) {
        CheckRate(path, mReader->sampleRate());
        if (!mReader->headerWarning().empty())
            err << "vlmhost: " << mReader->headerWarning() << '\n';
    }
    explicit RenderInput(AudioData generated) : mGenerated(std::move(generated)) {}

    // A null mReader means the generated signal; the accessors and read() choose their source by
    // it.
    double sampleRate() const { return mReader ? mReader->sampleRate() : mGenerated.sampleRate; }
    int channels() const { return mReader ? mReader->channels() : int(mGenerated.channels.size()); }
    std::optional<std::size_t> frames() const { return mReader ? mReader->frames() : mGenerated.frames(); }
    // Keeps one rule for both sources: fewer frames than asked means the end. For the generated
    // signal, `channels` must not hold more pointers than the signal has channels, and reads after
    // the end return 0.
    std::size_t read(std::span<float* const> channels, std::size_t frames) {
        if (mReader)
            return mReader->read(channels, frames);
        const std::size_t n = std::min(frames, mGenerated.frames() - mPosition);
        for (std::size_t c = 0; c < channels.size(); ++c)
            std::copy_n(mGenerated.channels[c].data() + mPosition, n, channels[c]);
        mPosition += n;
        return n;
    }

private:
    std::unique_ptr<AudioFileReader> mReader;
    AudioData mGenerated;
    // Frames of the generated signal already handed out; the file reader keeps its own place.
    std::size_t mPosition = 0;
};

// Replaces non-finite samples with silence; returns how many there were.
std::size_t SilenceNonFinite(std::span<float> samples) {
    std::size_t count = 0;
    for (float& sample : samples)
        if (!std::isfinite(sample)) {
            sample = 0.0f;
            ++count;
        }
    return count;
}

// Checks the options first, then loads the plug-in, opens the inputs, makes the instances and the
// output, and only then streams the audio a chunk at a time. In this order cheap faults show
// before costly work. An existing target file is replaced only by the commit after the last chunk.
int Render(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
           const std::string& deliverablesDir) {
    const Options options =
        ParseOptions(args, 1, {"--in", "--out", "--rate", "--block", "--channels", "--sidechain", "--preset"},
                     {"--bypass", "--json", "--align", "--stats"});
    if (options.positional.size() != 1)
        throw UsageError("render");
    const auto outPath = FileValue(options, "--out");
    if (!outPath)
        throw AAXHostError("render needs --out OUT.wav (or --out - for standard output)");
    const bool toStdout = *outPath == "-";
    for (const char* printing : {"--json", "--stats"})
        if (toStdout && HasFlag(options, printing))
            throw AAXHostError(std::string(printing) + " and --out - would share standard output");
    const auto inPath = FileValue(options, "--in");
    const auto sideChainPath = FileValue(options, "--sidechain");
    for (const auto& source : {inPath, sideChainPath})
        if (source && !toStdout && SameFile(*source, *outPath))
            throw AAXHostError("--out " + *outPath + " is the input file " + *source +
                               "; the render would replace what it reads");
    const auto blockText = Value(options, "--block");
    const int block = blockText ? int(ParseWhole(*blockText, "--block", 1, 65536)) : 512;
    const auto rateText = Value(options, "--rate");
    // Kept apart from its default so that a --rate given together with --in can be compared with
    // the file's rate. It is accepted there only when the two agree.
    const std::optional<double> rate =
        rateText ? std::optional(double(ParseWhole(*rateText, "--rate", kMinRate, kMaxRate))) : std::nullopt;
    const std::optional<ChannelLayout> chosenLayout = LayoutOption(options);

    const auto plugin = LoadHostPlugin(options.positional.front(), deliverablesDir);
    const ChannelLayout layout = CheckLayout(*plugin, chosenLayout.value_or(plugin->defaultLayout()));
    std::optional<RenderInput> input;
    if (inPath) {
        input.emplace(*inPath, err);
        if (rate && *rate != input->sampleRate())
            throw AAXHostError("--rate differs from the input file's rate");
        // Only a file can disagree with the layout, since the generated signal is made with the
        // layout's own channel count.
        if (input->channels() != layout.inputs)
            throw AAXHostError(*inPath + " has " + std::to_string(input->channels()) +
                               " channel(s), the layout " + std::to_string(layout.inputs) +
                               ChannelHint(*plugin, input->channels()));
    } else {
        input.emplace(GenerateTestSignal(rate.value_or(48000.0), unsigned(layout.inputs)));
    }
    const double sampleRate = input->sampleRate();

    std::unique_ptr<AudioFileReader> sideChain;
    if (sideChainPath) {
        if (!plugin->takesSideChain(layout))
            throw AAXHostError("the plug-in has no side-chain input at " + layout.text());
        sideChain = std::make_unique<AudioFileReader>(*sideChainPath);
        CheckRate(*sideChainPath, sideChain->sampleRate());
        // Nothing here resamples, so the side chain must share the main input's rate to stay in
        // step with it.
        if (sideChain->sampleRate() != sampleRate)
            throw AAXHostError(*sideChainPath + ": the sample rate differs");
        if (!sideChain->headerWarning().empty())
            err << "vlmhost: " << sideChain->headerWarning() << '\n';
    }
    // An instance with the command's values, set up for the render.
    const auto makeInstance = [&](std::ostream& warnings) {
        // startRender comes last, once values, bypass and side chain are in place. The main
        // instance, the twin and the probe all pass through these steps, which keeps them
        // comparable. The extra instances send their warnings to a stream that is not printed, so
        // a value out of range is reported once.
        auto instance = plugin->instantiate(layout, sampleRate, block);
        ApplyValues(*plugin, *instance, options, warnings);
        if (HasFlag(options, "--bypass"))
            instance->setBypass(true);
        if (sideChain)
            instance->connectSideChain();
        instance->startRender(block);
        return instance;
    };
    const auto instance = makeInstance(err);
    // With --stats a second instance with the same values runs every block
    // beside the first: a block counts as slow only when both were slow, so
    // one stall of the machine is not taken for the plug-in's.
    std::ostringstream quiet;
    const auto twin = HasFlag(options, "--stats") ? makeInstance(quiet) : nullptr;

    // With --align the latency is dropped from the start and the tail is run
    // out on silence: the output lines up with the input and keeps its length.
    // A plug-in settles its latency (a quality mode, say) once it runs, and an
    // AAX plug-in reports it from a timer: a second instance with the same
    // values runs kLatencySettleSeconds of silence first and tells the
    // latency, so the render itself stays untouched.
    std::size_t delay = 0;
    if (HasFlag(options, "--align")) {
        const auto probe = makeInstance(quiet);
        const std::vector<float> silence(static_cast<std::size_t>(block), 0.0f);
        std::vector<float> scratch(std::size_t(block) * std::size_t(layout.outputs));
        // All inputs, the side chain included, share one block of silence, which works because
        // they are handed over as const.
        std::vector<const float*> in(std::size_t(layout.inputs) + (sideChain ? 1 : 0), silence.data());
        // This `out` is a list of channel pointers and hides the output stream inside this scope.
        std::vector<float*> out;
        for (int c = 0; c < layout.outputs; ++c)
            out.push_back(scratch.data() + std::size_t(c) * std::size_t(block));
        // Runs whole blocks until the settling time is covered. With 512 frames at 48000 Hz a
        // block lasts about 0.0107 s, so 24 blocks run. A block of 65536 frames lasts 1.37 s and
        // covers it alone.
        for (double run = 0; run < kLatencySettleSeconds || run == 0; run += double(block) / sampleRate)
            probe->process(in, out, block);
        delay = std::size_t(probe->latency());
    }

    // The output exists (as a temporary file) before the first block: a
    // place that cannot take it fails here, not after the render.
    OutputFile output(*outPath, &out);
    // Announces the input's length. That holds with --align too, because the frames dropped at the
    // start equal the silent ones added at the end.
    FloatWavWriter writer(output, sampleRate, layout.outputs, input->frames());

    // Rounds kStreamFrames up to whole blocks: a block of 512 gives 16 * 512 = 8192, a block of
    // 1000 gives 9 * 1000 = 9000, and a block of 65536 gives just one. Without this, a shortened
    // block would turn up at the end of each chunk in the middle of the stream.
    const std::size_t chunk =
        std::size_t(block) * ((kStreamFrames + std::size_t(block) - 1) / std::size_t(block));
    std::vector<std::vector<float>> inBuffers(std::size_t(layout.inputs), std::vector<float>(chunk));
    std::vector<std::vector<float>> outBuffers(std::size_t(layout.outputs), std::vector<float>(chunk));
    std::vector<float> sideChainBuffer(chunk),
        sideChainScratch(sideChain ? chunk * std::size_t(sideChain->channels()) : 0);
    // The scratch buffer holds the side-chain file's channels one after another, `chunk` frames
    // apart, because read() fills them all. Only the first goes on to the plug-in.
    std::vector<float*> sideChainChannels;
    for (int c = 0; sideChain && c < sideChain->channels(); ++c)
        sideChainChannels.push_back(sideChainScratch.data() + std::size_t(c) * chunk);
    std::vector<float*> inWrite;
    for (auto& channel : inBuffers)
        inWrite.push_back(channel.data());
    // With a side chain there is one pointer more than the layout has inputs, and it comes last.
    std::vector<const float*> in(inBuffers.size() + (sideChain ? 1 : 0));
    std::vector<float*> outPointers(outBuffers.size());
    std::vector<const float*> written(outBuffers.size());
    // The twin's sound is not used, but it needs buffers of its own so that it does not overwrite
    // the result.
    std::vector<std::vector<float>> twinBuffers(twin ? outBuffers.size() : 0, std::vector<float>(chunk));
    std::vector<float*> twinPointers(twinBuffers.size());
    double processCpu = 0.0, slowestBlock = 0.0;
    std::size_t processed = 0;
    std::vector<double> peak(outBuffers.size()), sum(outBuffers.size());
    // With --align, toDrop counts the frames still to leave out at the start and tailLeft the
    // silence still to run at the end. For a latency of 100 and an input of 1000 frames, 1100 are
    // processed, 100 dropped and 1000 written. Without --align both are 0.
    std::size_t badInput = 0, nonFinite = 0, toDrop = delay, tailLeft = delay;
    bool inputEnded = false, sideChainEnded = !sideChain;
    for (;;) {
        std::size_t n = 0;
        if (!inputEnded) {
            n = input->read(inWrite, chunk);
            // A short read marks the end. An input that ends exactly with a chunk is noticed one
            // pass later, by a read of 0 frames.
            inputEnded = n < chunk;
        }
        for (auto& channel : inBuffers) {
            badInput += SilenceNonFinite(std::span(channel.data(), n));
            // Clears what the previous chunk left behind. The tail frames feed this silence to the
            // plug-in.
            std::fill(channel.begin() + std::ptrdiff_t(n), channel.end(), 0.0f);
        }
        // The tail takes the room left in this chunk. What does not fit runs in later passes,
        // where n is 0, and the loop ends once both are used up.
        const std::size_t tail = inputEnded ? std::min(chunk - n, tailLeft) : 0;
        tailLeft -= tail;
        const std::size_t frames = n + tail;
        if (frames == 0)
            break;
        if (sideChain) {
            // The first channel of the side-chain file; silence past its end.
            std::size_t got = 0;
            // A side-chain file shorter than the input does not stop the render: `got` falls to 0
            // and the plug-in hears silence there. A longer one is simply not read to its end.
            if (!sideChainEnded) {
                got = sideChain->read(sideChainChannels, frames);
                sideChainEnded = got < frames;
            }
            std::copy_n(sideChainScratch.data(), got, sideChainBuffer.data());
            badInput += SilenceNonFinite(std::span(sideChainBuffer.data(), got));
            std::fill(sideChainBuffer.begin() + std::ptrdiff_t(got), sideChainBuffer.end(), 0.0f);
        }
        // Cuts the chunk into host blocks. Only the last block of the whole render can be shorter
        // than `block`, because earlier chunks are full and a chunk is a whole number of blocks.
        for (std::size_t at = 0; at < frames; at += std::size_t(block)) {
            const int count = int(std::min(std::size_t(block), frames - at));
            for (std::size_t c = 0; c < inBuffers.size(); ++c)
                in[c] = inBuffers[c].data() + at;
            if (sideChain)
                in.back() = sideChainBuffer.data() + at;
            for (std::size_t c = 0; c < outBuffers.size(); ++c)
                outPointers[c] = outBuffers[c].data() + at;
            const double cpu = instance->process(in, outPointers, count);
            processCpu += cpu;
            if (twin) {
                for (std::size_t c = 0; c < twinBuffers.size(); ++c)
                    twinPointers[c] = twinBuffers[c].data() + at;
                const double twinCpu = twin->process(in, twinPointers, count);
                // The time as a share of the block's duration. If the two instances take 0.002 s
                // and 0.005 s for 512 frames at 48000 Hz, the smaller one counts: 0.002 * 48000 /
                // 512 = 0.1875.
                slowestBlock = std::max(slowestBlock, std::min(cpu, twinCpu) * sampleRate / double(count));
            }
        }
        processed += frames;
        // A latency longer than a chunk is dropped over several passes. With 10000 frames to drop
        // and chunks of 8192, the first pass drops 8192 and keeps none, and the next drops the
        // other 1808.
        const std::size_t dropped = std::min(toDrop, frames);
        toDrop -= dropped;
        const std::size_t kept = frames - dropped;
        for (std::size_t c = 0; c < outBuffers.size(); ++c) {
            written[c] = outBuffers[c].data() + dropped;
            for (std::size_t i = 0; i < kept; ++i) {
                const float sample = written[c][i];
                if (!std::isfinite(sample)) {
                    // Left out of the peak and the sum, which a single NaN or infinity would
                    // spoil, but still written to the file unchanged.
                    ++nonFinite;
                    continue;
                }
                peak[c] = std::max(peak[c], double(std::fabs(sample)));
                sum[c] += double(sample) * double(sample);
            }
        }
        writer.write(written, kept);
    }
    // finish() may rewrite the header and needs the file still open, so it must come before
    // commit(). If either throws, the command reports the failure and prints no figures.
    writer.finish();
    output.commit();

    if (badInput)
        err << "vlmhost: the input holds " << badInput
            << " non-finite sample(s) (NaN or infinity); the plug-in hears silence there\n";
    if (nonFinite)
        err << "vlmhost: the output holds " << nonFinite << " non-finite sample(s) (NaN or infinity)\n";
    // Read after the render, so it can differ from what the probe told before it. Without --align
    // `delay` is 0 and nothing is compared.
    const int latency = instance->latency();
    if (delay && std::size_t(latency) != delay)
        err << "vlmhost: the plug-in's latency changed during the render, from " << delay << " to " << latency
            << " frames; --align dropped " << delay << '\n';
    // Seconds of audio the plug-in processed per second of its own CPU time.
    const double rtf = processCpu > 0.0 ? double(processed) / sampleRate / processCpu : 0.0;
    if (HasFlag(options, "--json")) {
        const std::size_t frames = writer.written();
        std::ostringstream peaks, rmss;
        for (std::size_t c = 0; c < outBuffers.size(); ++c) {
            peaks << (c ? ", " : "") << JsonNumber(peak[c]);
            // Covers the frames kept, not the latency dropped. A render of no frames reports 0,
            // where the division would have given NaN.
            rmss << (c ? ", " : "") << JsonNumber(frames ? std::sqrt(sum[c] / double(frames)) : 0.0);
        }
        out << "{\"latency\": " << latency << ", \"frames\": " << frames << ", \"peak\": [" << peaks.str()
            << "], \"rms\": [" << rmss.str() << "], \"nonFinite\": " << nonFinite;
        if (twin)
            out << ", \"processCpu\": " << JsonNumber(processCpu) << ", \"rtf\": " << JsonNumber(rtf)
                << ", \"slowestBlock\": " << JsonNumber(slowestBlock);
        out << "}\n";
    } else if (twin) {
        // A real-time factor of 20 means that 10 s of audio took 0.5 s of CPU time; above 1 is
        // faster than real time.
        out << "process CPU " << JsonNumber(processCpu) << " s, real-time factor " << JsonNumber(rtf)
            << ", slowest block " << JsonNumber(slowestBlock) << " of its duration\n";
    }
    return 0;
}

// A saved state, refused before it is read when it is larger than any state
// a plug-in of this family writes.
std::vector<uint8_t> ReadStateFile(const std::string& path) {
    std::error_code error;
    if (path.empty())
        throw AAXHostError("cannot read a saved state from an empty file name");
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
    // Also bounded for what has no size ahead (a pipe, a device).
    std::vector<uint8_t> state(kMaxStateBytes + 1);
    // Asks for one byte more than the limit, 1048577 in all: getting them all shows that the
    // source is too long without reading the rest. A shorter source sets eof and fail, which is
    // normal here, so only bad() counts as a failure and gcount() gives the true size.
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
        // "save" stands at index 1, so the options begin at 2.
        const Options options = ParseOptions(args, 2, {"--out", "--preset"}, {});
        const auto path = FileValue(options, "--out");
        if (!path || options.positional.size() != 1)
            throw UsageError("state");
        const auto plugin = LoadHostPlugin(options.positional.front(), deliverablesDir);
        const auto instance = plugin->instantiate(plugin->defaultLayout(), 48000.0);
        // Opened before the values are applied, so that a place that cannot take the file is
        // reported first. If a later step throws, the temporary file is removed and an older state
        // under that name stays.
        OutputFile output(*path, &out);
        ApplyValues(*plugin, *instance, options, err);
        const std::vector<uint8_t> state = instance->saveState();
        output.write(std::string_view(reinterpret_cast<const char*>(state.data()), state.size()));
        output.commit();
        return 0;
    }
    if (args.size() != 4)
        throw UsageError("state");
    const auto plugin = LoadHostPlugin(args[2], deliverablesDir);
    const auto instance = plugin->instantiate(plugin->defaultLayout(), 48000.0);
    instance->loadState(ReadStateFile(args[3]));
    // Prints the values as the instance reports them after loading, so the output shows what the
    // state did and not what the file holds.
    std::ostringstream json;
    json << "{";
    for (std::size_t i = 0; i < instance->parameterCount(); ++i)
        json << (i ? ", " : "") << JsonString(instance->parameterId(i)) << ": "
             << JsonNumber(instance->value(i));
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
    run.png = FileValue(options, "--png");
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
        // A picture needs a run that ends, so it gets a second by default. For a window without
        // --seconds the field stays unset, and the window stays until it is closed.
        run.seconds = 1.0;
    }
    // Where the picture goes, and the display a window needs, are checked
    // before the run, not after it.
    if (run.png)
        CheckOutputPath(*run.png);
    else if (const char* display = std::getenv("DISPLAY"); !display || !*display)
        throw AAXHostError(
            "cannot open a window: DISPLAY is not set (--png OUT.png draws the editor offscreen)");

    const std::string& name = options.positional.front();
    const auto plugin = LoadHostPlugin(name, deliverablesDir);
    ChannelLayout layout = plugin->defaultLayout();
    AudioData input;
    if (const auto inPath = FileValue(options, "--in")) {
        // Serves to check the rate and learn the channel count. The samples are loaded further
        // down, once a layout has been found for them.
        AudioFileReader reader(*inPath);
        CheckRate(*inPath, reader.sampleRate());
        if (!reader.headerWarning().empty())
            err << "vlmhost: " << reader.headerWarning() << '\n';
        // The file's channel count chooses the layout where the plug-in has one.
        const int channels = reader.channels();
        // In order of preference: the default layout's outputs, then stereo out, then as many
        // outputs as inputs. For a mono file and a default of 2-2 this tries 1-2, 1-2 again and
        // 1-1. The first one that the plug-in takes wins.
        const ChannelLayout candidates[] = {{channels, layout.outputs}, {channels, 2}, {channels, channels}};
        const auto fits = std::find_if(std::begin(candidates), std::end(candidates),
                                       [&](const ChannelLayout& c) { return plugin->supports(c); });
        if (fits == std::end(candidates))
            throw AAXHostError(*inPath + " has " + std::to_string(channels) +
                               " channel(s); the plug-in takes " + SupportedLayouts(*plugin));
        layout = *fits;
        input = ReadAudioFile(*inPath);
        // The lambda adds up the count over all channels, so the warning is printed once for the
        // file and not for each channel.
        if (const std::size_t bad = [&] {
                std::size_t count = 0;
                for (auto& channel : input.channels)
                    count += SilenceNonFinite(channel);
                return count;
            }())
            err << "vlmhost: the input holds " << bad
                << " non-finite sample(s) (NaN or infinity); the plug-in hears silence there\n";
        if (input.frames() == 0)
            throw AAXHostError(*inPath + " holds no audio to loop");
    } else {
        input = GenerateTestSignal(48000.0, unsigned(layout.inputs));
    }
    placement.title = "vlmhost editor: " + fs::path(name).filename().string();
    const auto preset = Value(options, "--preset");
    // The callback applies the preset to the instance that the session works with, and so passes
    // through the same checks as in the other commands. It refers to `plugin` and `preset`, which
    // are declared before the session and therefore outlive it.
    const auto session = plugin->openEditor(layout, std::move(input), placement, [&](HostInstance& instance) {
        if (preset)
            ApplyPreset(*plugin, instance, *preset);
    });
    return RunEditorSession(*session, run, out);
}

int Validate(const std::vector<std::string>& args, std::ostream& out, const std::string& deliverablesDir) {
    ValidationOptions validation;
    // --check may repeat; ParseOptions keeps repeated values only for --set.
    std::vector<std::string> rest;
    // Takes the --check pairs out and leaves the other arguments in their order for the general
    // parser.
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (args[i] != "--check") {
            rest.push_back(args[i]);
            continue;
        }
        if (i + 1 >= args.size())
            throw AAXHostError("--check needs a value");
        validation.checks.push_back(args[++i]);
    }
    // The loop began after the command name. Putting it back at the front keeps index 1 as the
    // first real argument, where ParseOptions is told to start.
    rest.insert(rest.begin(), args.front());
    const Options options = ParseOptions(rest, 1, {"--seed"}, {"--quick"});
    if (options.positional.empty() || !options.settings.empty())
        throw UsageError("validate");
    for (const std::string& name : options.positional)
        validation.plugins.push_back(PluginPath(name, deliverablesDir));
    if (const auto seed = Value(options, "--seed")) {
        const auto [end, ec] = std::from_chars(seed->data(), seed->data() + seed->size(), validation.seed);
        // The whole text must be one number that fits the seed's type; "12x" is refused because
        // parsing stops before the end.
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
        // The bare word "help" counts only in the command's place. Later arguments are tested for
        // --help and -h alone, so that a file named help can still be given.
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
        // Tested before the command runs, so asking for help loads no plug-in and does not need
        // the other arguments to be right.
        if (std::any_of(args.begin() + 1, args.end(),
                        [](const std::string& arg) { return arg == "--help" || arg == "-h"; })) {
            out << Usage(usage);
            return 0;
        }
        // The view code looks at the call first. An empty result means that it has not handled it,
        // and the ordinary commands below take over.
        if (const auto status = RunAUViewCommand(args, out, deliverablesDir))
            return *status;
        if (command == "list")
            return List(args, out, err, deliverablesDir);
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
        // Only validate is left here, since FindCommand has refused names that are not in the
        // table.
        return Validate(args, out, deliverablesDir);
    } catch (const std::exception& error) {
        err << "vlmhost: " << error.what() << '\n';
        return 1;
    }
}

}  // namespace vlm::host
