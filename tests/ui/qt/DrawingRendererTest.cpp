// The drawing painted offscreen at known views, checked at a few pixels: where the ink of a
// line or a text lands, in which colour, and what is left out.

#include "ui/qt/DrawingRenderer.h"

#include "dxf/DxfEntities.h"
#include "tests/dxf/DxfTestSupport.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace velmo::qt {
namespace {

using dxf::test::Snippet;

// Alpha is FF because pixels read from an RGB32 image come back opaque; that allows the helpers to
// compare colours exactly.
constexpr QRgb kDark = 0xFF212830;  // RenderOptions' background

// Parses a small drawing from text. The entities are given as group code and value pairs; most
// tests leave them out and create theirs through the document instead.
std::unique_ptr<dxf::Document> Drawing(const std::string& entities = {}) {
    dxf::test::R2000Parts parts;
    parts.entities = entities;
    parts.blocksSection = true;
    return dxf::ReadDxf(dxf::test::DrawingFromParts(parts));
}

// The drawing painted over `viewport` pixels around `center`, `height` drawing units high.
QImage Render(const embedded::EmbeddedHost& host, embedded::PlanePoint center, double height,
              const RenderOptions& options = {}, QSize viewport = QSize(200, 200)) {
    // A new QImage has undefined pixels, so every check for empty background also relies on Paint
    // filling the whole viewport.
    QImage image(viewport, QImage::Format_RGB32);
    QPainter painter(&image);
    DrawingRenderer(host).Paint(painter, ViewTransform(viewport, center, height), options);
    // Painting must be finished before the image is handed out and its pixels are read.
    painter.end();
    return image;
}

// The standard test view: (0, 0) to (100, 100) over 200 × 200 pixels, 2 pixels a unit.
QImage Render(std::unique_ptr<dxf::Document> doc, const RenderOptions& options = {}) {
    // The host and its drawing end with this call; only the pixels survive. Tests that refer to an
    // entity while painting, or paint one drawing twice, keep their own host and use the overload
    // above.
    embedded::EmbeddedHost host;
    host.LoadDrawing(std::move(doc));
    return Render(host, {50.0, 50.0}, 100.0, options);
}

// Valid only for the standard view. Y is flipped because image rows count downwards: (50, 60) is
// pixel (100, 80). Fractions are cut off, so (57.07, 57.07) becomes (114, 85).
QPoint Pixel(double x, double y) {
    return {static_cast<int>(x * 2.0), static_cast<int>(200.0 - y * 2.0)};
}

// The colour found within a pixel of `at` that is not the background, or the background.
QRgb InkNear(const QImage& image, QPoint at, QRgb background = kDark) {
    // Searches the 3 × 3 block row by row and returns the first ink found. The tolerance covers a
    // stroke rounded to a neighbouring pixel, and the bounds check lets callers ask at the border:
    // Pixel(20, 0) is row 200, just outside, yet row 199 is still examined.
    for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
            const QPoint p = at + QPoint(dx, dy);
            if (image.rect().contains(p) && image.pixel(p) != background) {
                return image.pixel(p);
            }
        }
    }
    return background;
}

// Pixels other than the background in the rectangle from (x0, y0) to (x1, y1), inclusive.
int InkIn(const QImage& image, int x0, int y0, int x1, int y1, QRgb background = kDark) {
    // The rectangle is clipped to the image, so callers may pass edges beyond it; one that is
    // empty after clipping counts as 0.
    int ink = 0;
    for (int y = std::max(0, y0); y <= std::min(image.height() - 1, y1); ++y) {
        for (int x = std::max(0, x0); x <= std::min(image.width() - 1, x1); ++x) {
            ink += image.pixel(x, y) != background ? 1 : 0;
        }
    }
    return ink;
}

// In DXF a negative colour number switches the layer off and flag bit 1 freezes it, which is how
// the tests below build their OFF and FROZEN layers.
dxf::Object& Layer(dxf::Document& doc, std::string_view name, int color, int flags = 0) {
    dxf::Object& layer = doc.CreateLayer(name);
    layer.WriteInteger(dxf::gc::kColor, color);
    layer.WriteInteger(dxf::gc::kFlags, flags);
    return layer;
}

TEST(DrawingRendererTest, ALineTakesItsColourFromItselfOrItsLayer) {
    struct Case {
        const char* name;
        std::string layer;
        std::optional<int> color;
        std::optional<int> trueColor;
        QRgb expected;
    };
    // An empty colour means the group code is not written at all, which DXF reads as ByLayer; 256
    // is the same choice written out. The cases with an explicit colour on BLUE make sure the
    // layer's blue does not win over it.
    const std::vector<Case> cases = {
        {"colour 1 is red", "0", 1, {}, 0xFFFF0000},
        {"ByLayer takes the layer's colour", "BLUE", {}, {}, 0xFF0000FF},
        {"ByLayer 256 written out", "BLUE", 256, {}, 0xFF0000FF},
        {"colour 7 is white on the dark background", "BLUE", 7, {}, 0xFFFFFFFF},
        {"ByBlock in model space is the foreground", "BLUE", 0, {}, 0xFFFFFFFF},
        {"a palette colour", "0", 30, {}, 0xFFFF7F00},
        {"true colour wins over the colour number", "0", 1, 0x123456, 0xFF123456},
        {"a layer that is off paints nothing", "OFF", 1, {}, kDark},
        {"a frozen layer paints nothing", "FROZEN", 1, {}, kDark},
        {"an unknown layer shows its entity", "NOWHERE", 3, {}, 0xFF00FF00},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto doc = Drawing();
        Layer(*doc, "BLUE", 5);
        Layer(*doc, "OFF", -5);
        Layer(*doc, "FROZEN", 5, 1);
        dxf::Object& line = doc->CreateLine(dxf::Space::Model(), {10, 50, 0}, {90, 50, 0});
        dxf::WriteLayer(line, c.layer);
        if (c.color) {
            line.WriteInteger(dxf::gc::kColor, *c.color);
        }
        if (c.trueColor) {
            // Group code 420 holds 24-bit RGB, so 0x123456 is expected back with only the opaque
            // alpha added.
            line.WriteInteger(420, *c.trueColor);
        }
        const QImage image = Render(std::move(doc));
        EXPECT_EQ(InkNear(image, Pixel(50, 50)), c.expected);
        // Guards against ink spread over the view, which would satisfy the check above by
        // accident.
        EXPECT_EQ(InkNear(image, Pixel(50, 60)), kDark);  // 20 pixels off the line
    }
}

TEST(DrawingRendererTest, ColourSevenIsBlackOnAWhiteBackground) {
    auto doc = Drawing();
    doc->CreateLine(dxf::Space::Model(), {10, 50, 0}, {90, 50, 0});
    RenderOptions white;
    white.background = Qt::white;
    const QImage image = Render(std::move(doc), white);
    // The background has to be passed here: with the default dark one, the white surroundings
    // would themselves count as ink.
    EXPECT_EQ(InkNear(image, Pixel(50, 50), 0xFFFFFFFF), 0xFF000000);
}

// A block "B" with a ByBlock line at y 0 and a line on layer "0" at y 10, placed at (10, 30).
std::unique_ptr<dxf::Document> BlockDrawing(std::string_view referenceLayer) {
    auto doc = Drawing();
    Layer(*doc, "CYAN", 4);
    Layer(*doc, "FROZEN", 4, 1);
    dxf::Object& block = doc->CreateBlock("B", {0, 0, 0});
    // Placed at (10, 30), this line runs from (10, 30) to (90, 30) and the next from (10, 40) to
    // (90, 40), which are the heights the test samples.
    dxf::Object& byBlock = doc->CreateLine(dxf::Space::Block(block), {0, 0, 0}, {80, 0, 0});
    byBlock.WriteInteger(dxf::gc::kColor, 0);
    // It has no colour of its own and is therefore ByLayer; on layer 0 inside a block that means
    // the layer of the reference.
    dxf::WriteLayer(doc->CreateLine(dxf::Space::Block(block), {0, 10, 0}, {80, 10, 0}), "0");
    dxf::Object& insert = doc->CreateInsert(dxf::Space::Model(), "B", {10, 30, 0});
    dxf::WriteLayer(insert, referenceLayer);
    // Green differs from the layer's cyan, so the test can tell a colour taken from the reference
    // itself from one taken through its layer.
    insert.WriteInteger(dxf::gc::kColor, 3);
    return doc;
}

TEST(DrawingRendererTest, BlockContentsTakeTheReferencesColourAndLayer) {
    const QImage image = Render(BlockDrawing("CYAN"));
    EXPECT_EQ(InkNear(image, Pixel(50, 30)), 0xFF00FF00);  // ByBlock: the reference's green
    EXPECT_EQ(InkNear(image, Pixel(50, 40)), 0xFF00FFFF);  // layer 0: the reference's layer
    const QImage frozen = Render(BlockDrawing("FROZEN"));
    // Freezing the reference's layer hides the entire contents, including the ByBlock line that
    // has its colour from the reference.
    EXPECT_EQ(InkIn(frozen, 0, 0, 199, 199), 0);
}

TEST(DrawingRendererTest, ANestedTurnedAndScaledReferencePlacesItsLine) {
    auto doc = Drawing();
    dxf::Object& inner = doc->CreateBlock("INNER", {0, 0, 0});
    doc->CreateLine(dxf::Space::Block(inner), {0, 0, 0}, {10, 0, 0});
    dxf::Object& outer = doc->CreateBlock("OUTER", {0, 0, 0});
    // The Insert wrapper is a temporary; the rotation is stored in the object it wraps and
    // outlives it.
    dxf::Insert(doc->CreateInsert(dxf::Space::Block(outer), "INNER", {5, 0, 0}))
        .SetRotationDegrees(90.0);
    dxf::Object& top = doc->CreateInsert(dxf::Space::Model(), "OUTER", {50, 20, 0});
    dxf::Insert(top).SetRotationDegrees(90.0);
    // Group codes 41 and 42 are the X and Y scale factors.
    top.WriteDouble(41, 2.0);
    top.WriteDouble(42, 2.0);
    // INNER's (0, 0)-(10, 0) is (5, 0)-(5, 10) in OUTER, (10, 0)-(10, 20) scaled, turned a
    // quarter to (0, 10)-(-20, 10), and placed at (50, 20): (50, 30)-(30, 30).
    const QImage image = Render(std::move(doc));
    EXPECT_EQ(InkNear(image, Pixel(40, 30)), 0xFFFFFFFF);
    EXPECT_EQ(InkNear(image, Pixel(34, 30)), 0xFFFFFFFF);
    // These two limits catch a wrong turn: with the outer reference turned clockwise the line
    // would run from (50, 10) to (70, 10), right of x 52.
    EXPECT_EQ(InkIn(image, Pixel(52, 0).x(), 0, 199, 199), 0);  // nothing right of x 52
    EXPECT_EQ(InkIn(image, 0, 0, 199, Pixel(0, 33).y()), 0);    // nothing above y 33
}

// The reference inside SELF would expand without end if nothing stopped it. The first level draws
// its line at y 20 and the nested one 5 higher, at y 25; both must show, while the depth at which
// expansion stops is left open.
TEST(DrawingRendererTest, ABlockThatHoldsItselfEndsAndStillShowsItsLines) {
    auto doc = Drawing();
    dxf::Object& block = doc->CreateBlock("SELF", {0, 0, 0});
    doc->CreateLine(dxf::Space::Block(block), {0, 0, 0}, {10, 0, 0});
    doc->CreateInsert(dxf::Space::Block(block), "SELF", {0, 5, 0});
    doc->CreateInsert(dxf::Space::Model(), "SELF", {20, 20, 0});
    const QImage image = Render(std::move(doc));
    EXPECT_NE(InkNear(image, Pixel(25, 20)), kDark);
    EXPECT_NE(InkNear(image, Pixel(25, 25)), kDark);
}

TEST(DrawingRendererTest, CurvesLandOnTheirPoints) {
    // The ellipse has its major axis end 40 to the right and a ratio of 0.5, so its half axes are
    // 40 and 20. The arc has radius 10 and covers 0 to 90 degrees; its middle is at 50 + 10 × cos
    // 45° = 57.07 in both directions.
    auto doc = Drawing(
        Snippet({"0", "ELLIPSE", "8", "0", "10", "50", "20", "50", "11", "40", "21", "0", "40",
                 "0.5", "41", "0", "42", "6.283185307"}) +
        Snippet({"0", "ARC", "8", "0", "10", "50", "20", "50", "40", "10", "50", "0", "51", "90"}));
    // A hatch of a polyline path and one of a line and a half circle, a filled solid.
    auto more = Drawing(
        Snippet({"0",  "HATCH", "8",  "0",  "10", "0",  "20", "0",  "30", "0",   "2",  "SOLID",
                 "70", "1",     "71", "0",  "91", "2",  "92", "2",  "72", "0",   "73", "1",
                 "93", "4",     "10", "60", "20", "5",  "10", "90", "20", "5",   "10", "90",
                 "20", "15",    "10", "60", "20", "15", "97", "0",  "92", "1",   "93", "2",
                 "72", "1",     "10", "65", "20", "85", "11", "85", "21", "85",  "72", "2",
                 "10", "75",    "20", "85", "40", "10", "50", "0",  "51", "180", "73", "1",
                 "97", "0",     "75", "0",  "76", "1",  "98", "0"}) +
        Snippet({"0",  "SOLID", "8",  "0", "10", "5",  "20", "60", "11", "15",
                 "21", "60",    "12", "5", "22", "70", "13", "15", "23", "70"}));
    // The hatch and the solid have a drawing of their own, so that their ink cannot stand in for a
    // missing circle, ellipse or arc.
    const QImage hatch = Render(std::move(more));
    // The first four points are the side middles of the rectangle (60, 5)-(90, 15). The next three
    // lie on the line and the half circle of radius 10 around (75, 85): its base, its top and a
    // point on its upper left. The last is the middle of the solid.
    for (const auto& [x, y] : std::vector<std::pair<double, double>>{
             {75, 5}, {90, 10}, {75, 15}, {60, 10}, {75, 85}, {75, 95}, {68, 92}, {10, 65}}) {
        SCOPED_TRACE(std::to_string(x) + ", " + std::to_string(y));
        EXPECT_NE(InkNear(hatch, Pixel(x, y)), kDark);
    }
    EXPECT_EQ(InkNear(hatch, Pixel(75, 10)), kDark);  // outlines only
    EXPECT_EQ(InkNear(hatch, Pixel(75, 78)), kDark);  // the arc turns upwards

    doc->CreateCircle(dxf::Space::Model(), {50, 50, 0}, 30.0);
    // A bulge is the tangent of a quarter of the arc's angle, so 1.0 is a half circle. Positive
    // means counter-clockwise from start to end: from (10, 10) to (30, 10) it passes below the
    // chord, through (20, 0).
    doc->CreateLwPolyline(dxf::Space::Model(), {{10, 10, 0}, {30, 10, 0}}, false, {1.0, 0.0});
    const QImage image = Render(std::move(doc));
    for (const auto& [x, y] : std::vector<std::pair<double, double>>{
             {80, 50},
             {50, 80},
             {20, 50},
             {50, 20},  // the circle
             {90, 50},
             {50, 70},  // the ellipse's axes
             {50, 60},
             {57.07, 57.07},  // the arc's first quarter
             {20, 0}}) {      // the half-circle bulge, below its chord
        SCOPED_TRACE(std::to_string(x) + ", " + std::to_string(y));
        EXPECT_NE(InkNear(image, Pixel(x, y)), kDark);
    }
    EXPECT_EQ(InkNear(image, Pixel(50, 40)), kDark);  // the arc's other quarters are empty
    EXPECT_EQ(InkNear(image, Pixel(20, 20)), kDark);  // the bulge does not go up
}

// Where a text's ink lies around the pixel of its reference point, by quadrant.
struct Quadrants {
    // Up and down are meant as seen on the screen. InkAround fills the members by position, so
    // their order here and in its return statement must agree.
    bool leftUp, rightUp, leftDown, rightDown;
    bool operator==(const Quadrants&) const = default;
};

Quadrants InkAround(const QImage& image, QPoint at) {
    // Leaves out a narrow cross around the point, where a stroke starting exactly there could
    // spill into the neighbouring quadrant. Around (100, 100) the left part ends at column 97 and
    // the right part starts at 103.
    constexpr int kMargin = 3;
    const int w = image.width() - 1;
    const int h = image.height() - 1;
    return {InkIn(image, 0, 0, at.x() - kMargin, at.y() - kMargin) > 0,
            InkIn(image, at.x() + kMargin, 0, w, at.y() - kMargin) > 0,
            InkIn(image, 0, at.y() + kMargin, at.x() - kMargin, h) > 0,
            InkIn(image, at.x() + kMargin, at.y() + kMargin, w, h) > 0};
}

TEST(DrawingRendererTest, TextsArePlacedByAlignmentAndRotation) {
    struct Case {
        const char* name;
        int horizontal;
        int vertical;
        double rotation;
        Quadrants ink;
    };
    // Horizontal 0, 1, 2 is left, centre, right; vertical 0 to 3 is baseline, bottom, middle, top.
    // "HHHH" has no descenders, so baseline and bottom texts have ink only above the point. Turned
    // a quarter counter-clockwise, the text runs upwards with its letter tops to the left, hence
    // only the upper left quadrant.
    const std::vector<Case> cases = {
        {"left on the baseline", 0, 0, 0.0, {false, true, false, false}},
        {"turned a quarter reads upwards", 0, 0, 90.0, {true, false, false, false}},
        {"right", 2, 0, 0.0, {true, false, false, false}},
        {"middle centre", 1, 2, 0.0, {true, true, true, true}},
        {"bottom centre", 1, 1, 0.0, {true, true, false, false}},
        {"top left", 0, 3, 0.0, {false, false, false, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto doc = Drawing();
        dxf::Text text(doc->CreateText(dxf::Space::Model(), "HHHH", {50, 50, 0}, 10.0));
        text.SetAlignment({c.horizontal, c.vertical});
        // DXF places any text other than left on the baseline by this second point. It equals the
        // insertion point, so the expected quadrants refer to one spot in every case.
        text.SetAlignmentPoint({50, 50, 0});
        text.SetRotationDegrees(c.rotation);
        const QImage image = Render(std::move(doc));
        EXPECT_EQ(InkAround(image, Pixel(50, 50)), c.ink);
    }
}

TEST(DrawingRendererTest, ATextsCapitalsAreAsHighAsItsHeightAndWidenByItsFactor) {
    // The rows and columns with ink of "HHHH", 10 units (20 pixels) high, at (20, 50).
    auto inkSpan = [](double widthFactor) {
        auto doc = Drawing();
        dxf::Object& text = doc->CreateText(dxf::Space::Model(), "HHHH", {20, 50, 0}, 10.0);
        // Group code 41 of a text is its width factor.
        text.WriteDouble(41, widthFactor);
        const QImage image = Render(std::move(doc));
        // Starting values that any ink replaces. Without ink the measured height would be −1 − 200
        // + 1 = −200, so an empty picture fails the checks below.
        int top = image.height();
        int bottom = -1;
        int right = -1;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                if (image.pixel(x, y) != kDark) {
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                    right = std::max(right, x);
                }
            }
        }
        // The right edge is measured from the insertion point and not from the image's border, so
        // that doubling the factor should double it.
        return std::array<int, 3>{top, bottom, right - Pixel(20, 50).x()};
    };
    const auto normal = inkSpan(1.0);
    // Both rows belong to the text, hence the + 1; 10 units at 2 pixels a unit are 20 rows.
    EXPECT_NEAR(normal[1] - normal[0] + 1, 20, 2);  // cap height ~ text height
    EXPECT_NEAR(normal[1], Pixel(20, 50).y(), 1);   // standing on the baseline
    const auto wide = inkSpan(2.0);
    EXPECT_NEAR(wide[2], 2 * normal[2], 4);
}

TEST(DrawingRendererTest, MultilineTextBreaksAtItsParagraphCodes) {
    // Attached top left at (20, 80): two lines of 5 units, the second 8.33 units lower.
    auto doc = Drawing(Snippet({"0", "MTEXT", "8", "0", "10", "20", "20", "80", "40", "5", "71",
                                "1", "1", "{\\fArial|b0;AB}\\PCD"}));
    const QImage image = Render(std::move(doc));
    // The two rows directly above the attachment point are not checked, which allows for strokes
    // that touch the edge.
    EXPECT_EQ(InkIn(image, 0, 0, 199, Pixel(0, 80).y() - 2), 0);  // nothing above the top
    EXPECT_GT(InkIn(image, Pixel(20, 0).x(), Pixel(0, 80).y(), 199, Pixel(0, 75).y()), 0);
    EXPECT_GT(InkIn(image, Pixel(20, 0).x(), Pixel(0, 71.7).y(), 199, Pixel(0, 66.7).y()), 0);
    // The formatting codes are not drawn: the first line is two letters wide.
    EXPECT_EQ(InkIn(image, Pixel(30, 0).x(), Pixel(0, 80).y(), 199, Pixel(0, 75).y()), 0);
}

TEST(DrawingRendererTest, TextsUnderAPixelAreLeftOut) {
    auto doc = Drawing();
    doc->CreateText(dxf::Space::Model(), "HHHH", {20, 50, 0}, 0.3);  // 0.6 pixels
    EXPECT_EQ(InkIn(Render(std::move(doc)), 0, 0, 199, 199), 0);
}

TEST(DrawingRendererTest, AHighlightedEntityLooksDifferent) {
    auto doc = Drawing();
    // The reference stays valid after the move below, since only the owning pointer changes hands
    // and the document stays where it is.
    dxf::Object& line = doc->CreateLine(dxf::Space::Model(), {10, 50, 0}, {90, 50, 0});
    embedded::EmbeddedHost host;
    host.LoadDrawing(std::move(doc));
    const QImage normal = Render(host, {50, 50}, 100.0);
    RenderOptions options;
    // The entity is identified by its address, so the host has to keep the same drawing for both
    // pictures.
    options.highlighted.insert(&line);
    const QImage highlighted = Render(host, {50, 50}, 100.0, options);
    EXPECT_NE(normal, highlighted);
    // The amount of ink differs as well, so a highlight made by changing only the colour would not
    // pass.
    EXPECT_NE(InkIn(normal, 0, 0, 199, 199), InkIn(highlighted, 0, 0, 199, 199));
}

TEST(DrawingRendererTest, OnlyWhatTheViewShowsIsPaintedAndTheExtentsComeFromTheIndex) {
    auto doc = Drawing();
    doc->CreateLine(dxf::Space::Model(), {-1000, -1000, 0}, {-900, -900, 0});
    // Drawn from right to left, so the extents must sort the ends and cannot take the first point
    // as the minimum.
    doc->CreateLine(dxf::Space::Model(), {1e6, 50, 0}, {-1e6, 50, 0});  // far past both edges
    embedded::EmbeddedHost host;
    DrawingRenderer renderer(host);
    // Without a drawing there are no extents. The renderer is made before the drawing is loaded
    // and must see it afterwards through the host.
    EXPECT_FALSE(renderer.Extents());
    host.LoadDrawing(std::move(doc));
    const auto extents = renderer.Extents();
    ASSERT_TRUE(extents);
    // The two minimum values come from different lines: x from the long one and y from the short
    // one, which lies outside the view.
    EXPECT_DOUBLE_EQ(extents->min.x, -1e6);
    EXPECT_DOUBLE_EQ(extents->min.y, -1000.0);
    const QImage image = Render(host, {50, 50}, 100.0);
    // The exact count means a stroke one pixel thick with no blended rows beside it, reaching both
    // borders although the line is some four million pixels long at this scale.
    EXPECT_EQ(InkIn(image, 0, 0, 199, 199), 200 * 1);  // one row across the view
}

TEST(DrawingRendererTest, TheExampleShowsItsBoundaryAndItsTexts) {
    const std::filesystem::path example =
        std::filesystem::path(VELMO_SOURCE_DIR) / "examples" / "parcel.dxf";
    embedded::EmbeddedHost host;
    host.LoadFile(example);
    // 800 × 800 pixels over 40 000 units: 50 units a pixel around (12 000, 14 000).
    const QSize size(800, 800);
    const ViewTransform view(size, {12000.0, 14000.0}, 40000.0);
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    DrawingRenderer(host).Paint(painter, view, {});
    painter.end();
    // Pixel() assumes 2 pixels a unit, so this test converts through the very view it paints with.
    auto at = [&](double x, double y) { return view.ToScreen({x, y}).toPoint(); };
    // The boundary (layer 筆界, red): the middle of its first edge (0, 0)-(24 350, -1 200).
    EXPECT_EQ(InkNear(image, at(12175.0, -600.0)), 0xFFFF0000);
    // This is 1600 units, or 32 pixels, above the sampled point of the edge.
    EXPECT_EQ(InkNear(image, at(12175.0, 1000.0)), kDark);
    // The lot number (layer 注記, green) at (9 000, 32 000), left aligned: ink to the right of
    // and above its insertion point, none to the left.
    const QPoint text = at(9000.0, 32000.0);
    // The text point is pixel (340, 40): 400 − 3000 / 50 across and 400 − 18000 / 50 down. The box
    // searched, columns 340 to 540 and rows 10 to 40, therefore stays within the image, which the
    // unclipped pixel reads below depend on.
    EXPECT_GT(InkIn(image, text.x(), text.y() - 30, text.x() + 200, text.y()), 0);
    EXPECT_EQ(InkIn(image, text.x() - 100, text.y() - 30, text.x() - 3, text.y() + 3), 0);
    // Edge pixels may blend text and background, so one clearly green pixel is enough; the flag in
    // both loop conditions ends the search there.
    bool green = false;
    for (int x = text.x(); x < text.x() + 200 && !green; ++x) {
        for (int y = text.y() - 30; y <= text.y() && !green; ++y) {
            green = QColor(image.pixel(x, y)).green() > 128 && QColor(image.pixel(x, y)).red() < 64;
        }
    }
    EXPECT_TRUE(green);
}

}  // namespace
}  // namespace velmo::qt
