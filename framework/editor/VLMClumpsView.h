#pragma once
// A panel of clumps (main: clump type 0; advanced: type 1) and the container
// of one clump's parameter controls.
#include "framework/model/VLMConfig.h"
#include "platform/kit/View.h"

class VLMClumpsView : public vlm::kit::View {
public:
    VLMClumpsView(const vlm::kit::Rect& frame, const VLMConfig* config);
    bool advanced() const { return advanced_; }
    void setAdvanced(bool a) {
        advanced_ = a;
        setNeedsDisplay();
    }
    bool acceptsFirstMouse(const vlm::kit::Event*) const override { return true; }
    // The panel's layout lines and, with interior borders, each clump's edges.
    void draw(vlm::kit::Canvas& c, const vlm::kit::Rect& dirty) override;

private:
    const VLMConfig* config_;
    bool advanced_ = false;
};

class VLMClumpView : public vlm::kit::View {
public:
    VLMClumpView(const vlm::kit::Rect& frame, const VLMClump* clump);
    const VLMClump& clump() const { return *clump_; }
    bool dimmed() const { return dimmed_; }
    // Dims every parameter control inside under the key "Clump", then the
    // clump view itself to half opacity.
    void setDimmedPriority(bool dimmed, unsigned priority);
    bool acceptsFirstMouse(const vlm::kit::Event*) const override { return true; }

private:
    const VLMClump* clump_;
    bool dimmed_ = false;
};

// A layout line as the half-point rectangle drawn from its first point up or
// to the right.
vlm::kit::Rect VLMRectForLayoutLine(const VLMLine& line);
