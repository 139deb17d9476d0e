#pragma once
// A canvas that draws nothing and remembers every operation with the state it
// was made in, so tests can check what a view drew.
#include <string>
#include <vector>

#include "platform/kit/Canvas.h"

namespace vlm::kit {

class RecordingCanvas final : public Canvas {
public:
    enum class Kind { Fill, Stroke, Clip, Image, Text };
    struct Op {
        Kind kind;
        Path path;         // Fill, Stroke, Clip
        Rect rect;         // Image, Text: the target rectangle; others: the path's bounds
        std::string text;  // Text
        AttributedString string;
        Size imageSize;      // Image, in points
        double opacity = 1;  // Image
        ImageOrientation orientation = ImageOrientation::Upright;
        State state;
        // The rectangle's corners in base space (exact for rotation-free transforms).
        Rect deviceRect() const;
    };

    explicit RecordingCanvas(double backingScale = 1) : scale_(backingScale) {}
    double backingScale() const override { return scale_; }
    const std::vector<Op>& ops() const { return ops_; }
    std::vector<Op> ops(Kind kind) const;
    void clear() { ops_.clear(); }

private:
    void doFill(const Path& p) override { record(Kind::Fill, p); }
    void doStroke(const Path& p) override { record(Kind::Stroke, p); }
    void doClip(const Path& p) override { record(Kind::Clip, p); }
    void doDrawImage(const Image& image, const Rect& into, double opacity, ImageOrientation o) override;
    void doDrawString(const AttributedString& s, const Rect& in) override;
    void record(Kind kind, const Path& p);

    double scale_;
    std::vector<Op> ops_;
};

}  // namespace vlm::kit
