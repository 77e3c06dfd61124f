/*
 * Turns picks and typed sizes into finished drafting work by mixing direct calls on the drawing
 * with commands typed into the CAD. A built triangle leaves its annotation entities in the shared
 * list behind BaselineEntityIds, with the RecordBaselineEntities flag telling whether that list
 * may be used; a later redraw deletes from it and starts it afresh. The number mark tools also
 * depend on order: the selection has to be made first, because the move command picks up the CAD's
 * previous selection. Results of typed commands come back through system variables, so they are
 * read before the next command runs.
 */
#include "commands/DraftingTools.h"

#include "annotate/BaselineEntities.h"
#include "host/HostSteps.h"
#include "host/Points.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <numbers>

namespace velmo {

namespace {

constexpr int kMovePauseMs = 100;
// How far the near end of a side probe lies beyond the baseline, in drawing units, so that the
// probe crosses the baseline instead of merely touching it.
constexpr double kProbeReach = 0.1;

TextAngles ReadTextAngles(Document& drawing) {
    const AngleSettings angles = ReadAngleSettings(drawing);
    return {angles.base, angles.direction};
}

// The message box takes the focus, so the CAD window is brought forward again once it is closed.
void Inform(Desktop& desktop, WindowHandle cadWindow, const char* text) {
    desktop.ShowMessageBox(kCaptionAcad, text, MessageButtons::Ok, MessageIcon::None);
    desktop.BringToFront(cadWindow);
}

// Accepts two or three coordinates and takes z as 0 when only two are there; fewer than two raise
// HostError.
Point3 ReadPointVariable(Document& drawing, const std::string& name) {
    const Variant value = drawing.ReadSysVar(name);
    const auto& values = value.As<Variant::DoubleArray>();
    if (values.size() < 2) {
        throw HostError(name + " is not a point");
    }
    return {values[0], values[1], values.size() > 2 ? values[2] : 0.0};
}

// Number of lines of the drawing that the fence from `from` to `to` crosses.
int CountLinesCrossed(SelectionSet& set, const TAcadPoint& from, const TAcadPoint& to) {
    // ChooseSide runs both of its probes through one set, so without this the second count would
    // include the lines found by the first.
    set.ClearSet();
    set.PickByFence(
        {static_cast<double>(from.x), static_cast<double>(from.y), static_cast<double>(from.z),
         static_cast<double>(to.x), static_cast<double>(to.y), static_cast<double>(to.z)},
        SelectionFilter::EntityType("LINE"));
    return set.CountItems();
}

// The point on the side of the baseline where the triangle goes; nothing when the user cancels.
std::optional<TAcadPoint> ChooseSide(Document& drawing, const TAcadPoint& pick, double angle,
                                     double half, bool autoSide) {
    // A quarter turn from the baseline's direction gives the left side seen from start to end.
    // With a baseline (0,0)–(10,0), a pick at (5,0) and half = 50, the left probe runs from (5,50)
    // to (5,-0.1) and the right one from (5,-50) to (5,0.1).
    const double across = angle + static_cast<double>(kHalfPi);
    const TAcadPoint leftFar = PolarPoint(pick, across, half);
    const TAcadPoint leftNear = PolarPoint(pick, across, -kProbeReach);
    const TAcadPoint rightFar = PolarPoint(pick, across, -half);
    const TAcadPoint rightNear = PolarPoint(pick, across, kProbeReach);
    int left = 0;
    int right = 0;
    // With the automatic choice off, both counts stay 0, neither test below holds and the user is
    // asked.
    if (autoSide) {
        TempSelectionSet set(drawing);
        left = CountLinesCrossed(*set, leftFar, leftNear);
        right = CountLinesCrossed(*set, rightFar, rightNear);
    }
    // A baseline that is itself a LINE is crossed by both probes, so a count of 1 means nothing
    // else lies on that side. The side is taken only when the other count differs from 1; with 1
    // and 3 the left side wins, with 1 and 1 the user decides.
    if (left == 1 && right != 1) {
        return leftFar;
    }
    if (right == 1 && left != 1) {
        return rightFar;
    }
    try {
        return FromHostPoint(drawing.FetchUserInput()->AskPoint(std::nullopt, "作成側を指示 : "));
    } catch (const HostCancelled&) {
        return std::nullopt;
    }
}

// Of the two apexes, the one nearer to `toward` (the first on equal distances).
TAcadPoint NearerApex(const TAcadPoint& r1, const TAcadPoint& r2, const TAcadPoint& toward) {
    return PointDistance(r2, toward) < PointDistance(r1, toward) ? r2 : r1;
}

// Writes DIMASZ and DIMLDRBLK back to the values they had when it was made, on every path.
class DimensionVariablesGuard {
public:
    explicit DimensionVariablesGuard(Document& drawing) : drawing_(drawing) {
        arrowSize_ = drawing.ReadSysVar("DIMASZ");
        std::string block = drawing.ReadSysVar("DIMLDRBLK").As<std::string>();
        std::erase(block, '"');
        // AutoCAD reads the default arrowhead back as an empty name but takes "." to set it, so
        // the stored value must be "." for the write in the destructor to restore it.
        arrowBlock_ = block.empty() ? "." : block;
    }
    // Each variable on its own, so that one the host refuses does not keep the other changed.
    ~DimensionVariablesGuard() {
        RunRestoringStep([&] { drawing_.WriteSysVar("DIMASZ", arrowSize_); });
        RunRestoringStep([&] { drawing_.WriteSysVar("DIMLDRBLK", Variant(arrowBlock_)); });
    }
    DimensionVariablesGuard(const DimensionVariablesGuard&) = delete;
    DimensionVariablesGuard& operator=(const DimensionVariablesGuard&) = delete;

private:
    Document& drawing_;
    Variant arrowSize_;
    std::string arrowBlock_;
};

}  // namespace

std::optional<PickedBaseline> ReadPickedBaseline(Document& drawing, const EntityPtr& entity,
                                                 const Point3& pick) {
    const std::string kind = entity->ReadClassName();
    if (kind == "AcDbLine") {
        const LinePtr line = AsLine(entity);
        PickedBaseline baseline{FromHostPoint(pick), FromHostPoint(line->ReadStartPoint()),
                                FromHostPoint(line->ReadEndPoint())};
        TAcadPoint foot;
        // Without a foot the pick stays as it was given and the line is still accepted, whereas a
        // polyline without a matching segment gives nothing.
        if (PerpendicularFoot(baseline.pick, baseline.start, baseline.end, true, foot)) {
            baseline.pick = foot;
        }
        return baseline;
    }
    if (kind == "AcDbPolyline") {
        if (const auto segment =
                PickPolylineSegment(drawing, *AsLwPolyline(entity), FromHostPoint(pick))) {
            return PickedBaseline{segment->foot, segment->start, segment->end};
        }
    }
    return std::nullopt;
}

std::optional<std::string> LayerNameForCommandLine(std::string_view layer) {
    std::string name;
    for (char c : layer) {
        // Bytes of UTF-8 characters lie above 0x7f and would be negative in a signed char, so the
        // comparison with 0x20 would drop them.
        const auto u = static_cast<unsigned char>(c);
        if (c != '"' && u >= 0x20 && u != 0x7f) {
            name += c;
        }
    }
    if (name.find(' ') != std::string::npos) {
        return std::nullopt;
    }
    return name;
}

bool BuildBaselineTriangle(Document& drawing, const TAcadPoint& pick, const TAcadPoint& start,
                           const TAcadPoint& end, const BaselineSettings& settings,
                           Desktop& desktop, WindowHandle cadWindow, WindowTransport& transport,
                           NumberMarkSource& marks,
                           const std::function<void(const TAcadTriangle&)>& built) {
    // VIEWSIZE is the height of the current view in drawing units, so the side probes reach half a
    // screen height from the pick.
    const double half = drawing.ReadSysVar("VIEWSIZE").ToDouble() * 0.5;
    const std::string currentLayer = drawing.ReadSysVar("CLAYER").As<std::string>();
    const auto angle = static_cast<double>(LineAngle(start, end));
    const auto base = static_cast<double>(PointDistance(start, end));
    double fromStart = settings.sideA;
    double fromEnd = settings.sideB;
    // Side a belongs to the end nearer to the pick. On a baseline of 10 picked 8 from the start, 8
    // > 2 swaps the lengths and side a leaves from the end; at equal distances it leaves from the
    // start.
    if (PointDistance(pick, start) > PointDistance(pick, end)) {
        std::swap(fromStart, fromEnd);
    }

    // Kept in a lambda so that each early return still reaches the layer step below; an exception
    // skips that step.
    const auto build = [&] {
        // Tested before the side is chosen, so nobody is asked for a side in vain. A baseline of
        // 20000 with sides 8000 and 10000 fails, since 18000 does not span it; a flat triangle of
        // area 0 is refused too.
        if (AreaFromSides(base, fromStart, fromEnd) <= 0) {
            Inform(desktop, cadWindow, "三角が作成できません．");
            return false;
        }
        const auto side = ChooseSide(drawing, pick, angle, half, settings.autoSide);
        if (!side) {
            return false;
        }
        TAcadPoint r1;
        TAcadPoint r2;
        if (TriangleApexes(start, end, fromStart, fromEnd, r1, r2) != 2) {
            return false;
        }
        const TAcadTriangle triangle{start, end, NearerApex(r1, r2, *side)};
        const TextAngles angles = ReadTextAngles(drawing);
        // The old record is dropped only after the last early return, so a cancelled build leaves
        // the previous triangle's record intact. The flag has to be on before AnnotateTriangle
        // runs.
        BaselineEntityIds().clear();
        RecordBaselineEntities() = true;
        built(triangle);
        EnsureLayer(drawing, settings.measure.annotation.textLayer);
        AnnotateTriangle(drawing, triangle.p1, triangle.p2, triangle.p3,
                         settings.measure.textHeight, settings.measure.scale, angles,
                         settings.measure.threeSides, settings.measure.annotation, marks);
        return true;
    };
    const bool done = build();

    if (const auto layer = LayerNameForCommandLine(currentLayer)) {
        // The escape character cancels a command still pending, which would otherwise take the
        // text as its own input. The blank ends the command name and the return ends the answer.
        transport.TypeIntoCommandLine("\x1b_CLAYER " + *layer + "\r");
    }
    return done;
}

std::optional<TAcadPoint> ExchangedApex(const TAcadTriangle& last) {
    const auto d1 = static_cast<double>(PointDistance(last.p1, last.p3));
    const auto d2 = static_cast<double>(PointDistance(last.p2, last.p3));
    TAcadPoint r1;
    TAcadPoint r2;
    if (TriangleApexes(last.p1, last.p2, d1, d2, r1, r2) != 2) {
        return std::nullopt;
    }
    // Worked example: p1 (0,0), p2 (10,0), p3 (2,4). The present lengths give (2,4) and (2,-4),
    // and the first is nearer to p3; the exchanged lengths give (8,4) and (8,-4), and again the
    // first is nearer, which keeps the side of the baseline. The result is (8,4).
    const TAcadPoint present = NearerApex(r1, r2, last.p3);
    if (TriangleApexes(last.p1, last.p2, d2, d1, r1, r2) != 2) {
        return std::nullopt;
    }
    const TAcadPoint exchanged = NearerApex(r1, r2, last.p3);
    return PointDistance(present, last.p3) <= PointDistance(exchanged, last.p3) ? exchanged
                                                                                : present;
}

void RedrawBaselineTriangle(Document& drawing, const TAcadTriangle& triangle,
                            const MeasureSettings& settings, TextAngles angles,
                            NumberMarkSource& marks) {
    bool failed = false;
    if (RecordBaselineEntities()) {
        for (const ObjectId id : BaselineEntityIds()) {
            // Caught for each entity, so that one already gone does not keep the rest from being
            // deleted.
            try {
                drawing.FetchObjectById(id)->DeleteObject();
            } catch (const HostError&) {
                failed = true;
            }
        }
    }
    // Set before annotating, because the flag governs whether the new entities are recorded; the
    // list is emptied so that deleted ids are not tried again.
    RecordBaselineEntities() = !failed;
    BaselineEntityIds().clear();
    EnsureLayer(drawing, settings.annotation.textLayer);
    AnnotateTriangle(drawing, triangle.p1, triangle.p2, triangle.p3, settings.textHeight,
                     settings.scale, angles, settings.threeSides, settings.annotation, marks);
}

Point3 TextAnchor(Text& text) {
    // AutoCAD maintains the alignment point only for text that is not left-aligned, so a
    // left-aligned text has to turn about its insertion point.
    return text.ReadAlignment() == kAlignLeft ? text.ReadInsertionPoint()
                                              : text.ReadAlignmentPoint();
}

void RotateTextAboutAnchor(Text& text, double degrees) {
    // The host takes radians, and the turn adds to the text's present rotation: 90 becomes about
    // 1.5708.
    text.RotateEntity(TextAnchor(text), degrees * (std::numbers::pi / 180.0));
}

std::optional<SelectedNumberMark> SelectNumberMark(Document& drawing) {
    try {
        TempSelectionSet set(drawing);
        set->ClearSet();
        set->PickOnScreen(SelectionFilter::EntityType("TEXT,CIRCLE"));
        if (set->CountItems() != 2) {
            return std::nullopt;
        }
        const EntityPtr first = set->ItemAt(0);
        const EntityPtr second = set->ItemAt(1);
        const std::string kind1 = first->ReadClassName();
        const std::string kind2 = second->ReadClassName();
        // Two texts or two circles also count as 2, so the classes are checked, in either order
        // because the order of a selection is not fixed.
        const bool pair = (kind1 == "AcDbText" && kind2 == "AcDbCircle") ||
                          (kind1 == "AcDbCircle" && kind2 == "AcDbText");
        if (!pair) {
            return std::nullopt;
        }
        const CirclePtr circle = AsCircle(kind1 == "AcDbCircle" ? first : second);
        return SelectedNumberMark{circle->ReadCenter(), circle->ReadRadius()};
    } catch (const HostError&) {
        return std::nullopt;
    }
}

void MoveNumberMark(Document& drawing, const SelectedNumberMark& mark,
                    const LeaderSettings& settings, Desktop& desktop) {
    const Point3& c = mark.center;
    // PRE answers the selection prompt with the previous selection, the empty return closes it,
    // and the mark's centre becomes the base point. The command then waits for the user to give
    // the destination.
    RunCommandAndWait(drawing,
                      "MOVE\rPRE\r\r" + FormatCommandNumber(c[0], 3) + "," +
                          FormatCommandNumber(c[1], 3) + "," + FormatCommandNumber(c[2], 3) + "\r",
                      kMovePauseMs, desktop);
    // LASTPOINT holds the destination just given, so it must be read before the leader command
    // enters points of its own.
    const TAcadPoint moved = FromHostPoint(ReadPointVariable(drawing, "LASTPOINT"));
    const double dimScale = drawing.ReadSysVar("DIMSCALE").ToDouble();
    const TAcadPoint center = FromHostPoint(c);
    // Measured from the new centre towards the old one. With the old centre at (0,0), the new one
    // at (10,0) and a radius of 2, the edge point is (8,0).
    const TAcadPoint edge =
        PolarPoint(moved, static_cast<double>(LineAngle(moved, center)), mark.radius);

    if (settings.arrow) {
        const DimensionVariablesGuard restore(drawing);
        // A DIMSCALE of 0 lets the CAD scale dimensions itself; the arrow keeps its typed size.
        const double arrowSize = dimScale > 0 && std::isfinite(dimScale)
                                     ? settings.arrowSize / dimScale
                                     : settings.arrowSize;
        // The CAD multiplies DIMASZ by DIMSCALE when it draws: a size of 400 at a scale of 50 is
        // written as 8 and appears as 400.
        drawing.WriteSysVar("DIMASZ", Variant(arrowSize));
        drawing.WriteSysVar("DIMLDRBLK", Variant("."));
        // The old centre comes first, so the arrowhead sits there. Of the three returns the first
        // enters the edge point, the second ends the points and the third opens the annotation
        // options, where N leaves the leader without text.
        RunCommandAndWait(drawing,
                          "_LEADER " + FormatCommandNumber(static_cast<double>(center.x), 4) + "," +
                              FormatCommandNumber(static_cast<double>(center.y), 4) + " " +
                              FormatCommandNumber(static_cast<double>(edge.x), 4) + "," +
                              FormatCommandNumber(static_cast<double>(edge.y), 4) + "\r\r\rN ",
                          kMovePauseMs, desktop);
    } else {
        const LinePtr line = drawing.FetchModelSpace()->CreateLine(c, ToHostPoint(edge));
        line->RefreshEntity();
    }
}

void WriteLengthOfSide(Document& drawing, const TAcadLine& side, const MeasureSettings& settings) {
    const TextAngles angles = ReadTextAngles(drawing);
    // The label is given its layer by name, so the layer has to exist before the label is written.
    EnsureLayer(drawing, settings.annotation.textLayer);
    WriteSideLength(drawing, side.st, side.ed, settings.textHeight, settings.scale, angles, true,
                    settings.annotation.textLayer, settings.annotation.rounding);
}

}  // namespace velmo
