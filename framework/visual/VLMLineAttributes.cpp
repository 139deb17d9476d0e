/*
 * Builds a thick anti-aliased line from a polyline. draw either passes the points straight on or
 * cuts the first segment into dashes, and drawLineStrip turns each run into two feathered side
 * bands, a solid core and optional caps. The bands and the core take their angles from the same
 * joinAt, mitreLength and roundSteps, so their shared edges meet without gaps; a change to one
 * pass has to be made in the other too.
 */
#include "framework/visual/VLMLineAttributes.h"

#include <cmath>

using vlm::gl::Primitive;
using vlm::gl::Renderer;

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr float kStep = kPi / 12.0f;  // 15 degrees
// sqrt(2) is 1 / cos(45 degrees), so the mitre length has no jump where the limit takes over, at a
// turn of 90 degrees.
constexpr float kMitreLimit = 1.4142135f;

struct Extents {
    float cx, cy;  // inner (core) half-extents
    float ax, ay;  // outer (edge) half-extents
};

struct Join {
    float incoming;
    float outgoing;
    float half;  // H: half the turn, positive to the left
};

// Finds the directions before and after vertex i. Needs at least two points. The first vertex
// never counts as a bend; on a closed line the last vertex, which lies on the first, turns into
// the first segment and so forms the closing join.
Join joinAt(const float* xs, const float* ys, int n, int i, bool closed) {
    auto dir = [&](int a, int b) { return std::atan2(ys[b] - ys[a], xs[b] - xs[a]); };
    const float first = dir(0, 1);
    const float in = i == 0 ? first : dir(i - 1, i);
    float out = i == 0 ? first : (i == n - 1 ? (closed ? first : in) : dir(i, i + 1));
    // Brings the turn into -180..180 degrees, so the join takes the short way round. For 170 in
    // and -170 out, out becomes 190 and half is 10 rather than -170.
    while (out - in > kPi)
        out -= 2 * kPi;
    while (out - in < -kPi)
        out += 2 * kPi;
    return {in, out, (out - in) / 2};
}

float mitreLength(float half) { return std::fabs(half) < kPi / 4 ? 1.0f / std::cos(half) : kMitreLimit; }

// One step per 15 degrees of turn, so a right angle gets 6. The minimum of 1 keeps the callers'
// division by k valid.
int roundSteps(float half) {
    const int k = static_cast<int>(std::lround(std::fabs(2 * half) / kStep));
    return k < 1 ? 1 : k;
}

}  // namespace

void VLMLineAttributes::setColor(const VLMRGBAColor* c, const float* alphas, int i) const {
    Renderer& r = vlm::gl::current();
    if (!alphas) {
        r.color(c->r, c->g, c->b, c->a);
        return;
    }
    const float v = alphas[i];
    // Premultiplied colours carry their opacity in all components, so each has to be scaled;
    // otherwise only alpha changes.
    if (premultiplied)
        r.color(c->r * v, c->g * v, c->b * v, c->a * v);
    else
        r.color(c->r, c->g, c->b, c->a * v);
}

void VLMLineAttributes::draw() const {
    if (count < 1 || !canvas)
        return;
    if (!dash) {
        drawLineStrip(x, y, count);
        return;
    }
    // Dashes are defined along the first segment in the -1..1 space only.
    const float period = dash->on + dash->off;
    if (pointCoordinates || count < 2 || !(period > 0.0f))
        return;
    const float dx = x[1] - x[0];
    const float dy = y[1] - y[0];
    const float theta = std::atan2(dy, dx);
    // The -1..1 space is 2 units wide, so half the canvas size converts to points, the unit of the
    // dash lengths.
    const float lx = dx * canvas->width / 2;
    const float ly = dy * canvas->height / 2;
    const float length = std::sqrt(lx * lx + ly * ly);
    // Rounding up squeezes the pattern to fit whole periods. A length of 100 with 4 on and 3 off
    // gives 15 periods of 6.67 points, each with 3.81 on. A zero length gives no dashes.
    const int k = static_cast<int>(std::ceil(length / period));
    for (int i = 0; i < k; ++i) {
        const float t0 = static_cast<float>(i) / k;
        const float t1 = t0 + (1.0f / k) * dash->on / period;
        const float xs[2] = {x[0] + 2 * length * t0 / canvas->width * std::cos(theta),
                             x[0] + 2 * length * t1 / canvas->width * std::cos(theta)};
        const float ys[2] = {y[0] + 2 * length * t0 / canvas->height * std::sin(theta),
                             y[0] + 2 * length * t1 / canvas->height * std::sin(theta)};
        drawLineStrip(xs, ys, 2);
    }
}

void VLMLineAttributes::drawLineStrip(const float* xs, const float* ys, int n) const {
    if (n < 1 || !canvas || !xs || !ys)
        return;
    // A closed line has no ends to cap. A single point is drawn only with caps, where the two half
    // discs form a dot.
    const bool caps = capStyle == 1 && !closed;
    if (n < 2 && !caps)
        return;

    const float s = canvas->scale > 0.0f ? canvas->scale : 1.0f;
    // The feather is rounded up to whole pixels, and scales below 2 get one extra point of it. A
    // feather of 1 becomes 2 pixels at scale 1 and also 2 pixels, or 1 point, at scale 2.
    const float featherPixels = s < 2.0f ? std::ceil((feather + 1.0f) * s) : std::ceil(feather * s);
    Extents e{};
    if (pointCoordinates) {
        e.cx = e.cy = width / 2;
        e.ax = e.ay = featherPixels / s / 2 + width / 2;
    } else {
        if (!(canvas->width > 0.0f) || !(canvas->height > 0.0f))
            return;
        // These are half-extents even without a division by 2, because the space is 2 units wide:
        // a width of 2 on a canvas of 200 gives 0.01, which is 1 point to each side.
        e.cx = width / canvas->width;
        e.cy = width / canvas->height;
        e.ax = (featherPixels / s + width) / canvas->width;
        e.ay = (featherPixels / s + width) / canvas->height;
    }
    const VLMRGBAColor edge = premultiplied ? VLMRGBAColor{0, 0, 0, 0} : VLMRGBAColor{1, 1, 1, 0};

    Renderer& r = vlm::gl::current();
    // Saves the state that the blend settings below change. The early returns all lie before this,
    // so each push meets its pop.
    r.pushAttrib();
    r.enable(vlm::gl::Capability::Blend);
    r.blendFunc(vlm::gl::BlendFactor::SrcAlpha, vlm::gl::BlendFactor::OneMinusSrcAlpha);
    r.blendEquation(blendEquation);

    // side = +1: left of the direction (offset (-sin, cos)); -1: right.
    auto offsetVertex = [&](int i, float phi, float scale, float side, bool outer) {
        const float ox = outer ? e.ax : e.cx;
        const float oy = outer ? e.ay : e.cy;
        r.vertex(xs[i] - side * ox * scale * std::sin(phi), ys[i] + side * oy * scale * std::cos(phi));
    };

    if (n >= 2) {
        for (float side : {1.0f, -1.0f}) {
            r.begin(Primitive::TriangleStrip);
            for (int i = 0; i < n; ++i) {
                const Join j = joinAt(xs, ys, n, i, closed);
                // A straight vertex, with half 0, counts as inside on both sides and gets a single
                // pair of vertices.
                const bool inside = side > 0 ? j.half >= 0 : j.half <= 0;
                if (inside) {
                    // The bisector's normal, lengthened by 1 / cos(half), hits the point where the
                    // two offset edges cross. For a turn of 60 degrees the factor is 1.155.
                    const float phi = j.incoming + j.half;
                    const float l = mitreLength(j.half);
                    setColor(&edge, alpha, i);
                    offsetVertex(i, phi, l, side, true);
                    setColor(&color, alpha, i);
                    offsetVertex(i, phi, l, side, false);
                } else {
                    const int k = roundSteps(j.half);
                    for (int step = 0; step <= k; ++step) {
                        const float phi = j.incoming + (j.outgoing - j.incoming) * step / k;
                        setColor(&edge, alpha, i);
                        offsetVertex(i, phi, 1.0f, side, true);
                        setColor(&color, alpha, i);
                        offsetVertex(i, phi, 1.0f, side, false);
                    }
                }
            }
            r.end();
        }
        // Core: the band between the two inner edges, mitred inside, rounded outside.
        r.begin(Primitive::TriangleStrip);
        for (int i = 0; i < n; ++i) {
            const Join j = joinAt(xs, ys, n, i, closed);
            const float mitrePhi = j.incoming + j.half;
            const float l = mitreLength(j.half);
            setColor(&color, alpha, i);
            if (j.half == 0.0f) {
                offsetVertex(i, mitrePhi, l, 1.0f, false);
                offsetVertex(i, mitrePhi, l, -1.0f, false);
                continue;
            }
            // The inside vertex stays on the mitre point while the outside one sweeps round the
            // bend, so the strip fans out from the inner corner.
            const float insideSide = j.half > 0 ? 1.0f : -1.0f;
            const int k = roundSteps(j.half);
            for (int step = 0; step <= k; ++step) {
                const float phi = j.incoming + (j.outgoing - j.incoming) * step / k;
                const float leftPhi = insideSide > 0 ? mitrePhi : phi;
                const float rightPhi = insideSide > 0 ? phi : mitrePhi;
                offsetVertex(i, leftPhi, insideSide > 0 ? l : 1.0f, 1.0f, false);
                offsetVertex(i, rightPhi, insideSide > 0 ? 1.0f : l, -1.0f, false);
            }
        }
        r.end();
    }

    if (caps) {
        const int ends[2] = {0, n - 1};
        for (int end = 0; end < 2; ++end) {
            const int i = ends[end];
            // Direction pointing out of the line at this end. A lone point has none, so 0 and 180
            // degrees give two opposite halves.
            float phi;
            if (n < 2)
                phi = end == 0 ? 0.0f : kPi;
            else if (end == 0)
                phi = std::atan2(ys[0] - ys[1], xs[0] - xs[1]);
            else
                phi = std::atan2(ys[n - 1] - ys[n - 2], xs[n - 1] - xs[n - 2]);
            r.begin(Primitive::TriangleStrip);
            for (int step = 0; step <= 12; ++step) {
                // Runs from the right side of the outward direction, past the tip at step 6, to
                // the left side at step 12, so the cap meets both edges of the line.
                const float a = phi + step * kStep;
                setColor(&edge, alpha, i);
                r.vertex(xs[i] + e.ax * std::sin(a), ys[i] - e.ay * std::cos(a));
                setColor(&color, alpha, i);
                r.vertex(xs[i] + e.cx * std::sin(a), ys[i] - e.cy * std::cos(a));
            }
            r.end();
            r.begin(Primitive::TriangleFan);
            setColor(&color, alpha, i);
            r.vertex(xs[i], ys[i]);
            for (int step = 0; step <= 12; ++step) {
                const float a = phi + step * kStep;
                r.vertex(xs[i] + e.cx * std::sin(a), ys[i] - e.cy * std::cos(a));
            }
            r.end();
        }
    }
    r.popAttrib();
}
