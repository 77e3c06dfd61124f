#pragma once

// What a measuring command found, for the front end to show beside what it drew (the drawing
// itself is not touched by it): the traced outline's area by the coordinate method against the
// triangles' areas as the area table will write them, the arcs of the outline whose segments the
// triangles leave out, and what deserves a warning. Areas are in the table's units: drawing
// units squared divided by the scale squared.

#include "geometry/AcadCtrl2016.h"
#include "host/Automation.h"

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace velmo {

// A triangle's row as the area table will write it: the area cell's text and the triangle's
// share of the table's area (the cell's value, halved in the base-height method).
struct WrittenArea {
    std::string text;
    double area = 0.0;
};
// The row of a triangle with these side lengths (drawing units).
using WrittenAreaOf = std::function<WrittenArea(const std::array<double, 3>& sides)>;

// Triangles whose smallest angle lies below this many degrees are named in a warning.
inline constexpr double kNarrowAngleDegrees = 10.0;

struct ReportedTriangle {
    TAcadTriangle corners;
    // The number it was given; nothing when it was not numbered (split only).
    std::optional<int> number;
    WrittenArea written;
    double smallestAngle = 0.0;  // degrees
};

// An arc of the traced outline: the outline keeps its chord, from `start` to `end`.
struct ReportedArc {
    TAcadPoint start;
    TAcadPoint end;
    double radius = 0.0;  // drawing units
    double angle = 0.0;   // the included angle θ, radians
    // The segment (弓形) between chord and arc, (r²/2)(θ − sin θ), in table units: positive when
    // the arc bulges out of the region, negative when it cuts into it.
    double segmentArea = 0.0;
};

struct MeasureReport {
    // The coordinate-method area of the traced outline with its arcs taken as chords; nothing
    // when the command traced no outline (group selection, two sides).
    std::optional<double> outlineArea;
    std::vector<ReportedArc> arcs;
    std::vector<ReportedTriangle> triangles;
    // Numbers of triangles tagged earlier whose marks stand inside the measured region.
    std::vector<std::string> earlierNumbers;
    // When no region was found around the picked point: the end of a line, polyline or arc
    // nearest to it that joins nothing.
    std::optional<TAcadPoint> openEnd;

    // The sum of the triangles' areas as the table writes them.
    double TrianglesArea() const;
    // The segments of the arcs, with their signs.
    double ArcsArea() const;
    // The region's area with its arcs: the outline's chords plus or minus the segments.
    double TrueArea() const;
};

// A closed region around number marks of the drawing and the numbers that stand in it.
struct NumberOutline {
    double area = 0.0;  // by the coordinate method, arcs included, table units
    std::vector<std::string> numbers;
};

// The regions around the tagged numbers of an area table.
struct NumberOutlinesReport {
    bool checked = false;
    std::vector<NumberOutline> outlines;
    // Numbers whose marks stand in no closed region.
    std::vector<std::string> outside;

    double Area() const {
        double sum = 0.0;
        for (const NumberOutline& o : outlines) {
            sum += o.area;
        }
        return sum;
    }
};

// The smallest of the triangle's three angles, in degrees.
double SmallestAngle(const TAcadTriangle& t);

// The arcs of a traced outline from the bulges of its edges (one per vertex, 0 for a straight
// edge); `scale` turns drawing units into table units.
std::vector<ReportedArc> ArcsOfOutline(const std::vector<TAcadPoint>& outline,
                                       const std::vector<double>& bulges, double scale);

// The triangles as the report names them, with the numbers they were given (none, or one per
// triangle) and their areas as the table writes them.
std::vector<ReportedTriangle> ReportTriangles(const std::vector<TAcadTriangle>& triangles,
                                              const std::vector<int>& numbers,
                                              const WrittenAreaOf& writtenArea);

// Gives the reported triangles the numbers they were given, in order (as ReportTriangles does):
// for rows worked out before the numbers were known.
void NumberReportedTriangles(std::vector<ReportedTriangle>& reported,
                             const std::vector<int>& numbers);

// The number texts carrying the triangle data tag whose anchors lie inside the region, which
// `inside` tells; `low` and `high` bound the region.
std::vector<std::string> TaggedNumbersInside(Document& drawing, const TAcadPoint& low,
                                             const TAcadPoint& high,
                                             const std::function<bool(const TAcadPoint&)>& inside);

// True when p lies inside the closed outline (even-odd rule).
bool IsInsidePolygon(const TAcadPoint& p, const std::vector<TAcadPoint>& outline);

// The end of a line, open polyline or arc of the drawing nearest to `pick` that meets no other
// end and no other curve within `tolerance` (a bulged polyline segment is its arc); at equal
// distance the earlier in the drawing's order; nothing when every end is joined. The drawing is
// asked for the linework near the pick first, in growing windows.
std::optional<TAcadPoint> NearestOpenEnd(Document& drawing, const TAcadPoint& pick,
                                         double tolerance);

}  // namespace velmo
