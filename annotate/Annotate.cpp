#include "annotate/Annotate.h"

#include "annotate/BaselineEntities.h"
#include "annotate/TriangleTag.h"
#include "app/Rounding.h"
#include "host/HostSteps.h"
#include "host/Points.h"

namespace velmo {

namespace {

// Entities of `filter` crossing the rectangle with the corners p and q.
int CountCrossing(SelectionSet& set, const TAcadPoint& p, const TAcadPoint& q,
                  const SelectionFilter& filter) {
    set.ClearSet();
    set.SelectByMode(kSelectCrossing, ToHostPoint(p), ToHostPoint(q), filter);
    return set.CountItems();
}

void WriteMark(Document& drawing, const TAcadPoint& c0, const TAcadPoint& c1, const TAcadPoint& c2,
               const TAcadPoint& center, int number, double radius, double numberHeight,
               TextAngles angles, const std::string& layer) {
    EnsureLayer(drawing, layer);
    const BlockPtr modelSpace = drawing.FetchModelSpace();
    const Point3 at = ToHostPoint(center);

    const CirclePtr circle = modelSpace->CreateCircle(at, radius);
    circle->AssignLayer(layer);
    circle->RefreshEntity();
    NoteCreatedEntity(*circle);

    const TextPtr text = modelSpace->CreateText(std::to_string(number), at, numberHeight);
    // Adding 0 turns the minus zero of an unturned drawing into a plain 0.
    text->WriteRotation((angles.direction == 1 ? angles.base : -angles.base) + 0.0);
    text->WriteAlignment(kAlignMiddleCenter);
    text->WriteAlignmentPoint(at);
    text->AssignLayer(layer);
    WriteTriangleTag(*text, c0, c1, c2);
    text->RefreshEntity();
    NoteCreatedEntity(*text);
}

}  // namespace

void WriteSideLength(Document& drawing, const TAcadPoint& p1, const TAcadPoint& p2,
                     double textHeight, double scale, TextAngles angles, bool probe,
                     const std::string& layer, LengthRounding rounding) {
    const TAcadPoint mid = MidPoint(p1, p2);
    double a = static_cast<double>(LineAngle(p1, p2));
    if (kHalfPi < a && a <= kThreeHalfPi) {
        a = static_cast<double>(a - kPi);
    }
    const double length = static_cast<double>(PointDistance(p1, p2));

    if (probe) {
        const double h = textHeight;
        const TAcadPoint q1 = PolarPoint(mid, a, h);
        const TAcadPoint q2 = PolarPoint(mid, a, -h);
        const double across = static_cast<double>(a + kHalfPi);
        const SelectionFilter texts = SelectionFilter::EntityType("TEXT");
        TempSelectionSet set(drawing);
        const int left = CountCrossing(*set, PolarPoint(q1, across, h / 2),
                                       PolarPoint(q2, across, h / 2), texts);
        const int right = CountCrossing(*set, PolarPoint(q1, across, -h / 2),
                                        PolarPoint(q2, across, -h / 2), texts);
        if (left + right > 0) {
            return;
        }
    }

    const double rotation = angles.direction == 1 ? angles.base - a : angles.base + a;
    const std::string label = RoundToText(rounding.digits, rounding.mode, length / scale);
    const Point3 at = ToHostPoint(mid);
    const TextPtr text = drawing.FetchModelSpace()->CreateText(label, at, textHeight);
    text->WriteRotation(rotation);
    text->WriteAlignment(kAlignBottomCenter);
    text->WriteAlignmentPoint(at);
    text->AssignLayer(layer);
    text->RefreshEntity();
    NoteCreatedEntity(*text);
}

void WriteAllSideLengths(Document& drawing, const TAcadPoint& c0, const TAcadPoint& c1,
                         const TAcadPoint& c2, double textHeight, double scale, TextAngles angles,
                         const std::string& layer, LengthRounding rounding) {
    WriteSideLength(drawing, c0, c1, textHeight, scale, angles, true, layer, rounding);
    WriteSideLength(drawing, c1, c2, textHeight, scale, angles, true, layer, rounding);
    WriteSideLength(drawing, c2, c0, textHeight, scale, angles, true, layer, rounding);
}

void DrawSideLine(Document& drawing, const TAcadPoint& a, const TAcadPoint& b, bool check,
                  const std::string& layer) {
    if (check) {
        TempSelectionSet set(drawing);
        set->ClearSet();
        set->PickAtPoint(ToHostPoint(MidPoint(a, b)), SelectionFilter::EntityType("*LINE"));
        const bool found = set->CountItems() > 0;
        set->ClearSet();
        if (found) {
            return;
        }
    }
    const LinePtr line = drawing.FetchModelSpace()->CreateLine(ToHostPoint(a), ToHostPoint(b));
    line->AssignLayer(layer);
    line->RefreshEntity();
    NoteCreatedEntity(*line);
}

void WriteNumberMark(Document& drawing, const TAcadPoint& c0, const TAcadPoint& c1,
                     const TAcadPoint& c2, int number, double radius, double numberHeight,
                     TextAngles angles, const std::string& layer) {
    WriteMark(drawing, c0, c1, c2, Incenter(c0, c1, c2), number, radius, numberHeight, angles,
              layer);
}

void WriteNumberMarkBaseHeight(Document& drawing, const TAcadPoint& c0, const TAcadPoint& c1,
                               const TAcadPoint& c2, const TAcadPoint& b1, const TAcadPoint& b2,
                               const TAcadPoint& apex, const TAcadPoint& foot, int number,
                               double radius, double numberHeight, TextAngles angles,
                               const std::string& layer) {
    const auto length = [](const TAcadPoint& p, const TAcadPoint& q) {
        return static_cast<double>(PointDistance(p, q));
    };
    const double height = length(apex, foot);
    const double area1 = AreaFromSides(length(b1, foot), length(b1, apex), height);
    const double area2 = AreaFromSides(length(b2, foot), length(b2, apex), height);
    const TAcadPoint center = area1 > area2 ? Incenter(b1, apex, foot) : Incenter(b2, apex, foot);
    WriteMark(drawing, c0, c1, c2, center, number, radius, numberHeight, angles, layer);
}

void AnnotateTriangle(Document& drawing, const TAcadPoint& c0, const TAcadPoint& c1,
                      const TAcadPoint& c2, double textHeight, double scale, TextAngles angles,
                      bool threeSides, const AnnotationSettings& settings,
                      NumberMarkSource& marks) {
    EnsureLayer(drawing, settings.sideLayer);
    DrawSideLine(drawing, c0, c2, true, settings.sideLayer);
    DrawSideLine(drawing, c1, c2, true, settings.sideLayer);

    if (threeSides) {
        WriteAllSideLengths(drawing, c0, c1, c2, textHeight, scale, angles, settings.textLayer,
                            settings.rounding);
        const int number = marks.Number();
        const double radius = marks.Radius();
        const double numberHeight = marks.TextHeight();
        WriteNumberMark(drawing, c0, c1, c2, number, radius, numberHeight, angles,
                        settings.textLayer);
    } else {
        TAcadPoint b1, b2, apex, foot;
        BaseAndHeight({c0, c1, c2}, b1, b2, apex, foot);
        WriteSideLength(drawing, b1, b2, textHeight, scale, angles, true, settings.textLayer,
                        settings.rounding);
        WriteSideLength(drawing, apex, foot, textHeight, scale, angles, true, settings.textLayer,
                        settings.rounding);
        EnsureLayer(drawing, settings.heightLayer);
        DrawSideLine(drawing, apex, foot, false, settings.heightLayer);
        const int number = marks.Number();
        const double radius = marks.Radius();
        const double numberHeight = marks.TextHeight();
        WriteNumberMarkBaseHeight(drawing, c0, c1, c2, b1, b2, apex, foot, number, radius,
                                  numberHeight, angles, settings.textLayer);
    }
    marks.Advance();
}

}  // namespace velmo
