// Pulse Engine's editor: tap tempo on Tempo and Rate through the keyboard,
// the Rate Mode conversions from the context menu through the product's
// sketch, preset names and indices, the presets drawer by layout, and the
// HUD's tube-noise indicator.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "framework/editor/VLMKeyboardHandler.h"
#include "framework/testing/VLMProductEditorTestKit.h"
#include "framework/visual/VLMParameterSketch.h"

namespace kit = vlm::kit;
using kit::Rect;

namespace {

// Pulse Engine's editor as the AAX binding opens it, with the product's own
// sketch views (the conversions are the sketch's) and the keyboard handler.
struct Pulse : VLMProductEditorRig {
    explicit Pulse(unsigned in = 2, unsigned out = 2)
        : VLMProductEditorRig(in, out, {}, std::make_shared<VLMSketchViewFactory>()) {
        kit::RunLoop::main().runFor(0.5);  // the sketch joins the power box
    }
    bool type(const char* characters) {
        return ui->keyboard()->handleKeyDownEvent(
            kit::Event::key(kit::EventType::KeyDown, characters, kit::KeyCode::Unknown));
    }
    // The values sent since the last call, by codesafe name.
    std::map<std::string, float> takeSetsByName() {
        std::map<std::string, float> m;
        for (const VLMRecordingEditorHost::Set& s : takeSets())
            m[ui->config().parameterForPid(s.pid)->codesafeName] = s.value;
        return m;
    }
};

}  // namespace

TEST(PulseEditorTap, TapsSetTempoAndRateFromTheIntervalBetweenTheLastTwo) {
    struct Case {
        const char* parameter;
        double interval;
        float value;  // after rounding to 0.1 and clamping to the range
    };
    for (Case c :
         {Case{"Tempo", 0.5, 120}, Case{"Tempo", 0.47, 127.7f}, Case{"Tempo", 0.1, 300}, Case{"Tempo", 4, 30},
          Case{"Rate", 0.25, 4}, Case{"Rate", 4.9, 0.2f}, Case{"Rate", 0.01, 20}}) {
        SCOPED_TRACE(testing::Message() << c.parameter << " " << c.interval);
        Pulse p;
        p.set("TempoSync", 0);
        p.effectFollowsHost();
        p.ui->bringParameterControlIntoFocus(&p.control(c.parameter));
        const float before = p.value(c.parameter);
        EXPECT_TRUE(p.type("j"));  // the first tap after opening sets nothing
        EXPECT_EQ(p.value(c.parameter), before);
        kit::Clock::shared().advance(c.interval);
        EXPECT_TRUE(p.type("f"));
        EXPECT_FLOAT_EQ(p.value(c.parameter), c.value);
        ASSERT_FALSE(p.host.sets.empty());
        EXPECT_EQ(p.host.sets.back().pid, p.parameter(c.parameter).pid);
        EXPECT_FLOAT_EQ(p.host.sets.back().value, c.value);
    }
}

TEST(PulseEditorTap, PausesOfFiveSecondsAndTheSyncedTempoSetNothing) {
    Pulse p;
    p.set("TempoSync", 0);
    p.effectFollowsHost();
    p.ui->bringParameterControlIntoFocus(&p.control("Tempo"));
    EXPECT_TRUE(p.type("j"));
    for (double pause : {5.0, 9.0}) {
        kit::Clock::shared().advance(pause);
        EXPECT_TRUE(p.type("j"));
        EXPECT_EQ(p.value("Tempo"), 120) << pause;  // the default, untouched
    }
    // Two taps at one instant: a zero interval sets nothing either.
    EXPECT_TRUE(p.type("j"));
    EXPECT_EQ(p.value("Tempo"), 120);
    // The last counted tap starts the next interval.
    kit::Clock::shared().advance(0.4);
    EXPECT_TRUE(p.type("f"));
    EXPECT_FLOAT_EQ(p.value("Tempo"), 150);

    // Synced to the host, Tempo is disabled: its keys are not taps.
    p.set("TempoSync", 1);
    p.effectFollowsHost();
    kit::Clock::shared().advance(0.5);
    EXPECT_FALSE(p.control("Tempo").tap());
    EXPECT_FLOAT_EQ(p.value("Tempo"), 150);
    // Parameters without a tap text take neither key as a tap.
    p.ui->bringParameterControlIntoFocus(&p.control("Depth"));
    const std::size_t sent = p.host.sets.size();
    p.type("j");
    kit::Clock::shared().advance(0.5);
    p.type("j");
    EXPECT_EQ(p.host.sets.size(), sent);
}

TEST(PulseEditorConversions, RateModeMenuCopiesBetweenNoteAndHertz) {
    Pulse p;
    ASSERT_TRUE(p.ui->sketch());
    auto convert = [&](const char* expectedTitle) {
        VLMParameterControl& mode = p.control("RateMode");
        const Rect r = mode.convertRectToView(mode.bounds(), nullptr);
        auto menu = p.ui->menuForEvent(
            kit::Event::mouse(kit::EventType::RightMouseDown,
                              {r.origin.x + r.size.width / 2, r.origin.y + r.size.height / 2}, 0));
        ASSERT_TRUE(menu);
        kit::MenuItem* item = menu->itemWithTitle(expectedTitle);
        ASSERT_NE(item, nullptr) << expectedTitle;
        EXPECT_TRUE(item->isEnabled());
        p.ui->contextMenuDoStaticConversion();
        p.effectFollowsHost();
    };
    struct Case {
        std::map<std::string, float> before;
        const char* title;
        std::map<std::string, float> sent;
    };
    for (const Case& c : {Case{{{"RateMode", 0}, {"Tempo", 120}, {"Note", 6}, {"TempoSync", 0}},
                               "Copy BPM to Hz",
                               {{"Rate", 2}, {"RateMode", 1}}},
                          Case{{{"RateMode", 1}, {"Rate", 2}, {"Tempo", 120}, {"Note", 0}},
                               "Copy Hz to BPM",
                               {{"Note", 6}, {"RateMode", 0}}},
                          Case{{{"RateMode", 1}, {"Rate", 1}, {"Tempo", 210}, {"Note", 6}},
                               "Copy Hz to BPM",
                               {{"Note", 0}, {"RateMode", 0}}}}) {
        SCOPED_TRACE(c.title);
        for (const auto& [name, v] : c.before)
            p.set(name.c_str(), v);
        p.effectFollowsHost();
        p.takeSets();
        convert(c.title);
        EXPECT_EQ(p.takeSetsByName(), c.sent);
    }
}

TEST(PulseEditorPresets, NamesAndIndicesBothWays) {
    Pulse p;
    // Exact names; any other text (and "N/A") leaves the selector as it is.
    VLMExpectPresetsShownForNames(*p.ui, 7,
                                  {{"Chop", 46},
                                   {"chop", 7},
                                   {"N/A", 7},
                                   {"Default", 0},
                                   {"M/S Beat Slice", 64},
                                   {"Keyboard Shimmer", 9}});
    EXPECT_TRUE(p.host.sets.empty());
    VLMExpectPresetsAnnounced(
        *p.ui, p.host, {46.7f, 64, 65, -1, std::numeric_limits<float>::quiet_NaN()},
        {{"Chop", 46}, {"M/S Beat Slice", 64}, {"N/A", 65}, {"N/A", 4294967295}, {"N/A", 4294967295}});
    // Every name reported brings its index back.
    for (int i = 1; i <= 64; ++i) {
        p.host.presets.clear();
        p.ui->notifyPresetChange(static_cast<float>(i));
        p.ui->lastSavedPresetWasNamed(p.host.presets.at(0).first);
        EXPECT_EQ(p.ui->presetControl()->floatValue(), i);
    }
}

TEST(PulseEditorPresets, KeyboardShimmerAloneSwitchesTheTubeNoiseOff) {
    for (unsigned out : {1u, 2u}) {
        Pulse p(out, out);
        for (int i = 0; i <= 64; ++i) {
            p.set("TubeNoiseGain", 12);
            if (p.ui->requestPresetKeyed(i)) {  // the layout's presets
                EXPECT_EQ(p.value("TubeNoiseGain"), i == 9 ? -96 : 0) << i;
            }
        }
    }
}

TEST(PulseEditorPresets, TheDrawerShowsTheSectionsAndPresetsOfTheLayout) {
    auto range = [](int first, int last) {
        std::vector<std::int64_t> ids;
        for (int i = first; i <= last; ++i)
            ids.push_back(i);
        return ids;
    };
    auto join = [](std::vector<std::vector<std::int64_t>> parts) {
        std::vector<std::int64_t> ids;
        for (const auto& part : parts)
            ids.insert(ids.end(), part.begin(), part.end());
        return ids;
    };
    using Sections = std::vector<std::pair<std::string, std::vector<std::int64_t>>>;
    const std::vector<std::int64_t> synced = range(44, 64);
    const Sections stereoOut{
        {"Basic", range(0, 4)},
        {"Stereo", range(5, 8)},
        {"Historical", join({range(9, 13), {15}})},
        {"Vibraphonists", {17, 18}},
        {"Harmonic", join({range(19, 22), {24}, range(26, 28)})},
        {"Bizarre", {36, 38, 40, 42}},
        {"Beat Synced", synced},
    };
    Sections stereo = stereoOut;
    stereo.insert(stereo.begin() + 5, {"Mid/Side", range(29, 35)});
    struct Case {
        unsigned in, out;
        Sections sections;
    };
    for (const Case& c : {Case{1,
                               1,
                               {{"Basic", range(0, 4)},
                                {"Historical", {9, 10, 11, 12, 14, 16}},
                                {"Vibraphonists", {17, 18}},
                                {"Harmonic", {19, 20, 21, 23, 25}},
                                {"Bizarre", {37, 39, 41, 43}},
                                {"Beat Synced", synced}}},
                          Case{1, 2, stereoOut}, Case{2, 2, stereo}}) {
        SCOPED_TRACE(testing::Message() << c.in << " -> " << c.out);
        Pulse p(c.in, c.out);
        ASSERT_TRUE(p.ui->presetsDrawer());
        Sections shown;
        for (const VLMPlist& section : p.ui->presetsDrawer()->sections()) {
            std::vector<std::int64_t> ids;
            const VLMPlist& presets = section.objectForKey("presets");
            for (std::size_t i = 0; i < presets.count(); ++i)
                ids.push_back(static_cast<std::int64_t>(presets[i].objectForKey("presetID").doubleValue()));
            shown.emplace_back(section.objectForKey("section").stringValue(), ids);
        }
        EXPECT_EQ(shown, c.sections);
    }
}

TEST(PulseEditorHUD, TheNoiseIndicatorShowsAndSwitchesTheTubeNoise) {
    Pulse p;
    ASSERT_TRUE(p.ui->hud());
    EXPECT_EQ(p.ui->hud()->frame(), (Rect{6, 244, 50, 29}));
    ASSERT_EQ(p.ui->hud()->indicators().size(), 1u);
    VLMSymbolButton& button = *p.ui->hud()->indicators()[0];
    const unsigned noise = p.parameter("TubeNoiseGain").pid;
    EXPECT_EQ(button.nid(), noise);
    EXPECT_EQ(button.frame(), (Rect{4, 0, 42, 29}));
    // Off only at exactly -96; a tap turns it on at 0 dB, any other level
    // (not remembered) off.
    VLMExpectHUDTaps(p, button, "TubeNoiseGain", noise, 0xE213,
                     {{-96, 0.2, "Noise Off", 0},
                      {0, 1, "Noise On", -96},
                      {-12, 1, "Noise On", -96},
                      {24, 1, "Noise On", -96},
                      {-95.5f, 1, "Noise On", -96}});
    // A value that is no number switches the noise off.
    p.ui->setMemoizedPValueDirectly(noise, std::numeric_limits<float>::quiet_NaN());
    p.ui->hud()->indicatorTapped(button);
    EXPECT_EQ(p.value("TubeNoiseGain"), -96);
    // Any other pid is not the indicator's.
    const std::size_t sent = p.host.sets.size();
    p.ui->hudWantsToUpdatePid(*p.ui->hud(), p.parameter("Depth").pid);
    EXPECT_EQ(p.host.sets.size(), sent);
}
