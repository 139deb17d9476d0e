#pragma once
// A panel of clumps (main: clump type 0; advanced: type 1) and the container
// of one clump's parameter controls.
#include <memory>
#include <string_view>
#include <vector>

#include "framework/model/VLMConfig.h"
#include "platform/kit/Image.h"
#include "platform/kit/View.h"

class VLMClumpsView : public vlm::kit::View {
public:
    VLMClumpsView(const vlm::kit::Rect& frame, const VLMConfig* config);
    ~VLMClumpsView() override;
    bool advanced() const { return advanced_; }
    void setAdvanced(bool a) {
        advanced_ = a;
        setNeedsDisplay();
    }
    bool acceptsFirstMouse(const vlm::kit::Event*) const override { return true; }
    // The whole panel: layout lines, clump edges, clump, tagged and
    // parameter captions; on the advanced panel also a darkening, the banner
    // strip with its image and the edge shadows.
    void draw(vlm::kit::Canvas& c, const vlm::kit::Rect& dirty) override;
    // Where the banner image goes in the advanced panel's banner strip.
    vlm::kit::Rect bannerRect() const;

private:
    const VLMConfig* config_;
    bool advanced_ = false;
    std::uint64_t themeObserver_ = 0;
};

class VLMClumpView : public vlm::kit::View {
public:
    VLMClumpView(const vlm::kit::Rect& frame, const VLMClump* clump);
    ~VLMClumpView() override;
    const VLMClump& clump() const { return *clump_; }
    bool dimmed() const { return dimmed_; }
    // Dims every parameter control inside under the key "Clump", then the
    // clump view itself to half opacity.
    void setDimmedPriority(bool dimmed, unsigned priority);
    bool acceptsFirstMouse(const vlm::kit::Event*) const override { return true; }
    // Only its controls take clicks: it draws nothing, and the master clump
    // lies over the whole power box, whose buttons a click there is for.
    vlm::kit::View* hitTest(vlm::kit::Point p) override;

private:
    const VLMClump* clump_;
    bool dimmed_ = false;
    std::uint64_t themeObserver_ = 0;
};

// A layout line as the half-point rectangle drawn from its first point up or
// to the right.
vlm::kit::Rect VLMRectForLayoutLine(const VLMLine& line);

// A label image from its table text ("base64," and PNG bytes); none for
// other text or bytes that are no PNG.
std::shared_ptr<vlm::kit::Image> VLMImageFromBase64String(std::string_view text);
// Draws the image at its placement inside rect, colour-inverted in a theme
// that inverts labels.
void DrawLabelImage(vlm::kit::Canvas& c, const vlm::kit::Image& image, const vlm::kit::Rect& rect);

// A layer transform from steps: ["translate", fx, fy] moves by whole points
// of the layer's size, ["scale", sx, sy] scales, other steps are skipped;
// each step goes before the transform built so far. Without steps: the
// layer's current transform.
vlm::kit::Transform3D VLMTransformFromArray(const VLMPlist* steps, const vlm::kit::Layer* layer);
// Sets the view's layer to the target steps' transform and animates there
// from the start steps' (or the current) transform, easing out.
void VLMAnimateViewToFromDuration(vlm::kit::View& view, const VLMPlist& target, const VLMPlist* start,
                                  double duration);
