/*
 * Runs one named check against an Audio Unit effect and reports an outcome with a line of detail.
 * RunAUCheck looks the name up in kAUChecks, loads the effect and passes the check a Run with the
 * plug-in, the quick flag and one random generator. Checks ask Layouts which channel layouts can
 * be instantiated, then drive an AUInstance directly or through a Rig, which renders blocks and
 * inspects the output. A broken rule throws Failure, which becomes outcome 2, while an
 * AAXHostError reaches the caller unless Layouts takes it as an unsupported layout.
 */
#include "hosts/VLMAUValidate.h"

#include "framework/testing/VLMAudioThreadMonitor.h"
#include "hosts/VLMAUHost.h"
#include "hosts/VLMValidate.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <limits>
#include <random>
#include <span>
#include <thread>

namespace vlm::host {

namespace {

// Instances in Rig are made for this many frames and its buffers hold as many, so no block passed
// to Rig may be longer.
constexpr uint32_t kMaxBlock = 4096;
// Pairs of inputs and outputs, narrowest first. The order matters: checks that run one layout take
// the last supported one, so 2-2 wins over 1-2 and 1-1.
constexpr std::pair<int, int> kLayouts[] = {{1, 1}, {1, 2}, {2, 2}};
constexpr uint32_t kCustomProperties[] = {64003, 64004, 64005, 64006, 64007,
                                          64008, 64009, 64010, 64011, 64012};

// Marks a fault of the effect under test. RunAUCheck catches this type alone, so host errors stay
// distinct from failed checks.
struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Text beyond 511 characters is cut, not overrun. The values go through C varargs, so strings must
// be passed as c_str().
std::string Format(const char* format, auto... values) {
    char text[512];
    std::snprintf(text, sizeof text, format, values...);
    return text;
}

// Shared by all steps of one check. Every draw advances `random`, so adding or removing one
// changes all the random input after it.
struct Run {
    std::shared_ptr<AUPlugin> plugin;
    std::string file;
    bool quick;
    std::mt19937_64 random;
    std::vector<double> rates() const {
        return quick ? std::vector<double>{44100, 192000} : std::vector<double>{44100, 48000, 96000, 192000};
    }
    // A size of 0 is no block length: NextBlock reads it as a request for a new random size each
    // time.
    std::vector<uint32_t> blocks() const {
        return quick ? std::vector<uint32_t>{1, 64, 4096, 0} : std::vector<uint32_t>{1, 32, 512, 4096, 0};
    }
};

// Finds the layouts by trying them: a constructor that throws AAXHostError means unsupported, and
// the probe instance is gone before the next try. The result is never empty, so callers may use
// back() without a check.
std::vector<std::pair<int, int>> Layouts(const Run& run) {
    std::vector<std::pair<int, int>> supported;
    for (const auto& [inputs, outputs] : kLayouts) {
        try {
            AUInstance probe(run.plugin, inputs, outputs, 48000.0, 64);
            supported.emplace_back(inputs, outputs);
        } catch (const AAXHostError&) {
        }
    }
    if (supported.empty())
        throw Failure("supports none of 1-1, 1-2, 2-2");
    return supported;
}

// Buffers made before processing, so nothing here allocates between blocks.
class Rig {
public:
    // The pointer lists are taken once, after the buffers have their final size. Resizing a buffer
    // later would leave them dangling.
    Rig(const Run& run, int inputs, int outputs, double rate)
        : instance(run.plugin, inputs, outputs, rate, kMaxBlock),
          mIn(std::size_t(inputs), std::vector<float>(kMaxBlock)),
          mOut(std::size_t(outputs), std::vector<float>(kMaxBlock)) {
        for (auto& c : mIn)
            mInPointers.push_back(c.data());
        for (auto& c : mOut)
            mOutPointers.push_back(c.data());
    }
    // With a null generator it writes silence. Only the first `frames` samples of each channel
    // change; what lies beyond is left from earlier blocks.
    void fill(std::mt19937_64* noise, uint32_t frames) {
        std::uniform_real_distribution<float> sample(-0.5f, 0.5f);
        for (auto& c : mIn)
            for (uint32_t i = 0; i < frames; ++i)
                c[i] = noise ? sample(*noise) : 0.0f;
    }
    // Renders what fill() left in the inputs and throws Failure on an error status or a bad
    // sample. `at` is the position of the block's first frame, handed on for the fault text.
    void process(uint32_t frames, int64_t at, const std::string& what,
                 vlm::testing::AudioThreadMonitor* monitor = nullptr) {
        OSStatus status = noErr;
        // Only the render call runs under the monitor. The sample scan and the failure texts come
        // afterwards, so their own allocations are not counted against the effect.
        if (monitor)
            monitor->run([&] { status = instance.process(mInPointers, mOutPointers, frames); });
        else
            status = instance.process(mInPointers, mOutPointers, frames);
        if (status != noErr)
            throw Failure(what + Format(": render returned %d", int(status)));
        for (std::size_t c = 0; c < mOut.size(); ++c)
            if (auto fault = FindBadSample(std::span(mOut[c].data(), frames), int(c), at))
                throw Failure(what + ": " + *fault);
    }
    const std::vector<std::vector<float>>& outputs() const { return mOut; }
    AUInstance instance;

private:
    std::vector<std::vector<float>> mIn, mOut;
    std::vector<const float*> mInPointers;
    std::vector<float*> mOutPointers;
};

// A fixed size is returned as it is and draws nothing. For size 0, one block in four on average
// may reach 4096 frames and the others stay at 97 or fewer. Both ranges include 0, so empty blocks
// are rendered too; callers that add the result to a position simply draw again.
uint32_t NextBlock(uint32_t size, std::mt19937_64& random) {
    if (size)
        return size;
    const uint32_t limit = std::uniform_int_distribution<int>(0, 3)(random) == 0 ? kMaxBlock : 97;
    return std::uniform_int_distribution<uint32_t>(0, limit)(random);
}

// A random value in the parameter's range (whole numbers for on/off and
// indexed parameters, as a host sets them); now and then an end or the default.
float RandomValue(const AUParameterDescription& p, std::mt19937_64& random) {
    // One draw picks the case: below 0.05 the minimum, to 0.10 the maximum, to 0.15 the default,
    // and the other 85 percent a uniform value. Uniform draws alone would hardly ever hit the
    // exact ends of a continuous range.
    const double pick = std::uniform_real_distribution<double>(0.0, 1.0)(random);
    if (pick < 0.05)
        return p.info.minValue;
    if (pick < 0.10)
        return p.info.maxValue;
    if (pick < 0.15)
        return p.info.defaultValue;
    const float value = std::uniform_real_distribution<float>(p.info.minValue, p.info.maxValue)(random);
    const bool stepped =
        p.info.unit == kAudioUnitParameterUnit_Boolean || p.info.unit == kAudioUnitParameterUnit_Indexed;
    // Rounds to the nearest whole number: in a range of 0 to 3, a draw of 2.6 becomes 3 and 0.4
    // becomes 0.
    return stepped ? std::round(value) : value;
}

void RequireValuesInRange(const AUInstance& instance, const std::string& after) {
    for (const auto& p : instance.parameters()) {
        const float value = instance.parameterValue(p.id);
        // Written as a negated "inside" test so that NaN, for which both comparisons are false,
        // fails as well.
        if (!(value >= p.info.minValue && value <= p.info.maxValue))
            throw Failure(Format("after %s: \"%s\" reads %g, outside %g to %g", after.c_str(), p.name.c_str(),
                                 double(value), double(p.info.minValue), double(p.info.maxValue)));
    }
}

// Values in the order of parameters(), so State can match them up by index.
std::vector<float> Values(const AUInstance& instance) {
    std::vector<float> values;
    for (const auto& p : instance.parameters())
        values.push_back(instance.parameterValue(p.id));
    return values;
}

AUCheckResult Pass(std::string detail) { return {0, std::move(detail)}; }

// 1. Loading, describing, instantiating.
AUCheckResult Load(Run& run) {
    // RunAUCheck has loaded the library already and still holds it, so these two make the three
    // loads named in the result.
    for (int i = 0; i < 2; ++i)
        AUPlugin::Load(run.plugin->path());
    const auto layouts = Layouts(run);
    int instances = 0;
    // Twelve rounds over all supported layouts, each instance destroyed before the next is made:
    // with three layouts, 36 instances.
    for (int round = 0; round < 12; ++round)
        for (const auto& [inputs, outputs] : layouts) {
            AUInstance instance(run.plugin, inputs, outputs, 48000.0);
            if (instance.parameters().empty())
                throw Failure("publishes no parameters");
            for (const auto& p : instance.parameters()) {
                // The negated form also catches a NaN in the minimum, default or maximum.
                if (!(p.info.minValue <= p.info.defaultValue && p.info.defaultValue <= p.info.maxValue))
                    throw Failure("\"" + p.name + "\" has its default outside its range");
                // Indexed ranges include both ends, so a range of 0 to 3 needs four texts. Having
                // no texts at all is allowed.
                if (!p.valueStrings.empty() && p.info.unit == kAudioUnitParameterUnit_Indexed &&
                    p.valueStrings.size() != std::size_t(p.info.maxValue - p.info.minValue + 1))
                    throw Failure("\"" + p.name + "\" has a value text count that does not fit its range");
            }
            ++instances;
        }
    return Pass(Format("3 loads, %zu layouts, %d instances made and removed", layouts.size(), instances));
}

// 2. Every layout, rate and block size, noise then silence.
AUCheckResult Process(Run& run) {
    int runs = 0;
    for (const auto& [inputs, outputs] : Layouts(run))
        for (const double rate : run.rates())
            for (const uint32_t size : run.blocks()) {
                // One instance serves both passes, so the silence follows directly on the noise
                // and exercises whatever the effect still holds from it.
                Rig rig(run, inputs, outputs, rate);
                const std::string what =
                    Format("%d-%d at %.0f Hz, %s", inputs, outputs, rate,
                           size ? Format("blocks of %u", size).c_str() : "random block sizes");
                // The null pointer is the silent pass, as fill() reads it.
                for (std::mt19937_64* noise : {&run.random, static_cast<std::mt19937_64*>(nullptr)}) {
                    const int64_t frames = int64_t(rate * (run.quick ? 0.1 : 0.5));
                    for (int64_t done = 0; done < frames;) {
                        // The last block is cut to what remains: 24000 frames in blocks of 4096
                        // are five full blocks and one of 3520.
                        const uint32_t n =
                            uint32_t(std::min<int64_t>(NextBlock(size, run.random), frames - done));
                        rig.fill(noise, n);
                        rig.process(n, done, what + (noise ? " (noise)" : " (silence)"));
                        done += n;
                    }
                }
                // Noise and silence together count as one run. With three layouts that makes 3 x 4
                // x 5 = 60 runs, or 3 x 2 x 4 = 24 in quick mode.
                ++runs;
            }
    return Pass(Format("%d runs, output finite and below +60 dBFS", runs));
}

// 3. Up to 10 random parameters per 32-frame block, bypass switched now and then.
AUCheckResult Automation(Run& run) {
    const auto layout = Layouts(run).back();
    Rig rig(run, layout.first, layout.second, 48000.0);
    const auto& parameters = rig.instance.parameters();
    const int blocks = run.quick ? 600 : 3000;
    for (int b = 0; b < blocks; ++b) {
        const int changes = std::uniform_int_distribution<int>(0, 10)(run.random);
        for (int k = 0; k < changes; ++k) {
            // Picking from size() - 1 relies on the effect having at least one parameter, which
            // Load checks. The same parameter may be picked more than once in a block, and then
            // the last value stands.
            const auto& p =
                parameters[std::uniform_int_distribution<std::size_t>(0, parameters.size() - 1)(run.random)];
            rig.instance.setParameter(p.id, RandomValue(p, run.random));
        }
        // About one block in 64 sets bypass: on at an even block number, off at an odd one. Two
        // settings in a row can therefore be the same.
        if (std::uniform_int_distribution<int>(0, 63)(run.random) == 0)
            rig.instance.setBypass(b % 2 == 0);
        rig.fill(&run.random, 32);
        rig.process(32, int64_t(b) * 32, "automation");
    }
    return Pass(Format("%d blocks of 32 frames with random changes", blocks));
}

// 4. Extreme values and hostile texts: nothing crashes, output stays clean.
AUCheckResult ParameterExtremes(Run& run) {
    const auto layout = Layouts(run).back();
    Rig rig(run, layout.first, layout.second, 48000.0);
    const float inf = std::numeric_limits<float>::infinity();
    int cases = 0;
    for (const auto& p : rig.instance.parameters()) {
        // Both ends, the default, one step outside each end, huge values, NaN and the infinities.
        // The statuses of setting and of text() are not looked at; what counts is that a block
        // rendered after each value has clean output.
        for (const float value :
             {p.info.minValue, p.info.maxValue, p.info.defaultValue, p.info.minValue - 1.0f,
              p.info.maxValue + 1.0f, 1e30f, -1e30f, NAN, inf, -inf}) {
            rig.instance.setParameter(p.id, value);
            rig.instance.text(p.id, value);
            rig.fill(&run.random, 256);
            rig.process(256, 0, Format("\"%s\" at %g", p.name.c_str(), double(value)));
            ++cases;
        }
        // Empty, non-numeric, overflowing, hexadecimal, non-ASCII and half-numeric texts. Refusing
        // or converting them are both accepted, since the status is ignored.
        for (const char* text : {"", "abc", "1e999", "-1e999", "nan", "0x10", "\xE2\x82\xAC", "12abc"}) {
            CFStringRef string = CFStringCreateWithUTF8(text, -1);
            AudioUnitParameterValueFromString record{p.id, string, 0.0f};
            uint32_t size = sizeof record;
            AudioUnitGetProperty(rig.instance.unit(), kAudioUnitProperty_ParameterValueFromString,
                                 kAudioUnitScope_Global, 0, &record, &size);
            // The string was created here, so this reference is released whatever the effect
            // answered.
            CFRelease(string);
            ++cases;
        }
        // Back to the default, so that a block failing later is not due to an extreme left on this
        // parameter.
        rig.instance.setParameter(p.id, p.info.defaultValue);
    }
    return Pass(Format("%d values and texts", cases));
}

// 5. Save, randomise, restore: the same values; restore then save gives the same bytes.
AUCheckResult State(Run& run) {
    const auto layout = Layouts(run).back();
    int rounds = 0;
    // A new instance each round, so no round starts from values the previous one restored.
    for (int round = 0; round < (run.quick ? 10 : 50); ++round, ++rounds) {
        AUInstance instance(run.plugin, layout.first, layout.second, 48000.0);
        for (const auto& p : instance.parameters())
            instance.setParameter(p.id, RandomValue(p, run.random));
        const auto saved = instance.saveState();
        const auto values = Values(instance);
        // Moves the values away from the saved ones; otherwise a loadState that did nothing would
        // still compare equal.
        for (const auto& p : instance.parameters())
            instance.setParameter(p.id, RandomValue(p, run.random));
        if (instance.loadState(saved) != noErr)
            throw Failure("the effect refused its own state");
        // Starts from its own initial values, so it shows that the state alone is enough, without
        // anything the saving instance remembers.
        AUInstance fresh(run.plugin, layout.first, layout.second, 48000.0);
        if (fresh.loadState(saved) != noErr)
            throw Failure("a fresh instance refused the state");
        for (std::size_t i = 0; i < values.size(); ++i) {
            const auto& p = instance.parameters()[i];
            for (const AUInstance* which : {&instance, &fresh}) {
                const float now = which->parameterValue(p.id);
                // Values may pass through display units and back (warped
                // frequencies): within a millionth of the range.
                if (!(std::fabs(now - values[i]) <= 1e-6f * (p.info.maxValue - p.info.minValue)))
                    throw Failure(Format("\"%s\" was %.9g, restored %.9g", p.name.c_str(), double(values[i]),
                                         double(now)));
            }
        }
        // The two are compared with each other and not with `saved`, so a tiny shift from
        // restoring passes as long as both shift alike. It also requires that equal contents are
        // written in the same order.
        if (fresh.saveState() != instance.saveState())
            throw Failure("two instances restored from one state save different bytes");
    }
    return Pass(Format("%d save and restore rounds", rounds));
}

// 6. Damaged states are refused or applied safely: values stay in range and
// nothing crashes.
AUCheckResult CorruptState(Run& run) {
    const auto layout = Layouts(run).back();
    AUInstance instance(run.plugin, layout.first, layout.second, 48000.0);
    const auto good = instance.saveState();
    int refused = 0, accepted = 0, notStates = 0;
    // Bytes that do not parse as a property list never reach the effect and count as notStates.
    // All others are set on the same instance, so what an accepted state changed stays for the
    // next attempt. Values are checked after a refusal too: a refused state must not leave a
    // parameter out of range.
    auto attempt = [&](const std::vector<uint8_t>& bytes) {
        CFTypeRef state = DeserializePropertyList(bytes);
        if (state == nullptr) {
            ++notStates;
            return;
        }
        const OSStatus status = AudioUnitSetProperty(instance.unit(), kAudioUnitProperty_ClassInfo,
                                                     kAudioUnitScope_Global, 0, &state, sizeof state);
        CFRelease(state);
        (status == noErr ? accepted : refused) += 1;
        RequireValuesInRange(instance, "a damaged state");
    };
    // Truncations from zero bytes up, in about 64 steps: a state of 6400 bytes is cut every 100
    // bytes, one shorter than 128 at every byte.
    for (std::size_t cut = 0; cut < good.size(); cut += std::max<std::size_t>(1, good.size() / 64))
        attempt(std::vector<uint8_t>(good.begin(), good.begin() + std::ptrdiff_t(cut)));
    for (int i = 0; i < (run.quick ? 200 : 1000); ++i) {
        auto bytes = good;
        // Flips one to four random bits but leaves the first five bytes alone. Each attempt starts
        // from the good bytes, so damage does not add up. The lower bound of 5 needs a state of at
        // least six bytes.
        for (int flips = std::uniform_int_distribution<int>(1, 4)(run.random); flips > 0; --flips)
            bytes[std::uniform_int_distribution<std::size_t>(5, bytes.size() - 1)(run.random)] ^=
                uint8_t(1u << std::uniform_int_distribution<int>(0, 7)(run.random));
        attempt(bytes);
    }
    // Well-formed lists with wrong contents.
    CFTypeRef base = DeserializePropertyList(good);
    // Sends a copy of the good state with one entry replaced, or added if the key is absent. It
    // takes over the caller's reference to `value` and releases it, so callers pass a newly
    // created object and must not use it again.
    auto with = [&](const char* key, CFTypeRef value) {
        CFMutableDictionaryRef copy = CFDictionaryCreateMutable();
        const auto original = static_cast<CFDictionaryRef>(base);
        for (CFIndex i = 0; i < CFDictionaryGetCount(original); ++i)
            CFDictionarySetValue(copy, VLMCFDictionaryGetKeyAtIndex(original, i),
                                 VLMCFDictionaryGetValueAtIndex(original, i));
        CFStringRef name = CFStringCreateWithUTF8(key, -1);
        CFDictionarySetValue(copy, name, value);
        CFRelease(name);
        CFRelease(value);
        // Goes through bytes again instead of setting the dictionary directly, so these states
        // take the same path and the same counting as the damaged ones.
        attempt(SerializePropertyList(copy));
        CFRelease(copy);
    };
    const auto& parameters = instance.parameters();
    // Gives every named parameter the same value. Even 0.0 can lie outside a range that starts
    // above zero.
    for (const double value : {double(NAN), double(INFINITY), -1e300, 1e300, 0.0}) {
        CFMutableDictionaryRef named = CFDictionaryCreateMutable();
        // Borrowed from `base`, so it is not released here and `base` must outlive its use.
        CFTypeRef saved =
            VLMCFDictionaryGetValueForUTF8(static_cast<CFDictionaryRef>(base), "VLMSavedNamedParameters");
        // An entry that is not a dictionary leaves `named` empty, and the empty one is then tried
        // instead.
        for (CFIndex i = 0; CFGetTypeID(saved) == kVLMCFTypeDictionary &&
                            i < CFDictionaryGetCount(static_cast<CFDictionaryRef>(saved));
             ++i) {
            CFNumberRef number = CFNumberCreateDouble(value);
            CFDictionarySetValue(named, VLMCFDictionaryGetKeyAtIndex(static_cast<CFDictionaryRef>(saved), i),
                                 number);
            CFRelease(number);
        }
        with("VLMSavedNamedParameters", named);
    }
    // Puts a number, a very long string and an empty array under each key, so whatever type the
    // effect expects there, it meets wrong ones.
    for (const char* key : {"VLMSavedNamedParameters", "VLMSavedLastPreset", "VLMSavedABState",
                            "VLMSavedUIState", "data", "version"}) {
        with(key, CFNumberCreateDouble(NAN));
        with(key, CFStringCreateWithUTF8(std::string(100000, 'x').c_str(), -1));
        with(key, CFArrayCreate(nullptr, 0));
    }
    CFRelease(base);
    // The instance still runs.
    Rig rig(run, layout.first, layout.second, 48000.0);
    if (rig.instance.loadState(instance.saveState()) != noErr)
        throw Failure("the state after the damaged ones is refused");
    rig.fill(&run.random, 512);
    rig.process(512, 0, "after damaged states");
    return Pass(Format("%d refused, %d applied safely, %d not read as a state; %zu parameters in range",
                       refused, accepted, notStates, parameters.size()));
}

// 7. The custom properties: every size from 0 to 32 bytes and null data.
AUCheckResult CustomProperties(Run& run) {
    const auto layout = Layouts(run).back();
    Rig rig(run, layout.first, layout.second, 48000.0);
    std::vector<uint8_t> zeros(32, 0);
    int calls = 0;
    for (const uint32_t id : kCustomProperties) {
        // Stays 0 for a property the effect does not know; such ids are still written below, only
        // without a rule on the answer.
        uint32_t size = 0;
        bool writable = false;
        const bool known = AudioUnitGetPropertyInfo(rig.instance.unit(), id, kAudioUnitScope_Global, 0, &size,
                                                    &writable) == noErr;
        // 33 sizes for each of ten ids, 330 writes in all. The buffer has 32 bytes, so the loop
        // must not go further without a larger one.
        for (uint32_t bytes = 0; bytes <= 32; ++bytes) {
            // A wrong size must be refused; the right size with zeros (null
            // strings and sketches) must not crash.
            const OSStatus status =
                AudioUnitSetProperty(rig.instance.unit(), id, kAudioUnitScope_Global, 0, zeros.data(), bytes);
            if (known && writable && bytes != size && status == noErr)
                throw Failure(Format("property %u accepted %u bytes (it has %u)", id, bytes, size));
            ++calls;
        }
        // A null pointer with size 0, whose status is ignored. It is not part of the count.
        AudioUnitSetProperty(rig.instance.unit(), id, kAudioUnitScope_Global, 0, nullptr, 0);
        // Reads the property back and releases the references a read hands over: one at the start
        // of the data for 64004 and 64009, one at byte 8 for a 16-byte 64008. A property that
        // starts to return another object needs its own release here.
        if (known && size <= 32 && id != 64011) {
            // At least one byte, so that a property of size 0 still gets a valid pointer.
            std::vector<uint8_t> out(std::max<uint32_t>(size, 1));
            uint32_t outSize = size;
            if (AudioUnitGetProperty(rig.instance.unit(), id, kAudioUnitScope_Global, 0, out.data(),
                                     &outSize) == noErr &&
                (id == 64004 || id == 64009))
                CFRelease(*reinterpret_cast<CFTypeRef*>(out.data()));
            if (id == 64008 && outSize == 16)
                CFRelease(*reinterpret_cast<CFTypeRef*>(out.data() + 8));
        }
        // Rendering after each id ties a broken output to the property that was written last.
        rig.fill(&run.random, 128);
        rig.process(128, 0, Format("after property %u", id));
    }
    return Pass(Format("%d property writes of every size", calls));
}

// 8. The render thread neither allocates nor locks.
AUCheckResult RealTime(Run& run) {
    vlm::testing::AudioThreadMonitor monitor;
    int blocks = 0;
    for (const auto& [inputs, outputs] : Layouts(run))
        for (const double rate : run.rates())
            for (const uint32_t size : run.blocks()) {
                Rig rig(run, inputs, outputs, rate);
                const auto& parameters = rig.instance.parameters();
                const int64_t frames = int64_t(rate * (run.quick ? 0.05 : 0.25));
                const uint32_t one = 1;
                // `blocks` counts on through all layouts, rates and sizes, while `done` starts
                // again for each rig.
                for (int64_t done = 0; done < frames; ++blocks) {
                    const uint32_t n =
                        uint32_t(std::min<int64_t>(NextBlock(size, run.random), frames - done));
                    // Parameter and property changes happen on this thread outside the monitor;
                    // only the rendering that picks them up is measured.
                    if (std::uniform_int_distribution<int>(0, 3)(run.random) == 0) {
                        const auto& p = parameters[std::uniform_int_distribution<std::size_t>(
                            0, parameters.size() - 1)(run.random)];
                        rig.instance.setParameter(p.id, RandomValue(p, run.random));
                    }
                    if (std::uniform_int_distribution<int>(0, 31)(run.random) == 0)
                        AudioUnitSetProperty(rig.instance.unit(), 64007, kAudioUnitScope_Global, 0, &one,
                                             sizeof one);
                    if (blocks % 16 == 0)
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));  // background work runs
                    rig.fill(&run.random, n);
                    rig.process(n, done, Format("%d-%d at %.0f Hz", inputs, outputs, rate), &monitor);
                    const auto counts = monitor.counts();
                    // Checked after each block, so the first offending one ends the check and
                    // names its layout and rate.
                    if (counts.allocations || counts.frees || counts.locks)
                        throw Failure(
                            Format("%d-%d at %.0f Hz: the render thread made %llu allocation(s), %llu "
                                   "free(s) and took %llu lock(s)",
                                   inputs, outputs, rate, (unsigned long long)counts.allocations,
                                   (unsigned long long)counts.frees, (unsigned long long)counts.locks));
                    done += n;
                }
            }
    return Pass(Format("%d blocks without %s or locks", blocks,
                       vlm::testing::kMonitorCountsMalloc ? "allocations" : "operator new/delete"));
}

// 9. Two instances on threads of their own, rendered offline, give what one
// gives alone.
AUCheckResult Concurrency(Run& run) {
    const auto layout = Layouts(run).back();
    const uint32_t block = 256;
    const int blocks = run.quick ? 64 : 512;
    std::vector<float> input(std::size_t(block) * blocks);
    for (float& s : input)
        s = std::uniform_real_distribution<float>(-0.5f, 0.5f)(run.random);
    // Makes its own instance and buffers on every call and only reads `input`, so calls can run on
    // several threads at once.
    auto render = [&] {
        AUInstance instance(run.plugin, layout.first, layout.second, 48000.0);
        instance.setOfflineRender(true);
        std::vector<float> output;
        std::vector<std::vector<float>> out(std::size_t(layout.second), std::vector<float>(block));
        std::vector<float*> outPointers;
        for (auto& c : out)
            outPointers.push_back(c.data());
        std::vector<const float*> in(std::size_t(layout.first));
        for (int b = 0; b < blocks; ++b) {
            for (auto& p : in)
                p = input.data() + std::size_t(b) * block;
            instance.process(in, outPointers, block);
            // Appends channel after channel for each block, so the result is not interleaved; it
            // serves only for comparing.
            for (const auto& c : out)
                output.insert(output.end(), c.begin(), c.end());
        }
        return output;
    };
    const auto alone = render();
    // Exact comparison is fair only if the effect repeats itself. One that does not passes with a
    // note, because a difference between threads would prove nothing.
    if (render() != alone)
        return Pass("output differs between two runs alone (the shared random generator): not compared");
    // Both slots exist before the threads start, so each thread writes its own element and the
    // outer vector never moves. `i` is captured by value because the loop changes it.
    std::vector<std::vector<float>> together(2);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < together.size(); ++i)
        threads.emplace_back([&, i] { together[i] = render(); });
    // Both results may be read only after the threads have ended.
    for (auto& t : threads)
        t.join();
    for (const auto& output : together)
        if (output != alone)
            throw Failure("an instance running beside another gives other output than alone");
    return Pass("2 concurrent runs equal to runs alone");
}

struct AUCheck {
    const char* name;
    AUCheckResult (*run)(Run&);
};
// The one list behind HasAUCheck and RunAUCheck: a check added here is both found and runnable,
// under exactly this name.
constexpr AUCheck kAUChecks[] = {
    {"load", Load},
    {"process", Process},
    {"automation", Automation},
    {"parameter-extremes", ParameterExtremes},
    {"state", State},
    {"corrupt-state", CorruptState},
    {"custom-data", CustomProperties},
    {"real-time", RealTime},
    {"concurrency", Concurrency},
};

}  // namespace

bool HasAUCheck(const std::string& name) {
    return std::any_of(std::begin(kAUChecks), std::end(kAUChecks),
                       [&](const AUCheck& c) { return name == c.name; });
}

// Loading lies outside the try block, so an effect that cannot be loaded throws to the caller and
// does not count as a failed check.
AUCheckResult RunAUCheck(const std::string& name, const std::string& path, uint64_t seed, bool quick) {
    const auto check = std::find_if(std::begin(kAUChecks), std::end(kAUChecks),
                                    [&](const AUCheck& c) { return name == c.name; });
    if (check == std::end(kAUChecks))
        throw AAXHostError("unknown check \"" + name + "\"");
    const std::string file = std::filesystem::path(path).filename().string();
    // Mixes both halves of the seed with the check and file names, so checks and files get
    // different sequences from one seed. Only the file name counts, so moving the effect to
    // another folder keeps its sequence.
    std::seed_seq sequence{uint32_t(seed), uint32_t(seed >> 32), uint32_t(std::hash<std::string>{}(name)),
                           uint32_t(std::hash<std::string>{}(file))};
    Run run{AUPlugin::Load(path), file, quick, std::mt19937_64(sequence)};
    try {
        return check->run(run);
    } catch (const Failure& failure) {
        return {2, failure.what()};
    }
}

}  // namespace vlm::host
