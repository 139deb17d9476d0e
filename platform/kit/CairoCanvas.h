#pragma once
// Real pixels: a canvas over a Cairo context. The context's matrix on entry is
// the base space (points, unflipped); see ImageCanvas for a ready-made one.
#include <memory>

#include "platform/kit/Canvas.h"

typedef struct _cairo cairo_t;

namespace vlm::kit {

class Image;

class CairoCanvas : public Canvas {
public:
    CairoCanvas(cairo_t* cr, double backingScale);
    ~CairoCanvas() override;
    double backingScale() const override { return scale_; }
    cairo_t* context() const { return cr_; }

protected:
    void onSave() override;
    void onRestore() override;
    void onConcat(const AffineTransform& t) override;
    bool onBeginGroup() override;
    void onEndGroup(double opacity) override;
    void doFill(const Path& p) override;
    void doStroke(const Path& p) override;
    void doClip(const Path& p) override;
    void doDrawImage(const Image& image, const Rect& into, double opacity, ImageOrientation o) override;
    void doDrawString(const AttributedString& s, const Rect& in) override;

private:
    template <class Draw>
    void withShadow(const Rect& userBounds, Draw&& draw);
    void setPath(const Path& p);
    void setSource(const Color& c);
    void applyOperator();

    cairo_t* cr_;
    double scale_;
};

// An image of size × scale pixels with a canvas whose base space is its size in
// points, origin at the lower left.
class ImageCanvas final : public CairoCanvas {
public:
    ImageCanvas(Size points, double backingScale);
    ~ImageCanvas() override;
    std::shared_ptr<Image> image() const { return image_; }

private:
    ImageCanvas(std::shared_ptr<Image> image, double scale);
    std::shared_ptr<Image> image_;
};

}  // namespace vlm::kit
