#pragma once
// Small icon buttons (one glyph over a circular spotlight that can light or
// flash), the numeric meter button, the HUD row of mode indicators in the
// power box, the inset shadow box behind them, and the A/B switch.
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "framework/model/VLMDescription.h"
#include "framework/model/VLMHUD.h"
#include "platform/kit/View.h"

class VLMSymbolButton : public vlm::kit::Control {
public:
    VLMSymbolButton(const vlm::kit::Rect& frame, std::string glyph, double size, vlm::kit::Color color);
    // Builds the layers; virtual hooks (defaultFont) work from here on.
    virtual void create();
    template <class T, class... Args>
    static std::shared_ptr<T> make(Args&&... args) {
        auto b = std::make_shared<T>(std::forward<Args>(args)...);
        b->create();
        return b;
    }

    virtual std::shared_ptr<vlm::kit::Font> defaultFont() const;
    virtual vlm::kit::AttributedString attributedStringForGlyphColor(const std::string& text,
                                                                     const vlm::kit::Color* color) const;
    // Shows a new text (the button's colour when `color` is null).
    void resetGlyphColor(const std::string& text, const vlm::kit::Color* color);
    bool buttonEnabled() const { return buttonEnabled_; }
    void setButtonEnabled(bool e);
    bool selected() const { return selected_; }
    void setSelected(bool s);
    void flash();
    bool acceptsFirstMouse(const vlm::kit::Event*) const override { return true; }
    // Fires the action on the press; a disabled button swallows it.
    void mouseDown(const vlm::kit::Event& e) override;

    const vlm::kit::Color& color() const { return color_; }
    const std::shared_ptr<vlm::kit::Font>& font() const { return font_; }
    const std::shared_ptr<vlm::kit::TextLayer>& glyph() const { return glyph_; }
    const std::shared_ptr<vlm::kit::Layer>& spotlight() const { return spotlight_; }
    double size() const { return size_; }
    const std::string& text() const { return text_; }
    unsigned nid() const { return nid_; }
    void setNid(unsigned n) { nid_ = n; }

protected:
    vlm::kit::Color color_;
    std::shared_ptr<vlm::kit::Font> font_;
    std::shared_ptr<vlm::kit::TextLayer> glyph_;
    std::shared_ptr<vlm::kit::Layer> spotlight_;
    double size_;
    std::string text_;
    bool buttonEnabled_ = true;
    bool selected_ = false;
    unsigned nid_ = 0;
};

// A reading in the text font followed by a unit suffix in the unit font.
class VLMMeterButton : public VLMSymbolButton {
public:
    using VLMSymbolButton::VLMSymbolButton;
    void create() override;
    std::shared_ptr<vlm::kit::Font> defaultFont() const override;
    vlm::kit::AttributedString attributedStringForGlyphColor(const std::string& text,
                                                             const vlm::kit::Color* color) const override;
    // Shown with the next resetGlyphColor.
    void setSuffix(std::string suffix);
    const std::string& suffix() const { return suffix_; }
    double suffixSize() const { return suffixSize_; }
    void setSuffixSize(double s) { suffixSize_ = s; }

private:
    std::string suffix_;
    vlm::kit::AttributedString attributedSuffix_;
    double suffixSize_ = 10;
};

class VLMHUDDisplay;
class VLMHUDDisplayDelegate {
public:
    virtual ~VLMHUDDisplayDelegate() = default;
    virtual void hudWantsToUpdatePid(VLMHUDDisplay& hud, unsigned pid) = 0;
};

class VLMHUDDisplay : public vlm::kit::View {
public:
    // `indicators`: the product's HUD rows; `values`: the editor's current
    // values indexed by pid.
    VLMHUDDisplay(const vlm::kit::Rect& frame, std::span<const VLMHUDIndicator> indicators,
                  const std::vector<float>& values);
    // Re-renders the indicators whose pid is flagged as changed.
    void updateWithParamsChanges(const std::vector<float>& values, const std::vector<bool>& changes);
    void indicatorTapped(VLMSymbolButton& sender);
    VLMHUDDisplayDelegate* delegate() const { return delegate_; }
    void setDelegate(VLMHUDDisplayDelegate* d) { delegate_ = d; }
    const std::vector<std::shared_ptr<VLMSymbolButton>>& indicators() const { return indicators_; }

private:
    void render(VLMSymbolButton& button, const VLMHUDIndicator& indicator, float value);
    std::span<const VLMHUDIndicator> table_;
    std::vector<std::shared_ptr<VLMSymbolButton>> indicators_;
    VLMHUDDisplayDelegate* delegate_ = nullptr;
};

// The rounded, softly shadowed frame behind the HUD and the meter button.
class VLMInsetShadowBox : public vlm::kit::View {
public:
    VLMInsetShadowBox(const vlm::kit::Rect& frame, vlm::kit::Color productColor)
        : View(frame), colour_(productColor) {}
    void draw(vlm::kit::Canvas& c, const vlm::kit::Rect&) override;

private:
    vlm::kit::Color colour_;
};

class VLMABControl;
class VLMABControlDelegate {
public:
    virtual ~VLMABControlDelegate() = default;
    // 0: the A button and every keyboard action; 1: B; 2: the copy arrow.
    virtual void abControlChangeTriggeredByButton(VLMABControl& control, int button) = 0;
};

// The A/B switch of the preset bar: "A", a copy arrow and "B", and a box that
// slides under the active slot. It holds no settings: it reports presses to
// its delegate, and the editor tells it which slot to show.
class VLMABControl : public vlm::kit::Control {
public:
    explicit VLMABControl(const vlm::kit::Rect& frame);
    void create();
    static std::shared_ptr<VLMABControl> make(const vlm::kit::Rect& frame);
    // 0: slot A, 1: slot B, anything else: neither.
    void updatePositionAnimated(int state, bool animated);
    void handleTap(VLMSymbolButton& sender);
    // Keyboard interface of focusable controls.
    bool acceptsTransientStringBuffers() const { return false; }
    void setTransientStringValue(const std::string&) { report(0); }
    bool incrementWithArrowGranularity(char32_t, int) {
        report(0);
        return true;
    }
    bool toggleBooleanControl() {
        report(0);
        return true;
    }
    bool tap() {
        report(0);
        return true;
    }

    VLMABControlDelegate* delegate() const { return delegate_; }
    void setDelegate(VLMABControlDelegate* d) { delegate_ = d; }
    const std::shared_ptr<VLMSymbolButton>& a() const { return a_; }
    const std::shared_ptr<VLMSymbolButton>& b() const { return b_; }
    const std::shared_ptr<VLMSymbolButton>& arrow() const { return arrow_; }
    const std::shared_ptr<vlm::kit::Layer>& box() const { return box_; }

private:
    void report(int button);
    std::shared_ptr<VLMSymbolButton> a_, b_, arrow_;
    std::shared_ptr<vlm::kit::Layer> box_;
    VLMABControlDelegate* delegate_ = nullptr;
};
