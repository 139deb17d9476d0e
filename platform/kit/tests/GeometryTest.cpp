/*
 * Pins down the arithmetic of rectangles, transforms and paths with small worked numbers and no
 * canvas. Rectangles are checked for rounding, clamping and edge rules, transforms for the order
 * in which they are combined, and paths for the elements that a tangent arc adds. Whole-number
 * results are mostly compared exactly; results that pass through trigonometry or an inverse get a
 * small tolerance.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <tuple>

#include "platform/kit/Geometry.h"
#include "platform/kit/Path.h"

using namespace vlm::kit;

TEST(Rect, OperationsFollowThePlatformRules) {
    Rect r{10, 20, 30, 40};
    EXPECT_EQ(r.insetBy(5, 10), (Rect{15, 30, 20, 20}));
    // Taking 20 off both sides of a width of 30 would leave -10.
    EXPECT_TRUE(r.insetBy(20, 0).isEmpty()) << "over-inset gives the null rectangle";
    EXPECT_EQ(r.offsetBy(-10, 5), (Rect{0, 25, 30, 40}));
    // The lower edges round down and the upper edges round up: y runs from 1.25 to 3.75, so it
    // becomes 1 to 4, a height of 3. The next case shows that negative edges round down too, not
    // towards zero.
    EXPECT_EQ((Rect{0.5, 1.25, 2.0, 2.5}).integral(), (Rect{0, 1, 3, 3}));
    EXPECT_EQ((Rect{-1.5, -0.5, 1.0, 1.0}).integral(), (Rect{-2, -1, 2, 2}));
    EXPECT_EQ(r.unionWith({0, 0, 5, 5}), (Rect{0, 0, 40, 60}));
    EXPECT_EQ(r.unionWith({}), r) << "an empty rectangle adds nothing";
    // A negative size extends back from the origin, so the origin moves to 5 - 5 = 0 and the size
    // turns positive.
    EXPECT_EQ((Rect{5, 5, -5, -5}).standardized(), (Rect{0, 0, 5, 5}));
    EXPECT_EQ(r.intersection({30, 50, 100, 100}), (Rect{30, 50, 10, 10}));
    EXPECT_TRUE(r.intersection({40, 20, 5, 5}).isEmpty()) << "touching edges do not intersect";
}

TEST(Rect, ContainsIsHalfOpen) {
    Rect r{0, 0, 10, 10};
    EXPECT_TRUE(r.contains(Point{0, 0}));
    EXPECT_TRUE(r.contains(Point{9.999, 9.999}));
    EXPECT_FALSE(r.contains(Point{10, 5}));
    EXPECT_FALSE(r.contains(Point{5, 10}));
    // A rectangle contains itself, although the points on its upper edges are outside. The next
    // one fails because it reaches x = 11.
    EXPECT_TRUE(r.contains(Rect{0, 0, 10, 10}));
    EXPECT_FALSE(r.contains(Rect{1, 1, 10, 1}));
}

TEST(Rect, DivideCutsSliceFromEachEdge) {
    struct Case {
        RectEdge edge;
        double amount;
        Rect slice, remainder;
    };
    const Rect r{0, 0, 100, 50};
    // The amount is clamped to the extent of the rectangle: 500 takes the full width of 100 and
    // leaves an empty remainder at x = 100, while -3 counts as 0 and gives an empty slice at the
    // top edge.
    const Case cases[] = {
        {RectEdge::MinX, 30, {0, 0, 30, 50}, {30, 0, 70, 50}},
        {RectEdge::MaxX, 30, {70, 0, 30, 50}, {0, 0, 70, 50}},
        {RectEdge::MinY, 20, {0, 0, 100, 20}, {0, 20, 100, 30}},
        {RectEdge::MaxY, 20, {0, 30, 100, 20}, {0, 0, 100, 30}},
        {RectEdge::MinX, 500, {0, 0, 100, 50}, {100, 0, 0, 50}},
        {RectEdge::MaxY, -3, {0, 50, 100, 0}, {0, 0, 100, 50}},
    };
    for (const auto& c : cases) {
        auto [slice, rest] = r.divide(c.amount, c.edge);
        EXPECT_EQ(slice, c.slice) << static_cast<int>(c.edge) << " " << c.amount;
        EXPECT_EQ(rest, c.remainder) << static_cast<int>(c.edge) << " " << c.amount;
    }
}

TEST(Transform3D, ConcatAppliesTheFirstTransformFirst) {
    // Scale by 2, then move by 10: the point (1, 1) lands on (12, 12).
    auto t = Transform3D::scale(2, 2, 1).concat(Transform3D::translation(10, 10, 0));
    EXPECT_EQ(t.affine().apply({1, 1}), (Point{12, 12}));
    // The other order moves first: (22, 22).
    auto u = Transform3D::translation(10, 10, 0).concat(Transform3D::scale(2, 2, 1));
    EXPECT_EQ(u.affine().apply({1, 1}), (Point{22, 22}));
    // translated(...) prepends, as the platform's translate does.
    EXPECT_EQ(Transform3D::scale(2, 2, 1).translated(10, 0, 0).affine().apply({0, 0}), (Point{20, 0}));
}

TEST(Transform3D, RotationAboutZTurnsCounterClockwise) {
    auto t = Transform3D::rotation(std::numbers::pi / 2, 0, 0, 1);
    Point p = t.affine().apply({1, 0});
    EXPECT_NEAR(p.x, 0, 1e-12);
    EXPECT_NEAR(p.y, 1, 1e-12);
    EXPECT_TRUE(t.isAffine());
    // An axis of zero length has no direction and cannot be normalised.
    EXPECT_TRUE(Transform3D::rotation(1, 0, 0, 0).isIdentity()) << "a zero axis is no rotation";
    // Turning about x tilts the plane out of itself, which a 2D affine transform cannot express.
    EXPECT_FALSE(Transform3D::rotation(0.3, 1, 0, 0).isAffine());
}

TEST(AffineTransform, InverseUndoes) {
    // The unequal scale does not commute with the rotation, so an inverse that undoes the steps in
    // the wrong order misses the point.
    auto t = AffineTransform::rotation(0.7)
                 .concat(AffineTransform::scale(2, 3))
                 .concat(AffineTransform::translation(5, -4));
    Point p = t.inverted().apply(t.apply({3, 7}));
    EXPECT_NEAR(p.x, 3, 1e-12);
    EXPECT_NEAR(p.y, 7, 1e-12);
}

TEST(Path, TangentArcToPoint) {
    // A rounded corner: the line stops at the tangent point, the arc ends on the second leg.
    Path p;
    p.moveTo({0, 0});
    // At a right angle the tangent points lie one radius from the corner, here (30, 0) and (40,
    // 10).
    p.addArcToPoint({40, 0}, {40, 30}, 10);
    // A move, a line and at least one curve; the arc may be split into several.
    ASSERT_GE(p.elements().size(), 3u);
    EXPECT_EQ(p.elements()[1].op, Path::Op::Line);
    EXPECT_NEAR(p.elements()[1].p[0].x, 30, 1e-9);
    EXPECT_NEAR(p.elements()[1].p[0].y, 0, 1e-9);
    const Point end = *p.currentPoint();
    EXPECT_NEAR(end.x, 40, 1e-9);
    EXPECT_NEAR(end.y, 10, 1e-9);
    // Every point of the arc lies 10 from the centre (30, 10).
    for (const auto& e : p.elements()) {
        if (e.op == Path::Op::Curve) {
            // p[2] is the end of a curve segment. Its control points lie off the circle and are
            // not measured.
            EXPECT_NEAR(std::hypot(e.p[2].x - 30, e.p[2].y - 10), 10, 1e-9);
        }
    }

    // No radius or collinear legs: a plain line to the corner; no current point: a move.
    for (auto [corner, next, radius] :
         {std::tuple{Point{40, 0}, Point{40, 30}, 0.0}, std::tuple{Point{40, 0}, Point{80, 0}, 10.0}}) {
        Path q;
        q.moveTo({0, 0});
        // With radius 0 there is nothing to round, and legs that run straight on have no circle
        // touching both.
        q.addArcToPoint(corner, next, radius);
        ASSERT_EQ(q.elements().size(), 2u);
        EXPECT_EQ(q.elements()[1].op, Path::Op::Line);
        EXPECT_EQ(q.elements()[1].p[0], corner);
    }
    Path empty;
    empty.addArcToPoint({5, 5}, {10, 0}, 3);
    ASSERT_EQ(empty.elements().size(), 1u);
    EXPECT_EQ(empty.elements()[0].op, Path::Op::Move);
}
