#pragma once

#include <cstdint>
#include <numbers>
#include <vector>

namespace velmo {

// Plane geometry on the drawing's points. All measures read x and y only; z rides along.
// Inputs are taken by value, so an out parameter may name one of the inputs.
// Tolerances are absolute, in drawing units. Arithmetic runs in long double; where a value
// is rounded to a double, later comparisons deliberately see the rounded value.

struct TAcadPoint {
    long double x = 0;
    long double y = 0;
    long double z = 0;
};

struct TAcadLine {
    TAcadPoint st;
    TAcadPoint ed;
};

struct TAcadTriangle {
    TAcadPoint p1;
    TAcadPoint p2;
    TAcadPoint p3;
};

inline constexpr long double kPi = std::numbers::pi_v<long double>;
inline constexpr long double kHalfPi = kPi / 2;
inline constexpr long double kThreeHalfPi = 3 * kPi / 2;
inline constexpr long double kTwoPi = 2 * kPi;

// Plane distance of a and b.
long double PointDistance(TAcadPoint a, TAcadPoint b);

// Direction from `from` to `to` in [0, 2*pi). Within 1e-5 of vertical or horizontal the
// axis direction is returned exactly; coincident points give 3*pi/2. NaN coordinates give NaN.
long double LineAngle(TAcadPoint from, TAcadPoint to);

// LineAngle(a, b) and LineAngle(b, a) at once, the same values as the two calls, with one
// arctangent where the line is off both axes.
void LineAngles(TAcadPoint a, TAcadPoint b, long double& forward, long double& backward);

// The point at `distance` from origin in direction `angle`; the four axis angles (compared as
// doubles) move exactly one coordinate. z is origin.z.
TAcadPoint PolarPoint(TAcadPoint origin, double angle, double distance);

// Midpoint of a and b, z included.
TAcadPoint MidPoint(TAcadPoint a, TAcadPoint b);

// Area of the triangle with sides a, b, c (Heron); 0 when no such triangle exists, when it is
// flat, or when a side is NaN.
double AreaFromSides(double a, double b, double c);

// Where the lines A-B and C-D meet. False, P untouched, when |denominator| <= 1e-12. With
// withinSegments the parameters must lie in [1e-12, 1] on both segments, so a meeting exactly
// at A or C is outside and one exactly at B or D inside. P.z is A.z.
bool LineIntersection(TAcadPoint A, TAcadPoint B, TAcadPoint C, TAcadPoint D, bool withinSegments,
                      TAcadPoint& P);

// Foot F of the perpendicular from P to the line A-B, z from P. False, F untouched, when A and
// B coincide; with onSegment the result is IsOnSegment(F, A, B), F being set either way.
bool PerpendicularFoot(TAcadPoint P, TAcadPoint A, TAcadPoint B, bool onSegment, TAcadPoint& F);

// True when P lies on the segment A-B within 1e-5 (by the triangle inequality).
bool IsOnSegment(TAcadPoint P, TAcadPoint A, TAcadPoint B);

// True when P and Q differ by less than tolerance in x and in y (strict; z ignored).
bool SamePoint(TAcadPoint P, TAcadPoint Q, double tolerance);

// Unsigned angle at B between B->A and B->C, in [0, pi].
double VertexAngle(TAcadPoint A, TAcadPoint B, TAcadPoint C);

// Apexes of a triangle on the base A-B with side sideFromA at A and sideFromB at B.
// Returns 2 with R1 left and R2 right of A->B; otherwise no apex is written and the result is
// 1 when the two sides just reach along the base (within 1e-5), else 0.
int TriangleApexes(TAcadPoint A, TAcadPoint B, double sideFromA, double sideFromB, TAcadPoint& R1,
                   TAcadPoint& R2);

// The tolerance under which two points match and a triangle is flat.
inline constexpr long double kPointTolerance = 0.001L;

// True when the triangle P, Q, R has no area: twice its area is below `tolerance` times its
// longest side, i.e. the corner opposite the longest side lies within `tolerance` of it (corners
// on one line or together). NaN corners give true.
bool HasNoArea(TAcadPoint P, TAcadPoint Q, TAcadPoint R, long double tolerance = kPointTolerance);

// Intersection of the angle bisectors at P and at R, z from P.
// A flat triangle has no such point: for a triangle with no area by the point tolerance (see
// HasNoArea) the routine returns the centroid of the three corners instead, z from P, and so it
// does should the bisectors not meet. A thin triangle that has an area gets its incenter.
TAcadPoint Incenter(TAcadPoint P, TAcadPoint Q, TAcadPoint R);

// Base-height split of T: the base is the longest side (ties to the earlier of p1-p2, p2-p3,
// p3-p1), apex the opposite corner, foot the foot of the height on the base line (B1's z).
// When the base has no direction (all three corners coincide within rounding) the foot is the
// apex itself with B1's z, i.e. the height is 0.
void BaseAndHeight(TAcadTriangle T, TAcadPoint& B1, TAcadPoint& B2, TAcadPoint& apex,
                   TAcadPoint& foot);

// The signed area of the closed outline by the coordinate method (positive counter-clockwise).
long double ShoelaceArea(const std::vector<TAcadPoint>& outline);

// Record lists shared by the group selection: picked lines, polyline headers and polyline
// vertices. They live for the whole process; the caller empties and fills them.

struct TAcadLineBlk {
    TAcadPoint st;
    TAcadPoint ed;
    bool lwpflag = false;  // made from a polyline edge
};

struct TLwpBlk {
    std::int32_t ihand = 0;   // joins the header to its vertices
    std::int16_t code70 = 0;  // bit value 1: closed
};

struct TLwpEle {
    std::int32_t ihand = 0;  // key of the owning polyline
    TAcadPoint code10;       // the vertex
    double code42 = 0;       // bulge; edges are taken as straight
};

std::vector<TAcadLineBlk>& AcadLineBlks();
std::vector<TLwpBlk>& LwpBlks();
std::vector<TLwpEle>& LwpEles();

// Appends every straight edge of every polyline header to AcadLineBlks(), after the records
// already there. Each header's vertices are one contiguous run of LwpEles(), the runs in
// header order; a closed header also gets its closing edge.
void ExplodePolylines();

}  // namespace velmo
