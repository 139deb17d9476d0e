#pragma once
// The control of a parameter with named options: a cycle control with a
// drop-down triangle. A click on the pill, or the up or down arrow, opens the
// "Options" menu; a click beside the pill or the left and right arrows step.
// Options the editor's channel layout does not allow are listed disabled.
#include "framework/controls/VLMCycleControl.h"
#include "platform/kit/Menu.h"

class VLMItemizedControl : public VLMCycleControl {
public:
    void create() override;
    vlm::kit::Rect rectAvailableForTextDisplay() const override {
        return VLMCycleControl::rectAvailableForTextDisplay().insetBy(6, 0);
    }
    void typesetAttributedStringValueBackgroundColor(vlm::kit::AttributedString s,
                                                     const vlm::kit::Color& c) override;
    void setFloatValue(float v) override;
    void handleClickOnMenuItem(vlm::kit::MenuItem& item);
    void popupItemizedOptions();
    bool incrementWithArrowGranularity(char32_t key, int granularity) override;
    void handleMouseDownWithEventGranularities(const VLMEvent& e, VLMGranularities g) override;
    void pulse(bool forward) override;
    // Whether option i is allowed in the editor's channel layout.
    bool optionAllowed(std::size_t i) const;

    vlm::kit::Menu& menu() { return menu_; }
    const std::shared_ptr<vlm::kit::TextLayer>& dropdown() const { return dropdown_; }
    static constexpr const char* PopupSelector = "popupItemizedOptions";
    ~VLMItemizedControl() override;

protected:
    using VLMCycleControl::VLMCycleControl;
    template <class T, class... Args>
    friend std::shared_ptr<T> VLMMakeControl(Args&&...);

private:
    vlm::kit::Menu menu_{"Options"};
    std::shared_ptr<vlm::kit::TextLayer> dropdown_;
    vlm::kit::MenuItem* currentItem_ = nullptr;
    bool shifted_ = false;
};
