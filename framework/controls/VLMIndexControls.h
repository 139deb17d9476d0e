#pragma once
// Controls of indexed parameters that show every value at once: the segmented
// toggle, the note-value slider (glyphs in rows) and the grid of circular cells.
#include <vector>

#include "framework/controls/VLMFloatControl.h"

// All texts side by side; the current one boxed. A quick click flips a
// two-valued switch; otherwise the value under the pointer is chosen and a
// drag moves the choice.
class VLMToggleControl : public VLMFloatControl {
public:
    ~VLMToggleControl() override;
    void create() override;
    void setFloatValue(float v) override;
    void setHighlit(bool h) override;
    void handleMouseDownWithEventGranularities(const VLMEvent& e, VLMGranularities g) override;
    void handleMouseDraggedWithEventGranularities(const VLMEvent& e, VLMGranularities g) override;
    void handleMouseUpWithEventGranularities(const VLMEvent& e, VLMGranularities g) override;
    void abandonGesture(const VLMEvent& e) override;
    void toggleDraggedToPointFromEvent(const VLMEvent& e);

    const std::vector<std::shared_ptr<vlm::kit::TextLayer>>& values() const { return values_; }
    const std::shared_ptr<vlm::kit::Layer>& selected() const { return selected_; }
    static constexpr const char* ToggleSelector = "toggleDraggedToPointFromEvent";

protected:
    using VLMFloatControl::VLMFloatControl;
    template <class T, class... Args>
    friend std::shared_ptr<T> VLMMakeControl(Args&&...);

private:
    std::vector<std::shared_ptr<vlm::kit::TextLayer>> values_;
    std::shared_ptr<vlm::kit::Layer> selected_;
    bool didDrag_ = false;
    bool caughtUp_ = false;
};

// Note values as glyphs of the icon font placed by cueSymbolPositions; the
// index is the value.
class VLMNoteSlider : public VLMFloatControl {
public:
    void create() override;
    vlm::kit::Rect availableRect() const;
    void positionSelectionWithReferenceFrame(vlm::kit::Rect f);
    // Values without a glyph (outside 0..glyphs-1, or not finite) light nothing.
    void setFloatValue(float v) override;
    void setHighlit(bool h) override;
    void selectIndexFromEvent(const VLMEvent& e);
    void handleMouseDownWithEventGranularities(const VLMEvent& e, VLMGranularities g) override;
    void handleMouseDraggedWithEventGranularities(const VLMEvent& e, VLMGranularities g) override;
    float incrementedValueForArrowGranularity(char32_t key, int granularity) override;

    const std::vector<std::shared_ptr<vlm::kit::TextLayer>>& symbols() const { return symbols_; }
    const std::shared_ptr<vlm::kit::Layer>& selection() const { return selection_; }

protected:
    using VLMFloatControl::VLMFloatControl;
    template <class T, class... Args>
    friend std::shared_ptr<T> VLMMakeControl(Args&&...);

private:
    void select(std::size_t index);
    std::vector<std::shared_ptr<vlm::kit::TextLayer>> symbols_;
    std::shared_ptr<vlm::kit::Layer> selection_;
};

// An n x n grid of circular cells (n the integer nearest to the square root of
// the number of values), filled row by row from the top left, each with a
// faint disc in its entry's colour and its glyph; the current cell is ringed
// and a label under the grid names the value.
class VLMGridControl : public VLMFloatControl {
public:
    void create() override;
    void addSquares();
    void drawLayerInContext(vlm::kit::Layer& layer, vlm::kit::Canvas& canvas) override;
    // Values without a cell leave the ring where it is.
    void setFloatValue(float v) override;
    void setHighlit(bool h) override;
    float indexValueForEvent(const VLMEvent& e) const;
    void handleMouseDownWithEventGranularities(const VLMEvent& e, VLMGranularities g) override;
    void handleMouseDraggedWithEventGranularities(const VLMEvent& e, VLMGranularities g) override;
    float incrementedValueForArrowGranularity(char32_t key, int granularity) override;

    int square() const { return square_; }
    std::size_t valueCount() const;
    const std::optional<std::vector<vlm::kit::Rect>>& squares() const { return squares_; }
    const std::shared_ptr<vlm::kit::Layer>& bg() const { return bg_; }
    const std::shared_ptr<vlm::kit::Layer>& current() const { return current_; }
    const std::shared_ptr<vlm::kit::TextLayer>& strValue() const { return strValue_; }

protected:
    using VLMFloatControl::VLMFloatControl;
    template <class T, class... Args>
    friend std::shared_ptr<T> VLMMakeControl(Args&&...);

private:
    void placeRing();
    void placeLabel();
    int square_ = 0;
    std::shared_ptr<vlm::kit::Layer> bg_, current_;
    std::shared_ptr<vlm::kit::TextLayer> strValue_;
    vlm::kit::Rect strValueRect_;
    std::optional<std::vector<vlm::kit::Rect>> squares_;
};
