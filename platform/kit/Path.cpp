/*
 * Builds outlines from move, line, curve and close elements, and measures or transforms them.
 * Ellipses and rounded rectangles share one routine, and circular arcs become cubic curves of at
 * most about a quarter turn each. addArcToPoint reads the current point, works out a tangent
 * circle and leaves the drawing to addArc, so the elements already present affect the result.
 */
#include "platform/kit/Path.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vlm::kit {

void Path::addRect(const Rect& r0) {
    Rect r = r0.standardized();
    moveTo({r.minX(), r.minY()});
    lineTo({r.maxX(), r.minY()});
    lineTo({r.maxX(), r.maxY()});
    lineTo({r.minX(), r.maxY()});
    close();
}

// Radii of half the sides leave the straight edges of the rounded rectangle with no length.
void Path::addEllipse(const Rect& r) { addRoundedRect(r, r.width() / 2, r.height() / 2); }

void Path::addRoundedRect(const Rect& r0, double rx, double ry) {
    Rect r = r0.standardized();
    // Corners may at most meet in the middle: a radius of 80 on a side of 100 becomes 50.
    rx = std::clamp(rx, 0.0, r.width() / 2);
    ry = std::clamp(ry, 0.0, r.height() / 2);
    if (rx == 0 || ry == 0) {
        addRect(r);
        return;
    }
    // Cubic approximation of a quarter ellipse.
    constexpr double k = 0.5522847498307936;
    double x0 = r.minX(), x1 = r.maxX(), y0 = r.minY(), y1 = r.maxY();
    moveTo({x0 + rx, y0});
    lineTo({x1 - rx, y0});
    curveTo({x1 - rx + k * rx, y0}, {x1, y0 + ry - k * ry}, {x1, y0 + ry});
    lineTo({x1, y1 - ry});
    curveTo({x1, y1 - ry + k * ry}, {x1 - rx + k * rx, y1}, {x1 - rx, y1});
    lineTo({x0 + rx, y1});
    curveTo({x0 + rx - k * rx, y1}, {x0, y1 - ry + k * ry}, {x0, y1 - ry});
    lineTo({x0, y0 + ry});
    curveTo({x0, y0 + ry - k * ry}, {x0 + rx - k * rx, y0}, {x0 + rx, y0});
    close();
}

void Path::addArc(Point c, double radius, double start, double end, bool clockwise) {
    // Whole turns are added until the sweep has the sign of the direction: clockwise from 0 to
    // 3π/2 becomes -π/2. Equal angles keep a sweep of 0 and draw no turn.
    double sweep = end - start;
    constexpr double twoPi = 2 * std::numbers::pi;
    if (clockwise) {
        while (sweep > 0)
            sweep -= twoPi;
    } else {
        while (sweep < 0)
            sweep += twoPi;
    }
    Point first{c.x + radius * std::cos(start), c.y + radius * std::sin(start)};
    // An open subpath is joined to the arc by a straight line; otherwise the arc starts a new
    // subpath.
    if (elements_.empty() || elements_.back().op == Op::Close)
        moveTo(first);
    else
        lineTo(first);
    // The tolerance keeps a quarter turn that rounding made a hair longer in one segment.
    int segments = std::max(1, static_cast<int>(std::ceil(std::abs(sweep) / (std::numbers::pi / 2) - 1e-9)));
    double step = sweep / segments;
    // Control distance as a fraction of the radius; a quarter turn gives 0.5523, the constant in
    // addRoundedRect. For a clockwise step it is negative, which turns the control points the
    // other way.
    double k = 4.0 / 3.0 * std::tan(step / 4);
    for (int i = 0; i < segments; ++i) {
        double a0 = start + step * i, a1 = a0 + step;
        Point p0{c.x + radius * std::cos(a0), c.y + radius * std::sin(a0)};
        Point p1{c.x + radius * std::cos(a1), c.y + radius * std::sin(a1)};
        curveTo({p0.x - k * radius * std::sin(a0), p0.y + k * radius * std::cos(a0)},
                {p1.x + k * radius * std::sin(a1), p1.y - k * radius * std::cos(a1)}, p1);
    }
}

std::optional<Point> Path::currentPoint() const {
    if (elements_.empty())
        return std::nullopt;
    const Element& last = elements_.back();
    switch (last.op) {
    case Op::Move:
    case Op::Line:
        return last.p[0];
    case Op::Curve:
        return last.p[2];
    case Op::Close:
        // A closed subpath ends where it began.
        for (auto it = elements_.rbegin(); it != elements_.rend(); ++it)
            if (it->op == Op::Move)
                return it->p[0];
        return std::nullopt;
    }
    return std::nullopt;
}

void Path::addArcToPoint(Point corner, Point end, double radius) {
    std::optional<Point> from = currentPoint();
    if (!from) {
        moveTo(corner);
        return;
    }
    // Unit directions from the corner back to the start and on to the end.
    double ax = from->x - corner.x, ay = from->y - corner.y;
    double bx = end.x - corner.x, by = end.y - corner.y;
    double la = std::hypot(ax, ay), lb = std::hypot(bx, by);
    if (!(radius > 0) || !std::isfinite(radius) || la == 0 || lb == 0) {
        lineTo(corner);
        return;
    }
    ax /= la, ay /= la, bx /= lb, by /= lb;
    double cross = ax * by - ay * bx;
    double cosTheta = std::clamp(ax * bx + ay * by, -1.0, 1.0);
    double theta = std::acos(cosTheta);  // angle between the two legs
    // Legs in line have no usable circle: straight on, the bisector has no length; folded back,
    // the tangent distance grows without limit.
    if (std::abs(cross) < 1e-12 || theta < 1e-12) {
        lineTo(corner);
        return;
    }
    // Tangent points lie radius / tan(theta / 2) from the corner along each leg.
    double t = radius / std::tan(theta / 2);
    Point t1{corner.x + ax * t, corner.y + ay * t};
    Point t2{corner.x + bx * t, corner.y + by * t};
    // The centre lies on the bisector, radius / sin(theta / 2) from the corner.
    double mx = ax + bx, my = ay + by, lm = std::hypot(mx, my);
    // For a corner at (0, 0), legs towards (10, 0) and (0, 10) and radius 2, the tangent points
    // are (2, 0) and (0, 2), d is 2.83 and the centre is (2, 2).
    double d = radius / std::sin(theta / 2);
    Point centre{corner.x + mx / lm * d, corner.y + my / lm * d};
    double start = std::atan2(t1.y - centre.y, t1.x - centre.x);
    double stop = std::atan2(t2.y - centre.y, t2.x - centre.x);
    // Turning left (cross < 0 in this leg orientation) sweeps counter-clockwise.
    addArc(centre, radius, start, stop, cross > 0);
}

void Path::append(const Path& o) {
    // The elements are copied as they stand, with no line added to join the two paths.
    elements_.insert(elements_.end(), o.elements_.begin(), o.elements_.end());
}

Rect Path::bounds() const {
    bool any = false;
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    for (const auto& e : elements_) {
        // Curves count with their control points, so the box may be larger than the shape: a unit
        // arc from 45 to 135 degrees reaches y = 1, but the box goes to about 1.10. A path without
        // points gives a zero rectangle at the origin.
        int n = e.op == Op::Curve ? 3 : e.op == Op::Close ? 0 : 1;
        for (int i = 0; i < n; ++i) {
            const Point& p = e.p[i];
            if (!any) {
                x0 = x1 = p.x, y0 = y1 = p.y, any = true;
            }
            x0 = std::min(x0, p.x), x1 = std::max(x1, p.x), y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
        }
    }
    return {x0, y0, x1 - x0, y1 - y0};
}

Path Path::transformed(const AffineTransform& t) const {
    Path out = *this;
    // Mapping the control points is enough, since an affine transform of a cubic curve is the
    // curve of its transformed points.
    for (auto& e : out.elements_)
        for (auto& p : e.p)
            p = t.apply(p);
    return out;
}

}  // namespace vlm::kit
