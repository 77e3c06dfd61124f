// The open end of the no-region report: the search through growing windows around the pick
// against a plain search of the whole drawing, on small drawings in the embedded host.

#include "commands/MeasureReport.h"
#include "host/HostSteps.h"
#include "host/Points.h"

#include "tests/host/embedded/HostTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace velmo {
namespace {

using embedded::test::DrawingR12;
using embedded::test::ReadDrawing;
using embedded::test::TestHost;

// Points join when they are strictly closer than this. The drawings place ends just inside it, at
// gaps such as 0.0004 and 0.0009, to try the limit.
constexpr double kTolerance = 0.001;

// ---- The reference: every end against every end and curve of the whole selection. ----

struct RefCurve {
    bool arc = false;  // else a segment a→b
    TAcadPoint a, b, center;
    long double radius = 0, from = 0, sweep = 0;  // arcs: counter-clockwise from `from`
};

// Direction from c to p in radians, between -π and π. When both points are the same, atan2(0, 0)
// gives 0, which the circle entry below relies on.
long double Angle(const TAcadPoint& p, const TAcadPoint& c) {
    return std::atan2(p.y - c.y, p.x - c.x);
}

// Brings an angle into one counter-clockwise turn from 0. fmod keeps the sign of its argument, so
// a negative remainder is lifted by 2π: -π/2 becomes 3π/2.
long double Positive(long double angle) {
    angle = std::fmod(angle, 2 * kPi);
    return angle < 0 ? angle + 2 * kPi : angle;
}

// The sweep must be positive and run counter-clockwise from a, so a clockwise arc has to be passed
// with its other end as a. Only the direction of a from the centre is used, not its distance.
RefCurve RefArc(const TAcadPoint& c, long double r, const TAcadPoint& a, long double sweep) {
    RefCurve k;
    k.arc = true;
    k.center = c;
    k.radius = r;
    k.from = Angle(a, c);
    k.sweep = sweep;
    return k;
}

// Tells whether p lies within the tolerance of the curve. A segment is tested by the distance to
// its nearest point, an arc first by the distance from its circle and then by the angle.
bool RefOn(const TAcadPoint& p, const RefCurve& k) {
    if (!k.arc) {
        const long double dx = k.b.x - k.a.x, dy = k.b.y - k.a.y;
        const long double l2 = dx * dx + dy * dy;
        // Position of the foot of the perpendicular along the segment. Clamping it to 0..1
        // measures points beyond an end from that end, and a segment without length counts as the
        // point a instead of dividing by zero.
        const long double t =
            l2 > 0 ? std::clamp(((p.x - k.a.x) * dx + (p.y - k.a.y) * dy) / l2, 0.0L, 1.0L) : 0;
        return PointDistance(p, {k.a.x + t * dx, k.a.y + t * dy, 0}) < kTolerance;
    }
    if (std::abs(PointDistance(p, k.center) - k.radius) >= kTolerance) {
        return false;
    }
    // A circle without radius is a point, and p has already passed the distance test against it.
    // Returning here keeps the next line from dividing by zero.
    if (k.radius <= 0) {
        return true;
    }
    // The tolerance as an angle on this circle. It is added before the wrap so that a point just
    // short of the start does not land near 2π: with radius 5 the slack is 0.0002, and a point at
    // -0.00018 becomes 0.00002. The limit has it twice, once for this shift and once for the far
    // end.
    const long double slack = kTolerance / k.radius;
    return Positive(Angle(p, k.center) - k.from + slack) <= k.sweep + 2 * slack;
}

// Collects the curves and free ends of all selected entities, sorts the ends by distance from the
// pick and returns the first one that nothing joins, or nullopt when there is none. It compares
// each end with the whole drawing, which is slow but leaves no window to go wrong.
std::optional<TAcadPoint> WholeDrawingOpenEnd(Document& drawing, const TAcadPoint& pick) {
    TempSelectionSet selection(drawing);
    selection->SelectByMode(kSelectAll, {}, {},
                            SelectionFilter::EntityType("LINE,LWPOLYLINE,ARC,CIRCLE"));
    // The number beside each curve and end is the entity's index in the selection. It keeps an end
    // from counting as joined by the curve it belongs to.
    std::vector<std::pair<RefCurve, int>> curves;
    std::vector<std::pair<TAcadPoint, int>> ends;
    for (int i = 0; i < selection->CountItems(); ++i) {
        const EntityPtr e = selection->ItemAt(i);
        const std::string kind = e->ReadClassName();
        if (kind == "AcDbLine") {
            RefCurve k;
            k.a = FromHostPoint(AsLine(e)->ReadStartPoint());
            k.b = FromHostPoint(AsLine(e)->ReadEndPoint());
            curves.push_back({k, i});
            ends.push_back({k.a, i});
            ends.push_back({k.b, i});
        } else if (kind == "AcDbPolyline") {
            const LwPolylinePtr pl = AsLwPolyline(e);
            const std::vector<double> flat = pl->ReadVertices();
            const std::size_t n = flat.size() / 2;
            const bool closed = pl->ReadClosedFlag();
            // An open polyline of n vertices has n - 1 sides; a closed one has one more, back to
            // vertex 0, if it has over two vertices. So four vertices give 3 or 4 sides, and two
            // give 1 either way. Writing v + 1 < n avoids n - 1, which would wrap round for an
            // empty polyline.
            for (std::size_t v = 0; v < n && (v + 1 < n || (closed && n > 2)); ++v) {
                const TAcadPoint a{flat[2 * v], flat[2 * v + 1], 0};
                const std::size_t w = (v + 1) % n;
                const TAcadPoint b{flat[2 * w], flat[2 * w + 1], 0};
                const long double bulge = pl->ReadBulge(static_cast<int>(v));
                const long double chord = PointDistance(a, b);
                RefCurve k;
                k.a = a;
                k.b = b;
                // A side whose ends coincide stays a segment even with a bulge, because the chord
                // is a divisor below.
                if (bulge != 0 && chord > 0) {
                    // Centre and radius from the sweep θ = 4·atan(bulge).
                    const long double theta = 4 * std::atan(bulge);
                    // Half the chord is r·sin(|θ|/2). For bulge 0.01 over a chord of 40 this gives
                    // r = 1000.1.
                    const long double r = chord / (2 * std::sin(std::abs(theta) / 2));
                    // Signed distance from the chord's middle to the centre. It turns negative
                    // when the arc is more than a half circle, which moves the centre across the
                    // chord without a separate case.
                    const long double toCentre = r * std::cos(theta / 2);
                    const long double ux = (b.x - a.x) / chord, uy = (b.y - a.y) / chord;
                    const TAcadPoint mid{(a.x + b.x) / 2, (a.y + b.y) / 2, 0};
                    // The centre lies to the left of a→b for a positive bulge and to the right for
                    // a negative one. With bulge 0.01 from (-20, 10) to (20, 10) it is at (0,
                    // 1009.9), so the arc passes through (0, 9.8).
                    const long double side = theta > 0 ? 1 : -1;
                    const TAcadPoint c{mid.x - uy * toCentre * side, mid.y + ux * toCentre * side,
                                       0};
                    // A negative bulge runs clockwise from a to b, which is the same arc as
                    // counter-clockwise from b to a.
                    k = RefArc(c, r, theta > 0 ? a : b, std::abs(theta));
                }
                curves.push_back({k, i});
            }
            // A closed polyline has no free ends. An open one with a single vertex gives the same
            // point twice, and the two then join each other.
            if (!closed && n > 0) {
                ends.push_back({{flat[0], flat[1], 0}, i});
                ends.push_back({{flat[2 * n - 2], flat[2 * n - 1], 0}, i});
            }
        } else if (kind == "AcDbArc") {
            const ArcPtr arc = AsArc(e);
            const TAcadPoint c = FromHostPoint(arc->ReadCenter());
            const TAcadPoint a = FromHostPoint(arc->ReadStartPoint());
            const TAcadPoint b = FromHostPoint(arc->ReadEndPoint());
            // Equal start and end directions give a sweep of 0, which stands for a full turn here.
            // The two ends of such an arc coincide and so join each other.
            long double sweep = Positive(Angle(b, c) - Angle(a, c));
            curves.push_back({RefArc(c, arc->ReadRadius(), a, sweep == 0 ? 2 * kPi : sweep), i});
            ends.push_back({a, i});
            ends.push_back({b, i});
        } else if (kind == "AcDbCircle") {
            // A circle has curve but no ends. Its centre serves as the start point, which gives a
            // start angle of 0; with a sweep of 2π the start makes no difference.
            const CirclePtr circle = AsCircle(e);
            curves.push_back({RefArc(FromHostPoint(circle->ReadCenter()), circle->ReadRadius(),
                                     FromHostPoint(circle->ReadCenter()), 2 * kPi),
                              i});
        }
    }
    // The sort has to be stable: of ends at one distance, the one from the earlier entity must
    // stay first, and a line's start before its end. This is the tie rule that the answers are
    // held to.
    std::stable_sort(ends.begin(), ends.end(), [&](const auto& l, const auto& r) {
        return PointDistance(l.first, pick) < PointDistance(r.first, pick);
    });
    for (std::size_t e = 0; e < ends.size(); ++e) {
        const auto& [p, owner] = ends[e];
        bool joined = false;
        // The other end of the same entity counts too, so a curve that returns to its start is
        // joined to itself.
        for (std::size_t f = 0; f < ends.size(); ++f) {
            joined = joined || (f != e && PointDistance(p, ends[f].first) < kTolerance);
        }
        for (const auto& [k, curveOwner] : curves) {
            // The owner's own curves are left out, since an end lies on its own curve and would
            // otherwise never be open.
            joined = joined || (curveOwner != owner && RefOn(p, k));
        }
        if (!joined) {
            return p;
        }
    }
    return std::nullopt;
}

// ---- A host whose crossing selections list their entities in reverse drawing order, as a host
// may: the windows' order then differs from the whole selection's. ----

struct Calls {
    // Selections made by crossing window, and those made in any other mode. The last test reads
    // them to see how far a search had to go.
    int crossing = 0;
    int all = 0;
};

class ReversedCrossing : public SelectionSet {
public:
    ReversedCrossing(SelectionSetPtr inner, Calls& calls)
        : inner_(std::move(inner)), calls_(calls) {}
    int CountItems() override { return inner_->CountItems(); }
    EntityPtr ItemAt(int index) override {
        // Of three items, index 0 gives item 2 and index 2 gives item 0.
        return inner_->ItemAt(reversed_ ? inner_->CountItems() - 1 - index : index);
    }
    std::string ReadSetName() override { return inner_->ReadSetName(); }
    void ClearSet() override { inner_->ClearSet(); }
    void SelectByMode(int mode, const Point3& c1, const Point3& c2,
                      const SelectionFilter& filter) override {
        ++(mode == kSelectCrossing ? calls_.crossing : calls_.all);
        // Set anew by each selection, so that a set used first with a window and then for the
        // whole drawing lists the latter in the order of the inner set.
        reversed_ = mode == kSelectCrossing;
        inner_->SelectByMode(mode, c1, c2, filter);
    }
    void PickAtPoint(const Point3& p, const SelectionFilter& f) override {
        inner_->PickAtPoint(p, f);
    }
    void PickByFence(const std::vector<double>& p, const SelectionFilter& f) override {
        inner_->PickByFence(p, f);
    }
    void PickOnScreen(const SelectionFilter& f) override { inner_->PickOnScreen(f); }
    void DropSet() override { inner_->DropSet(); }

private:
    SelectionSetPtr inner_;
    Calls& calls_;
    bool reversed_ = false;
};

class ReversedSets : public SelectionSets {
public:
    ReversedSets(SelectionSetsPtr inner, Calls& calls) : inner_(std::move(inner)), calls_(calls) {}
    int CountSets() override { return inner_->CountSets(); }
    // A set fetched by index comes back unwrapped, so its selections are neither reversed nor
    // counted; that happens only to sets made through CreateSelectionSet.
    SelectionSetPtr SetAt(int index) override { return inner_->SetAt(index); }
    SelectionSetPtr CreateSelectionSet(const std::string& name) override {
        return std::make_shared<ReversedCrossing>(inner_->CreateSelectionSet(name), calls_);
    }

private:
    SelectionSetsPtr inner_;
    Calls& calls_;
};

// Passes every call on to the inner document except the one for selection sets, which it wraps. A
// search can thus run on the same drawing with and without the reversed order.
class ReversingDocument : public Document {
public:
    explicit ReversingDocument(DocumentPtr inner) : inner_(std::move(inner)) {}
    BlockPtr FetchModelSpace() override { return inner_->FetchModelSpace(); }
    BlockTablePtr FetchBlockTable() override { return inner_->FetchBlockTable(); }
    LayerTablePtr FetchLayerTable() override { return inner_->FetchLayerTable(); }
    SelectionSetsPtr FetchSelectionSets() override {
        return std::make_shared<ReversedSets>(inner_->FetchSelectionSets(), calls);
    }
    UserInputPtr FetchUserInput() override { return inner_->FetchUserInput(); }
    EntityPtr FetchObjectById(ObjectId id) override { return inner_->FetchObjectById(id); }
    Variant ReadSysVar(const std::string& name) override { return inner_->ReadSysVar(name); }
    void WriteSysVar(const std::string& name, const Variant& value) override {
        inner_->WriteSysVar(name, value);
    }
    void RunCommandString(const std::string& text) override { inner_->RunCommandString(text); }

    // The wrappers hold this by reference, so the counts add up over all sets created through the
    // document, and the document must outlive them.
    Calls calls;

private:
    DocumentPtr inner_;
};

// ---- Drawings ----

std::string Number(double v) {
    char text[40];
    // Seventeen significant digits bring back the same double when read, which lets the tests
    // compare coordinates exactly.
    std::snprintf(text, sizeof text, "%.17g", v);
    return text;
}

// These helpers write DXF text as pairs of group code and value, one per line. Here 8 is the
// layer, 10 and 20 the start, 11 and 21 the end.
std::string Line(double x1, double y1, double x2, double y2) {
    return "0\nLINE\n8\n0\n10\n" + Number(x1) + "\n20\n" + Number(y1) + "\n11\n" + Number(x2) +
           "\n21\n" + Number(y2) + "\n";
}

// The angles are in degrees and the arc runs counter-clockwise from the first to the second, so
// 170 to 190 is the short arc through the circle's leftmost point.
std::string Arc(double cx, double cy, double r, double fromDegrees, double toDegrees) {
    return "0\nARC\n8\n0\n10\n" + Number(cx) + "\n20\n" + Number(cy) + "\n40\n" + Number(r) +
           "\n50\n" + Number(fromDegrees) + "\n51\n" + Number(toDegrees) + "\n";
}

std::string Circle(double cx, double cy, double r) {
    return "0\nCIRCLE\n8\n0\n10\n" + Number(cx) + "\n20\n" + Number(cy) + "\n40\n" + Number(r) +
           "\n";
}

struct Vertex {
    double x, y, bulge = 0;
};

std::string Polyline(bool closed, const std::vector<Vertex>& vertices) {
    std::string text = "0\nLWPOLYLINE\n8\n0\n90\n" + std::to_string(vertices.size()) + "\n70\n" +
                       (closed ? "1" : "0") + "\n";
    for (const Vertex& v : vertices) {
        text += "10\n" + Number(v.x) + "\n20\n" + Number(v.y) + "\n";
        // The bulge follows the coordinates of the vertex at which its side starts; left out, it
        // means a straight side.
        if (v.bulge != 0) {
            text += "42\n" + Number(v.bulge) + "\n";
        }
    }
    return text;
}

// A closed square far out, which gives the drawing extents of 2 560 around the origin: the
// first window around a pick at the origin is then 20 wide.
std::string Frame() {
    // Being closed, the square adds no free end that could become an answer.
    return Polyline(true, {{-1280, -1280}, {1280, -1280}, {1280, 1280}, {-1280, 1280}});
}

struct Case {
    const char* name;
    std::string entities;
    // Empty when no end is open, or when someEnd is set and the point is not given.
    std::optional<TAcadPoint> expected;
    TAcadPoint pick{0, 0, 0};
    bool someEnd = false;  // an answer that is not worked out by hand
};

TEST(NearestOpenEnd, WindowsAroundThePickGiveTheWholeDrawingsAnswer) {
    // Several cases hold an end at x = 9.9995, inside the first window's edge at x = 10, with the
    // curve that joins it beyond that edge. The line at x = 10.0004 is only 0.0009 away, so an
    // answer drawn from the window's contents alone would wrongly call the end open; the right one
    // is (0, -200).
    const Case cases[] = {
        {"an open line near the pick", Frame() + Line(1, 0, 2, 0), TAcadPoint{1, 0, 0}},
        {"far: several doublings past a joined corner",
         Frame() + Line(5, 5, 5, 8) + Line(5, 8, 5, 5.0004) + Line(300, 0, 301, 0),
         TAcadPoint{300, 0, 0}},
        {"the pick beyond the drawing", Line(1, 0, 2, 0) + Line(50, 50, 60, 60),
         TAcadPoint{60, 60, 0}, TAcadPoint{5000, 5000, 0}},
        // Equal distance √145: (9, 8) inside the first window, (12, 1) outside it.
        {"tie across the window edge, the inner end first",
         Frame() + Line(9, 8, 9, 300) + Line(12, 1, 300, 1), TAcadPoint{9, 8, 0}},
        {"tie across the window edge, the outer end first",
         Frame() + Line(12, 1, 300, 1) + Line(9, 8, 9, 300), TAcadPoint{12, 1, 0}},
        {"tie inside the window", Frame() + Line(3, 4, 3, 300) + Line(0, -5, -300, -5),
         TAcadPoint{3, 4, 0}},
        {"tie of one line's two ends: its start", Frame() + Line(0, 5, 5, 0), TAcadPoint{0, 5, 0}},
        {"tie with the earlier end joined",
         Frame() + Line(3, 4, 3, 300) + Line(3, 4.0005, -9, 4) + Line(0, -5, -300, -5),
         TAcadPoint{0, -5, 0}},
        {"an end joined by a line just outside the first window",
         Frame() + Line(9.9995, 0, 9.9995, -0.5) + Line(9.9995, -0.5, 0, -0.5) +
             Line(0, -0.5, 0, -200) + Line(10.0004, -500, 10.0004, 500),
         TAcadPoint{0, -200, 0}},
        // The arc passes 0.0008 right of the end (9.9995, 0), outside the first window; its own
        // ends (about 10.3 from the pick) are open.
        {"an end joined by an arc just outside the first window",
         Frame() + Line(9.9995, 0, 9.9995, -300) + Arc(20.0003, 0, 10, 170, 190),
         std::nullopt,
         {0, 0, 0},
         true},
        // The line's end lies 0.0009 off the circle and 0.0009 of arc length past the arc's
        // start, 0.0013 from that start.
        {"an end past an arc's start by less than the tolerance along its circle",
         Frame() + Arc(0, 0, 5, 0, 90) + Line(5.0009, -0.0009, 5.0009, -100), TAcadPoint{5, 0, 0},
         TAcadPoint{5.0009, -3, 0}},
        {"an arc's own ends at one distance: its start",
         Frame() + Arc(0, 0, 5, 0, 90) + Line(5, -0.01, 5, -100), TAcadPoint{5, 0, 0}},
        {"an arc whose ends are at the same angle is a whole circle",
         Frame() + Arc(0, 0, 5, 30, 30) + Line(-5, 0, -9, 0), TAcadPoint{-9, 0, 0}},
        {"a circle joins an end; the open end beyond it",
         Frame() + Circle(0, 0, 3) + Line(3, 0, 40, 0) + Line(0, 60, 0, 70), TAcadPoint{40, 0, 0}},
        // The semicircle from (0, 10) to (10, 10) bulges down through (5, 5).
        {"an end on a bulged segment's arc is joined",
         Frame() + Polyline(false, {{-20, 10}, {0, 10, 1}, {10, 10}, {30, 10}}) +
             Line(5, 5, 5, -30),
         TAcadPoint{-20, 10, 0}},
        {"an end on a bulged segment's arc, the segment drawn the other way",
         Frame() + Polyline(false, {{30, 10}, {10, 10, -1}, {0, 10}, {-20, 10}}) +
             Line(5, 5, 5, -30),
         TAcadPoint{-20, 10, 0}},
        {"an end on a bulged segment's chord is open",
         Frame() + Polyline(false, {{-20, 10}, {0, 10, 1}, {10, 10}, {30, 10}}) +
             Line(5, 10, 5, 30),
         TAcadPoint{5, 10, 0}},
        {"a slight bulge, an end on its arc",
         Frame() + Polyline(false, {{-20, 10, 0.01}, {20, 10}, {40, 10}}) + Line(0, 9.8, 0, -30),
         TAcadPoint{-20, 10, 0}},
        {"a closed drawing has no open end",
         Frame() + Polyline(true, {{0, 0}, {10, 0, 0.5}, {10, 10}, {0, 10}}) +
             Line(-5, -5, 15, -5) + Line(15, -5, 15, 15) + Line(15, 15, -5, 15) +
             Line(-5, 15, -5, -5) + Circle(50, 50, 9),
         std::nullopt},
        {"an empty drawing", "", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestHost host(ReadDrawing(DrawingR12(c.entities)));
        const std::optional<TAcadPoint> whole = WholeDrawingOpenEnd(*host.doc, c.pick);
        // The same search runs with reversed and with plain window order. Both must agree with the
        // reference, so an answer that depends on the order of a crossing selection shows.
        ReversingDocument reversing(host.doc);
        const std::optional<TAcadPoint> windowed = NearestOpenEnd(reversing, c.pick, kTolerance);
        const std::optional<TAcadPoint> plain = NearestOpenEnd(*host.doc, c.pick, kTolerance);
        // Checks the reference itself first, against the answer worked out by hand. With someEnd
        // it need only have found some end.
        ASSERT_EQ(whole.has_value(), c.expected.has_value() || c.someEnd);
        if (c.expected) {
            EXPECT_EQ(whole->x, c.expected->x);
            EXPECT_EQ(whole->y, c.expected->y);
        }
        for (const auto& answer : {windowed, plain}) {
            // Has to stop the test on a mismatch, because the lines below read the value of the
            // answer.
            ASSERT_EQ(answer.has_value(), whole.has_value());
            if (whole) {
                EXPECT_EQ(answer->x, whole->x);
                EXPECT_EQ(answer->y, whole->y);
            }
        }
    }
}

TEST(NearestOpenEnd, SettlesNearThePickWithoutSelectingTheWholeDrawing) {
    std::string entities = Frame() + Line(1, 0, 2, 0);
    // These lines have open ends too, but the nearest is over 141 from the pick, well outside the
    // first window. They make a needless selection of the whole drawing show in the counts.
    for (int i = 0; i < 200; ++i) {
        entities += Line(100 + i, 100, 100 + i, 110);
    }
    TestHost host(ReadDrawing(DrawingR12(entities)));
    ReversingDocument near(host.doc);
    EXPECT_TRUE(NearestOpenEnd(near, {0, 0, 0}, kTolerance));
    EXPECT_EQ(near.calls.all, 0);
    // The end (1, 0) lies well inside the first window, so one crossing selection must be enough.
    EXPECT_EQ(near.calls.crossing, 1);

    // Two open ends at one distance from two entities: the order of the whole drawing decides.
    TestHost tie(ReadDrawing(DrawingR12(Frame() + Line(3, 4, 3, 300) + Line(0, -5, -300, -5))));
    ReversingDocument tied(tie.doc);
    EXPECT_TRUE(NearestOpenEnd(tied, {0, 0, 0}, kTolerance));
    // Both ends are 5 from the pick, and the crossing selection lists their lines in reverse. Its
    // order cannot settle the tie, so exactly one selection of the whole drawing is expected.
    EXPECT_EQ(tied.calls.all, 1);
}

}  // namespace
}  // namespace velmo
