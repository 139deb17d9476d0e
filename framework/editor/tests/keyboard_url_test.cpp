// The keyboard handler and the settings URL over the fixture product's
// parameter controls, with a small stand-in editor that records every value
// it is sent and holds the focus.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "framework/controls/VLMFloatControl.h"
#include "framework/editor/VLMKeyboardHandler.h"
#include "framework/editor/VLMParameterControl.h"
#include "framework/editor/VLMSettingsURL.h"
#include "framework/model/VLMProductTables.h"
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

// The editor as the handler sees it: the fixture's controls in the editor's
// order (main clump, advanced clumps, master switch), every control's action
// sending its value, the focus and a record of the values sent.
class FakeUI : public VLMKeyboardHandlerUI {
public:
    VLMConfig config = VLMConfig::inlinedConfig();
    std::vector<std::shared_ptr<VLMParameterControl>> controls;
    std::vector<std::pair<unsigned, float>> sent;
    VLMKeyboardableControlInterface* focus = nullptr;
    int undos = 0, redos = 0;

    FakeUI() {
        config.chanIn = config.chanOut = 2;
        for (VLMClumpType type : {VLMClumpType::Main, VLMClumpType::Advanced, VLMClumpType::Master})
            for (const VLMClump* clump : config.clumpsOfType(type))
                for (const VLMParameter* p : clump->parameters)
                    add(p);
    }
    VLMParameterControl& add(const VLMParameter* p) {
        const VLMRect& f = p->frame;
        auto c = std::make_shared<VLMParameterControl>(kit::Rect{f.x, f.y, f.width, f.height}, p,
                                                       p->initialValue, config.channelLayout());
        VLMParameterControl* raw = c.get();
        c->setAction(
            [this, raw](kit::Control&) { notifyParameterUpdatedTo(raw->parameter(), raw->floatValue()); });
        controls.push_back(c);
        return *c;
    }
    VLMParameterControl& control(unsigned pid) {
        for (auto& c : controls)
            if (c->parameter().pid == pid)
                return *c;
        throw std::runtime_error("no control");
    }
    // The values sent, one entry per pid (the last one wins).
    std::map<unsigned, float> sentByPid() const {
        std::map<unsigned, float> m;
        for (auto [pid, v] : sent)
            m[pid] = v;
        return m;
    }

    VLMKeyboardableControlInterface* focusedKeyboardControl() const override { return focus; }
    void focusKeyboardControl(VLMKeyboardableControlInterface* c) override { focus = c; }
    bool isProcessing() const override {
        return static_cast<const FakeUI*>(this)->controlValue(kMaster) != 0;
    }
    float controlValue(unsigned pid) const {
        for (auto& c : controls)
            if (c->parameter().pid == pid)
                return c->floatValue();
        return 0;
    }
    VLMParameterControl* parameterControlWithCodename(const std::string& name) const override {
        for (auto& c : controls)
            if (c->parameter().codesafeName == name)
                return c.get();
        return nullptr;
    }
    const std::vector<std::shared_ptr<VLMParameterControl>>& parameterControls() const override {
        return controls;
    }
    void notifyParameterUpdatedTo(const VLMParameter& p, float value) override {
        sent.emplace_back(p.pid, value);
        // The value comes back from the effect at once.
        for (auto& c : controls)
            if (&c->parameter() == &p)
                c->setFloatValue(value);
    }
    bool undo() override { return ++undos, true; }
    bool redo() override { return ++redos, true; }
};

// A focusable control that is no parameter control (the A/B control, the
// preset selector): records what it is sent.
class FakeFocusable : public VLMKeyboardableControlInterface {
public:
    std::vector<std::string> shown;
    std::vector<std::pair<char32_t, int>> arrows;
    void setTransientStringValue(const std::string& t) override { shown.push_back(t); }
    bool acceptsTransientStringBuffers() const override { return false; }
    bool incrementWithArrowGranularity(char32_t k, int g) override {
        arrows.emplace_back(k, g);
        return true;
    }
    bool toggleBooleanControl() override { return false; }
    bool tap() override { return false; }
    void setStringValue(const std::string&) override {}
};

Event key(const std::string& characters, std::uint16_t code = Key::Unknown, std::uint32_t modifiers = 0) {
    return Event::key(EventType::KeyDown, characters, code, modifiers);
}

struct Keyboard : ::testing::Test {
    FakeUI ui;
    VLMKeyboardHandler handler{&ui.config, &ui};
    bool press(const std::string& characters, std::uint16_t code = Key::Unknown, std::uint32_t mods = 0) {
        return handler.handleKeyDownEvent(key(characters, code, mods));
    }
    const std::string& focusedName() {
        static const std::string none = "(none)";
        VLMParameterControl* c = ui.focus ? ui.focus->keyboardParameterControl() : nullptr;
        return c ? c->parameter().codesafeName : none;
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

TEST_F(Keyboard, CopiesTheURLOfTheControlsToThePasteboard) {
    kit::Pasteboard::general().setString("old");
    EXPECT_TRUE(handler.keyboardShortcutHandleCopy());
    EXPECT_EQ(kit::Pasteboard::general().string(), kBase + "/?");
    EXPECT_EQ(handler.baseURLForPluginVersion(), kBase);

    ui.control(kMaster).setFloatValue(0);
    ui.control(kGain).setFloatValue(-3.5f);
    ui.control(kCutoff).setFloatValue(2500);
    handler.keyboardShortcutHandleCopy();
    const std::string url = *kit::Pasteboard::general().string();
    EXPECT_EQ(url, kBase + "/?g:-3.5/c:2500");

    // Pasting it into an editor at the defaults gives the same settings back,
    // the master switch (not in the URL) at its initial value.
    FakeUI other;
    VLMKeyboardHandler otherHandler(&other.config, &other);
    other.control(kMaster).setFloatValue(0);
    ASSERT_TRUE(otherHandler.applyURLEncodedPreset(url));
    for (const auto& c : ui.controls) {
        unsigned pid = c->parameter().pid;
        EXPECT_EQ(other.controlValue(pid), pid == kMaster ? 1.0f : c->floatValue()) << pid;
    }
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
    auto items = [](const std::string& url) {
        return VLMSettingsURLItemsFromParts(*VLMParseAbsoluteURL(url));
    };
    using Items = VLMSettingsURLItems;
    const std::string site = "https://www.velmora.example";
    // The older query form reads like the current one.
    EXPECT_EQ(items(site + "/drift-eng/2.0.1/?rm=1&wfs=0.5"), items(site + "/drift-eng/2.0.1/?rm:1/wfs:0.5"));
    EXPECT_EQ(items(site + "/drift-eng/2.0.1/?rm:1/wfs:0.5"), (Items{{"rm", 1.0f}, {"wfs", 0.5f}}));
    // "x" keeps, a later item replaces, items without a pair separator, with
    // an empty key or a value that is no number are ignored; further parts too.
    EXPECT_EQ(items(site + "/p/2/?a:x/b:2/a:3/c/:4/d:two/e:5:6"),
              (Items{{"a", 3.0f}, {"b", 2.0f}, {"e", 5.0f}}));
    EXPECT_EQ(items(site + "/p/2/?a:1/a:x"), (Items{{"a", std::nullopt}}));
    EXPECT_TRUE(items(site + "/p/2/").empty());

    struct Case {
        std::string path;
        Items expected;
    };
    for (const Case& c : {
             Case{"/swoopline/1.2/?lt:-12/x:1", {{"x", 1.0f}, {"auto", -20.0f}}},
             Case{"/swoopline/1.0/?lt:0", {{"auto", 0.0f}}},
             Case{"/swoopline/1/?auto:5/lt:-3", {{"auto", -20.0f}}},
             Case{"/swoopline/1.2/?lt:x", {{"lt", std::nullopt}}},
             Case{"/swoopline/2.0.1/?lt:-12", {{"lt", -12.0f}}},
             Case{"/swoopline/?lt:-12", {{"lt", -12.0f}}},
             Case{"/ironclad-lim/1.4/?cg:-6", {{"auto", -20.0f}, {"lsg", 0.0f}}},
             Case{"/ironclad-lim/1.4/?lsg:3/cg:0", {{"lsg", 3.0f}, {"auto", 0.0f}}},
             Case{"/ironclad-lim/1.4/?lsg:x", {{"lsg", 0.0f}}},
             Case{"/ironclad-lim/2.0/?cg:-6", {{"cg", -6.0f}}},
             Case{"/drift-eng/1.0/?lt:-12", {{"lt", -12.0f}}},
         })
        EXPECT_EQ(items(site + c.path), c.expected) << c.path;
}

TEST_F(Keyboard, PasteSendsOneFinalValuePerParameter) {
    ui.control(kGain).setFloatValue(6);
    ui.control(kMode).setFloatValue(2);
    ui.control(kCutoff).setFloatValue(300);
    ui.control(kMaster).setFloatValue(0);
    // Mode kept ("x"), Gain set by its minimal name, Width by its codesafe
    // name, an unknown key ignored; everything else back to its initial value.
    ASSERT_TRUE(handler.applyURLEncodedPreset(kBase + "/?g:-3/m:x/Width:25/zz:4"));
    std::map<unsigned, float> expected;
    for (const auto& c : ui.controls)
        expected[c->parameter().pid] = c->parameter().initialValue;
    expected[kGain] = -3;
    expected[kWidth] = 25;
    expected.erase(kMode);
    EXPECT_EQ(ui.sentByPid(), expected);
    EXPECT_EQ(ui.sent.size(), expected.size());  // no value sent twice
    EXPECT_EQ(ui.controlValue(kMode), 2);
    EXPECT_EQ(ui.controlValue(kMaster), 1);

    // The legacy query applies the same values.
    FakeUI legacy;
    VLMKeyboardHandler legacyHandler(&legacy.config, &legacy);
    ASSERT_TRUE(legacyHandler.applyURLEncodedPreset(kBase + "/?g=-3&m=x&Width=25&zz=4"));
    EXPECT_EQ(legacy.sentByPid(), expected);

    // Text that is no absolute URL changes nothing.
    ui.sent.clear();
    for (const char* bad : {"g:1/m:2", "", "fixture/2.0.1/?g:1", "https:///?g:1", "mailto:a@b?g=1"})
        EXPECT_FALSE(handler.applyURLEncodedPreset(bad)) << bad;
    EXPECT_TRUE(ui.sent.empty());

    // A URL without a query returns every control, the master switch
    // included, to its initial value.
    ASSERT_TRUE(handler.applyURLEncodedPreset("https://elsewhere.example"));
    for (const auto& c : ui.controls)
        EXPECT_EQ(c->floatValue(), c->parameter().initialValue) << c->parameter().codesafeName;
}

// ---- keyboard

TEST_F(Keyboard, TypedNumbersFollowTheBufferRules) {
    VLMParameterControl& gain = ui.control(kGain);
    ui.focus = &gain;
    gain.setFocused(true);  // a control shows typed text only while focused
    for (const char* c : {"-", "1", "2", ".", "5", "k"})
        EXPECT_TRUE(press(c)) << c;
    EXPECT_EQ(handler.numberBuffer(), "-12.5k");
    auto* display = dynamic_cast<VLMTransientBufferDisplay*>(gain.primaryControl().get());
    ASSERT_NE(display, nullptr);
    EXPECT_TRUE(display->displayingTransientBufferValue());
    EXPECT_FALSE(press("0"));  // nothing after "k"
    EXPECT_EQ(handler.numberBuffer(), "-12.5k");

    handler.resetNumberBuffer();
    EXPECT_TRUE(press("1"));
    EXPECT_FALSE(press("-"));  // a "-" after the first character is not handled
    EXPECT_TRUE(press("."));
    EXPECT_FALSE(press("."));
    EXPECT_TRUE(press(","));
    EXPECT_FALSE(press(","));
    EXPECT_EQ(handler.numberBuffer(), "1.,");
    EXPECT_TRUE(press("", Key::Delete));
    EXPECT_TRUE(press("", Key::Delete));
    EXPECT_EQ(handler.numberBuffer(), "1");
    EXPECT_TRUE(press("", Key::Delete));
    EXPECT_FALSE(press("", Key::Delete));  // empty

    // Nothing is handled without a focused control.
    ui.focus = nullptr;
    EXPECT_FALSE(press("1"));
    EXPECT_FALSE(press("", Key::Tab));
    EXPECT_TRUE(handler.numberBuffer().empty());
}

TEST_F(Keyboard, ReturnAndEnterCommitOrFlip) {
    VLMParameterControl& gain = ui.control(kGain);
    ui.focus = &gain;
    EXPECT_FALSE(press("\r", Key::Return));  // empty buffer on a numeric control
    for (std::uint16_t code : {Key::Return, Key::KeypadEnter}) {
        press("-");
        press(code == Key::Return ? "3" : "6");
        EXPECT_TRUE(press("\r", code));
        EXPECT_TRUE(handler.numberBuffer().empty());
    }
    EXPECT_EQ(gain.floatValue(), -6);
    EXPECT_EQ(ui.sent.back(), (std::pair<unsigned, float>{kGain, -6.0f}));

    // An on/off control flips and keeps the buffer.
    VLMParameterControl& hq = ui.control(kHQ);
    ui.focus = &hq;
    handler.appendToNumberBuffer("7");
    EXPECT_TRUE(press("\r", Key::Return));
    EXPECT_EQ(hq.floatValue(), 1);
    EXPECT_EQ(handler.numberBuffer(), "7");

    EXPECT_TRUE(press("\x1b", Key::Escape));
    EXPECT_EQ(ui.focus, nullptr);
    EXPECT_TRUE(handler.numberBuffer().empty());
}

TEST_F(Keyboard, TabMovesAlongTheTabOrder) {
    // The order: Gain, Mode, Multiplier, Width, Cutoff, HQMode.
    ui.focus = &ui.control(kGain);
    EXPECT_TRUE(press("\t", Key::Tab));
    EXPECT_EQ(focusedName(), "Mode");
    EXPECT_TRUE(press("`", Key::Grave));
    EXPECT_EQ(focusedName(), "Gain");
    EXPECT_TRUE(press("\t", Key::Tab, Mod::Shift));  // wraps back to the last
    EXPECT_EQ(focusedName(), "HQMode");
    EXPECT_TRUE(press("\t", Key::Tab));  // and forward to the first
    EXPECT_EQ(focusedName(), "Gain");

    // Disabled controls are passed over.
    ui.control(kMode).setPreventInteraction(true);
    ui.control(kMultiplier).setPreventInteraction(true);
    press("\t", Key::Tab);
    EXPECT_EQ(focusedName(), "Width");
    press("`", Key::Grave);
    EXPECT_EQ(focusedName(), "Gain");

    // A typed number is committed before the focus moves.
    press("9");
    press("\t", Key::Tab);
    EXPECT_EQ(ui.control(kGain).floatValue(), 9);
    EXPECT_TRUE(handler.numberBuffer().empty());

    // From a control outside the order (the preset selector, the A/B
    // control) either way leads to the order's first entry.
    FakeFocusable selector;
    for (std::uint32_t mods : {0u, Mod::Shift}) {
        ui.focus = &selector;
        press("\t", Key::Tab, mods);
        EXPECT_EQ(focusedName(), "Gain");
    }

    // Every other control disabled: the focus is cleared.
    for (unsigned pid : {kWidth, kCutoff, kHQ})
        ui.control(pid).setPreventInteraction(true);
    press("\t", Key::Tab);
    EXPECT_EQ(ui.focus, nullptr);

    // Switched off: Tab clears the focus.
    ui.control(kWidth).setPreventInteraction(false);
    ui.focus = &ui.control(kGain);
    ui.control(kMaster).setFloatValue(0);
    EXPECT_TRUE(press("\t", Key::Tab));
    EXPECT_EQ(ui.focus, nullptr);
}

TEST_F(Keyboard, TapKeysOnlyForTapControls) {
    // A tempo parameter with a tap formula (60 / seconds between taps).
    VLMParameter tempo = *ui.config.parameterForPid(kCutoff);
    tempo.tap = "60.0 / x";
    tempo.minValue = 20;
    tempo.maxValue = 300;
    VLMParameterControl& tapper = ui.add(&tempo);
    kit::Clock::shared().setMode(kit::Clock::Mode::Virtual);

    ui.focus = &tapper;
    EXPECT_TRUE(press("j"));
    kit::Clock::shared().advance(0.5);
    EXPECT_TRUE(press("f"));
    EXPECT_NEAR(tapper.floatValue(), 120, 0.5);
    EXPECT_TRUE(handler.numberBuffer().empty());

    ui.focus = &ui.control(kGain);
    EXPECT_FALSE(press("j"));
    EXPECT_FALSE(press("f"));
}

TEST_F(Keyboard, ArrowsGoThroughKeyEquivalentsWithTheirGranularity) {
    FakeFocusable focus;
    ui.focus = &focus;
    const std::string up = kit::utf8(kit::FunctionKey::UpArrow),
                      left = kit::utf8(kit::FunctionKey::LeftArrow);
    auto equivalent = [&](const std::string& c, std::uint32_t mods) {
        return handler.handlePerformKeyEquivalent(key(c, Key::Unknown, mods));
    };
    EXPECT_TRUE(equivalent(up, Mod::NumericPad | Mod::Shift | Mod::Command));
    EXPECT_TRUE(equivalent(up, Mod::NumericPad | Mod::Command));
    EXPECT_TRUE(equivalent(left, Mod::NumericPad));
    EXPECT_EQ(focus.arrows, (std::vector<std::pair<char32_t, int>>{{kit::FunctionKey::UpArrow, 2},
                                                                   {kit::FunctionKey::UpArrow, 1},
                                                                   {kit::FunctionKey::LeftArrow, 0}}));
    EXPECT_FALSE(equivalent(up, 0));              // no keypad flag
    EXPECT_FALSE(equivalent("c", Mod::Command));  // Command-C is not the handler's
    EXPECT_FALSE(equivalent("c", Mod::NumericPad));
    EXPECT_EQ(focus.arrows.size(), 3u);
    // Arrow keys never go through key-down.
    EXPECT_FALSE(press(up, Key::UpArrow, Mod::NumericPad));

    // A parameter control steps its value.
    ui.focus = &ui.control(kGain);
    EXPECT_TRUE(equivalent(up, Mod::NumericPad | Mod::Shift));
    EXPECT_EQ(ui.control(kGain).floatValue(), 3);
    ui.focus = nullptr;
    EXPECT_FALSE(equivalent(up, Mod::NumericPad));
}

TEST_F(Keyboard, UndoAndRedoGoToTheEditor) {
    EXPECT_TRUE(handler.keyboardShortcutUndo());
    EXPECT_TRUE(handler.keyboardShortcutRedo());
    EXPECT_TRUE(handler.keyboardShortcutUndo());
    EXPECT_EQ(ui.undos, 2);
    EXPECT_EQ(ui.redos, 1);
}
