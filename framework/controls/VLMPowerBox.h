#pragma once
// The strip along the editor's right-hand side, filled with the product
// colour: the logo button, the gear (in products with advanced controls), a
// separator and the product logo stamp at the top. Plus the edge drawing
// helpers shared with the clump views.
#include <array>
#include <memory>

#include "framework/controls/VLMSymbolButton.h"
#include "framework/model/VLMDescription.h"
#include "platform/kit/Image.h"
#include "platform/kit/View.h"

// The product logo drawn into a clipping layer of its own.
class VLMLogoStamp : public vlm::kit::View {
public:
    VLMLogoStamp(const vlm::kit::Rect& frame, std::shared_ptr<const vlm::kit::Image> logo);
    void create();
    void drawLayerInContext(vlm::kit::Layer& layer, vlm::kit::Canvas& canvas) override;
    bool acceptsFirstMouse(const vlm::kit::Event*) const override { return true; }
    const VLMMetadata* metadata() const { return metadata_; }
    void setMetadata(const VLMMetadata* m) { metadata_ = m; }
    const std::shared_ptr<vlm::kit::Layer>& drawing() const { return drawing_; }

private:
    std::shared_ptr<const vlm::kit::Image> logo_;
    std::shared_ptr<vlm::kit::Layer> drawing_;
    const VLMMetadata* metadata_ = nullptr;
};

class VLMPowerBox : public vlm::kit::View {
public:
    // `frame` is the box's normal frame (the separator shows only there);
    // the gear exists when the product has advanced controls.
    VLMPowerBox(const vlm::kit::Rect& frame, bool hasAdvanced);
    ~VLMPowerBox() override;
    void create();
    std::shared_ptr<VLMSymbolButton> btnWithFrameGlyph(const vlm::kit::Rect& frame, char32_t glyph);
    // The first call also creates the logo stamp from the metadata's logo.
    void setMetadata(const VLMMetadata* m);
    void themeUpdated() { setNeedsDisplay(); }
    bool acceptsFirstMouse(const vlm::kit::Event*) const override { return true; }
    void draw(vlm::kit::Canvas& c, const vlm::kit::Rect& dirty) override;

    const VLMMetadata* metadata() const { return metadata_; }
    const std::shared_ptr<VLMSymbolButton>& gear() const { return gear_; }
    const std::shared_ptr<VLMSymbolButton>& logo() const { return logo_; }
    const std::shared_ptr<VLMLogoStamp>& logoStamp() const { return logoStamp_; }
    vlm::kit::Rect separatorRect() const;

private:
    vlm::kit::Rect normalFrame_;
    bool hasAdvanced_;
    const VLMMetadata* metadata_ = nullptr;
    std::shared_ptr<VLMSymbolButton> gear_, logo_;
    std::shared_ptr<VLMLogoStamp> logoStamp_;
    uint64_t observer_ = 0;
};

// A shadowed line along one edge of the rectangle: 0 left, 1 bottom, 2 right,
// 3 top. Leaves the canvas state as it found it.
void VLMFillGenericHeaderFooterOnEdge(vlm::kit::Canvas& c, int edge, double blur, const vlm::kit::Rect& r);
// Half-point lines in the current fill colour on the sides whose entry is not
// 0, in the order top, right, bottom, left.
void VLMBorderRectWithBorderSpec(vlm::kit::Canvas& c, const std::array<int, 4>& spec,
                                 const vlm::kit::Rect& r);
