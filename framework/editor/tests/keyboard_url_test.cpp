// The keyboard handler and the settings URL in the fixture product's editor
// (focus, values and undo are the editor's own), on the virtual clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "framework/controls/VLMFloatControl.h"
#include "framework/editor/VLMGenericUI.h"
#include "framework/editor/VLMKeyboardHandler.h"
#include "framework/editor/VLMSettingsURL.h"
#include "framework/model/VLMProductTables.h"
#include "framework/testing/VLMRecordingEditorHost.h"
#include "platform/kit/Event.h"
#include "platform/kit/Pasteboard.h"
#include "platform/kit/RunLoop.h"

using namespace vlm;
using kit::Event;
using kit::EventType;
namespace Key = kit::KeyCode;
namespace Mod = kit::Modifier;

namespace {

constexpr unsigned kMaster = 0, kHQ = 1, kGain = 2, kMode = 3, kMultiplier = 4, kWidth = 5, kCutoff = 6;
const std::string kBase = "https://www.velmora.example/fixture/2.0.1";

using Host = VLMRecordingEditorHost;

Event key(const std::string& characters, std::uint16_t code = Key::Unknown, std::uint32_t modifiers = 0) {
    return Event::key(EventType::KeyDown, characters, code, modifiers);
}

// The fixture's editor, opened as a binding opens it, with its handler.
struct Keyboard : ::testing::Test {
    Host host;
    std::shared_ptr<VLMGenericUI> ui;
    VLMKeyboardHandler* handler = nullptr;

    void SetUp() override { ui = open(host); }
    static std::shared_ptr<VLMGenericUI> open(Host& host) {
        kit::Clock::shared().setMode(kit::Clock::Mode::Virtual);
        auto editor =
            std::make_shared<VLMGenericUI>(kit::Rect{0, 0, 300, 200}, VLMConfig::inlinedConfig(), 2, 2);
        editor->completeInterfaceSetup();
        editor->setDelegate(&host);
        return editor;
    }
    void TearDown() override { kit::RunLoop::main().cancelPreviousPerformRequests(ui.get()); }
    VLMKeyboardHandler& keys() { return *dynamic_cast<VLMKeyboardHandler*>(ui->keyboard()); }
    VLMParameterControl& control(unsigned pid) { return *ui->parameterControlWithPid(pid); }
    void focus(unsigned pid) { ui->bringParameterControlIntoFocus(&control(pid)); }
    bool press(const std::string& characters, std::uint16_t code = Key::Unknown, std::uint32_t mods = 0) {
        return keys().handleKeyDownEvent(key(characters, code, mods));
    }
    std::string focusedName() const {
        auto* c = dynamic_cast<VLMParameterControl*>(ui->focusedControl());
        return c ? c->parameter().codesafeName : "(none)";
    }
};

}  // namespace

// ---- settings URL: writing

TEST(SettingsURL, WritesChangedParametersWithShortestValues) {
    VLMConfig config = VLMConfig::inlinedConfig();
    auto p = [&](unsigned pid) { return config.parameterForPid(pid); };
    // A parameter without a minimal name is keyed by its codesafe name.
    VLMParameter unnamed = *p(kCutoff);
    unnamed.minimalName.clear();
    const std::string all = VLMSettingsURLForValues(*config.metadata, {{p(kGain), -4.5f},
                                                                       {p(kMaster), 0.0f},  // never written
                                                                       {p(kMode), 0.0f},    // unchanged
                                                                       {p(kWidth), 0.5f},
                                                                       {&unnamed, 20000.0f},
                                                                       {p(kMultiplier), 1e-05f}});
    EXPECT_EQ(all, kBase + "/?g:-4.5/w:0.5/Cutoff:20000/mul:1e-05");
    EXPECT_EQ(VLMSettingsURLForValues(*config.metadata, {{p(kMaster), 0.0f}, {p(kGain), 0.0f}}),
              kBase + "/?");
    EXPECT_EQ(VLMSettingsURLValueText(1.0f / 3.0f), "0.3333333");
}

// ---- settings URL: reading

TEST(SettingsURL, AcceptsOnlyAbsoluteURLsWithSchemeAndHost) {
    struct Case {
        const char* text;
        bool ok;
        const char* path;
        const char* query;
    };
    for (Case c :
         {Case{"https://www.velmora.example/fixture/2.0.1/?g:1", true, "/fixture/2.0.1/", "g:1"},
          Case{"http://user@host:8080/a?b=1#frag", true, "/a", "b=1"}, Case{"https://host", true, "", ""},
          Case{"https://host?g:1", true, "", "g:1"}, Case{"", false, "", ""}, Case{"g:1/m:2", false, "", ""},
          Case{"/fixture/2.0.1/?g:1", false, "", ""}, Case{"www.velmora.example/fixture/?g:1", false, "", ""},
          Case{"mailto:someone@example.org?g:1", false, "", ""}, Case{"https:///fixture/?g:1", false, "", ""},
          Case{"https://:80/?g:1", false, "", ""}, Case{"1https://host/?g:1", false, "", ""},
          Case{"https://host/a b?g:1", false, "", ""}, Case{"https://host/?g:1\n", false, "", ""}}) {
        std::optional<VLMSettingsURLParts> parts = VLMParseAbsoluteURL(c.text);
        ASSERT_EQ(parts.has_value(), c.ok) << c.text;
        if (parts) {
            EXPECT_EQ(parts->path, c.path) << c.text;
            EXPECT_EQ(parts->query, c.query) << c.text;
        }
    }
}

TEST(SettingsURL, ReadsNumbersWithAPointWhateverTheLocale) {
    struct Case {
        const char* text;
        std::optional<float> value;
    };
    for (Case c : {Case{"0.5", 0.5f}, Case{"-12", -12.0f}, Case{"+3", 3.0f}, Case{"1e-05", 1e-05f},
                   Case{"20000", 20000.0f}, Case{".5", 0.5f}, Case{"2.", 2.0f}, Case{"2,5", std::nullopt},
                   Case{"1.5abc", std::nullopt}, Case{"", std::nullopt}, Case{".", std::nullopt},
                   Case{"-", std::nullopt}, Case{"1e", std::nullopt}, Case{"nan", std::nullopt},
                   Case{"inf", std::nullopt}, Case{"1e400", std::nullopt}, Case{"0x10", std::nullopt},
                   Case{" 1", std::nullopt}}) {
        EXPECT_EQ(VLMParseURLNumber(c.text), c.value) << c.text;
    }
}

TEST(SettingsURL, ReadsItemsOfBothFormsAndTheFirstVersionRules) {
    // Two products whose first-version URLs read differently today: a level
    // that became a switch, and one more key such URLs left out.
    VLMMetadata renamed, renamedAndMissing;
    renamed.pluginURLSlug = "first-lim";
    renamed.firstVersionURL = {"lt", "auto", -20, {}};
    renamedAndMissing.pluginURLSlug = "second-lim";
    renamedAndMissing.firstVersionURL = {"cg", "auto", -20, {{"lsg", 0}}};
    auto items = [](const std::string& url, const VLMMetadata* product = nullptr) {
        return VLMSettingsURLItemsFromParts(*VLMParseAbsoluteURL(url), product);
    };
    using Items = VLMSettingsURLItems;
    const std::string site = "https://www.velmora.example";
    // The older query form reads like the current one.
    EXPECT_EQ(items(site + "/other-eng/2.0.1/?rm=1&wfs=0.5"), items(site + "/other-eng/2.0.1/?rm:1/wfs:0.5"));
    EXPECT_EQ(items(site + "/other-eng/2.0.1/?rm:1/wfs:0.5"), (Items{{"rm", 1.0f}, {"wfs", 0.5f}}));
    // "x" keeps, a later item replaces, items without a pair separator, with
    // an empty key or a value that is no number are ignored; further parts too.
    EXPECT_EQ(items(site + "/p/2/?a:x/b:2/a:3/c/:4/d:two/e:5:6"),
              (Items{{"a", 3.0f}, {"b", 2.0f}, {"e", 5.0f}}));
    EXPECT_EQ(items(site + "/p/2/?a:1/a:x"), (Items{{"a", std::nullopt}}));
    EXPECT_TRUE(items(site + "/p/2/").empty());

    struct Case {
        std::string path;
        const VLMMetadata* product;
        Items expected;
    };
    for (const Case& c : {
             Case{"/first-lim/1.2/?lt:-12/x:1", &renamed, {{"x", 1.0f}, {"auto", -20.0f}}},
             Case{"/first-lim/1.0/?lt:0", &renamed, {{"auto", 0.0f}}},
             Case{"/first-lim/1/?auto:5/lt:-3", &renamed, {{"auto", -20.0f}}},
             Case{"/first-lim/1.2/?lt:x", &renamed, {{"lt", std::nullopt}}},
             Case{"/first-lim/2.0.1/?lt:-12", &renamed, {{"lt", -12.0f}}},
             Case{"/first-lim/?lt:-12", &renamed, {{"lt", -12.0f}}},
             Case{"/first-lim/1.2/?lt:-12", nullptr, {{"lt", -12.0f}}},
             Case{"/second-lim/1.4/?cg:-6", &renamedAndMissing, {{"auto", -20.0f}, {"lsg", 0.0f}}},
             Case{"/second-lim/1.4/?lsg:3/cg:0", &renamedAndMissing, {{"lsg", 3.0f}, {"auto", 0.0f}}},
             Case{"/second-lim/1.4/?lsg:x", &renamedAndMissing, {{"lsg", 0.0f}}},
             Case{"/second-lim/2.0/?cg:-6", &renamedAndMissing, {{"cg", -6.0f}}},
             // Another product's first-version URL is read as it stands.
             Case{"/second-lim/1.4/?cg:-6", &renamed, {{"cg", -6.0f}}},
             Case{"/other-eng/1.0/?lt:-12", &renamed, {{"lt", -12.0f}}},
         })
        EXPECT_EQ(items(site + c.path, c.product), c.expected) << c.path;
}

TEST_F(Keyboard, CopiesTheURLOfTheControlsAndPastesItBack) {
    kit::Pasteboard::general().setString("old");
    ui->contextMenuHandleCopy();
    EXPECT_EQ(kit::Pasteboard::general().string(), kBase + "/?");

    control(kMaster).setFloatValue(0);
    control(kGain).setFloatValue(-3.5f);
    control(kCutoff).setFloatValue(2500);
    ui->contextMenuHandleCopy();
    const std::string url = *kit::Pasteboard::general().string();
    EXPECT_EQ(url, kBase + "/?g:-3.5/c:2500");
    EXPECT_TRUE(keys().isSettingsURLForProduct(url));

    // Pasted into another editor it gives the same settings, the master
    // switch (never in the URL) at its initial value.
    Host otherHost;
    auto other = open(otherHost);
    ASSERT_TRUE(other->keyboard()->applyURLEncodedPreset(url));
    std::map<unsigned, float> expected;
    for (const auto& c : ui->parameterControls())
        expected[c->parameter().pid] = c->parameter().pid == kMaster ? 1.0f : c->floatValue();
    EXPECT_EQ(otherHost.sentByPid(), expected);
    kit::RunLoop::main().cancelPreviousPerformRequests(other.get());
}

TEST_F(Keyboard, PasteSendsOneFinalValuePerParameter) {
    // Mode kept ("x"), Gain set by its minimal name, Width by its codesafe
    // name, an unknown key ignored; every other control (the master switch
    // included) back to its initial value.
    ASSERT_TRUE(keys().applyURLEncodedPreset(kBase + "/?g:-3/m:x/Width:25/zz:4"));
    std::map<unsigned, float> expected;
    for (const auto& c : ui->parameterControls())
        expected[c->parameter().pid] = c->parameter().initialValue;
    expected[kGain] = -3;
    expected[kWidth] = 25;
    expected.erase(kMode);
    EXPECT_EQ(host.sentByPid(), expected);
    EXPECT_EQ(host.sets.size(), expected.size());  // no value sent twice

    // The legacy query applies the same values.
    Host legacyHost;
    auto legacy = open(legacyHost);
    ASSERT_TRUE(legacy->keyboard()->applyURLEncodedPreset(kBase + "/?g=-3&m=x&Width=25&zz=4"));
    EXPECT_EQ(legacyHost.sentByPid(), expected);
    kit::RunLoop::main().cancelPreviousPerformRequests(legacy.get());

    // Text that is no absolute URL changes nothing.
    host.sets.clear();
    for (const char* bad : {"g:1/m:2", "", "fixture/2.0.1/?g:1", "https:///?g:1", "mailto:a@b?g=1"})
        EXPECT_FALSE(keys().applyURLEncodedPreset(bad)) << bad;
    EXPECT_TRUE(host.sets.empty());

    // A URL without a query returns every control to its initial value.
    ASSERT_TRUE(keys().applyURLEncodedPreset("https://elsewhere.example"));
    EXPECT_EQ(host.sets.size(), ui->parameterControls().size());
    for (const auto& c : ui->parameterControls())
        EXPECT_EQ(ui->getMemoizedPValueDirectly(c->parameter().pid), c->parameter().initialValue);
}

TEST_F(Keyboard, PastesOnlyThisProductsPage) {
    struct Case {
        std::string text;
        bool ok;
    };
    for (const Case& c : {Case{kBase + "/?g:1", true}, Case{"https://www.velmora.example/fixture", true},
                          Case{"https://www.velmora.example/fixture?g=1", true},
                          Case{"https://www.velmora.example/fixture-two/2.0.1/?g:1", false},
                          Case{"https://www.velmora.example/other-eng/2.0.1/?g:1", false},
                          Case{"www.velmora.example/fixture/2.0.1/?g:1", false},
                          Case{"https://www.velmora.example/fixture/ 2/?g:1", false}, Case{"hello", false}})
        EXPECT_EQ(keys().isSettingsURLForProduct(c.text), c.ok) << c.text;
}

// ---- keyboard

TEST_F(Keyboard, TypedNumbersFollowTheBufferRules) {
    focus(kGain);
    for (const char* c : {"-", "1", "2", ".", "5", "k"})
        EXPECT_TRUE(press(c)) << c;
    EXPECT_EQ(keys().numberBuffer(), "-12.5k");
    auto* display = dynamic_cast<VLMTransientBufferDisplay*>(control(kGain).primaryControl().get());
    ASSERT_NE(display, nullptr);
    EXPECT_TRUE(display->displayingTransientBufferValue());
    EXPECT_FALSE(press("0"));  // nothing after "k"
    EXPECT_EQ(keys().numberBuffer(), "-12.5k");

    keys().resetNumberBuffer();
    EXPECT_TRUE(press("1"));
    EXPECT_FALSE(press("-"));  // a "-" after the first character is not handled
    EXPECT_TRUE(press("."));
    EXPECT_FALSE(press("."));
    EXPECT_TRUE(press(","));
    EXPECT_FALSE(press(","));
    EXPECT_EQ(keys().numberBuffer(), "1.,");
    EXPECT_TRUE(press("", Key::Delete));
    EXPECT_TRUE(press("", Key::Delete));
    EXPECT_EQ(keys().numberBuffer(), "1");
    EXPECT_TRUE(press("", Key::Delete));
    EXPECT_FALSE(press("", Key::Delete));  // empty

    // Nothing is handled without a focused control.
    ui->bringParameterControlIntoFocus(nullptr);
    EXPECT_FALSE(press("1"));
    EXPECT_FALSE(press("", Key::Tab));
    EXPECT_TRUE(keys().numberBuffer().empty());
}

TEST_F(Keyboard, ReturnAndEnterCommitOrFlip) {
    focus(kGain);
    EXPECT_FALSE(press("\r", Key::Return));  // empty buffer on a numeric control
    for (std::uint16_t code : {Key::Return, Key::KeypadEnter}) {
        press("-");
        press(code == Key::Return ? "3" : "6");
        EXPECT_TRUE(press("\r", code));
        EXPECT_TRUE(keys().numberBuffer().empty());
    }
    EXPECT_EQ(control(kGain).floatValue(), -6);
    EXPECT_EQ(host.sets.back(), (Host::Set{kGain, -6.0f}));

    // An on/off control flips (whatever was typed).
    focus(kHQ);
    keys().appendToNumberBuffer("7");
    EXPECT_TRUE(press("\r", Key::Return));
    EXPECT_EQ(control(kHQ).floatValue(), 1);
    EXPECT_EQ(host.sets.back(), (Host::Set{kHQ, 1.0f}));

    EXPECT_TRUE(press("\x1b", Key::Escape));
    EXPECT_EQ(ui->focusedControl(), nullptr);
    EXPECT_TRUE(keys().numberBuffer().empty());
}

TEST_F(Keyboard, TabMovesAlongTheTabOrder) {
    // The order: Gain, Mode, Multiplier, Width, Cutoff, HQMode.
    focus(kGain);
    EXPECT_TRUE(press("\t", Key::Tab));
    EXPECT_EQ(focusedName(), "Mode");
    EXPECT_TRUE(press("`", Key::Grave));
    EXPECT_EQ(focusedName(), "Gain");
    EXPECT_TRUE(press("\t", Key::Tab, Mod::Shift));  // wraps back to the last
    EXPECT_EQ(focusedName(), "HQMode");
    EXPECT_TRUE(press("\t", Key::Tab));  // and forward to the first
    EXPECT_EQ(focusedName(), "Gain");

    // Disabled controls are passed over.
    control(kMode).setPreventInteraction(true);
    control(kMultiplier).setPreventInteraction(true);
    press("\t", Key::Tab);
    EXPECT_EQ(focusedName(), "Width");
    press("`", Key::Grave);
    EXPECT_EQ(focusedName(), "Gain");

    // A typed number is committed before the focus moves.
    press("9");
    press("\t", Key::Tab);
    EXPECT_EQ(control(kGain).floatValue(), 9);
    EXPECT_TRUE(keys().numberBuffer().empty());

    // From a control outside the order (the preset selector, the A/B
    // control) either way leads to the order's first entry.
    for (kit::Control* outside :
         {static_cast<kit::Control*>(ui->presetControl()), static_cast<kit::Control*>(ui->abControl().get())})
        for (std::uint32_t mods : {0u, Mod::Shift}) {
            ui->bringParameterControlIntoFocus(outside);
            press("\t", Key::Tab, mods);
            EXPECT_EQ(focusedName(), "Gain");
        }

    // Every other control disabled: the focus is cleared.
    for (unsigned pid : {kWidth, kCutoff, kHQ})
        control(pid).setPreventInteraction(true);
    press("\t", Key::Tab);
    EXPECT_EQ(ui->focusedControl(), nullptr);

    // Switched off: Tab clears the focus.
    control(kWidth).setPreventInteraction(false);
    focus(kGain);
    ui->setMemoizedPValueDirectly(kMaster, 0);
    EXPECT_TRUE(press("\t", Key::Tab));
    EXPECT_EQ(ui->focusedControl(), nullptr);
}

TEST_F(Keyboard, TabPassesOverOrderEntriesWithoutControls) {
    // An order that also names parameters without a control (in a product:
    // link settings that only the sketch shows), first, inside and last.
    VLMConfig config = VLMConfig::inlinedConfig();
    VLMMetadata metadata = *config.metadata;
    metadata.tabOrder = {"NoControlA", "Gain", "Mode", "NoControlB", "NoControlC", "Width", "NoControlD"};
    config.metadata = &metadata;
    ui = std::make_shared<VLMGenericUI>(kit::Rect{0, 0, 300, 200}, config, 2, 2);
    ui->completeInterfaceSetup();
    ui->setDelegate(&host);

    struct Step {
        unsigned from;
        std::uint32_t mods;
        const char* to;
    };
    for (const Step& s : {Step{kMode, 0, "Width"}, Step{kWidth, 0, "Gain"}, Step{kWidth, Mod::Shift, "Mode"},
                          Step{kGain, Mod::Shift, "Width"}}) {
        focus(s.from);
        EXPECT_TRUE(press("\t", Key::Tab, s.mods));
        EXPECT_EQ(focusedName(), s.to) << "from " << control(s.from).parameter().codesafeName;
    }
    // Nothing focused: the order's first entry that has a control.
    ui->bringParameterControlIntoFocus(nullptr);
    keys().tabToNextControlWithDirection(1);
    EXPECT_EQ(focusedName(), "Gain");
    // Further Tabs keep going round.
    press("\t", Key::Tab);
    press("\t", Key::Tab);
    press("\t", Key::Tab);
    EXPECT_EQ(focusedName(), "Gain");
}

TEST_F(Keyboard, TapKeysOnlyForTapControls) {
    // A tempo parameter with a tap formula (60 / seconds between taps).
    VLMParameter tempo = *ui->config().parameterForPid(kGain);
    tempo.tap = "60.0 / x";
    tempo.minValue = 20;
    tempo.maxValue = 300;
    auto tapper = std::make_shared<VLMParameterControl>(kit::Rect{0, 0, 80, 130}, &tempo, 100.0f,
                                                        ui->config().channelLayout());
    ui->bringParameterControlIntoFocus(tapper.get());
    EXPECT_TRUE(press("j"));
    kit::Clock::shared().advance(0.5);
    EXPECT_TRUE(press("f"));
    EXPECT_NEAR(tapper->floatValue(), 120, 0.5);
    EXPECT_TRUE(keys().numberBuffer().empty());

    // Intervals outside 0 < x < 5 s set nothing: two taps at one instant
    // (a 0 s interval would give the top of the range), and a 5 s pause.
    for (double interval : {0.0, 5.0, 7.5}) {
        tapper->setFloatValue(100);
        kit::Clock::shared().advance(5);
        EXPECT_TRUE(press("j"));  // starts timing
        kit::Clock::shared().advance(interval);
        EXPECT_TRUE(press("j"));
        EXPECT_EQ(tapper->floatValue(), 100) << interval;
        // The counted tap starts the next interval.
        kit::Clock::shared().advance(0.25);
        EXPECT_TRUE(press("f"));
        EXPECT_NEAR(tapper->floatValue(), 240, 0.5) << interval;
    }

    focus(kGain);
    EXPECT_FALSE(press("j"));
    EXPECT_FALSE(press("f"));
    ui->bringParameterControlIntoFocus(nullptr);
}

TEST_F(Keyboard, ArrowsGoThroughKeyEquivalentsWithTheirGranularity) {
    const std::string up = kit::utf8(kit::FunctionKey::UpArrow);
    auto equivalent = [&](const std::string& c, std::uint32_t mods) {
        return keys().handlePerformKeyEquivalent(key(c, Key::Unknown, mods));
    };
    // Gain steps 3 dB coarse, 0.1 dB fine, 0.5 dB normally (onto its 0.5 dB grid).
    focus(kGain);
    EXPECT_TRUE(equivalent(up, Mod::NumericPad | Mod::Shift | Mod::Command));
    EXPECT_FLOAT_EQ(control(kGain).floatValue(), 3);
    EXPECT_TRUE(equivalent(up, Mod::NumericPad | Mod::Command));
    EXPECT_FLOAT_EQ(control(kGain).floatValue(), 3.1f);
    EXPECT_TRUE(equivalent(up, Mod::NumericPad));
    EXPECT_FLOAT_EQ(control(kGain).floatValue(), 3.5f);
    EXPECT_FALSE(equivalent(up, 0));              // no keypad flag
    EXPECT_FALSE(equivalent("c", Mod::Command));  // Command-C is not the handler's
    EXPECT_FALSE(equivalent("c", Mod::NumericPad));
    EXPECT_FALSE(press(up, Key::UpArrow, Mod::NumericPad));  // never through key-down
    EXPECT_FLOAT_EQ(control(kGain).floatValue(), 3.5f);
    ui->bringParameterControlIntoFocus(nullptr);
    EXPECT_FALSE(equivalent(up, Mod::NumericPad));
}

TEST_F(Keyboard, TheFocusedABControlSwitchesSlotsOnEveryKey) {
    ui->bringParameterControlIntoFocus(ui->abControl().get());
    ASSERT_EQ(ui->abState(), 0);
    EXPECT_TRUE(press("1"));
    EXPECT_EQ(ui->abState(), 1);
    EXPECT_TRUE(press("\r", Key::Return));
    EXPECT_EQ(ui->abState(), 0);
    EXPECT_TRUE(keys().handlePerformKeyEquivalent(
        key(kit::utf8(kit::FunctionKey::LeftArrow), Key::Unknown, Mod::NumericPad)));
    EXPECT_EQ(ui->abState(), 1);
}
