/*
 * Implements the rectangle arithmetic and the 2-D and 4x4 transforms that the layer code builds
 * on. Rectangles may carry negative sizes; the other operations read them through the edge
 * accessors or start from standardized(), so the rectangles they return have non-negative sizes.
 * The matrix functions treat points as rows, which fixes the order of the factors in both concat()
 * methods and puts the translation in the last row.
 */
#include "platform/kit/Geometry.h"

#include <algorithm>
#include <cmath>

namespace vlm::kit {

// With a negative width the origin is the right edge: x = 10 and width -4 give minX 6 and maxX 10.
// The three accessors below follow the same rule.
double Rect::minX() const { return size.width < 0 ? origin.x + size.width : origin.x; }
double Rect::minY() const { return size.height < 0 ? origin.y + size.height : origin.y; }
double Rect::maxX() const { return size.width < 0 ? origin.x : origin.x + size.width; }
double Rect::maxY() const { return size.height < 0 ? origin.y : origin.y + size.height; }

Rect Rect::standardized() const { return {minX(), minY(), width(), height()}; }

Rect Rect::insetBy(double dx, double dy) const {
    Rect r = standardized();
    r.origin.x += dx;
    r.origin.y += dy;
    r.size.width -= 2 * dx;
    r.size.height -= 2 * dy;
    // An inset of more than half a side leaves nothing (width 10 inset by 6 would be -2). The
    // result is then the zero rectangle at (0, 0), so the old position is lost.
    if (r.size.width < 0 || r.size.height < 0)
        return {};
    return r;
}

Rect Rect::offsetBy(double dx, double dy) const {
    Rect r = standardized();
    r.origin.x += dx;
    r.origin.y += dy;
    return r;
}

Rect Rect::integral() const {
    // Rounding outwards would give an empty rectangle an area: x = 0.5 with width 0 would become 0
    // to 1.
    if (isEmpty())
        return standardized();
    double x0 = std::floor(minX()), y0 = std::floor(minY());
    double x1 = std::ceil(maxX()), y1 = std::ceil(maxY());
    return {x0, y0, x1 - x0, y1 - y0};
}

Rect Rect::unionWith(const Rect& o) const {
    // An empty operand adds nothing, not even its position, so a union can be built up from a
    // default Rect.
    if (isEmpty())
        return o.standardized();
    if (o.isEmpty())
        return standardized();
    double x0 = std::min(minX(), o.minX()), y0 = std::min(minY(), o.minY());
    double x1 = std::max(maxX(), o.maxX()), y1 = std::max(maxY(), o.maxY());
    return {x0, y0, x1 - x0, y1 - y0};
}

Rect Rect::intersection(const Rect& o) const {
    double x0 = std::max(minX(), o.minX()), y0 = std::max(minY(), o.minY());
    double x1 = std::min(maxX(), o.maxX()), y1 = std::min(maxY(), o.maxY());
    // Rectangles that merely share an edge count as disjoint, so intersects() is false for them.
    // The test also keeps negative sizes out of the result.
    if (x1 <= x0 || y1 <= y0)
        return {};
    return {x0, y0, x1 - x0, y1 - y0};
}

bool Rect::intersects(const Rect& o) const { return !intersection(o).isEmpty(); }

bool Rect::contains(Point p) const {
    return !isEmpty() && p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY();
}

bool Rect::contains(const Rect& o) const {
    // The edges are inclusive here, unlike in the point test, so a non-empty rectangle contains
    // itself.
    return !isEmpty() && o.minX() >= minX() && o.maxX() <= maxX() && o.minY() >= minY() && o.maxY() <= maxY();
}

std::pair<Rect, Rect> Rect::divide(double amount, RectEdge edge) const {
    Rect r = standardized();
    switch (edge) {
    case RectEdge::MinX: {
        double a = std::clamp(amount, 0.0, r.size.width);
        return {{r.origin.x, r.origin.y, a, r.size.height},
                {r.origin.x + a, r.origin.y, r.size.width - a, r.size.height}};
    }
    case RectEdge::MaxX: {
        // Clamping makes the two parts add up to the whole: 30 off this edge of a rectangle from 0
        // to 100 gives 70..100 and 0..70, while 150 gives the whole and a remainder of width 0.
        double a = std::clamp(amount, 0.0, r.size.width);
        return {{r.maxX() - a, r.origin.y, a, r.size.height},
                {r.origin.x, r.origin.y, r.size.width - a, r.size.height}};
    }
    case RectEdge::MinY: {
        double a = std::clamp(amount, 0.0, r.size.height);
        return {{r.origin.x, r.origin.y, r.size.width, a},
                {r.origin.x, r.origin.y + a, r.size.width, r.size.height - a}};
    }
    case RectEdge::MaxY: {
        double a = std::clamp(amount, 0.0, r.size.height);
        return {{r.origin.x, r.maxY() - a, r.size.width, a},
                {r.origin.x, r.origin.y, r.size.width, r.size.height - a}};
    }
    }
    return {r, {}};
}

AffineTransform AffineTransform::rotation(double radians) {
    double c = std::cos(radians), s = std::sin(radians);
    return {c, s, -s, c, 0, 0};
}

AffineTransform AffineTransform::concat(const AffineTransform& t) const {
    // The old translation is sent through t as well: moving by (1, 0) and then scaling by 2 ends
    // with tx = 2.
    return {a * t.a + b * t.c, a * t.b + b * t.d,          c * t.a + d * t.c,
            c * t.b + d * t.d, tx * t.a + ty * t.c + t.tx, tx * t.b + ty * t.d + t.ty};
}

AffineTransform AffineTransform::inverted() const {
    double det = a * d - b * c;
    // A matrix with determinant 0, such as a scale by 0, has no inverse and is returned unchanged.
    if (det == 0)
        return *this;
    return {d / det, -b / det, -c / det, a / det, (c * ty - d * tx) / det, (b * tx - a * ty) / det};
}

Transform3D Transform3D::translation(double tx, double ty, double tz) {
    Transform3D t;
    t.m[3][0] = tx;
    t.m[3][1] = ty;
    t.m[3][2] = tz;
    return t;
}

Transform3D Transform3D::scale(double sx, double sy, double sz) {
    Transform3D t;
    t.m[0][0] = sx;
    t.m[1][1] = sy;
    t.m[2][2] = sz;
    return t;
}

Transform3D Transform3D::rotation(double radians, double x, double y, double z) {
    double len = std::sqrt(x * x + y * y + z * z);
    if (len == 0)
        return {};
    x /= len, y /= len, z /= len;
    double c = std::cos(radians), s = std::sin(radians), k = 1 - c;
    Transform3D t;
    // Axis-angle matrix laid out for row vectors. For a quarter turn about z, row 0 becomes (0, 1,
    // 0): the x axis turns onto the y axis, counterclockwise with y upwards.
    t.m[0] = {x * x * k + c, x * y * k + z * s, x * z * k - y * s, 0};
    t.m[1] = {y * x * k - z * s, y * y * k + c, y * z * k + x * s, 0};
    t.m[2] = {z * x * k + y * s, z * y * k - x * s, z * z * k + c, 0};
    return t;
}

Transform3D Transform3D::fromAffine(const AffineTransform& a) {
    Transform3D t;
    t.m[0][0] = a.a, t.m[0][1] = a.b;
    t.m[1][0] = a.c, t.m[1][1] = a.d;
    t.m[3][0] = a.tx, t.m[3][1] = a.ty;
    return t;
}

Transform3D Transform3D::concat(const Transform3D& b) const {
    Transform3D r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            double s = 0;
            for (int k = 0; k < 4; ++k)
                s += m[i][k] * b.m[k][j];
            r.m[i][j] = s;
        }
    return r;
}

bool Transform3D::isAffine() const {
    // The z row and column must be those of the identity, so even a pure scale of z makes this
    // false.
    return m[0][2] == 0 && m[0][3] == 0 && m[1][2] == 0 && m[1][3] == 0 && m[2][0] == 0 && m[2][1] == 0 &&
           m[2][2] == 1 && m[2][3] == 0 && m[3][2] == 0 && m[3][3] == 1;
}

AffineTransform Transform3D::affine() const { return {m[0][0], m[0][1], m[1][0], m[1][1], m[3][0], m[3][1]}; }

}  // namespace vlm::kit
