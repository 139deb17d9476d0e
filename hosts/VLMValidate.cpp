#include "hosts/VLMValidate.h"
#include "hosts/VLMAUHost.h"
#include "hosts/VLMAUValidate.h"

#include "framework/testing/VLMAudioThreadCounter.h"
#include "hosts/VLMAAXHost.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <random>
#include <sstream>
#include <thread>

namespace vlm::host {

namespace {

using Clock = std::chrono::steady_clock;

// +60 dBFS: far above anything a sane effect outputs for a -6 dBFS input. Legal
// settings reach about +48 dB of gain (a tilt of 36 dB from end to end with
// +12 dB of output gain turns the noise into peaks above +40 dBFS), and a
// filter that blows up passes this within a few blocks.
constexpr float kCeiling = 1000.0f;
// A check that runs longer than this is taken as hung.
constexpr unsigned kCheckTimeoutSeconds = 900;
// A block slower than this many times its own duration is worth a warning;
// a block shorter than kShortestMeasuredFrames is measured against that many
// frames (a host's timer cannot tell a few microseconds of work apart).
constexpr double kSlowFactor = 10.0;
constexpr int32_t kShortestMeasuredFrames = 32;

// CPU time of the calling thread, in seconds.
double ThreadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}
constexpr int32_t kMaxBlock = 4096;
constexpr int kPacedBlocks = 16;

constexpr std::array<std::pair<int, int>, 3> kLayouts{{{1, 1}, {1, 2}, {2, 2}}};

constexpr AAX_CTypeID FourCC(const char (&code)[5]) {
    return AAX_CTypeID(uint32_t(uint8_t(code[0])) << 24 | uint32_t(uint8_t(code[1])) << 16 |
                       uint32_t(uint8_t(code[2])) << 8 | uint32_t(uint8_t(code[3])));
}
constexpr AAX_CTypeID kStateChunk = FourCC("vlms");
constexpr AAX_CTypeID kParameterChunk = FourCC("elck");

enum class Outcome { pass, warn, fail };

struct CheckResult {
    Outcome outcome = Outcome::pass;
    std::string detail;
};

CheckResult Pass(std::string detail) { return {Outcome::pass, std::move(detail)}; }
CheckResult Fail(std::string detail) { return {Outcome::fail, std::move(detail)}; }

// Thrown inside a check for the first fault it sees.
struct CheckFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

std::string Format(const char* format, auto... values) {
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, format, values...);
    return buffer;
}

std::string Quoted(const AAX_IParameter& parameter) {
    return "\"" + std::string(parameter.Identifier()) + "\"";
}

std::string ValueText(double value) { return Format("%.9g", value); }

std::string LayoutText(int inputs, int outputs) { return Format("%d-%d", inputs, outputs); }

struct Settings {
    uint64_t seed;
    bool quick;
    std::vector<double> rates;
    std::vector<int32_t> blockSizes;  // 0 stands for a random sequence of sizes
};

Settings MakeSettings(uint64_t seed, bool quick) {
    if (quick)
        return {seed, quick, {44100, 192000}, {1, 64, 4096, 0}};
    return {seed, quick, {44100, 48000, 88200, 96000, 192000}, {1, 32, 64, 512, 1024, 4096, 0}};
}

// A generator of its own for each check and deliverable, so `--check` with the
// same seed replays one check exactly.
std::mt19937_64 Generator(const Settings& settings, const std::string& check, const std::string& plugin) {
    std::seed_seq sequence{uint32_t(settings.seed), uint32_t(settings.seed >> 32),
                           uint32_t(std::hash<std::string>{}(check)),
                           uint32_t(std::hash<std::string>{}(plugin))};
    return std::mt19937_64(sequence);
}

std::vector<std::pair<int, int>> SupportedLayouts(const AAXPlugin& plugin) {
    std::vector<std::pair<int, int>> layouts;
    for (const auto& [inputs, outputs] : kLayouts)
        if (plugin.component(inputs, outputs))
            layouts.emplace_back(inputs, outputs);
    if (layouts.empty())
        throw CheckFailure(plugin.effect().effectID + " supports none of 1-1, 1-2, 2-2");
    return layouts;
}

std::pair<int, int> WidestLayout(const AAXPlugin& plugin) { return SupportedLayouts(plugin).back(); }

std::vector<AAX_IParameter*> Parameters(const AAXInstance& instance) {
    std::vector<AAX_IParameter*> all;
    const AAX_IEffectParameters& parameters = instance.parameters();
    for (int32_t i = 0; i < parameters.GetNumberOfParameters(); ++i)
        if (AAX_IParameter* parameter = parameters.GetParameterByIndex(i))
            all.push_back(parameter);
    return all;
}

// Empty when the parameter's value and position are finite and inside its range.
std::optional<std::string> RangeFault(const AAX_IParameter& parameter) {
    const double value = ParameterValue(parameter);
    const double position = parameter.GetNormalizedValue();
    const double low = parameter.GetMinimumAsFloat(), high = parameter.GetMaximumAsFloat();
    if (!(value >= std::min(low, high) && value <= std::max(low, high)))
        return Quoted(parameter) + " reads " + ValueText(value) + ", outside " + ValueText(low) + " to " +
               ValueText(high);
    if (!(position >= 0.0 && position <= 1.0))
        return Quoted(parameter) + " has the position " + ValueText(position) + ", outside 0 to 1";
    return std::nullopt;
}

void RequireValidValues(const AAXInstance& instance, const std::string& after) {
    for (const AAX_IParameter* parameter : Parameters(instance))
        if (auto fault = RangeFault(*parameter))
            throw CheckFailure("after " + after + ": " + *fault);
}

// Moves a parameter to a random position; now and then exactly to an end or
// to its default, where faults tend to hide.
void SetRandomPosition(AAX_IParameter& parameter, std::mt19937_64& random) {
    const double pick = std::uniform_real_distribution<double>(0.0, 1.0)(random);
    if (pick < 0.05)
        parameter.SetNormalizedValue(0.0);
    else if (pick < 0.10)
        parameter.SetNormalizedValue(1.0);
    else if (pick < 0.15)
        parameter.SetToDefaultValue();
    else
        parameter.SetNormalizedValue(std::uniform_real_distribution<double>(0.0, 1.0)(random));
}

void RandomiseAll(const AAXInstance& instance, std::mt19937_64& random) {
    for (AAX_IParameter* parameter : Parameters(instance))
        SetRandomPosition(*parameter, random);
}

// One instance's audio buffers as a host keeps them: made before processing,
// so that nothing here allocates between blocks.
class Rig {
public:
    Rig(std::shared_ptr<AAXPlugin> plugin, int inputs, int outputs, double rate,
        AlgorithmStart start = AlgorithmStart::now)
        : instance(std::move(plugin), inputs, outputs, rate, start),
          mIn(std::size_t(inputs), std::vector<float>(kMaxBlock)),
          mOut(std::size_t(outputs), std::vector<float>(kMaxBlock)) {
        for (auto& channel : mIn)
            mInPointers.push_back(channel.data());
        for (auto& channel : mOut)
            mOutPointers.push_back(channel.data());
    }

    // -6 dBFS white noise, or silence.
    void fill(std::mt19937_64* noise, int32_t frames) {
        std::uniform_real_distribution<float> sample(-0.5f, 0.5f);
        for (auto& channel : mIn)
            for (int32_t i = 0; i < frames; ++i)
                channel[std::size_t(i)] = noise ? sample(*noise) : 0.0f;
    }

    // One block; with a monitor, the call runs marked as the audio thread and
    // the CPU time this thread spent in it is measured (time the scheduler
    // gave to other processes is no cost of the plug-in's).
    void process(int32_t frames, vlm::testing::AudioThreadCounter* monitor = nullptr) {
        if (!monitor) {
            instance.process(mInPointers, mOutPointers, frames);
            return;
        }
        const double start = ThreadSeconds();
        monitor->run([&] { instance.process(mInPointers, mOutPointers, frames); });
        lastSeconds = ThreadSeconds() - start;
    }

    std::optional<std::string> outputFault(int32_t frames, int64_t frameOffset) const {
        for (std::size_t c = 0; c < mOut.size(); ++c)
            if (auto fault =
                    FindBadSample(std::span(mOut[c].data(), std::size_t(frames)), int(c), frameOffset))
                return fault;
        return std::nullopt;
    }

    const std::vector<std::vector<float>>& outputs() const { return mOut; }

    AAXInstance instance;
    double lastSeconds = 0.0;

private:
    std::vector<std::vector<float>> mIn, mOut;
    std::vector<const float*> mInPointers;
    std::vector<float*> mOutPointers;
};

// Block sizes for one run: a fixed size, or (0) a random sequence from 0 (a
// host may call with no frames) to the largest size, weighted towards small
// odd sizes.
class BlockSizes {
public:
    BlockSizes(int32_t size, std::mt19937_64& random) : mSize(size), mRandom(random) {}
    int32_t next() {
        if (mSize)
            return mSize;
        const int32_t limit = std::uniform_int_distribution<int>(0, 3)(mRandom) == 0 ? kMaxBlock : 97;
        return std::uniform_int_distribution<int32_t>(0, limit)(mRandom);
    }
    std::string text() const {
        return mSize ? Format("blocks of %d", mSize) : std::string("random block sizes");
    }

private:
    int32_t mSize;
    std::mt19937_64& mRandom;
};

// Processes `frames` frames of noise (or silence) in blocks; `beforeBlock`
// may change parameters between blocks; the first bad sample fails.
void Run(Rig& rig, std::mt19937_64* noise, int64_t frames, BlockSizes& sizes, const std::string& what,
         const std::function<void()>& beforeBlock = {}) {
    for (int64_t done = 0; done < frames;) {
        const int32_t n = int32_t(std::min<int64_t>(sizes.next(), frames - done));
        if (beforeBlock)
            beforeBlock();
        rig.fill(noise, n);
        rig.process(n);
        if (auto fault = rig.outputFault(n, done))
            throw CheckFailure(what + (noise ? " (noise)" : " (silence)") + ": " + *fault);
        done += n;
    }
}

std::string Describe(int inputs, int outputs, double rate, const BlockSizes& sizes) {
    return LayoutText(inputs, outputs) + Format(" at %.0f Hz, ", rate) + sizes.text();
}

struct CheckContext {
    const Settings& settings;
    std::string path;              // the deliverable of a per-plug-in check
    std::vector<std::string> all;  // every deliverable of the run
    std::mt19937_64 random;
};

// 1. Loading, describing, instantiating.
CheckResult CheckLoad(CheckContext& context) {
    int instances = 0;
    for (int round = 0; round < 3; ++round) {
        const auto plugin = AAXPlugin::Load(context.path);
        const AAXEffect& effect = plugin->effect();
        if (effect.effectID.empty() || effect.names.empty())
            throw CheckFailure("the description has no identifier or names");
        for (const auto& [inputs, outputs] : SupportedLayouts(*plugin))
            for (int i = 0; i < 4; ++i, ++instances) {
                AAXInstance instance(plugin, inputs, outputs, 48000.0);
                if (Parameters(instance).empty())
                    throw CheckFailure("an instance has no parameters");
                RequireValidValues(instance, "instantiating");
            }
    }
    return Pass(Format("loaded 3 times, %d instances made and removed", instances));
}

double Seconds(const Settings& settings, double full) { return settings.quick ? full / 5.0 : full; }

// 2. Every layout, rate and block size, on noise and on the silence after it.
CheckResult CheckProcess(CheckContext& context) {
    const auto plugin = AAXPlugin::Load(context.path);
    int runs = 0;
    for (const auto& [inputs, outputs] : SupportedLayouts(*plugin))
        for (const double rate : context.settings.rates)
            for (const int32_t size : context.settings.blockSizes) {
                Rig rig(plugin, inputs, outputs, rate);
                BlockSizes sizes(size, context.random);
                const std::string what = Describe(inputs, outputs, rate, sizes);
                Run(rig, &context.random, int64_t(rate * Seconds(context.settings, 0.25)), sizes, what);
                Run(rig, nullptr, int64_t(rate * Seconds(context.settings, 0.5)), sizes, what);
                ++runs;
            }
    return Pass(Format("%d layout, rate and block size runs", runs));
}

// 3a. Random automation in every 32-frame block, the bypass and HQ mode included.
CheckResult CheckAutomation(CheckContext& context) {
    const auto plugin = AAXPlugin::Load(context.path);
    int changes = 0;
    for (const auto& [inputs, outputs] : SupportedLayouts(*plugin))
        for (const double rate : context.settings.rates) {
            Rig rig(plugin, inputs, outputs, rate);
            const std::vector<AAX_IParameter*> parameters = Parameters(rig.instance);
            BlockSizes sizes(32, context.random);
            auto automate = [&] {
                const int count = std::uniform_int_distribution<int>(0, 10)(context.random);
                for (int i = 0; i < count; ++i, ++changes) {
                    const std::size_t index =
                        std::uniform_int_distribution<std::size_t>(0, parameters.size() - 1)(context.random);
                    SetRandomPosition(*parameters[index], context.random);
                }
            };
            Run(rig, &context.random, int64_t(rate * Seconds(context.settings, 1.0)), sizes,
                "automation, " + Describe(inputs, outputs, rate, sizes), automate);
            RequireValidValues(rig.instance, "automation");
        }
    return Pass(Format("%d parameter changes", changes));
}

// 3b. Every parameter at its ends, its default and at values a host must never
// send, through every way the parameter interface takes a value.
CheckResult CheckParameterExtremes(CheckContext& context) {
    const auto plugin = AAXPlugin::Load(context.path);
    const auto [inputs, outputs] = WidestLayout(*plugin);
    Rig rig(plugin, inputs, outputs, 48000.0);
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    const char* const kTexts[] = {"",    "nan", "inf", "-inf", "1e999",    "-1e999",
                                  "abc", "+",   "--1", "0x7f", "12 dB dB", "99999999999999999999999"};
    int settings = 0;
    for (AAX_IParameter* parameter : Parameters(rig.instance)) {
        const float low = parameter->GetMinimumAsFloat(), high = parameter->GetMaximumAsFloat();
        const float span = std::fabs(high - low) + 1.0f;
        struct Setting {
            std::string text;
            std::function<void()> apply;
        };
        std::vector<Setting> table;
        for (const float value : {low, high, parameter->GetDefaultAsFloat(), low - span, high + span, -1e30f,
                                  1e30f, nan, inf, -inf})
            table.push_back({ValueText(value), [=] { SetParameterValue(*parameter, value); }});
        for (const double position : {-1.0, 2.0, double(nan), double(inf), -double(inf)})
            table.push_back(
                {"position " + ValueText(position), [=] { parameter->SetNormalizedValue(position); }});
        for (const char* text : kTexts)
            table.push_back({"text \"" + std::string(text) + "\"",
                             [=] { parameter->SetValueFromString(AAX_CString(text)); }});
        for (const Setting& setting : table) {
            setting.apply();
            ++settings;
            const std::string what = Quoted(*parameter) + " set to " + setting.text;
            if (auto fault = RangeFault(*parameter))
                throw CheckFailure(what + ": " + *fault);
            AAX_CString shown;
            parameter->GetValueString(&shown);
            parameter->GetValueString(4, &shown);
            BlockSizes sizes(512, context.random);
            Run(rig, &context.random, 2048, sizes, what);
        }
        parameter->SetToDefaultValue();
    }
    return Pass(Format("%d settings", settings));
}

std::vector<double> Values(const AAXInstance& instance) {
    std::vector<double> values;
    for (const AAX_IParameter* parameter : Parameters(instance))
        values.push_back(ParameterValue(*parameter));
    return values;
}

// The master bypass is the host's own and not part of the saved state.
void RequireSameValues(const AAXInstance& instance, const std::vector<double>& expected,
                       const std::string& after) {
    const std::vector<AAX_IParameter*> parameters = Parameters(instance);
    for (std::size_t i = 0; i < parameters.size(); ++i) {
        if (std::string_view(parameters[i]->Identifier()) == cDefaultMasterBypassID)
            continue;
        const double value = ParameterValue(*parameters[i]);
        if (!(value == expected[i]) && !(std::isnan(value) && std::isnan(expected[i])))
            throw CheckFailure(after + ": " + Quoted(*parameters[i]) + " is " + ValueText(value) + ", was " +
                               ValueText(expected[i]));
    }
}

// 4a. Save, change, restore; restore then save gives the same bytes; a fresh
// instance restores the same values.
CheckResult CheckState(CheckContext& context) {
    const auto plugin = AAXPlugin::Load(context.path);
    const auto [inputs, outputs] = WidestLayout(*plugin);
    const int rounds = context.settings.quick ? 5 : 25;
    for (int round = 0; round < rounds; ++round) {
        Rig rig(plugin, inputs, outputs, 48000.0);
        RandomiseAll(rig.instance, context.random);
        const int32_t sizeState = std::uniform_int_distribution<int32_t>(0, 2)(context.random);
        rig.instance.parameters().SetCustomData(FourCC("vlui"), sizeof sizeState, &sizeState);
        const std::vector<double> saved = Values(rig.instance);
        const std::vector<uint8_t> state = rig.instance.saveState();
        RandomiseAll(rig.instance, context.random);
        rig.instance.loadState(state);
        RequireSameValues(rig.instance, saved, "a restore");
        if (rig.instance.saveState() != state)
            throw CheckFailure("saving after a restore gives other bytes than were restored");
        Rig fresh(plugin, inputs, outputs, 48000.0);
        fresh.instance.loadState(state);
        RequireSameValues(fresh.instance, saved, "a restore into a fresh instance");
        if (fresh.instance.saveState() != state)
            throw CheckFailure("a fresh instance saves other bytes than it restored");
        BlockSizes sizes(512, context.random);
        Run(fresh, &context.random, 4096, sizes, "after a restore");
    }
    return Pass(Format("%d save and restore rounds", rounds));
}

// A chunk record as a host hands it over, with `size` bytes of data.
struct ChunkRecord {
    std::vector<std::max_align_t> storage;
    explicit ChunkRecord(AAX_CTypeID id, int32_t version, std::span<const uint8_t> data)
        : storage((AAX_ChunkHeaderSize + data.size()) / sizeof(std::max_align_t) + 1) {
        chunk()->fChunkID = id;
        chunk()->fVersion = version;
        chunk()->fSize = int32_t(data.size());
        if (!data.empty())
            std::memcpy(chunk()->fData, data.data(), data.size());
    }
    AAX_SPlugInChunk* chunk() { return reinterpret_cast<AAX_SPlugInChunk*>(storage.data()); }
};

std::vector<uint8_t> ChunkData(const AAX_IEffectParameters& parameters, AAX_CTypeID id) {
    uint32_t size = 0;
    if (parameters.GetChunkSize(id, &size) != AAX_SUCCESS)
        throw CheckFailure("the plug-in has no chunk " + std::to_string(id));
    std::vector<std::max_align_t> storage((AAX_ChunkHeaderSize + size) / sizeof(std::max_align_t) + 1);
    auto* chunk = reinterpret_cast<AAX_SPlugInChunk*>(storage.data());
    if (parameters.GetChunk(id, chunk) != AAX_SUCCESS || chunk->fSize < 0 || uint32_t(chunk->fSize) > size)
        throw CheckFailure("the plug-in did not write a chunk it described");
    return std::vector<uint8_t>(chunk->fData, chunk->fData + chunk->fSize);
}

std::vector<uint8_t> Bytes(std::string_view text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// The saved `vlms` text: an integer, "+", the settings, "+", an integer; and
// restoring it gives it back unchanged.
std::optional<std::string> StateTextFault(AAX_IEffectParameters& parameters) {
    const std::vector<uint8_t> data = ChunkData(parameters, kStateChunk);
    const std::string text(data.begin(), data.end());
    const std::size_t first = text.find('+'), last = text.rfind('+');
    auto integer = [](std::string_view part) {
        if (part.starts_with('-'))
            part.remove_prefix(1);
        return !part.empty() &&
               std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    const std::string shown = "the saved state text \"" + text.substr(0, 80) + "\"";
    if (first == std::string::npos || first == last || !integer(std::string_view(text).substr(0, first)) ||
        !integer(std::string_view(text).substr(last + 1)))
        return shown + " is malformed";
    ChunkRecord record(kStateChunk, 2, data);
    if (parameters.SetChunk(kStateChunk, record.chunk()) != AAX_SUCCESS)
        return shown + " is refused when restored";
    if (ChunkData(parameters, kStateChunk) != data)
        return shown + " changes when restored and saved again";
    return std::nullopt;
}

// 4b. Corrupted chunks and state files: no crash; a refused restore changes
// nothing; whatever is accepted leaves valid values and a sane state text.
CheckResult CheckCorruptState(CheckContext& context) {
    const auto plugin = AAXPlugin::Load(context.path);
    const auto [inputs, outputs] = WidestLayout(*plugin);
    Rig rig(plugin, inputs, outputs, 48000.0);
    AAX_IEffectParameters& parameters = rig.instance.parameters();
    RandomiseAll(rig.instance, context.random);
    const std::vector<uint8_t> good = ChunkData(parameters, kParameterChunk);
    const std::vector<uint8_t> goodText = ChunkData(parameters, kStateChunk);
    const std::vector<uint8_t> goodFile = rig.instance.saveState();
    auto& random = context.random;
    auto randomBytes = [&](std::size_t n) {
        std::vector<uint8_t> bytes(n);
        for (auto& byte : bytes)
            byte = uint8_t(std::uniform_int_distribution<int>(0, 255)(random));
        return bytes;
    };

    struct Case {
        std::string name;
        AAX_CTypeID id;
        int32_t version;
        std::vector<uint8_t> data;
    };
    std::vector<Case> cases;
    for (const auto& [id, original] : {std::pair{kParameterChunk, good}, std::pair{kStateChunk, goodText}}) {
        const std::string which = id == kParameterChunk ? "parameter chunk" : "state chunk";
        cases.push_back({which + ", empty", id, 1, {}});
        for (const std::size_t keep : {std::size_t(1), original.size() / 2, original.size() - 1})
            if (keep < original.size())
                cases.push_back(
                    {which + Format(" truncated to %zu bytes", keep), id, 1,
                     std::vector<uint8_t>(original.begin(), original.begin() + std::ptrdiff_t(keep))});
        std::vector<uint8_t> longer = original;
        const std::vector<uint8_t> tail = randomBytes(64);
        longer.insert(longer.end(), tail.begin(), tail.end());
        cases.push_back({which + " with 64 random bytes appended", id, 1, longer});
        std::vector<uint8_t> doubled = original;
        doubled.insert(doubled.end(), original.begin(), original.end());
        cases.push_back({which + " twice over", id, 1, doubled});
        cases.push_back({which + " of random bytes", id, 1, randomBytes(original.size())});
        cases.push_back({which + ", 64 KiB of random bytes", id, 1, randomBytes(65536)});
        for (const int32_t version : {0, -1, 99, INT32_MAX})
            cases.push_back({which + Format(", version %d", version), id, version, original});
        for (int flip = 0; flip < (context.settings.quick ? 8 : 64) && !original.empty(); ++flip) {
            std::vector<uint8_t> flipped = original;
            flipped[std::uniform_int_distribution<std::size_t>(0, flipped.size() - 1)(random)] ^=
                uint8_t(1u << std::uniform_int_distribution<int>(0, 7)(random));
            cases.push_back({which + Format(", one bit flipped (%d)", flip), id, 1, flipped});
        }
    }
    // Parameter records with values no saved state holds.
    for (const float value : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity(), 1e30f, -1e30f}) {
        std::vector<uint8_t> data;
        for (const AAX_IParameter* parameter : Parameters(rig.instance)) {
            const std::string_view id = parameter->Identifier();
            if (id.size() > 255)
                continue;
            data.push_back(uint8_t(id.size()));
            data.insert(data.end(), id.begin(), id.end());
            uint32_t bits;
            std::memcpy(&bits, &value, 4);
            for (int shift = 0; shift < 32; shift += 8)
                data.push_back(uint8_t(bits >> shift));
        }
        cases.push_back({"parameter chunk with every value " + ValueText(value), kParameterChunk, 1, data});
    }
    for (const char* text :
         {"", "+", "++", "+++", "2", "1", "1+", "0+x", "abc+def+ghi", "1+a+b+c", "-7+x+-9",
          "99999999999+x+99999999999", "3+x+3", "1+;;;;+2", "1+\xff\xfe+1", "1+a\xc3+1", "2+NAH+1"})
        cases.push_back({"state text \"" + std::string(text) + "\"", kStateChunk, 2, Bytes(text)});
    {
        std::string huge = "1+" + std::string(1 << 20, '7') + "+1";
        cases.push_back({"state text with a 1 MiB settings field", kStateChunk, 2, Bytes(huge)});
        std::string zero("1+a\0b+1", 7);
        cases.push_back({"state text with a zero byte", kStateChunk, 2, Bytes(zero)});
    }
    cases.push_back({"unknown chunk id", FourCC("zzzz"), 1, good});

    for (Case& test : cases) {
        const std::vector<double> before = Values(rig.instance);
        ChunkRecord record(test.id, test.version, test.data);
        const AAX_Result result = parameters.SetChunk(test.id, record.chunk());
        if (result != AAX_SUCCESS)
            RequireSameValues(rig.instance, before, "a refused " + test.name);
        RequireValidValues(rig.instance, test.name);
        if (auto fault = StateTextFault(parameters))
            throw CheckFailure("after " + test.name + ": " + *fault);
        BlockSizes sizes(512, random);
        Run(rig, &random, 1024, sizes, "after " + test.name);
    }

    // Whole saved states, through the host's own reader.
    std::vector<std::pair<std::string, std::vector<uint8_t>>> files{
        {"an empty state file", {}},
        {"a state file of random bytes", randomBytes(goodFile.size())},
        {"a state file cut in half",
         std::vector<uint8_t>(goodFile.begin(), goodFile.begin() + std::ptrdiff_t(goodFile.size() / 2))},
    };
    for (const auto& [name, bytes] : files) {
        const std::vector<double> before = Values(rig.instance);
        try {
            rig.instance.loadState(bytes);
        } catch (const AAXHostError&) {
            RequireSameValues(rig.instance, before, "a refused " + name);
        }
        RequireValidValues(rig.instance, name);
    }
    return Pass(Format("%zu corrupted chunks and %zu state files", cases.size(), files.size()));
}

// 5a. Custom data: every selector with correct, short and oversized sizes.
// Records that carry a reference (the A/B record, the sketch) are only ever
// sent empty: no plug-in can check an arbitrary address.
CheckResult CheckCustomData(CheckContext& context) {
    const auto plugin = AAXPlugin::Load(context.path);
    const auto [inputs, outputs] = WidestLayout(*plugin);
    Rig rig(plugin, inputs, outputs, 48000.0);
    AAX_IEffectParameters& parameters = rig.instance.parameters();
    struct Selector {
        const char* name;
        AAX_CTypeID id;
        bool carriesReference;
    };
    const Selector selectors[] = {{"vlab", FourCC("vlab"), true},  {"vlui", FourCC("vlui"), false},
                                  {"vlvr", FourCC("vlvr"), true},  {"vlmx", FourCC("vlmx"), false},
                                  {"vlpn", FourCC("vlpn"), false}, {"vlpa", FourCC("vlpa"), false},
                                  {"zzzz", FourCC("zzzz"), false}, {"0", 0, false}};
    const uint32_t sizes[] = {0, 1, 3, 4, 8, 16, 64, 4096};
    alignas(std::max_align_t) std::array<uint8_t, 8192> buffer{};
    int calls = 0;
    for (const Selector& selector : selectors) {
        const AAX_CTypeID id = selector.id;
        for (const uint32_t size : sizes) {
            for (auto& byte : buffer)
                byte = selector.carriesReference ? 0 : uint8_t(context.random());
            const std::string what = Format("custom data '%s' of %u bytes", selector.name, size);
            if (parameters.SetCustomData(id, size, buffer.data()) != AAX_SUCCESS)
                throw CheckFailure(what + " was refused");
            parameters.SetCustomData(id, size, nullptr);
            // Reading the A/B record hands out a reference the caller would
            // have to release; a host reads it no larger than a word.
            if (!(selector.carriesReference && id == FourCC("vlab") && size > 8)) {
                uint32_t written = 0;
                parameters.GetCustomData(id, size, buffer.data(), &written);
                if (written > size)
                    throw CheckFailure(what + Format(": reading it wrote %u bytes", written));
                parameters.GetCustomData(id, size, nullptr, &written);
                parameters.GetCustomData(id, size, buffer.data(), nullptr);
            }
            calls += 5;
            rig.instance.stepTimers(0.05);
            BlockSizes blocks(256, context.random);
            Run(rig, &context.random, 256, blocks, "after " + what);
            RequireValidValues(rig.instance, what);
        }
    }
    if (auto fault = StateTextFault(parameters))
        throw CheckFailure("after custom data: " + *fault);
    return Pass(Format("%d custom-data calls", calls));
}

// 5b. Timers before the algorithm exists and after it was removed.
CheckResult CheckTimers(CheckContext& context) {
    const auto plugin = AAXPlugin::Load(context.path);
    int ticks = 0;
    for (const auto& [inputs, outputs] : SupportedLayouts(*plugin)) {
        Rig rig(plugin, inputs, outputs, 48000.0, AlgorithmStart::deferred);
        AAX_IEffectParameters& parameters = rig.instance.parameters();
        const int32_t one = 1;
        auto requestEverything = [&] {
            parameters.SetCustomData(FourCC("vlmx"), sizeof one, &one);
            parameters.SetCustomData(FourCC("vlvr"), 8, nullptr);
            RandomiseAll(rig.instance, context.random);
        };
        auto tick = [&](int count) {
            for (int i = 0; i < count; ++i, ++ticks)
                rig.instance.stepTimers(0.04);
        };
        requestEverything();
        tick(5);
        rig.instance.startAlgorithm();
        BlockSizes sizes(512, context.random);
        Run(rig, &context.random, 4096, sizes,
            LayoutText(inputs, outputs) + " after timers ran before the algorithm");
        tick(3);
        rig.instance.removeAlgorithm();
        requestEverything();
        tick(5);
        RequireValidValues(rig.instance, "timers after the algorithm was removed");
    }
    return Pass(Format("%d timer ticks", ticks));
}

// 6. The audio thread neither allocates nor locks, under automation, bypass
// and HQ switches, meter resets and timers; slow blocks are a warning.
//
// A block's cost is the CPU time of the thread that processed it. On a
// loaded or virtual machine that clock now and then also counts time the
// thread did not run (whole scheduler ticks of a few milliseconds, even for a
// block of a few microseconds of work). So a configuration with slow blocks
// is run once more from the same random state (the same instance set-up,
// blocks, parameter changes and input), and a block counts as slow only when
// it is slow in both runs; its cost is the smaller of the two.
CheckResult CheckRealTime(CheckContext& context) {
    const auto plugin = AAXPlugin::Load(context.path);
    vlm::testing::AudioThreadCounter monitor;
    struct SlowBlock {
        int64_t index;
        int32_t frames;
        double seconds, ratio;
    };
    // One configuration: its blocks slower than kSlowFactor times their
    // duration; counts its blocks and late design adoptions.
    const auto run = [&](int inputs, int outputs, double rate, int32_t size, std::mt19937_64& random,
                         int& blocks, unsigned long long& late, std::string& what) {
        std::vector<SlowBlock> slow;
        Rig rig(plugin, inputs, outputs, rate);
        const std::vector<AAX_IParameter*> parameters = Parameters(rig.instance);
        BlockSizes sizes(size, random);
        what = Describe(inputs, outputs, rate, sizes);
        const int64_t frames = int64_t(rate * Seconds(context.settings, 0.25));
        const int32_t one = 1;
        for (int64_t done = 0, block = 0; done < frames; ++blocks, ++block) {
            const int32_t n = int32_t(std::min<int64_t>(sizes.next(), frames - done));
            if (std::uniform_int_distribution<int>(0, 3)(random) == 0)
                SetRandomPosition(
                    *parameters[std::uniform_int_distribution<std::size_t>(0, parameters.size() - 1)(random)],
                    random);
            if (std::uniform_int_distribution<int>(0, 31)(random) == 0)
                rig.instance.parameters().SetCustomData(FourCC("vlmx"), sizeof one, &one);
            rig.fill(&random, n);
            // The first blocks come at a real host's pace, so that work
            // the plug-in queued in the background finishes between
            // them, with every parameter changed before each; in the
            // first half the host keeps the instance bypassed, so the
            // plug-in's own processing has not started yet.
            if (block < kPacedBlocks) {
                RandomiseAll(rig.instance, random);
                if (block < kPacedBlocks / 2)
                    rig.instance.parameter(cDefaultMasterBypassID).SetValueWithBool(true);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            rig.process(n, &monitor);
            const auto counts = monitor.counts();
            if (counts.allocations || counts.frees || counts.locks)
                throw CheckFailure(what + Format(": the audio thread made %llu allocation(s), %llu free(s) "
                                                 "and took %llu lock(s)",
                                                 (unsigned long long)counts.allocations,
                                                 (unsigned long long)counts.frees,
                                                 (unsigned long long)counts.locks));
            const double ratio = rig.lastSeconds / (double(std::max(n, kShortestMeasuredFrames)) / rate);
            if (ratio > kSlowFactor && rig.lastSeconds > 0.001)
                slow.push_back({block, n, rig.lastSeconds, ratio});
            rig.instance.stepTimers(double(n) / rate);
            done += n;
        }
        std::uint64_t rigLate = 0;
        rig.instance.parameters().GetCustomData(FourCC("vlld"), sizeof rigLate, &rigLate, nullptr);
        late += rigLate;
        return slow;
    };
    int blocks = 0, slow = 0;
    double worstRatio = 0.0;
    std::string worst;
    // Background designs the plug-in took up after their due block: the
    // audio thread never waits for one, so a late design is heard late.
    unsigned long long late = 0;
    for (const auto& [inputs, outputs] : SupportedLayouts(*plugin))
        for (const double rate : context.settings.rates)
            for (const int32_t size : context.settings.blockSizes) {
                const std::mt19937_64 start = context.random;
                std::string what;
                std::vector<SlowBlock> found =
                    run(inputs, outputs, rate, size, context.random, blocks, late, what);
                if (found.empty())
                    continue;
                std::mt19937_64 replay = start;
                int replayBlocks = 0;
                unsigned long long replayLate = 0;
                const std::vector<SlowBlock> again =
                    run(inputs, outputs, rate, size, replay, replayBlocks, replayLate, what);
                for (const SlowBlock& first : found)
                    for (const SlowBlock& second : again) {
                        if (second.index != first.index)
                            continue;
                        const SlowBlock& less = second.seconds < first.seconds ? second : first;
                        ++slow;
                        if (less.ratio > worstRatio) {
                            worstRatio = less.ratio;
                            worst =
                                what + Format(", %d frames took %.1f ms", less.frames, less.seconds * 1e3);
                        }
                    }
            }
    const char* scope = vlm::testing::kMonitorCountsMalloc ? "allocations" : "operator new/delete";
    if (slow && !kBlockTimesJudged)
        return Pass(
            Format("%d blocks without %s or locks, %llu late design adoption(s); block times not "
                   "judged in an instrumented or unoptimised build (%d block(s) over %.0fx there)",
                   blocks, scope, late, slow, kSlowFactor));
    if (slow)
        return {
            Outcome::warn,
            Format("%d blocks without %s or locks, %llu late design adoption(s); %d block(s) over %.0fx "
                   "real time in thread CPU time in two runs (blocks under %d frames measured against %d), "
                   "the worst %s",
                   blocks, scope, late, slow, kSlowFactor, int(kShortestMeasuredFrames),
                   int(kShortestMeasuredFrames), worst.c_str())};
    return Pass(Format("%d blocks without %s or locks, %llu late design adoption(s)", blocks, scope, late));
}

// 7. Two products, two instances each, on threads of their own, rendered
// offline, give what each gives alone, bit for bit. Output that differs between two runs one at a time draws on the
// process-wide random generator by design; such a setting is left out.
CheckResult CheckConcurrency(CheckContext& context) {
    struct Product {
        std::shared_ptr<AAXPlugin> plugin;
        std::pair<int, int> layout;
        std::vector<double> positions;  // one setting: a position per parameter
    };
    std::vector<Product> products;
    for (const std::string& path : context.all) {
        Product product{AAXPlugin::Load(path), {}, {}};
        product.layout = WidestLayout(*product.plugin);
        products.push_back(std::move(product));
    }
    const int32_t block = 256;
    const int blocks = context.settings.quick ? 64 : 512;
    std::vector<float> input(std::size_t(block) * blocks);
    for (float& sample : input)
        sample = std::uniform_real_distribution<float>(-0.5f, 0.5f)(context.random);

    // One instance's whole output for a setting (empty positions: defaults; a
    // NaN position leaves its parameter at the default).
    auto render = [&](const Product& product, const std::vector<double>& positions) {
        Rig rig(product.plugin, product.layout.first, product.layout.second, 48000.0);
        const auto parameters = Parameters(rig.instance);
        for (std::size_t i = 0; i < positions.size(); ++i)
            if (!std::isnan(positions[i]))
                parameters[i]->SetNormalizedValue(positions[i]);
        // An offline render, as a host's bounce: work the plug-in does in the
        // background is waited for, so the output must not depend on timing.
        rig.instance.setAudioSuite(true);
        rig.instance.stepTimers(0.0);
        std::vector<float> output;
        output.reserve(input.size() * std::size_t(product.layout.second));
        std::vector<const float*> in(std::size_t(product.layout.first));
        std::vector<std::vector<float>> out(std::size_t(product.layout.second), std::vector<float>(block));
        std::vector<float*> outPointers;
        for (auto& channel : out)
            outPointers.push_back(channel.data());
        for (int b = 0; b < blocks; ++b) {
            for (auto& pointer : in)
                pointer = input.data() + std::size_t(b) * block;
            rig.instance.process(in, outPointers, block);
            for (const auto& channel : out)
                output.insert(output.end(), channel.begin(), channel.end());
        }
        return output;
    };

    // The defaults and a random setting; then, while a deliverable has had no
    // setting with reproducible output (its noise draws on the shared
    // generator at both), every parameter but the master bypass and the power
    // switch at its lowest position, where such a product's noise is at its
    // least or off.
    int compared = 0, leftOut = 0;
    std::vector<int> comparedOf(products.size(), 0);
    const auto someUncompared = [&] {
        return std::find(comparedOf.begin(), comparedOf.end(), 0) != comparedOf.end();
    };
    for (int setting = 0; setting < 2 || (setting == 2 && someUncompared()); ++setting) {
        std::vector<std::vector<double>> positions;
        for (const Product& product : products) {
            std::vector<double> chosen;
            if (setting >= 1) {
                Rig probe(product.plugin, product.layout.first, product.layout.second, 48000.0);
                const std::size_t count = Parameters(probe.instance).size();
                for (std::size_t i = 0; i < count; ++i)
                    chosen.push_back(setting == 1
                                         ? std::uniform_real_distribution<double>(0.0, 1.0)(context.random)
                                     : i < 2 ? std::nan("")
                                             : 0.0);
            }
            positions.push_back(std::move(chosen));
        }
        std::vector<std::vector<float>> alone;
        std::vector<bool> reproducible;
        for (std::size_t p = 0; p < products.size(); ++p) {
            alone.push_back(render(products[p], positions[p]));
            reproducible.push_back(render(products[p], positions[p]) == alone.back());
        }
        std::vector<std::vector<float>> together(products.size() * 2);
        std::vector<std::thread> threads;
        for (std::size_t i = 0; i < together.size(); ++i)
            threads.emplace_back([&, i] { together[i] = render(products[i / 2], positions[i / 2]); });
        for (auto& thread : threads)
            thread.join();
        for (std::size_t i = 0; i < together.size(); ++i) {
            const std::size_t p = i / 2;
            if (!reproducible[p]) {
                ++leftOut;
                continue;
            }
            ++compared;
            ++comparedOf[p];
            if (together[i] != alone[p])
                throw CheckFailure(std::filesystem::path(products[p].plugin->path()).filename().string() +
                                   (setting == 0   ? " at its defaults"
                                    : setting == 1 ? " with random settings"
                                                   : " at its lowest settings") +
                                   ": an instance running beside others gives other output than alone");
        }
    }
    if (compared == 0)
        return Fail("no setting of any deliverable gives reproducible output, so nothing could be compared");
    return Pass(
        Format("%zu deliverables, %d concurrent runs equal to runs alone", products.size(), compared) +
        (leftOut ? Format(" (%d runs draw on the shared random generator and were left out)", leftOut)
                 : std::string()));
}

struct Check {
    const char* name;
    bool perPlugin;  // else once for every deliverable together
    CheckResult (*run)(CheckContext&);
};

constexpr Check kChecks[] = {
    {"load", true, CheckLoad},
    {"process", true, CheckProcess},
    {"automation", true, CheckAutomation},
    {"parameter-extremes", true, CheckParameterExtremes},
    {"state", true, CheckState},
    {"corrupt-state", true, CheckCorruptState},
    {"custom-data", true, CheckCustomData},
    {"timers", true, CheckTimers},
    {"real-time", true, CheckRealTime},
    {"concurrency", false, CheckConcurrency},
};

// Runs one check in a child process; the child reports its outcome through a
// pipe. A signal, a time-out or a non-zero exit (a sanitizer's leak report)
// fails the check.
CheckResult RunIsolated(const std::function<CheckResult()>& check, std::ostream& out) {
    out.flush();
    std::fflush(nullptr);
    int channel[2];
    if (pipe(channel) != 0)
        return Fail("cannot create a pipe");
    const pid_t child = fork();
    if (child < 0)
        return Fail("cannot fork");
    if (child == 0) {
        close(channel[0]);
        alarm(kCheckTimeoutSeconds);
        CheckResult result;
        try {
            result = check();
        } catch (const CheckFailure& failure) {
            result = Fail(failure.what());
        } catch (const std::exception& error) {
            result = Fail(std::string("the host raised: ") + error.what());
        }
        const std::string message = std::string(1, "PWF"[int(result.outcome)]) + result.detail;
        for (std::size_t at = 0; at < message.size();) {
            const ssize_t n = write(channel[1], message.data() + at, message.size() - at);
            if (n <= 0)
                break;
            at += std::size_t(n);
        }
        close(channel[1]);
        // A normal exit, so that a leak checker runs and its verdict shows in
        // the exit status.
        std::exit(0);
    }
    close(channel[1]);
    std::string message;
    char chunk[4096];
    for (ssize_t n; (n = read(channel[0], chunk, sizeof chunk)) != 0;) {
        if (n < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        message.append(chunk, std::size_t(n));
    }
    close(channel[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFSIGNALED(status)) {
        const int signal = WTERMSIG(status);
        if (signal == SIGALRM)
            return Fail(Format("did not finish within %u s", kCheckTimeoutSeconds));
        return Fail(Format("crashed with signal %d (%s)", signal, strsignal(signal)) +
                    (message.empty() ? std::string() : " after: " + message.substr(1)));
    }
    // A sanitizer turns a crash into a report and an exit status.
    if (message.empty())
        return Fail(Format("crashed: exited with status %d before it finished (see the report above)",
                           WEXITSTATUS(status)));
    CheckResult result{message[0] == 'P'   ? Outcome::pass
                       : message[0] == 'W' ? Outcome::warn
                                           : Outcome::fail,
                       message.substr(1)};
    if (WEXITSTATUS(status) != 0 && result.outcome != Outcome::fail)
        return Fail(
            Format("exited with status %d (a sanitizer report above says why): ", WEXITSTATUS(status)) +
            result.detail);
    return result;
}

}  // namespace

std::vector<std::string> ValidationCheckNames() {
    std::vector<std::string> names;
    for (const Check& check : kChecks)
        names.emplace_back(check.name);
    return names;
}

std::optional<std::string> FindBadSample(std::span<const float> samples, int channel, int64_t frameOffset) {
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const float sample = samples[i];
        const char* what = std::isnan(sample)                        ? "NaN"
                           : std::isinf(sample)                      ? "infinity"
                           : std::fpclassify(sample) == FP_SUBNORMAL ? "subnormal"
                           : std::fabs(sample) > kCeiling            ? "above +60 dBFS"
                                                                     : nullptr;
        if (what)
            return Format("%s (%g) at frame %lld of channel %d", what, double(sample),
                          (long long)(frameOffset + int64_t(i)), channel);
    }
    return std::nullopt;
}

std::string WarningCount(const std::vector<std::string>& warnedChecks) {
    if (warnedChecks.empty())
        return {};
    // Checks run in order, so a check's warnings are neighbours.
    std::vector<std::string> names = warnedChecks;
    names.erase(std::unique(names.begin(), names.end()), names.end());
    std::string line =
        std::to_string(warnedChecks.size()) + (warnedChecks.size() == 1 ? " warning: " : " warnings: ");
    for (std::size_t i = 0; i < names.size(); ++i)
        line += (i ? ", " : "") + names[i];
    return line + '\n';
}

int RunValidation(const ValidationOptions& options, std::ostream& out) {
    // A child forked from a process with other threads inherits their locks
    // and queues without the threads that would release and drain them.
    std::error_code error;
    const auto threads = std::distance(std::filesystem::directory_iterator("/proc/self/task", error),
                                       std::filesystem::directory_iterator());
    if (!error && threads > 1)
        throw AAXHostError("validate must run in a process of its own with no other threads");
    for (const std::string& name : options.checks)
        if (std::none_of(std::begin(kChecks), std::end(kChecks),
                         [&](const Check& c) { return name == c.name; }))
            throw AAXHostError("unknown check \"" + name + "\"");
    const Settings settings = MakeSettings(options.seed, options.quick);
    out << "seed " << options.seed << (options.quick ? " (quick)" : "") << '\n';
    int passed = 0, failed = 0;
    std::vector<std::string> warned;  // the check of each warning
    auto report = [&](const std::string& subject, const char* name, const CheckResult& result) {
        static constexpr const char* kWords[] = {"PASS", "WARN", "FAIL"};
        out << kWords[int(result.outcome)] << ' ' << subject << ' ' << name << ": " << result.detail << '\n';
        (result.outcome == Outcome::fail ? failed : passed) += 1;
        if (result.outcome == Outcome::warn)
            warned.emplace_back(name);
    };
    // A file that does not load at all fails once, here, and runs no check.
    // Audio Unit effects run checks of their own.
    std::vector<std::string> aax, au;
    for (const std::string& path : options.plugins) {
        const bool isAU = IsAUEffectDeliverable(path);
        const CheckResult loaded = RunIsolated(
            [&] {
                if (isAU)
                    AUPlugin::Load(path);
                else
                    AAXPlugin::Load(path);
                return Pass("");
            },
            out);
        if (loaded.outcome == Outcome::fail)
            report(std::filesystem::path(path).filename().string(), "load", loaded);
        else
            (isAU ? au : aax).push_back(path);
    }
    for (const Check& check : kChecks) {
        if (!options.checks.empty() &&
            std::find(options.checks.begin(), options.checks.end(), check.name) == options.checks.end())
            continue;
        const std::vector<std::string> subjects = check.perPlugin ? aax
                                                  : aax.empty()   ? std::vector<std::string>{}
                                                                  : std::vector<std::string>{""};
        for (const std::string& path : subjects) {
            const std::string subject =
                check.perPlugin ? std::filesystem::path(path).filename().string() : "all";
            const CheckResult result = RunIsolated(
                [&] {
                    CheckContext context{settings, path, aax, Generator(settings, check.name, subject)};
                    return check.run(context);
                },
                out);
            report(subject, check.name, result);
        }
        for (const std::string& path : au) {
            if (!HasAUCheck(check.name))
                continue;
            const CheckResult result = RunIsolated(
                [&] {
                    const AUCheckResult r = RunAUCheck(check.name, path, options.seed, options.quick);
                    return CheckResult{Outcome(r.outcome), r.detail};
                },
                out);
            report(std::filesystem::path(path).filename().string(), check.name, result);
        }
    }
    out << passed << " passed, " << failed << " failed";
    if (failed)
        out << " (reproduce with --seed " << options.seed << ")";
    out << '\n';
    out << WarningCount(warned);
    return failed == 0 ? 0 : 1;
}

}  // namespace vlm::host
