/*
 * Measures and constructs plane figures from drawing points, and breaks polyline records into line
 * records. LineAngle gives a direction and PolarPoint turns a direction back into a second point,
 * so perpendiculars and angle bisectors become point pairs that LineIntersection can cross. The
 * feet, the incenter and the base-height split are all built along that path. The record lists are
 * statics inside their accessors, so every caller works on the same three lists. ExplodePolylines
 * reads the headers and vertices and appends to the lines, so both must be filled before it runs.
 */
#include "geometry/AcadCtrl2016.h"

#include <algorithm>
#include <cmath>

namespace velmo {

long double PointDistance(TAcadPoint a, TAcadPoint b) {
    const long double dy = a.y - b.y;
    const long double dx = a.x - b.x;
    return std::sqrt(dy * dy + dx * dx);
}

long double LineAngle(TAcadPoint from, TAcadPoint to) {
    const long double dx = to.x - from.x;
    const long double dy = to.y - from.y;
    // Tested before the horizontal case, so coincident points end here, and since to.y is not
    // above from.y they get 3*pi/2. It also keeps dx away from zero in the division below.
    if (std::fabs(dx) < 1e-5L) {
        return to.y > from.y ? kHalfPi : kThreeHalfPi;
    }
    if (std::fabs(dy) < 1e-5L) {
        return to.x > from.x ? 0.0L : kPi;
    }
    // r is the acute angle to the x axis, and the signs of dx and dy then choose the quadrant.
    // From (0,0) to (-1,1), r is pi/4 and the result is 3*pi/4.
    const long double r = std::fabs(std::atan(dy / dx));
    if (dx > 0 && dy > 0) {
        return r;
    }
    if (dx < 0 && dy > 0) {
        return kPi - r;
    }
    if (dx > 0 && dy < 0) {
        return kTwoPi - r;
    }
    if (dx < 0 && dy < 0) {
        return kPi + r;
    }
    return r;  // only NaN reaches here
}

void LineAngles(TAcadPoint a, TAcadPoint b, long double& forward, long double& backward) {
    const long double dx = b.x - a.x;
    const long double dy = b.y - a.y;
    // Rounding is symmetric, so that the way back has exactly -dx and -dy, the same quotient
    // and hence the same r, in the opposite quadrant. On an axis (or with a NaN) the two calls
    // take no arctangent.
    if (!(std::fabs(dx) >= 1e-5L && std::fabs(dy) >= 1e-5L)) {
        forward = LineAngle(a, b);
        backward = LineAngle(b, a);
        return;
    }
    const long double r = std::fabs(std::atan(dy / dx));
    if (dx > 0 && dy > 0) {
        forward = r;
        backward = kPi + r;
    } else if (dx < 0 && dy > 0) {
        forward = kPi - r;
        backward = kTwoPi - r;
    } else if (dx > 0 && dy < 0) {
        forward = kTwoPi - r;
        backward = kPi - r;
    } else {
        forward = kPi + r;
        backward = r;
    }
}

TAcadPoint PolarPoint(TAcadPoint origin, double angle, double distance) {
    TAcadPoint p = origin;
    const long double d = distance;
    // The cosine of a rounded pi/2 is not exactly 0, so the general branch would nudge the other
    // coordinate. The constants are cast to double because callers pass LineAngle results rounded
    // the same way.
    if (angle == 0.0) {
        p.x = origin.x + d;
    } else if (angle == static_cast<double>(kHalfPi)) {
        p.y = origin.y + d;
    } else if (angle == static_cast<double>(kPi)) {
        p.x = origin.x - d;
    } else if (angle == static_cast<double>(kThreeHalfPi)) {
        p.y = origin.y - d;
    } else {
        const long double a = angle;
        p.x = origin.x + std::cos(a) * d;
        p.y = origin.y + std::sin(a) * d;
    }
    return p;
}

TAcadPoint MidPoint(TAcadPoint a, TAcadPoint b) {
    return {(a.x + b.x) / 2, (a.y + b.y) / 2, (a.z + b.z) / 2};
}

double AreaFromSides(double a, double b, double c) {
    const double s = static_cast<double>((static_cast<long double>(a) + b + c) / 2);
    const long double ls = s;
    const double q = static_cast<double>((ls - a) * ls * (ls - b) * (ls - c));
    // Sides 3, 4, 5 give s = 6, q = 36 and area 6. Sides 1, 1, 3 give s = 2.5 and a negative q, so
    // the root is never taken.
    if (q > 0) {
        return static_cast<double>(std::sqrt(static_cast<long double>(q)));
    }
    return 0;
}

bool LineIntersection(TAcadPoint A, TAcadPoint B, TAcadPoint C, TAcadPoint D, bool withinSegments,
                      TAcadPoint& P) {
    // The cross product of the two directions, 0 for parallel lines. For A(0,0), B(2,0), C(1,-1),
    // D(1,1) it is -4, t and u are both 0.5, and P is (1,0).
    const long double den = (D.x - C.x) * (B.y - A.y) - (B.x - A.x) * (D.y - C.y);
    if (std::fabs(den) <= 1e-12L) {
        return false;
    }
    const long double t = ((C.y - A.y) * (D.x - C.x) - (C.x - A.x) * (D.y - C.y)) / den;
    const long double u = ((C.y - A.y) * (B.x - A.x) - (C.x - A.x) * (B.y - A.y)) / den;
    if (withinSegments && !(1e-12L <= u && u <= 1 && 1e-12L <= t && t <= 1)) {
        return false;
    }
    P.x = A.x + t * (B.x - A.x);
    P.y = A.y + t * (B.y - A.y);
    P.z = A.z;
    return true;
}

bool PerpendicularFoot(TAcadPoint P, TAcadPoint A, TAcadPoint B, bool onSegment, TAcadPoint& F) {
    // Q only gives the perpendicular a direction; its distance of 1000 does not limit the reach,
    // because the intersection below treats both lines as endless.
    const double probeAngle = static_cast<double>(LineAngle(A, B) + kHalfPi);
    const TAcadPoint Q = PolarPoint(P, probeAngle, 1000);
    TAcadPoint hit;
    if (!LineIntersection(P, Q, A, B, false, hit)) {
        return false;
    }
    hit.z = P.z;
    F = hit;
    return !onSegment || IsOnSegment(hit, A, B);
}

bool IsOnSegment(TAcadPoint P, TAcadPoint A, TAcadPoint B) {
    // The 1e-5 bounds the detour through P, not its distance from the line. Halfway along a
    // segment of length 10, a point 0.005 to the side adds about 5e-6 and still counts; one 0.01
    // to the side adds about 2e-5 and does not.
    return std::fabs(PointDistance(A, B) - PointDistance(P, A) - PointDistance(P, B)) < 1e-5L;
}

bool SamePoint(TAcadPoint P, TAcadPoint Q, double tolerance) {
    return std::fabs(P.x - Q.x) < tolerance && std::fabs(P.y - Q.y) < tolerance;
}

double VertexAngle(TAcadPoint A, TAcadPoint B, TAcadPoint C) {
    // The directions may lie on either side of the 0 axis: 350 and 10 degrees differ by 340, which
    // folds to 20 below.
    const double d = static_cast<double>(std::fabs(LineAngle(B, A) - LineAngle(B, C)));
    if (d > kPi) {
        return static_cast<double>(kTwoPi - d);
    }
    return d;
}

int TriangleApexes(TAcadPoint A, TAcadPoint B, double sideFromA, double sideFromB, TAcadPoint& R1,
                   TAcadPoint& R2) {
    const long double a = sideFromA;
    const long double b = sideFromB;
    const double c = static_cast<double>(PointDistance(A, B));
    int result = 0;
    // Only a fallback: it is returned when q below is too small. With long sides q can pass even
    // within this tolerance, and then two apexes are given.
    if (std::fabs(c - (a + b)) < 1e-5L) {
        result = 1;
    }
    const double theta = static_cast<double>(LineAngle(A, B));
    const long double s = static_cast<double>((c + a + b) / 2);
    const long double q = (s - c) * s * (s - a) * (s - b);
    // Written as "not above" so that a NaN side gives no apex either.
    if (!(q > 1e-5L)) {
        return result;
    }
    // The angle at A by the law of cosines. With A(0,0), B(4,0) and sides 3 and 5 it is pi/2,
    // which puts the apexes at about (0,3) and (0,-3).
    const double alpha = static_cast<double>(std::acos((a * a + c * c - b * b) / (2 * a * c)));
    R1 = PolarPoint(A, static_cast<double>(static_cast<long double>(theta) + alpha), sideFromA);
    R2 = PolarPoint(A, static_cast<double>(static_cast<long double>(theta) - alpha), sideFromA);
    return 2;
}

bool HasNoArea(TAcadPoint P, TAcadPoint Q, TAcadPoint R, long double tolerance) {
    const long double twiceArea = (Q.x - P.x) * (R.y - P.y) - (R.x - P.x) * (Q.y - P.y);
    const long double longest =
        std::max({PointDistance(P, Q), PointDistance(Q, R), PointDistance(R, P)});
    // Multiplying by the longest side avoids a division by zero. When all corners coincide both
    // sides of the comparison are 0 and it would pass, so longest > 0 is needed as well.
    return !(longest > 0 && std::fabs(twiceArea) >= tolerance * longest);
}

TAcadPoint Incenter(TAcadPoint P, TAcadPoint Q, TAcadPoint R) {
    const TAcadPoint centroid{(P.x + Q.x + R.x) / 3, (P.y + Q.y + R.y) / 3, P.z};
    // In a flat triangle the two bisectors run along the same line and any point the
    // intersection finds on it is noise.
    if (HasNoArea(P, Q, R)) {
        return centroid;
    }
    // The mean of two directions can point away from the corner: 10 and 350 degrees give 180
    // instead of 0. That is still the same bisector line, and the intersection is not limited to
    // segments.
    const TAcadPoint X =
        PolarPoint(P, static_cast<double>((LineAngle(P, Q) + LineAngle(P, R)) / 2), 100);
    const TAcadPoint Y =
        PolarPoint(R, static_cast<double>((LineAngle(R, P) + LineAngle(R, Q)) / 2), 100);
    TAcadPoint c;
    if (!LineIntersection(P, X, R, Y, false, c)) {
        return centroid;
    }
    return c;
}

long double ShoelaceArea(const std::vector<TAcadPoint>& outline) {
    long double twice = 0;
    const std::size_t n = outline.size();
    for (std::size_t i = 0; i < n; ++i) {
        const TAcadPoint& p = outline[i];
        // The modulo joins the last corner to the first, so the outline need not repeat its first
        // point; a repeated one adds 0.
        const TAcadPoint& q = outline[(i + 1) % n];
        twice += p.x * q.y - q.x * p.y;
    }
    return twice / 2;
}

void BaseAndHeight(TAcadTriangle T, TAcadPoint& B1, TAcadPoint& B2, TAcadPoint& apex,
                   TAcadPoint& foot) {
    const double d12 = static_cast<double>(PointDistance(T.p1, T.p2));
    const double d23 = static_cast<double>(PointDistance(T.p2, T.p3));
    const double d31 = static_cast<double>(PointDistance(T.p3, T.p1));
    TAcadPoint b1, b2, top;
    // Taking the longest side as base keeps the foot between the base's ends.
    if (d12 >= d23 && d12 >= d31) {
        b1 = T.p1, b2 = T.p2, top = T.p3;
    } else if (d23 >= d31) {
        b1 = T.p2, b2 = T.p3, top = T.p1;
    } else {
        b1 = T.p3, b2 = T.p1, top = T.p2;
    }
    const TAcadPoint Q = PolarPoint(top, static_cast<double>(LineAngle(b1, b2) + kHalfPi), 100);
    // Preset because the result of LineIntersection is ignored: if it fails, f keeps the apex
    // position.
    TAcadPoint f{top.x, top.y, b1.z};
    LineIntersection(b1, b2, top, Q, false, f);
    B1 = b1;
    B2 = b2;
    apex = top;
    foot = f;
}

std::vector<TAcadLineBlk>& AcadLineBlks() {
    static std::vector<TAcadLineBlk> list;
    return list;
}

std::vector<TLwpBlk>& LwpBlks() {
    static std::vector<TLwpBlk> list;
    return list;
}

std::vector<TLwpEle>& LwpEles() {
    static std::vector<TLwpEle> list;
    return list;
}

void ExplodePolylines() {
    const std::vector<TLwpBlk>& headers = LwpBlks();
    const std::vector<TLwpEle>& vertices = LwpEles();
    std::vector<TAcadLineBlk>& lines = AcadLineBlks();
    if (headers.empty()) {
        return;
    }
    std::vector<TAcadPoint> run;
    std::size_t scanStart = 0;
    for (const TLwpBlk& header : headers) {
        run.clear();
        // Scanning resumes where the previous run ended, which relies on the runs being in header
        // order. A header without vertices scans to the end and leaves scanStart alone, so the
        // next header still finds its run.
        for (std::size_t i = scanStart; i < vertices.size(); ++i) {
            if (vertices[i].ihand == header.ihand) {
                run.push_back(vertices[i].code10);
            } else if (!run.empty()) {
                scanStart = i;
                break;
            }
        }
        if ((header.code70 & 1) != 0 && !run.empty()) {
            run.push_back(run.front());
        }
        // Written as k + 1 < size because size() - 1 would wrap around for an empty run. A closed
        // run of three vertices holds four points here and gives three edges.
        for (std::size_t k = 0; k + 1 < run.size(); ++k) {
            lines.push_back({run[k], run[k + 1], true});
        }
    }
}

}  // namespace velmo
