#pragma once
// Drawers: views the editor slides over part of itself and away again. A
// drawer remembers the frame it is shown in, parks one width to the left of
// it while hidden and moves between the two in 0.25 s; a delegate may take
// over a change of visibility (running its own transition) or refuse it.
// VLMPresetsDrawer lists the product's factory presets by section (only those
// whose channel restrictions fit the instance's layout) and selects the
// chosen one through the preset bar's selector. Main thread only.
#include <memory>

#include "framework/model/VLMConfig.h"
#include "platform/kit/OutlineView.h"
#include "platform/kit/View.h"

class VLMDrawerView;
class VLMParameterControl;

class VLMDrawerViewDelegate {
public:
    virtual ~VLMDrawerViewDelegate() = default;
    // Asked before a toggle with the visibility about to be taken; false: the
    // delegate has handled (or refused) the change itself.
    virtual bool canDrawerViewToggleVisibilityToVisibility(VLMDrawerView&, bool /*visible*/) { return true; }
};

class VLMDrawerView : public vlm::kit::View {
public:
    // Not owned: the configuration outlives the drawer.
    VLMDrawerView(const vlm::kit::Rect& frame, const VLMConfig* config, bool visible);
    ~VLMDrawerView() override;

    bool visible() const { return visible_; }
    // Only the flag: for a delegate that runs its own transition.
    void setVisible(bool v) { visible_ = v; }
    bool animatesVisibility() const { return animatesVisibility_; }
    void setAnimatesVisibility(bool a) { animatesVisibility_ = a; }
    const VLMConfig* config() const { return config_; }
    VLMDrawerViewDelegate* delegate() const { return delegate_; }
    void setDelegate(VLMDrawerViewDelegate* d) { delegate_ = d; }
    vlm::kit::Rect originalFrame() const { return originalFrame_; }
    // originalFrame moved left by its own width.
    vlm::kit::Rect hiddenFrame() const;

    void shiftIntoView() { setFrame(originalFrame_); }
    void shiftOutOfView() { setFrame(hiddenFrame()); }
    void toggleVisibility();
    // Moves to the shown or hidden frame: animated (0.25 s, ease-in, from the
    // other frame) when animatesVisibility is set and the drawer is not there yet.
    void setVisibility(bool shown);

    // Transparent: nothing behind shows through from the drawer itself.
    void draw(vlm::kit::Canvas& c, const vlm::kit::Rect& dirty) override;
    // Drags, releases and scrolling stop here; presses go on.
    void mouseUp(const vlm::kit::Event&) override {}
    void mouseDragged(const vlm::kit::Event&) override {}
    void scrollWheel(const vlm::kit::Event&) override {}

private:
    const VLMConfig* config_;
    VLMDrawerViewDelegate* delegate_ = nullptr;
    vlm::kit::Rect originalFrame_;
    bool visible_;
    bool animatesVisibility_ = true;
};

class VLMDrawerMiniatureDelegate {
public:
    virtual ~VLMDrawerMiniatureDelegate() = default;
    virtual void drawerDidTapMiniature(VLMDrawerView& drawer, bool miniature) = 0;
};

class VLMPresetsDrawer : public VLMDrawerView {
public:
    // `categorized`: the product's {"sections": [{"section", "presets":
    // [{"name", "presetID", "channelRestrictions"?}], "channelRestrictions"?}]}.
    // The list is built once, for the channel layout given here.
    VLMPresetsDrawer(const vlm::kit::Rect& frame, const VLMConfig* config, bool visible, unsigned chanIn,
                     unsigned chanOut, const VLMPlist& categorized);

    // True without "channelRestrictions", else when one pair is (in, out).
    bool itemValidForCurrentChannels(const VLMPlist& item) const;
    // The sections that fit, each with only its fitting presets.
    const std::vector<VLMPlist>& sections() const { return sections_; }

    const VLMParameter* presets() const { return presets_; }
    VLMParameterControl* presetControl() const { return presetControl_; }
    void setPresetControl(VLMParameterControl* c) { presetControl_ = c; }
    const std::shared_ptr<vlm::kit::OutlineView>& outline() const { return outline_; }
    VLMDrawerMiniatureDelegate* miniatureDelegate() const { return miniatureDelegate_; }
    void setMiniatureDelegate(VLMDrawerMiniatureDelegate* d) { miniatureDelegate_ = d; }

    // The selected row's preset (a section row selects nothing) goes to the
    // preset selector, which sends its action (the editor applies it).
    void updateSelection();

    // A click beside the list.
    void mouseDown(const vlm::kit::Event& e) override;
    // Transparent above a 30-point strip of the theme's background, and a
    // grey line down the middle.
    void draw(vlm::kit::Canvas& c, const vlm::kit::Rect& dirty) override;

private:
    const VLMParameter* presets_;
    VLMParameterControl* presetControl_ = nullptr;
    VLMDrawerMiniatureDelegate* miniatureDelegate_ = nullptr;
    unsigned chanIn_, chanOut_;
    std::vector<VLMPlist> sections_;
    std::shared_ptr<vlm::kit::OutlineView> outline_;
};
