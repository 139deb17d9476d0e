#pragma once
// The control of a parameter with a few discrete values: the current value as
// one line of text or one icon glyph, centred on a pill, stepped by a click
// (forward) or the arrow keys, with optional crementer triangles that flash on
// a step. Its behaviour is a set of hooks; the boolean, number and itemized
// controls (and the editor's preset control) change hooks, not algorithms.
// The look comes from the parameter's controlStyle (0..4).
#include "framework/controls/VLMFloatControl.h"

class VLMCycleControl : public VLMFloatControl {
public:
    void create() override;

    static std::shared_ptr<vlm::kit::TextLayer> triangleForSymbolColorSize(const std::string& glyph,
                                                                           const vlm::kit::Color& c,
                                                                           double size);
    static vlm::kit::AttributedString attributedStringForTriangleColorSize(const std::string& glyph,
                                                                           const vlm::kit::Color& c,
                                                                           double size);
    static vlm::kit::BasicAnimation standardPulse();
    static vlm::kit::BasicAnimation standardColorPulse();

    // Hooks.
    virtual bool includeCrementers() const { return parameter().includeCrementers; }
    virtual bool cycleArrows() const { return true; }
    virtual bool incrementOnMouseUp() const { return true; }
    virtual double defaultTextFontSize() const { return 13; }
    virtual double defaultIconFontSize() const { return 20; }
    virtual vlm::kit::Color colorForFloatValue(float v) const;
    virtual vlm::kit::Color backgroundColorForFloatValue(float v) const;
    virtual vlm::kit::AttributedString attributedStringForFloatValue(float v) const;
    vlm::kit::AttributedString attributedStringForStringValueColor(const std::string& text,
                                                                   const vlm::kit::Color& c) const;
    virtual vlm::kit::Rect rectAvailableForTextDisplay() const;
    virtual void typesetAttributedStringValueBackgroundColor(vlm::kit::AttributedString s,
                                                             const vlm::kit::Color& c);
    virtual void willUpdateHighlightWithFramePositionRoundingInset(vlm::kit::Rect f, vlm::kit::Point p,
                                                                   double r, bool inset) {
        animateHighlightToFramePositionRoundingInset(f, p, r, inset);
    }

    void setFloatValue(float v) override;
    void setPreventInteraction(bool p) override;
    void setDimmed(bool d) override;
    void setHighlit(bool h) override;
    void handleMouseDownWithEventGranularities(const VLMEvent& e, VLMGranularities g) override;
    bool incrementWithArrowGranularity(char32_t key, int granularity) override;
    vlm::kit::Size intrinsicContentSize() const override;
    void pulse(bool forward) override;

    void cycleValueForward(bool forward);
    void refreshAppearance();
    bool inaccurate() const { return inaccurate_; }
    void setInaccurate(bool i);
    bool canHighlight() const { return canHighlight_; }
    void setCanHighlight(bool c) { canHighlight_ = c; }
    // One point smaller at a time while wider than the text area; never below
    // the smallest size, and glyphs never shrink.
    vlm::kit::AttributedString potentiallyShrunkenVersionOfString(const vlm::kit::AttributedString& s) const;
    static constexpr double kSmallestShrunkenFontSize = 6;

    const std::shared_ptr<vlm::kit::Layer>& bg() const { return bg_; }
    const std::shared_ptr<vlm::kit::TextLayer>& value() const { return value_; }
    const std::shared_ptr<vlm::kit::TextLayer>& inc() const { return inc_; }
    const std::shared_ptr<vlm::kit::TextLayer>& dec() const { return dec_; }
    double maxWidth() const { return maxWidth_; }
    vlm::kit::Rect bgFrame() const { return bgFrame_; }

protected:
    using VLMFloatControl::VLMFloatControl;
    template <class T, class... Args>
    friend std::shared_ptr<T> VLMMakeControl(Args&&...);
    double maxWidth_ = 0;
    std::shared_ptr<vlm::kit::Layer> bg_;
    std::shared_ptr<vlm::kit::TextLayer> value_, inc_, dec_;

private:
    bool canHighlight_ = true;
    bool inaccurate_ = false;
    vlm::kit::Rect bgFrame_;
};

// The ordinary on/off box.
class VLMBooleanControl : public VLMCycleControl {
public:
    void create() override;
    bool includeCrementers() const override { return false; }
    double defaultIconFontSize() const override;
    vlm::kit::Color colorForFloatValue(float v) const override;
    vlm::kit::Color backgroundColorForFloatValue(float v) const override;

protected:
    using VLMCycleControl::VLMCycleControl;
    template <class T, class... Args>
    friend std::shared_ptr<T> VLMMakeControl(Args&&...);
};

// The master on/off glyph: glows (a soft shadow) while on.
class VLMGlowingBooleanControl : public VLMCycleControl {
public:
    void create() override;
    bool includeCrementers() const override { return false; }
    double defaultIconFontSize() const override { return 24; }
    void setFloatValue(float v) override;
    vlm::kit::Color colorForFloatValue(float v) const override;

protected:
    using VLMCycleControl::VLMCycleControl;
    template <class T, class... Args>
    friend std::shared_ptr<T> VLMMakeControl(Args&&...);
};
