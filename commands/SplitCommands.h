#pragma once

// The longer work of the splitting commands: a region traced around a picked point and cut into
// triangles, a group of selected segments searched for triangles, and one triangle measured from
// two picked sides. The tool window reads its controls, runs the command preamble and calls
// these; they report expected conditions in message boxes and let host errors through.

#include "annotate/Annotate.h"
#include "commands/MeasureReport.h"
#include "geometry/AcadCtrl2016.h"
#include "host/Automation.h"
#include "host/Desktop.h"

#include <optional>
#include <vector>

namespace velmo {

inline constexpr char kCaptionAcad[] = "Acad_Velmo";
inline constexpr char kCaptionIj[] = "IJ_Velmo";

// `value` with `decimals` decimals and "." whatever the locale, as a CAD's command line reads it;
// HostError for a value that is not finite.
std::string FormatCommandNumber(double value, int decimals);

// How a region's outline is cut into triangles: the ear split, or the split of the outline's
// vertices with the widest smallest angle.
enum class SplitMethod { kEars = 0, kWidestAngles = 1 };
// The boundary the CAD traced around a point: its vertices and the bulge of each edge (0 for a
// straight one).
struct TracedOutline {
    std::vector<TAcadPoint> outline;
    std::vector<double> bulges;
    bool traced = false;  // the CAD made a boundary at all
};

// Lets the CAD trace the region around `pick` and erases the boundary it made again; without a
// word when it made none.
TracedOutline TraceRegionOutline(Document& drawing, const TAcadPoint& pick, Desktop& desktop);

// The regions around the number marks of the tagged texts among `texts`: each is traced from a
// point just outside the mark's circle (of `markRadius`) and taken when it holds the mark; the
// same region around several numbers counts once. Areas by the coordinate method, arcs included,
// divided by `scale` squared.
NumberOutlinesReport MeasureNumberOutlines(Document& drawing, SelectionSet& texts,
                                           double markRadius, double scale, Desktop& desktop);

// What the tool window gives a measuring command.
struct MeasureSettings {
    double textHeight = 300.0;  // length labels (Edit3)
    double scale = 1000.0;      // drawing scale divisor (Edit8)
    bool threeSides = true;     // area method: three sides, or base and height
    SplitMethod splitMethod = SplitMethod::kEars;
    AnnotationSettings annotation;
    // How the area table writes a triangle's area, for the report.
    WrittenAreaOf writtenArea;
};

// Where number marks take their number: the text of the No. box (0 when it is not a number),
// or its up-down's position, which Advance moves on.
class SplitNumberSource : public NumberMarkSource {
public:
    // The text of the No. box as an integer, 0 when it is not one.
    virtual int TypedNumber() = 0;
};

// True when one of the first `count` sides of `labelled` joins a and b, in either direction,
// within `tolerance` in x and y.
bool IsSideLabelled(const TAcadPoint& a, const TAcadPoint& b,
                    const std::vector<TAcadLine>& labelled, std::size_t count, double tolerance);

// Labels and numbers the triangles in order, each side once (base-height method: each base once,
// every height), and moves the No. box on after each triangle. Gives the numbers written.
std::vector<int> AnnotateSplitTriangles(Document& drawing,
                                        const std::vector<TAcadTriangle>& triangles,
                                        const MeasureSettings& settings, TextAngles angles,
                                        SplitNumberSource& marks);

// Traces the region around `pick`, cuts it into triangles by the settings' split method drawing
// each diagonal on the side layer, and with `annotate` labels and numbers them. The CAD window
// comes to the front at the end. `report`, when given, receives what was measured (or, when no
// region was found, the open end nearest to the point). Gives false when no outline was traced
// or the split failed.
bool SplitRegion(Application& application, const TAcadPoint& pick, bool annotate,
                 const MeasureSettings& settings, Desktop& desktop, SplitNumberSource& marks,
                 MeasureReport* report = nullptr);

// Reads the selected lines and light-weight polylines into the record lists of the polyline
// edges (emptied first). Gives false when the selection holds neither.
bool CollectSegmentGroup(SelectionSet& selection);

// The triangles that the segments form, in the order of their segments (a < b < c): for each
// pair a, b that shares an end (a distance below the join tolerance) the corner they share and
// their far ends (the last shared end found, taking a's start then its end against b's start
// then its end), once for each later segment c whose ends match the far ends. Three corners on
// one line make no triangle.
std::vector<TAcadTriangle> FindSegmentTriangles(const std::vector<TAcadLine>& segments);

// Finds every triangle whose three sides are among the collected segments and annotates them;
// `report`, when given, receives the triangles. Gives false when it found none.
bool MeasureSegmentGroup(Document& drawing, const MeasureSettings& settings, Desktop& desktop,
                         WindowHandle cadWindow, SplitNumberSource& marks,
                         MeasureReport* report = nullptr);

// The segment of `polyline` nearest to `pick` on which the perpendicular from `pick` has its
// foot (no farther than the diagonal of the drawing's extents); nothing for a polyline of one
// segment.
struct PolylineSegment {
    TAcadPoint start;
    TAcadPoint end;
    TAcadPoint foot;
};
std::optional<PolylineSegment> PickPolylineSegment(Document& drawing, LwPolyline& polyline,
                                                   const TAcadPoint& pick);

// The side a picked line or polyline segment gives: its ends, or nothing for another entity or
// a polyline without a fitting segment.
std::optional<TAcadLine> ReadPickedSide(Document& drawing, const EntityPtr& entity,
                                        const Point3& pick);

// Measures the triangle whose two sides were picked: draws the third side between their far
// ends, labels and numbers it, and moves the No. box on; `report`, when given, receives the
// triangle. Gives false when the sides do not meet.
bool MeasureTwoSides(Document& drawing, const TAcadLine& side1, const TAcadLine& side2,
                     const MeasureSettings& settings, Desktop& desktop, WindowHandle cadWindow,
                     NumberMarkSource& marks, MeasureReport* report = nullptr);

}  // namespace velmo
