/*
 * Draws the annotation of a triangle into model space and passes each entity it creates to
 * NoteCreatedEntity. AnnotateTriangle sets the order: the two new side lines, the length labels,
 * the number mark, and last the step to the next number. A label goes from PlaceAlongSide, which
 * works out the geometry, through PlaceSideLength, which adds the text, to WriteSideLengthLabel,
 * which creates the entity. What is already there is found by selecting in the drawing itself, so
 * a side shared by two triangles keeps its first line and label, and whatever one call draws can
 * hold back a later one.
 */
#include "annotate/Annotate.h"

#include "annotate/BaselineEntities.h"
#include "annotate/TriangleTag.h"
#include "geometry/EarSplit.h"
#include "host/HostSteps.h"
#include "host/Points.h"
#include "numbers/Rounding.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <string_view>

namespace velmo {

namespace {

// A text stands along a side when its direction is the side's within this, either way round.
constexpr double kAlongTolerance = static_cast<double>(kPi / 180.0L);

// Names of different length are unequal because std::equal gets both ends; "h_text" matches
// "H_TEXT". The casts are needed because toupper is undefined for a negative char, which a
// non-ASCII byte can be.
bool IsSameLayerName(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::toupper(static_cast<unsigned char>(x)) ==
               std::toupper(static_cast<unsigned char>(y));
    });
}

// True when the whole of `text` is a decimal number, as a length label is written.
bool ReadsAsNumber(std::string_view text) {
    if (text.empty()) {
        return false;
    }
    double value = 0.0;
    const char* last = text.data() + text.size();
    // The fixed format takes no exponent, so "1e3" stops at the "e" and fails the test that
    // everything was consumed, as "12.5m" does. A leading blank or "+" fails too, while "-3.5"
    // passes. The isfinite test is there because from_chars also parses "inf" and "nan".
    const auto [end, ec] = std::from_chars(text.data(), last, value, std::chars_format::fixed);
    return ec == std::errc{} && end == last && std::isfinite(value);
}

// Angles that differ by a multiple of π within `tolerance`: the same line, read either way.
bool IsSameDirection(double a, double b, double tolerance) {
    // The remainder lies between -π/2 and π/2, so directions on both sides of the wrap still
    // compare as close: 0.001 and π - 0.001 give 0.002.
    const double d = std::remainder(a - b, static_cast<double>(kPi));
    return std::abs(d) < tolerance;
}

// The texts crossing the rectangle with the corners p and q that are length labels of a side
// turned to `rotation` on `layer`: each reads as a number, stands on the layer and runs along
// the side. Other texts there, such as a lot's name lying across the side, do not count.
int CountLengthLabels(SelectionSet& set, const TAcadPoint& p, const TAcadPoint& q, double rotation,
                      const std::string& layer) {
    // WriteSideLength passes the same set for both of its probes; without clearing, the texts of
    // the first would be counted again in the second.
    set.ClearSet();
    set.SelectByMode(kSelectCrossing, ToHostPoint(p), ToHostPoint(q),
                     SelectionFilter::EntityType("TEXT"));
    int labels = 0;
    const int count = set.CountItems();
    for (int i = 0; i < count; ++i) {
        const EntityPtr entity = set.ItemAt(i);
        const auto text = std::dynamic_pointer_cast<Text>(entity->QueryKind(EntityKind::Text));
        // The cast gives null for an item that is not a text, so it has to be tested before the
        // reads. `rotation` must already have the drawing's angle settings applied, since it is
        // compared with the rotation stored in the text.
        if (text && IsSameLayerName(text->ReadLayer(), layer) &&
            ReadsAsNumber(text->ReadTextString()) &&
            IsSameDirection(text->ReadRotation(), rotation, kAlongTolerance)) {
            ++labels;
        }
    }
    return labels;
}

// Where the label of the side p1–p2 stands: its middle; `along` is the side's direction turned
// so that the label is never upside down, `rotation` the label's (the drawing's angle settings
// applied).
struct SidePlace {
    TAcadPoint middle;
    double along;
    double length;
    double rotation;
};

SidePlace PlaceAlongSide(const TAcadPoint& p1, const TAcadPoint& p2, TextAngles angles) {
    double a = static_cast<double>(LineAngle(p1, p2));
    // The bounds are uneven so that a vertical side reads the same from either end: π/2 stays as
    // it is and 3π/2 becomes π/2. A side running from right to left, at π, turns to 0.
    if (kHalfPi < a && a <= kThreeHalfPi) {
        a = static_cast<double>(a - kPi);
    }
    // With direction 1 angles count the other way, so the side's angle is subtracted: base 0 and a
    // = π/4 give -π/4 there, and π/4 otherwise.
    return {MidPoint(p1, p2), a, static_cast<double>(PointDistance(p1, p2)),
            angles.direction == 1 ? angles.base - a : angles.base + a};
}

}  // namespace

// All three fields are overwritten, so a reused label carries nothing over. `scale` must not be
// zero: a side of 12500 at scale 1000 is rounded from 12.5.
void PlaceSideLength(const TAcadPoint& p1, const TAcadPoint& p2, double scale, TextAngles angles,
                     LengthRounding rounding, SideLengthLabel& label) {
    const SidePlace place = PlaceAlongSide(p1, p2, angles);
    label.at = place.middle;
    label.rotation = place.rotation;
    label.text = RoundToText(rounding.digits, rounding.mode, place.length / scale);
}

void WriteSideLengthLabel(Document& drawing, const SideLengthLabel& label, double textHeight,
                          const std::string& layer) {
    // The insertion point is the bottom centre of the text, which puts the label on the side
    // instead of across it.
    const TextPtr text = drawing.FetchModelSpace()->CreateAlignedText(
        label.text, ToHostPoint(label.at), textHeight, label.rotation, kAlignBottomCenter, layer);
    text->RefreshEntity();
    NoteCreatedEntity(*text);
}

bool WriteSideLength(Document& drawing, const TAcadPoint& p1, const TAcadPoint& p2,
                     double textHeight, double scale, TextAngles angles, bool probe,
                     const std::string& layer, LengthRounding rounding) {
    // The probe looks along two strips parallel to the side, half a text height to its left and
    // right. With h = 2 on a horizontal side whose middle is (0, 0), the left corners are (2, 1)
    // and (-2, 1), level with the middle of a label standing on the side; the right ones are (2,
    // -1) and (-2, -1). A label found there blocks the new one whatever number it shows.
    if (probe) {
        const SidePlace place = PlaceAlongSide(p1, p2, angles);
        const double a = place.along;
        const double h = textHeight;
        const TAcadPoint q1 = PolarPoint(place.middle, a, h);
        const TAcadPoint q2 = PolarPoint(place.middle, a, -h);
        const double across = static_cast<double>(a + kHalfPi);
        TempSelectionSet set(drawing);
        const int left = CountLengthLabels(*set, PolarPoint(q1, across, h / 2),
                                           PolarPoint(q2, across, h / 2), place.rotation, layer);
        const int right = CountLengthLabels(*set, PolarPoint(q1, across, -h / 2),
                                            PolarPoint(q2, across, -h / 2), place.rotation, layer);
        if (left + right > 0) {
            return false;
        }
    }
    SideLengthLabel label;
    PlaceSideLength(p1, p2, scale, angles, rounding, label);
    WriteSideLengthLabel(drawing, label, textHeight, layer);
    return true;
}

// The results are dropped on purpose of the probe: a side that has its label already is skipped
// and the others are still written.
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
        // A pick box would follow the view and catch a line that merely runs nearby; the
        // midpoint is looked for at the point tolerance instead.
        const TAcadPoint mid = MidPoint(a, b);
        const long double tolerance = kPointTolerance;
        const TAcadPoint low{mid.x - tolerance, mid.y - tolerance, mid.z};
        const TAcadPoint high{mid.x + tolerance, mid.y + tolerance, mid.z};
        TempSelectionSet set(drawing);
        set->ClearSet();
        // The pattern "*LINE" takes polylines as well as single lines, so a side of a polyline
        // outline counts as drawn. The layer is not part of the filter: a line on a different
        // layer also holds the new one back.
        set->SelectByMode(kSelectCrossing, ToHostPoint(low), ToHostPoint(high),
                          SelectionFilter::EntityType("*LINE"));
        const bool found = set->CountItems() > 0;
        set->ClearSet();
        if (found) {
            return;
        }
    }
    // CreateLine takes no layer, so it is assigned afterwards; AnnotateTriangle ensures the layer
    // before it calls this.
    const LinePtr line = drawing.FetchModelSpace()->CreateLine(ToHostPoint(a), ToHostPoint(b));
    line->AssignLayer(layer);
    line->RefreshEntity();
    NoteCreatedEntity(*line);
}

void WriteNumberMarkAt(Document& drawing, const TAcadPoint& c0, const TAcadPoint& c1,
                       const TAcadPoint& c2, const TAcadPoint& center, int number, double radius,
                       double numberHeight, TextAngles angles, const std::string& layer,
                       MarkLayer check) {
    if (check == MarkLayer::kEnsure) {
        EnsureLayer(drawing, layer);
    }
    const BlockPtr modelSpace = drawing.FetchModelSpace();
    const Point3 at = ToHostPoint(center);

    const CirclePtr circle = modelSpace->CreateCircleOnLayer(at, radius, layer);
    circle->RefreshEntity();
    NoteCreatedEntity(*circle);

    // Adding 0 turns the minus zero of an unturned drawing into a plain 0.
    const double rotation = (angles.direction == 1 ? angles.base : -angles.base) + 0.0;
    const TextPtr text = modelSpace->CreateAlignedText(std::to_string(number), at, numberHeight,
                                                       rotation, kAlignMiddleCenter, layer);
    // The text carries the tag, not the circle. Its lengths come from the whole triangle c0, c1,
    // c2, even when `center` was worked out from one half of it.
    WriteTriangleTag(*text, c0, c1, c2);
    text->RefreshEntity();
    NoteCreatedEntity(*text);
}

TAcadPoint NumberMarkCenter(const TAcadPoint& c0, const TAcadPoint& c1, const TAcadPoint& c2) {
    return Incenter(c0, c1, c2);
}

// Each half's area comes from its three side lengths, and the larger half gets the mark. For b1
// (0, 0), b2 (10, 0), foot (3, 0) and apex (3, 4) the areas are 6 and 14, so the mark goes into
// the b2 half. Equal halves also give b2, and a foot lying on b1 leaves that half with no area, so
// b2 is taken.
TAcadPoint NumberMarkCenterBaseHeight(const TAcadPoint& b1, const TAcadPoint& b2,
                                      const TAcadPoint& apex, const TAcadPoint& foot) {
    const auto length = [](const TAcadPoint& p, const TAcadPoint& q) {
        return static_cast<double>(PointDistance(p, q));
    };
    const double height = length(apex, foot);
    const double area1 = AreaFromSides(length(b1, foot), length(b1, apex), height);
    const double area2 = AreaFromSides(length(b2, foot), length(b2, apex), height);
    return area1 > area2 ? Incenter(b1, apex, foot) : Incenter(b2, apex, foot);
}

void WriteNumberMark(Document& drawing, const TAcadPoint& c0, const TAcadPoint& c1,
                     const TAcadPoint& c2, int number, double radius, double numberHeight,
                     TextAngles angles, const std::string& layer, MarkLayer check) {
    WriteNumberMarkAt(drawing, c0, c1, c2, NumberMarkCenter(c0, c1, c2), number, radius,
                      numberHeight, angles, layer, check);
}

void WriteNumberMarkBaseHeight(Document& drawing, const TAcadPoint& c0, const TAcadPoint& c1,
                               const TAcadPoint& c2, const TAcadPoint& b1, const TAcadPoint& b2,
                               const TAcadPoint& apex, const TAcadPoint& foot, int number,
                               double radius, double numberHeight, TextAngles angles,
                               const std::string& layer, MarkLayer check) {
    WriteNumberMarkAt(drawing, c0, c1, c2, NumberMarkCenterBaseHeight(b1, b2, apex, foot), number,
                      radius, numberHeight, angles, layer, check);
}

// The side c0–c1 gets no line here because it must exist already, though its label may still be
// written. An exception on the way leaves what was drawn so far in the drawing.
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
        // Reading into locals fixes the order of the calls, which function arguments would not.
        // Radius and TextHeight can raise, and here they do so before the circle or the number
        // exists, so no half mark is left.
        const int number = marks.Number();
        const double radius = marks.Radius();
        const double numberHeight = marks.TextHeight();
        WriteNumberMark(drawing, c0, c1, c2, number, radius, numberHeight, angles,
                        settings.textLayer);
    } else {
        TAcadPoint b1, b2, apex, foot;
        // Fills b1, b2, apex and foot, which the two labels, the height line and the mark below
        // all use; only the base and the height get labels in this method.
        BaseAndHeight({c0, c1, c2}, b1, b2, apex, foot);
        WriteSideLength(drawing, b1, b2, textHeight, scale, angles, true, settings.textLayer,
                        settings.rounding);
        WriteSideLength(drawing, apex, foot, textHeight, scale, angles, true, settings.textLayer,
                        settings.rounding);
        EnsureLayer(drawing, settings.heightLayer);
        // Drawn without the midpoint check, so the height line appears even where another line
        // already passes through its middle.
        DrawSideLine(drawing, apex, foot, false, settings.heightLayer);
        const int number = marks.Number();
        const double radius = marks.Radius();
        const double numberHeight = marks.TextHeight();
        WriteNumberMarkBaseHeight(drawing, c0, c1, c2, b1, b2, apex, foot, number, radius,
                                  numberHeight, angles, settings.textLayer);
    }
    // Comes last for both methods: if anything above raises, the number is not used up and the
    // next attempt gets it again.
    marks.Advance();
}

}  // namespace velmo
