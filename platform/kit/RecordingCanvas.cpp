/*
 * Turns each drawing call into a record that holds its own copy of the canvas state, so later
 * state changes leave earlier records as they were.
 */
#include "platform/kit/RecordingCanvas.h"

#include "platform/kit/Image.h"

namespace vlm::kit {

// Transforms the rectangle's outline and then boxes it, so under a rotation the result is the
// larger upright box around the turned shape.
Rect RecordingCanvas::Op::deviceRect() const { return Path::rect(rect).transformed(state.ctm).bounds(); }

std::vector<RecordingCanvas::Op> RecordingCanvas::ops(Kind kind) const {
    std::vector<Op> out;
    for (const auto& op : ops_)
        if (op.kind == kind)
            out.push_back(op);
    return out;
}

void RecordingCanvas::record(Kind kind, const Path& p) {
    Op op{kind, p, p.bounds(), {}, {}, {}, 1, ImageOrientation::Upright, state()};
    ops_.push_back(std::move(op));
}

void RecordingCanvas::doDrawImage(const Image& image, const Rect& into, double opacity, ImageOrientation o) {
    // The path stays empty for images and text; only `rect` says where they go.
    ops_.push_back({Kind::Image, {}, into, {}, {}, image.size(), opacity, o, state()});
}

void RecordingCanvas::doDrawString(const AttributedString& s, const Rect& in) {
    ops_.push_back({Kind::Text, {}, in, s.string(), s, {}, 1, ImageOrientation::Upright, state()});
}

}  // namespace vlm::kit
