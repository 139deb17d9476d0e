// Drift Engine's presets through its editor: the preset bar's places, the
// request a host makes ("Grungy" is preset 39), the drawer's stereo-only
// presets, pasting its settings URL, and presets under undo and A/B.
#include <gtest/gtest.h>

#include <map>

#include "framework/editor/VLMKeyboardHandler.h"
#include "framework/editor/tests/EditorTestKit.h"

using namespace editor_test;

namespace {

// 17 and the "Stereo" section (18 to 25) are stereo only.
constexpr std::int64_t kGrungy = 39, kBustedStereo = 17, kFirstAfterStereo = 26;

// A later set for the same parameter overwrites an earlier one, so the map holds the last value
// sent for each pid, and comparing two maps ignores the order of sending.
std::map<unsigned, float> sentByPid(const Host& host) {
    std::map<unsigned, float> m;
    for (const Host::Set& v : host.sets)
        m[static_cast<unsigned>(v.pid)] = v.value;
    return m;
}

// The destructor body runs before the base class lets go of the editor, so delayed requests are
// cancelled while it still exists. The run loop is shared, and a request left behind could fire
// during a later test.
struct DriftEditor : Editor {
    explicit DriftEditor(Host* host, unsigned in = 2, unsigned out = 2) : Editor(host, in, out) {}
    ~DriftEditor() { kit::RunLoop::main().cancelPreviousPerformRequests(ui.get()); }
};

}  // namespace

TEST(DriftPresets, TheBarSitsAtDriftsPlaces) {
    Host host;
    DriftEditor e(&host);
    EXPECT_EQ(e.ui->presetControl()->frame(), (Rect{132, 0, 240, 30}));
    EXPECT_EQ(e.ui->abControl()->frame(), (Rect{445, 0, 62, 30}));
    // The drawer starts right under the 30 high preset bar and covers the 504 by 336 main panel.
    // Its outline takes half that width.
    EXPECT_EQ(e.ui->presetsDrawer()->originalFrame(), (Rect{0, 30, 504, 336}));
    EXPECT_EQ(e.ui->presetsDrawer()->outline()->frame().width(), 252);
}

TEST(DriftPresets, GrungyIsRequestedByNameOrIndexThroughTheEditor) {
    for (bool byName : {true, false}) {
        // A new host per pass, so the recorded sets and announcements come from this one request.
        Host host;
        DriftEditor e(&host);
        ASSERT_EQ(VLMPresetIndexForName(*GetPresets(), VLMPlist("Grungy")), kGrungy);
        EXPECT_TRUE(byName ? e.ui->requestPresetNamed("Grungy") : e.ui->requestPresetKeyed(kGrungy));
        // Comparing the full maps also catches parameters that were sent although the preset
        // should leave them alone.
        EXPECT_EQ(sentByPid(host), presetValues(kGrungy, {2, 2}));
        EXPECT_EQ(host.presets.back(), (std::pair<std::string, std::int64_t>{"Grungy", kGrungy}));
        EXPECT_EQ(e.ui->presetControl()->floatValue(), kGrungy);
        EXPECT_EQ(e.ui->presetBar()->presetCycleControl()->value()->string().string(), "Grungy");
    }
}

TEST(DriftPresets, StereoOnlyPresetsStayOutOfMonoEditors) {
    // Compares the text of each outline row, so it sees what the user would see and not the preset
    // table behind it.
    auto listed = [](const VLMPresetsDrawer& drawer, const std::string& name) {
        const kit::OutlineView& outline = *drawer.outline();
        for (int r = 0; r < outline.numberOfRows(); ++r)
            if (outline.textOfRow(r) == name)
                return true;
        return false;
    };
    const std::string busted = GetPresets()->stringValues[kBustedStereo];
    struct Case {
        unsigned in, out;
        bool stereo;
    };
    // One input with two outputs still counts as stereo. Only the 1 in, 1 out editor hides these
    // presets and refuses a request for them.
    for (Case c : {Case{2, 2, true}, Case{1, 2, true}, Case{1, 1, false}}) {
        Host host;
        DriftEditor e(&host, c.in, c.out);
        EXPECT_TRUE(listed(*e.ui->presetsDrawer(), "Grungy"));
        EXPECT_EQ(listed(*e.ui->presetsDrawer(), busted), c.stereo) << c.in << c.out;
        EXPECT_EQ(e.ui->requestPresetKeyed(kBustedStereo), c.stereo);
        // Stepping from the preset before it passes over it in mono.
        e.ui->lastSavedPresetWasKeyed(kBustedStereo - 1);
        e.ui->presetControl()->primaryControl()->incrementWithArrowGranularity(kit::FunctionKey::RightArrow,
                                                                               0);
        // Starting from 16, the right arrow reaches 17 in stereo. In mono it skips 17 and the
        // whole section 18 to 25 and lands on 26.
        EXPECT_EQ(e.ui->presetControl()->floatValue(), c.stereo ? kBustedStereo : kFirstAfterStereo);
    }
}

TEST(DriftPresets, TheLegacySettingsQueryReadsLikeTheCurrentOne) {
    Host current, legacy;
    DriftEditor a(&current), b(&legacy);
    // The current form separates name and value with a colon and pairs with a slash. The legacy
    // form uses the usual = and &.
    ASSERT_TRUE(
        a.ui->keyboard()->applyURLEncodedPreset("https://www.velmora.example/drift-eng/2.0.1/?rm:1/wfs:0.5"));
    ASSERT_TRUE(
        b.ui->keyboard()->applyURLEncodedPreset("https://www.velmora.example/drift-eng/2.0.1/?rm=1&wfs=0.5"));
    EXPECT_EQ(sentByPid(current), sentByPid(legacy));
    const VLMConfig& config = a.ui->config();
    // Two empty maps would also compare equal, so the values themselves are checked too, and at()
    // throws if the parameter was never sent.
    EXPECT_EQ(sentByPid(current).at(config.parameterForCodename("rm")->pid), 1);
    EXPECT_EQ(sentByPid(current).at(config.parameterForCodename("wfs")->pid), 0.5f);
    EXPECT_TRUE(
        a.ui->keyboard()->isSettingsURLForProduct("https://www.velmora.example/drift-eng/2.0.1/?rm:1"));
}

TEST(DriftPresets, PresetsGoThroughUndoAndAB) {
    Host host;
    DriftEditor e(&host);
    // Snapshots are taken after a delay. Without this wait there would be no opening state for
    // undo to return to.
    advance(0.6);  // the opening snapshot
    const std::vector<float> opening = e.current();

    e.ui->requestPresetNamed("Grungy");
    // The same delay again, so that the preset becomes an undo step of its own.
    advance(0.6);
    const std::vector<float> grungy = e.current();
    ASSERT_NE(grungy, opening);
    EXPECT_TRUE(e.ui->undoButton()->buttonEnabled());

    // Undo returns to the opening values, redo brings Grungy back.
    ASSERT_TRUE(e.ui->undo());
    EXPECT_EQ(e.current(), opening);
    ASSERT_TRUE(e.ui->redo());
    EXPECT_EQ(e.current(), grungy);

    // Slot B gets another preset; back in A, Grungy and its index return.
    e.ui->abControlChangeTriggeredByButton(*e.ui->abControl(), 1);
    // This request lands in slot B and must leave the values kept for slot A untouched.
    e.ui->requestPresetKeyed(0);
    EXPECT_NE(e.current(), grungy);
    e.ui->abControlChangeTriggeredByButton(*e.ui->abControl(), 0);
    EXPECT_EQ(e.current(), grungy);
    EXPECT_EQ(e.ui->presetControl()->floatValue(), kGrungy);
    // Returning to A also announces its preset to the host again, so the host's last entry is
    // Grungy and not preset 0 from slot B.
    EXPECT_EQ(host.presets.back(), (std::pair<std::string, std::int64_t>{"Grungy", kGrungy}));
}
