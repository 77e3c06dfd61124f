#pragma once

// The longer work of the drafting tools: a triangle built on a picked baseline from two typed
// sides (and rebuilt with the sides exchanged), a text turned about its anchor, a number mark
// moved with a leader or a line back to its old place, and the length of one picked side. The
// tool window runs the command preamble, takes the picks it owns and reads its controls; these
// functions do the rest and let host errors through.

#include "annotate/Annotate.h"
#include "commands/SplitCommands.h"
#include "geometry/AcadCtrl2016.h"
#include "host/Automation.h"
#include "host/Desktop.h"
#include "host/WindowTransport.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace velmo {

// A baseline as the user picked it: its ends, and the point on it where it was picked (the foot
// of the pick on the segment when there is one).
struct PickedBaseline {
    TAcadPoint pick;
    TAcadPoint start;
    TAcadPoint end;
};

// The baseline a picked line or polyline segment gives; nothing for another entity or a
// polyline without a fitting segment.
std::optional<PickedBaseline> ReadPickedBaseline(Document& drawing, const EntityPtr& entity,
                                                 const Point3& pick);

struct BaselineSettings {
    double sideA = 8000.0;   // a × X, in drawing units
    double sideB = 10000.0;  // b × X
    bool autoSide = true;    // find the side of the baseline from the lines near it
    MeasureSettings measure;
};

// `layer` as it can be typed into a command line after "_CLAYER ": double quotes and control
// characters removed, so that the name cannot end the command early or run another one; nothing
// when a blank remains, since a blank ends the answer and the rest would run as a command.
std::optional<std::string> LayerNameForCommandLine(std::string_view layer);

// Builds the triangle on the baseline start–end with side a leaving from the end nearer to
// `pick`, on the side of the baseline that the lines near it or the user's point tell, and
// annotates it (the text layer made first when missing) while recording its entities for the
// exchange. `built` is told the triangle
// (start, end, apex) just before it is annotated. Sides that form no triangle with the baseline
// are reported in a message box. On every path that ends without an error the layer that was
// current at the start is made current again through the command line. Gives true when the
// triangle was built: false after the message, a cancelled side prompt or sides that give no
// apex.
bool BuildBaselineTriangle(Document& drawing, const TAcadPoint& pick, const TAcadPoint& start,
                           const TAcadPoint& end, const BaselineSettings& settings,
                           Desktop& desktop, WindowHandle cadWindow, WindowTransport& transport,
                           NumberMarkSource& marks,
                           const std::function<void(const TAcadTriangle&)>& built);

// The apex of the triangle (p1, p2, p3) with the sides at p1 and p2 exchanged, on the same side
// of the baseline p1–p2; nothing when the sides build no triangle.
std::optional<TAcadPoint> ExchangedApex(const TAcadTriangle& last);

// Deletes the entities recorded for the last baseline triangle and annotates `triangle` anew,
// recording its entities. When a recorded entity could not be deleted (the user erased it), the
// new entities are not recorded.
void RedrawBaselineTriangle(Document& drawing, const TAcadTriangle& triangle,
                            const MeasureSettings& settings, TextAngles angles,
                            NumberMarkSource& marks);

// The point a text turns about: its insertion point when it is left-aligned, its alignment point
// otherwise.
Point3 TextAnchor(Text& text);

// Turns the text by `degrees` about its anchor.
void RotateTextAboutAnchor(Text& text, double degrees);

// A number mark the user selected: its circle's centre and radius.
struct SelectedNumberMark {
    Point3 center;
    double radius = 0.0;
};

// Lets the user select texts and circles on screen; a mark when exactly one text and one circle
// were selected, nothing otherwise and also when the selection is cancelled or fails. The
// selection stays the CAD's previous selection for the move.
std::optional<SelectedNumberMark> SelectNumberMark(Document& drawing);

struct LeaderSettings {
    bool arrow = true;         // a leader with an arrow, or a plain line
    double arrowSize = 400.0;  // in paper units; divided by DIMSCALE
};

// Moves the previous selection with the CAD's MOVE from the mark's centre to the point the user
// gives, then joins the old centre to the moved circle's nearest point: with the CAD's leader
// (DIMASZ and DIMLDRBLK set for it and written back on every path) or with a line on the current
// layer.
void MoveNumberMark(Document& drawing, const SelectedNumberMark& mark,
                    const LeaderSettings& settings, Desktop& desktop);

// Writes the length of the side on it, unless a label already lies there. The text layer is
// made first when the drawing lacks it.
void WriteLengthOfSide(Document& drawing, const TAcadLine& side, const MeasureSettings& settings);

}  // namespace velmo
