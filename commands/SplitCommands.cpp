#include "commands/SplitCommands.h"

#include "app/Rounding.h"
#include "geometry/AngleSplit.h"
#include "geometry/EarSplit.h"
#include "host/HostSteps.h"
#include "host/Points.h"

#include <array>
#include <cmath>

namespace velmo {

namespace {

constexpr double kJoinTolerance = 0.001;
constexpr double kCornerTolerance = 0.01;
constexpr int kBoundaryPauseMs = 100;

void EnsureMeasureLayers(Document& drawing, const AnnotationSettings& annotation) {
    EnsureLayer(drawing, annotation.textLayer);
    EnsureLayer(drawing, annotation.sideLayer);
    EnsureLayer(drawing, annotation.heightLayer);
}

TextAngles ReadTextAngles(Document& drawing) {
    const AngleSettings angles = ReadAngleSettings(drawing);
    return {angles.base, angles.direction};
}

void Inform(Desktop& desktop, WindowHandle cadWindow, const char* caption, const char* text) {
    desktop.ShowMessageBox(caption, text, MessageButtons::Ok, MessageIcon::None);
    desktop.BringToFront(cadWindow);
}

// The outline of the boundary the CAD traced around `pick`, which is erased again; empty when it
// traced none.
std::vector<TAcadPoint> TraceOutline(Document& drawing, const TAcadPoint& pick, Desktop& desktop,
                                     WindowHandle cadWindow) {
    const ObjectId before = LastEntityId(drawing);
    RunCommandAndWait(drawing,
                      "_-BOUNDARY A O P \r" + FormatCommandNumber(static_cast<double>(pick.x), 4) +
                          "," + FormatCommandNumber(static_cast<double>(pick.y), 4) + "\r\r",
                      kBoundaryPauseMs, desktop);
    const ObjectId after = LastEntityId(drawing);
    if (after == before) {
        Inform(desktop, cadWindow, kCaptionAcad, "境界を作成できません．");
        return {};
    }
    const EntityPtr boundary = drawing.FetchObjectById(after);
    if (boundary->ReadClassName() != "AcDbPolyline") {
        return {};
    }
    const std::vector<double> flat = AsLwPolyline(boundary)->ReadVertices();
    std::vector<TAcadPoint> outline;
    for (std::size_t k = 0; k + 1 < flat.size(); k += 2) {
        outline.push_back({flat[k], flat[k + 1], 0});
    }
    boundary->EraseEntity();
    return outline;
}

}  // namespace

std::string FormatCommandNumber(double value, int decimals) {
    if (!std::isfinite(value)) {
        throw HostError("a coordinate that is not a number cannot be typed");
    }
    return FormatFixed(value, decimals);
}

bool IsSideLabelled(const TAcadPoint& a, const TAcadPoint& b,
                    const std::vector<TAcadLine>& labelled, std::size_t count, double tolerance) {
    for (std::size_t i = 0; i < count && i < labelled.size(); ++i) {
        const TAcadLine& side = labelled[i];
        if ((SamePoint(a, side.st, tolerance) && SamePoint(b, side.ed, tolerance)) ||
            (SamePoint(a, side.ed, tolerance) && SamePoint(b, side.st, tolerance))) {
            return true;
        }
    }
    return false;
}

void AnnotateSplitTriangles(Document& drawing, const std::vector<TAcadTriangle>& triangles,
                            const MeasureSettings& settings, TextAngles angles,
                            SplitNumberSource& marks) {
    const AnnotationSettings& style = settings.annotation;
    std::vector<TAcadLine> labelled;
    const auto label = [&](const TAcadPoint& a, const TAcadPoint& b) {
        WriteSideLength(drawing, a, b, settings.textHeight, settings.scale, angles, false,
                        style.textLayer, style.rounding);
    };
    const auto labelOnce = [&](const TAcadPoint& a, const TAcadPoint& b) {
        if (!IsSideLabelled(a, b, labelled, labelled.size(), kJoinTolerance)) {
            label(a, b);
            labelled.push_back({a, b});
        }
    };
    for (const TAcadTriangle& t : triangles) {
        if (settings.threeSides) {
            labelOnce(t.p1, t.p2);
            labelOnce(t.p2, t.p3);
            labelOnce(t.p3, t.p1);
            const int number = marks.TypedNumber();
            const double radius = marks.Radius();
            const double numberHeight = marks.TextHeight();
            WriteNumberMark(drawing, t.p1, t.p2, t.p3, number, radius, numberHeight, angles,
                            style.textLayer);
        } else {
            TAcadPoint b1, b2, apex, foot;
            BaseAndHeight(t, b1, b2, apex, foot);
            labelOnce(b1, b2);
            label(apex, foot);
            const LinePtr height =
                drawing.FetchModelSpace()->CreateLine(ToHostPoint(apex), ToHostPoint(foot));
            height->AssignLayer(style.heightLayer);
            height->RefreshEntity();
            const int number = marks.TypedNumber();
            const double radius = marks.Radius();
            const double numberHeight = marks.TextHeight();
            WriteNumberMarkBaseHeight(drawing, t.p1, t.p2, t.p3, b1, b2, apex, foot, number, radius,
                                      numberHeight, angles, style.textLayer);
        }
        marks.Advance();
    }
}

bool SplitRegion(Application& application, const TAcadPoint& pick, bool annotate,
                 const MeasureSettings& settings, Desktop& desktop, SplitNumberSource& marks) {
    const DocumentPtr drawing = application.FetchActiveDrawing();
    EnsureMeasureLayers(*drawing, settings.annotation);
    const TextAngles angles = ReadTextAngles(*drawing);
    const double viewSize = drawing->ReadSysVar("VIEWSIZE").ToDouble();
    const WindowHandle cadWindow = application.FetchMainWindow();

    const std::vector<TAcadPoint> outline = TraceOutline(*drawing, pick, desktop, cadWindow);
    bool failed = false;
    EarSplitResult split;
    if (!outline.empty()) {
        const CutCallback drawDiagonal = [&](const TAcadPoint& from, const TAcadPoint& to,
                                             const TAcadTriangle&) {
            const LinePtr diagonal =
                drawing->FetchModelSpace()->CreateLine(ToHostPoint(from), ToHostPoint(to));
            diagonal->AssignLayer(settings.annotation.sideLayer);
            diagonal->RefreshEntity();
        };
        split = settings.splitMethod == SplitMethod::kWidestAngles
                    ? SplitWidestAngles(outline, drawDiagonal)
                    : SplitIntoTriangles(outline, viewSize, drawDiagonal);
        if (!split.succeeded) {
            Inform(desktop, cadWindow, kCaptionIj, "分割に失敗しました．");
            failed = true;
        }
    }
    if (annotate && !failed) {
        AnnotateSplitTriangles(*drawing, split.triangles, settings, angles, marks);
    }
    desktop.BringToFront(application.FetchMainWindow());
    return !outline.empty() && !failed;
}

bool CollectSegmentGroup(SelectionSet& selection) {
    AcadLineBlks().clear();
    LwpBlks().clear();
    LwpEles().clear();
    const int count = selection.CountItems();
    for (int index = 0; index < count; ++index) {
        const EntityPtr entity = selection.ItemAt(index);
        const std::string kind = entity->ReadClassName();
        if (kind == "AcDbLine") {
            const LinePtr line = AsLine(entity);
            AcadLineBlks().push_back({FromHostPoint(line->ReadStartPoint()),
                                      FromHostPoint(line->ReadEndPoint()), false});
        } else if (kind == "AcDbPolyline") {
            const LwPolylinePtr polyline = AsLwPolyline(entity);
            LwpBlks().push_back(
                {index, static_cast<std::int16_t>(polyline->ReadClosedFlag() ? 1 : 0)});
            const std::vector<double> flat = polyline->ReadVertices();
            for (std::size_t k = 0; k + 1 < flat.size(); k += 2) {
                LwpEles().push_back({index, {flat[k], flat[k + 1], 0}, 0.0});
            }
        }
    }
    return !AcadLineBlks().empty() || !LwpBlks().empty();
}

bool MeasureSegmentGroup(Document& drawing, const MeasureSettings& settings, Desktop& desktop,
                         WindowHandle cadWindow, SplitNumberSource& marks) {
    EnsureMeasureLayers(drawing, settings.annotation);
    const TextAngles angles = ReadTextAngles(drawing);
    if (!LwpBlks().empty()) {
        ExplodePolylines();
    }
    if (AcadLineBlks().empty()) {
        Inform(desktop, cadWindow, kCaptionIj, "線分またはポリラインではありません．.");
        return false;
    }
    std::vector<TAcadLine> segments;
    for (const TAcadLineBlk& record : AcadLineBlks()) {
        segments.push_back({record.st, record.ed});
    }
    const std::size_t m = segments.size();
    if (m < 3) {
        return false;
    }
    const auto joins = [](const TAcadPoint& p, const TAcadPoint& q) {
        return PointDistance(p, q) < kJoinTolerance;
    };
    std::vector<TAcadTriangle> triangles;
    for (std::size_t a = 0; a + 2 < m; ++a) {
        for (std::size_t b = a + 1; b + 1 < m; ++b) {
            const TAcadLine& sa = segments[a];
            const TAcadLine& sb = segments[b];
            bool joined = false;
            TAcadTriangle corners;
            if (joins(sa.st, sb.st)) {
                joined = true, corners = {sa.st, sa.ed, sb.ed};
            }
            if (joins(sa.st, sb.ed)) {
                joined = true, corners = {sa.st, sa.ed, sb.st};
            }
            if (joins(sa.ed, sb.st)) {
                joined = true, corners = {sa.ed, sa.st, sb.ed};
            }
            if (joins(sa.ed, sb.ed)) {
                joined = true, corners = {sa.ed, sa.st, sb.st};
            }
            if (!joined) {
                continue;
            }
            if (HasNoArea(corners.p1, corners.p2, corners.p3)) {
                continue;  // three segments along one line are no triangle
            }
            for (std::size_t c = b + 1; c < m; ++c) {
                const TAcadLine& sc = segments[c];
                if ((SamePoint(corners.p2, sc.st, kJoinTolerance) &&
                     SamePoint(corners.p3, sc.ed, kJoinTolerance)) ||
                    (SamePoint(corners.p2, sc.ed, kJoinTolerance) &&
                     SamePoint(corners.p3, sc.st, kJoinTolerance))) {
                    triangles.push_back(corners);
                }
            }
        }
    }
    if (triangles.empty()) {
        return false;
    }
    AnnotateSplitTriangles(drawing, triangles, settings, angles, marks);
    desktop.BringToFront(cadWindow);
    return true;
}

std::optional<PolylineSegment> PickPolylineSegment(Document& drawing, LwPolyline& polyline,
                                                   const TAcadPoint& pick) {
    const auto extentMax = drawing.ReadSysVar("EXTMAX").As<Variant::DoubleArray>();
    const auto extentMin = drawing.ReadSysVar("EXTMIN").As<Variant::DoubleArray>();
    if (extentMax.size() < 2 || extentMin.size() < 2) {
        throw HostError("drawing extents are not points");
    }
    long double best =
        PointDistance({extentMin[0], extentMin[1], 0}, {extentMax[0], extentMax[1], 0});
    const std::vector<double> flat = polyline.ReadVertices();
    std::vector<TAcadPoint> vertices;
    for (std::size_t k = 0; k + 1 < flat.size(); k += 2) {
        vertices.push_back({flat[k], flat[k + 1], 0});
    }
    const std::size_t n = vertices.size();
    if (n <= 2) {
        return std::nullopt;
    }
    std::optional<PolylineSegment> found;
    const auto consider = [&](const TAcadPoint& a, const TAcadPoint& b) {
        TAcadPoint foot;
        if (PerpendicularFoot(pick, a, b, true, foot)) {
            const long double d = PointDistance(pick, foot);
            if (d < best) {
                best = d;
                found = PolylineSegment{a, b, foot};
            }
        }
    };
    for (std::size_t k = 0; k + 1 < n; ++k) {
        consider(vertices[k], vertices[k + 1]);
    }
    if (polyline.ReadClosedFlag()) {
        consider(vertices[0], vertices[n - 1]);
    }
    return found;
}

std::optional<TAcadLine> ReadPickedSide(Document& drawing, const EntityPtr& entity,
                                        const Point3& pick) {
    const std::string kind = entity->ReadClassName();
    if (kind == "AcDbLine") {
        const LinePtr line = AsLine(entity);
        return TAcadLine{FromHostPoint(line->ReadStartPoint()),
                         FromHostPoint(line->ReadEndPoint())};
    }
    if (kind == "AcDbPolyline") {
        if (const auto segment =
                PickPolylineSegment(drawing, *AsLwPolyline(entity), FromHostPoint(pick))) {
            return TAcadLine{segment->start, segment->end};
        }
    }
    return std::nullopt;
}

bool MeasureTwoSides(Document& drawing, const TAcadLine& side1, const TAcadLine& side2,
                     const MeasureSettings& settings, Desktop& desktop, WindowHandle cadWindow,
                     NumberMarkSource& marks) {
    const AnnotationSettings& style = settings.annotation;
    const TextAngles angles = ReadTextAngles(drawing);
    TAcadPoint corner{0, 0, 0};
    LineIntersection(side1.st, side1.ed, side2.st, side2.ed, false, corner);
    const auto distance = [&](const TAcadPoint& p) {
        return static_cast<double>(PointDistance(corner, p));
    };
    const double d1 = distance(side1.st);
    const double d2 = distance(side1.ed);
    const double d3 = distance(side2.st);
    const double d4 = distance(side2.ed);
    if ((d1 > kCornerTolerance && d2 > kCornerTolerance) ||
        (d3 > kCornerTolerance && d4 > kCornerTolerance)) {
        Inform(desktop, cadWindow, kCaptionAcad, "2 線分の端点がつながっていません．");
        return false;
    }
    const TAcadPoint far1 = d2 > d1 ? side1.ed : side1.st;
    const TAcadPoint far2 = d4 > d3 ? side2.ed : side2.st;

    EnsureLayer(drawing, style.sideLayer);
    DrawSideLine(drawing, far1, far2, true, style.sideLayer);
    if (!settings.threeSides) {
        TAcadPoint b1, b2, apex, foot;
        BaseAndHeight({corner, far1, far2}, b1, b2, apex, foot);
        EnsureLayer(drawing, style.textLayer);
        WriteSideLength(drawing, apex, foot, settings.textHeight, settings.scale, angles, true,
                        style.textLayer, style.rounding);
        WriteSideLength(drawing, b1, b2, settings.textHeight, settings.scale, angles, true,
                        style.textLayer, style.rounding);
        DrawSideLine(drawing, apex, foot, true, style.sideLayer);
        const int number = marks.Number();
        const double radius = marks.Radius();
        const double numberHeight = marks.TextHeight();
        WriteNumberMarkBaseHeight(drawing, corner, far1, far2, b1, b2, apex, foot, number, radius,
                                  numberHeight, angles, style.textLayer);
    } else {
        EnsureLayer(drawing, style.textLayer);
        WriteAllSideLengths(drawing, corner, far1, far2, settings.textHeight, settings.scale,
                            angles, style.textLayer, style.rounding);
        const int number = marks.Number();
        const double radius = marks.Radius();
        const double numberHeight = marks.TextHeight();
        WriteNumberMark(drawing, corner, far1, far2, number, radius, numberHeight, angles,
                        style.textLayer);
    }
    marks.Advance();
    return true;
}

}  // namespace velmo
