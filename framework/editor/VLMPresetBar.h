#pragma once
// The 30-point strip along the bottom of the editor: undo and redo at the
// left, the preset selector in the middle, the A/B switch at the right. The
// selector is a parameter control over the product's presets parameter whose
// primary control, VLMPresetControl, shows the preset's name between two
// triangles that step through the presets (passing over those the channel
// layout excludes); a click between them opens or closes the presets drawer.
// The selector's name turns italic while the settings differ from the preset.
#include <memory>

#include "framework/controls/VLMCycleControl.h"
#include "framework/controls/VLMSymbolButton.h"
#include "framework/editor/VLMParameterControl.h"

class VLMPresetControl : public VLMCycleControl {
public:
    void create() override;
    // A triangle at the left (edge 0) or right (edge 2) edge: a strip 44
    // points wide, 12 points high, centred vertically.
    std::shared_ptr<vlm::kit::TextLayer> addCrementerWithGlyphEdge(const std::string& glyph, int edge);
    std::shared_ptr<vlm::kit::Layer> addDividerWithX(double x);

    bool includeCrementers() const override { return false; }
    vlm::kit::Rect rectAvailableForTextDisplay() const override { return bounds().insetBy(48, 0); }
    // The preset's name in 13-point Helvetica Neue; an index outside the
    // names shows nothing.
    vlm::kit::AttributedString attributedStringForFloatValue(float v) const override;
    void setHighlit(bool) override {}
    // Triangles (with 20 points of slack above and below) step; a click
    // between them is a meaningless tap for the editor (the drawer).
    void handleMouseDownWithEventGranularities(const VLMEvent& e, VLMGranularities g) override;
    void pulse(bool forward) override;

    const std::shared_ptr<vlm::kit::TextLayer>& decrementer() const { return decrementer_; }
    const std::shared_ptr<vlm::kit::TextLayer>& incrementer() const { return incrementer_; }
    const std::shared_ptr<vlm::kit::Layer>& leftDivider() const { return leftDivider_; }
    const std::shared_ptr<vlm::kit::Layer>& rightDivider() const { return rightDivider_; }

protected:
    using VLMCycleControl::VLMCycleControl;
    template <class T, class... Args>
    friend std::shared_ptr<T> VLMMakeControl(Args&&...);

private:
    void step(bool forward);
    std::shared_ptr<vlm::kit::TextLayer> decrementer_, incrementer_;
    std::shared_ptr<vlm::kit::Layer> leftDivider_, rightDivider_;
};

class VLMPresetBar : public vlm::kit::View {
public:
    // `frame` is the clump area's width by 30 points; without a presets
    // parameter the bar has no selector.
    VLMPresetBar(const vlm::kit::Rect& frame, const VLMParameter* presets, VLMChannelLayout layout);

    const std::shared_ptr<VLMParameterControl>& presetControl() const { return presetControl_; }
    // The selector's primary control; null without a selector.
    VLMPresetControl* presetCycleControl() const;
    const std::shared_ptr<VLMABControl>& ab() const { return ab_; }
    const std::shared_ptr<VLMSymbolButton>& undo() const { return undo_; }
    const std::shared_ptr<VLMSymbolButton>& redo() const { return redo_; }

    bool dirty() const { return dirty_; }
    void setDirty(bool dirty);

    // A dashed grey line along the top edge.
    void draw(vlm::kit::Canvas& c, const vlm::kit::Rect& dirty) override;

private:
    std::shared_ptr<VLMParameterControl> presetControl_;
    std::shared_ptr<VLMABControl> ab_;
    std::shared_ptr<VLMSymbolButton> undo_, redo_;
    bool dirty_ = false;
};
