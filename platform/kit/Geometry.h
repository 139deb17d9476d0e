#pragma once
// Geometry in points. Views and layers are unflipped: the origin is the lower
// left corner and y grows upwards. Transforms use row vectors (p' = p * M), so
// concat(a, b) applies a first and then b, the platform's order.
#include <array>
#include <utility>

namespace vlm::kit {

struct Point {
    double x = 0, y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
    double width = 0, height = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

enum class RectEdge { MinX, MinY, MaxX, MaxY };

struct Rect {
    Point origin;
    Size size;

    Rect() = default;
    Rect(double x, double y, double w, double h) : origin{x, y}, size{w, h} {}
    Rect(Point o, Size s) : origin(o), size(s) {}

    double minX() const;
    double minY() const;
    double maxX() const;
    double maxY() const;
    double midX() const { return (minX() + maxX()) / 2; }
    double midY() const { return (minY() + maxY()) / 2; }
    double width() const { return size.width < 0 ? -size.width : size.width; }
    double height() const { return size.height < 0 ? -size.height : size.height; }
    Point center() const { return {midX(), midY()}; }

    bool isEmpty() const { return size.width == 0 || size.height == 0; }
    // Origin at the minimum corner, non-negative size.
    Rect standardized() const;
    Rect insetBy(double dx, double dy) const;
    Rect offsetBy(double dx, double dy) const;
    // Smallest rectangle with whole-number edges that contains this one.
    Rect integral() const;
    Rect unionWith(const Rect& other) const;
    Rect intersection(const Rect& other) const;
    bool intersects(const Rect& other) const;
    // Half-open: the maximum edges are outside, as in hit testing.
    bool contains(Point p) const;
    bool contains(const Rect& other) const;
    // Cuts `amount` off the given edge: first the slice, then the remainder.
    std::pair<Rect, Rect> divide(double amount, RectEdge edge) const;

    friend bool operator==(const Rect&, const Rect&) = default;
};

struct AffineTransform {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

    static AffineTransform translation(double x, double y) { return {1, 0, 0, 1, x, y}; }
    static AffineTransform scale(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
    static AffineTransform rotation(double radians);
    // this first, then `then`.
    AffineTransform concat(const AffineTransform& then) const;
    AffineTransform inverted() const;
    Point apply(Point p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
    bool isIdentity() const { return *this == AffineTransform{}; }
    friend bool operator==(const AffineTransform&, const AffineTransform&) = default;
};

struct Transform3D {
    // m[row][column]; row vectors, translation in row 3.
    std::array<std::array<double, 4>, 4> m{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};

    static Transform3D identity() { return {}; }
    static Transform3D translation(double tx, double ty, double tz);
    static Transform3D scale(double sx, double sy, double sz);
    // Rotation by `radians` about the axis (x, y, z); a zero axis gives the identity.
    static Transform3D rotation(double radians, double x, double y, double z);
    static Transform3D fromAffine(const AffineTransform& t);

    Transform3D concat(const Transform3D& then) const;
    Transform3D translated(double tx, double ty, double tz) const {
        return translation(tx, ty, tz).concat(*this);
    }
    Transform3D scaled(double sx, double sy, double sz) const { return scale(sx, sy, sz).concat(*this); }
    Transform3D rotated(double radians, double x, double y, double z) const {
        return rotation(radians, x, y, z).concat(*this);
    }
    bool isIdentity() const { return *this == Transform3D{}; }
    bool isAffine() const;
    // The 2-D part (drops z); exact when isAffine().
    AffineTransform affine() const;
    friend bool operator==(const Transform3D&, const Transform3D&) = default;
};

}  // namespace vlm::kit
