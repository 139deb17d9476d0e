#pragma once
// A vector path in the coordinates of whoever draws it.
#include <optional>
#include <vector>

#include "platform/kit/Geometry.h"

namespace vlm::kit {

class Path {
public:
    enum class Op { Move, Line, Curve, Close };
    struct Element {
        Op op;
        Point p[3];  // Move/Line: p[0]; Curve: two control points and the end point
    };

    void moveTo(Point p) { elements_.push_back({Op::Move, {p, {}, {}}}); }
    void lineTo(Point p) { elements_.push_back({Op::Line, {p, {}, {}}}); }
    void curveTo(Point c1, Point c2, Point end) { elements_.push_back({Op::Curve, {c1, c2, end}}); }
    void close() { elements_.push_back({Op::Close, {}}); }
    void addRect(const Rect& r);
    void addEllipse(const Rect& r);
    void addRoundedRect(const Rect& r, double radiusX, double radiusY);
    // Arc about `center` from `start` to `end` radians, counter-clockwise in
    // unflipped space unless `clockwise`; joins the current point with a line.
    void addArc(Point center, double radius, double start, double end, bool clockwise);
    // The tangent arc of Core Graphics' arc-to-point: a line from the current
    // point toward `corner`, then an arc of `radius` tangent to the lines
    // current->corner and corner->`end`, ending on the second line. With no
    // current point it starts at `corner`; a radius of 0 or collinear points
    // give a plain line to `corner`.
    void addArcToPoint(Point corner, Point end, double radius);
    // The end of the last element; none for an empty path or after close.
    std::optional<Point> currentPoint() const;
    void append(const Path& other);

    static Path rect(const Rect& r) {
        Path p;
        p.addRect(r);
        return p;
    }
    static Path ellipse(const Rect& r) {
        Path p;
        p.addEllipse(r);
        return p;
    }
    static Path roundedRect(const Rect& r, double rx, double ry) {
        Path p;
        p.addRoundedRect(r, rx, ry);
        return p;
    }

    const std::vector<Element>& elements() const { return elements_; }
    bool empty() const { return elements_.empty(); }
    // Box of all points, control points included.
    Rect bounds() const;
    Path transformed(const AffineTransform& t) const;

    friend bool operator==(const Path&, const Path&) = default;

private:
    std::vector<Element> elements_;
};

inline bool operator==(const Path::Element& a, const Path::Element& b) {
    return a.op == b.op && a.p[0] == b.p[0] && a.p[1] == b.p[1] && a.p[2] == b.p[2];
}

}  // namespace vlm::kit
