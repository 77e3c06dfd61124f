#pragma once

// What the tool draws for a triangle: length labels on its sides, side and height lines, and
// the circled number whose text carries the triangle data tag. These routines are the only
// writers of labels and marks.

#include "geometry/AcadCtrl2016.h"
#include "host/Automation.h"

#include <string>

namespace velmo {

// How lengths are written: the rounding pair of the tool window (Keta1, Marume1).
struct LengthRounding {
    int digits = 2;
    int mode = 1;
};

// The tool window's settings that the annotation reads.
struct AnnotationSettings {
    LengthRounding rounding;
    std::string textLayer = "H_TEXT";      // labels and number marks
    std::string sideLayer = "H_HEN";       // side lines
    std::string heightLayer = "H_TAKASA";  // height lines
};

// Where a number mark's number and size come from: the No. box and the settings of the tool
// window. Radius and TextHeight convert the window's texts and raise when they are not numbers.
class NumberMarkSource {
public:
    virtual ~NumberMarkSource() = default;
    virtual int Number() = 0;
    virtual double Radius() = 0;
    virtual double TextHeight() = 0;
    // Moves the No. box on to the next number.
    virtual void Advance() = 0;
};

// The angle settings of the drawing that turn texts: ANGBASE in radians and ANGDIR.
struct TextAngles {
    double base = 0.0;
    int direction = 0;
};

// Writes the length of the side p1–p2, divided by `scale` and rounded, centred on the side and
// standing on it, never upside down. With `probe`, nothing is written when a length label of the
// side is there already: a text crossing a box one text height along the side on either side of
// it that reads as a number, stands on `layer` and runs along the side. Gives true when it wrote.
bool WriteSideLength(Document& drawing, const TAcadPoint& p1, const TAcadPoint& p2,
                     double textHeight, double scale, TextAngles angles, bool probe,
                     const std::string& layer, LengthRounding rounding);

// A length label worked out before it is written: where it stands (the side's midpoint), its
// rotation (radians, the drawing's angle settings applied) and its text. Working it out touches
// no drawing.
struct SideLengthLabel {
    TAcadPoint at;
    double rotation = 0.0;
    std::string text;
};

// The label that WriteSideLength writes for p1–p2 (without its probe); `label` is filled in
// place, so that a label used before keeps its text's room.
void PlaceSideLength(const TAcadPoint& p1, const TAcadPoint& p2, double scale, TextAngles angles,
                     LengthRounding rounding, SideLengthLabel& label);

// Writes a label that PlaceSideLength worked out, `textHeight` high, on `layer`.
void WriteSideLengthLabel(Document& drawing, const SideLengthLabel& label, double textHeight,
                          const std::string& layer);

// WriteSideLength for c0–c1, c1–c2 and c2–c0, each probing first.
void WriteAllSideLengths(Document& drawing, const TAcadPoint& c0, const TAcadPoint& c1,
                         const TAcadPoint& c2, double textHeight, double scale, TextAngles angles,
                         const std::string& layer, LengthRounding rounding);

// Draws the line a→b; with `check`, only when no line passes through its midpoint yet (within
// the point tolerance of the outline split, whatever the view).
void DrawSideLine(Document& drawing, const TAcadPoint& a, const TAcadPoint& b, bool check,
                  const std::string& layer);

// Whether a number mark makes sure that its layer exists (EnsureLayer) before it is written.
// A caller that writes many marks on a layer it has made sure of once, and removes no layer
// in between, passes kEnsured: each check walks the layer table (over COM, a call per layer).
enum class MarkLayer { kEnsure, kEnsured };

// Where the number mark of the three-sides method stands: the triangle's incentre.
TAcadPoint NumberMarkCenter(const TAcadPoint& c0, const TAcadPoint& c1, const TAcadPoint& c2);

// Where the number mark of the base-height method stands: the incentre of the larger of the two
// halves the height cuts (b1, b2, apex and foot as BaseAndHeight gives them).
TAcadPoint NumberMarkCenterBaseHeight(const TAcadPoint& b1, const TAcadPoint& b2,
                                      const TAcadPoint& apex, const TAcadPoint& foot);

// The number mark of the triangle c0, c1, c2 (whose side lengths its tag carries) centred on
// `center`, on `layer`.
void WriteNumberMarkAt(Document& drawing, const TAcadPoint& c0, const TAcadPoint& c1,
                       const TAcadPoint& c2, const TAcadPoint& center, int number, double radius,
                       double numberHeight, TextAngles angles, const std::string& layer,
                       MarkLayer check = MarkLayer::kEnsure);

// The number mark of the three-sides method, at the triangle's incentre, on `layer`.
void WriteNumberMark(Document& drawing, const TAcadPoint& c0, const TAcadPoint& c1,
                     const TAcadPoint& c2, int number, double radius, double numberHeight,
                     TextAngles angles, const std::string& layer,
                     MarkLayer check = MarkLayer::kEnsure);

// The number mark of the base-height method, in the larger of the two halves the height cuts;
// b1, b2, apex and foot are BaseAndHeight's result for the same triangle.
void WriteNumberMarkBaseHeight(Document& drawing, const TAcadPoint& c0, const TAcadPoint& c1,
                               const TAcadPoint& c2, const TAcadPoint& b1, const TAcadPoint& b2,
                               const TAcadPoint& apex, const TAcadPoint& foot, int number,
                               double radius, double numberHeight, TextAngles angles,
                               const std::string& layer, MarkLayer check = MarkLayer::kEnsure);

// Everything for one triangle whose side c0–c1 already exists and whose corner c2 is new: the
// two new sides, the labels (three sides, or base and height with its line), the number mark;
// then the No. box moves on.
void AnnotateTriangle(Document& drawing, const TAcadPoint& c0, const TAcadPoint& c1,
                      const TAcadPoint& c2, double textHeight, double scale, TextAngles angles,
                      bool threeSides, const AnnotationSettings& settings, NumberMarkSource& marks);

}  // namespace velmo
