// Pictures of model space: where each kind of entity lands, in which colour, and the PNG's ink.

#include "render/Picture.h"

#include "dxf/DxfCodes.h"
#include "dxf/DxfEntities.h"
#include "tests/dxf/DxfTestSupport.h"

#include <gtest/gtest.h>

#ifdef VELMO_HAVE_CAIRO
#include <cairo.h>
#endif

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

namespace velmo::render {
namespace {

using dxf::Space;

// Builds small drawings in memory, has DrawPicture turn them into SVG, PNG or PDF, and checks
// where the ink, the colours and the texts end up. Each test starts from a bare R2000 drawing,
// adds its entities to model space and searches the SVG for exact substrings, so the checks depend
// on the two-decimal number format and on the order of the attributes. Drawing heights turn over
// on the way: with the usual window a point at y = 10 is expected at 90. The PNG is decoded again
// through cairo where the build has it; without cairo the same call must throw.
std::unique_ptr<dxf::Document> EmptyDrawing() {
    dxf::test::R2000Parts parts;
    parts.header = dxf::test::Snippet({"9", "$HANDSEED", "5", "100"});
    parts.blocksSection = true;
    return dxf::ReadDxf(dxf::test::DrawingFromParts(parts));
}

// The SVG of `doc` over the window (0, 0) to (100, 100) at 100 pixels: one pixel per unit, y down.
std::string Svg(const dxf::Document& doc, PictureWindow window = {0, 0, 100, 100}) {
    return DrawPicture(doc, PictureFormat::kSvg, {window, 100});
}

TEST(Picture, EachKindOfEntityLandsWhereTheDrawingPutsIt) {
    const auto doc = EmptyDrawing();
    // A block with one line, inserted at (50, 50) turned a quarter: the line runs up from there.
    dxf::Object& block = doc->CreateBlock("MARK", {0, 0, 0});
    doc->CreateLine(Space::Block(block), {0, 0, 0}, {10, 0, 0});
    dxf::Insert(doc->CreateInsert(Space::Model(), "MARK", {50, 50, 0})).SetRotationDegrees(90);
    // A half circle bulging below its chord from (20, 20) to (40, 20): through (30, 10).
    doc->CreateLwPolyline(Space::Model(), {{20, 20, 0}, {40, 20, 0}}, false, {1.0, 0.0});
    doc->CreateCircle(Space::Model(), {70, 70, 0}, 5);
    const std::string svg = Svg(*doc);

    // The block's line ends at (10, 0); turned 90 degrees and moved to (50, 50) it ends at (50,
    // 60), which is 100 - 60 = 40 in the picture.
    EXPECT_NE(svg.find("<path d=\"M50.00 50.00 L50.00 40.00\""), std::string::npos) << svg;
    // The lowest point (30, 10) appears as y = 90. The search needs a vertex exactly there, so the
    // arc must be split at its middle.
    EXPECT_NE(svg.find("L30.00 90.00"), std::string::npos) << svg;
    // 70 + 5 = 75 across and 100 - 70 = 30 down.
    EXPECT_NE(svg.find("M75.00 30.00"), std::string::npos) << svg;  // the circle starts east
}

TEST(Picture, ColoursComeFromTheLayersAndTheEntitiesWhiteIsBlack) {
    const auto doc = EmptyDrawing();
    doc->CreateLayer("RED").WriteInteger(dxf::gc::kColor, 1);
    // A negative colour number on a layer means that the layer is off; the absolute value is still
    // its colour.
    doc->CreateLayer("OFF").WriteInteger(dxf::gc::kColor, -3);
    // Returns the entity so that a caller can give it a colour of its own. Each line gets its own
    // height, which identifies it in the SVG.
    const auto line = [&](const char* layer, double y) -> dxf::Object& {
        dxf::Object& entity = doc->CreateLine(Space::Model(), {0, y, 0}, {100, y, 0});
        dxf::WriteLayer(entity, layer);
        return entity;
    };
    line("RED", 10);
    line("0", 20);
    line("OFF", 30);
    // The entity's own colour 5 must win over the colour of its layer.
    line("0", 40).WriteInteger(dxf::gc::kColor, 5);
    const std::string svg = Svg(*doc);

    EXPECT_NE(svg.find("M0.00 90.00 L100.00 90.00\" stroke=\"#ff0000\""), std::string::npos);
    EXPECT_NE(svg.find("M0.00 80.00 L100.00 80.00\" stroke=\"#000000\""), std::string::npos);
    // Only the start point is searched, without a stroke, so the line fails the test in whatever
    // colour it is drawn.
    EXPECT_EQ(svg.find("M0.00 70.00"), std::string::npos) << "a layer that is off is drawn";
    EXPECT_NE(svg.find("M0.00 60.00 L100.00 60.00\" stroke=\"#0000ff\""), std::string::npos);
}

TEST(Picture, TextsKeepTheirAlignmentRotationAndCharacters) {
    const auto doc = EmptyDrawing();
    dxf::Text right(doc->CreateText(Space::Model(), "a<b & \"c\"", {0, 0, 0}, 10));
    right.SetAlignment({2, 2});  // middle right
    // An aligned text hangs on this point and not on its insertion point (0, 0), hence
    // translate(90.00 50.00) below.
    right.SetAlignmentPoint({90, 50, 0});
    dxf::Text(doc->CreateText(Space::Model(), "面積%%d", {10, 10, 0}, 5)).SetRotationDegrees(90);
    const std::string svg = Svg(*doc);

    // The y of 5.00 is half the text height of 10: it lowers the baseline so that the middle of
    // the text falls on the anchor.
    EXPECT_NE(svg.find("<text transform=\"translate(90.00 50.00)\" y=\"5.00\""), std::string::npos)
        << svg;
    EXPECT_NE(svg.find("text-anchor=\"end\""), std::string::npos);
    EXPECT_NE(svg.find(">a&lt;b &amp; &quot;c&quot;</text>"), std::string::npos);
    // A quarter turn counterclockwise in the drawing is -90 in SVG, where y points down.
    EXPECT_NE(svg.find("translate(10.00 90.00) rotate(-90.00)"), std::string::npos);
    EXPECT_NE(svg.find(">面積°</text>"), std::string::npos);
    EXPECT_NE(svg.find("sans-serif\""), std::string::npos)
        << "the font list ends in a generic family";
}

TEST(Picture, RefusesWhatCannotBeDrawn) {
    const auto doc = EmptyDrawing();
    // Without a window the picture has to be fitted to the entities, and here there are none.
    EXPECT_THROW(DrawPicture(*doc, PictureFormat::kSvg, {}), PictureError) << "empty model space";
    doc->CreateLine(Space::Model(), {0, 0, 0}, {10, 0, 0});
    // A single horizontal line has an extent of zero height and must still be drawable.
    EXPECT_NO_THROW(DrawPicture(*doc, PictureFormat::kSvg, {}));
    // A window without width, a size of zero pixels, and a window a thousand times as tall as it
    // is wide. The drawing has a line by now, so the refusal comes from the options alone.
    for (const PictureOptions& bad : {PictureOptions{PictureWindow{0, 0, 0, 10}, 100},
                                      PictureOptions{PictureWindow{0, 0, 10, 10}, 0},
                                      PictureOptions{PictureWindow{0, 0, 1, 1000}, 1000}}) {
        EXPECT_THROW(DrawPicture(*doc, PictureFormat::kSvg, bad), PictureError);
    }
    EXPECT_EQ(PictureFormatOf("plan.PNG"), PictureFormat::kPng);
    EXPECT_EQ(PictureFormatOf("plan.pdf"), PictureFormat::kPdf);
    // Only the last extension counts.
    EXPECT_EQ(PictureFormatOf("plan.svg.txt"), std::nullopt);
}

TEST(Picture, PngHasInkWhereTheLineIsAndNoneElsewhere) {
    const auto doc = EmptyDrawing();
    doc->CreateLine(Space::Model(), {10, 50, 0}, {90, 50, 0});
    // Two pixels per unit: the line at y = 50 falls on row 100 and runs from x = 20 to x = 180.
    const PictureOptions options{PictureWindow{0, 0, 100, 100}, 200};
#ifdef VELMO_HAVE_CAIRO
    const std::string png = DrawPicture(*doc, PictureFormat::kPng, options);
    std::size_t read = 0;
    // The reader passed to cairo is a plain function pointer and can capture nothing, so the bytes
    // and the read position travel through the closure argument.
    struct Source {
        const std::string* bytes;
        std::size_t* at;
    } source{&png, &read};
    cairo_surface_t* image = cairo_image_surface_create_from_png_stream(
        [](void* closure, unsigned char* data, unsigned int length) {
            auto* s = static_cast<Source*>(closure);
            // A request beyond the end must be reported as an error, or the copy would run past
            // the string.
            if (*s->at + length > s->bytes->size()) {
                return CAIRO_STATUS_READ_ERROR;
            }
            std::memcpy(data, s->bytes->data() + *s->at, length);
            *s->at += length;
            return CAIRO_STATUS_SUCCESS;
        },
        &source);
    // Stops here on failure, because a surface in an error state has no pixel data to read.
    ASSERT_EQ(cairo_surface_status(image), CAIRO_STATUS_SUCCESS);
    EXPECT_EQ(cairo_image_surface_get_width(image), 200);
    EXPECT_EQ(cairo_image_surface_get_height(image), 200);
    // Cairo asks for a flush before the pixel memory is read directly.
    cairo_surface_flush(image);
    const unsigned char* data = cairo_image_surface_get_data(image);
    const int stride = cairo_image_surface_get_stride(image);
    // Rows are `stride` bytes apart, which may be more than width * 4. The mask drops the top
    // byte, which is alpha or unused, and leaves the RGB value.
    const auto pixel = [&](int x, int y) {
        std::uint32_t value = 0;
        std::memcpy(&value, data + y * stride + x * 4, 4);
        return value & 0xFFFFFF;
    };
    for (int x : {30, 100, 170}) {
        EXPECT_EQ(pixel(x, 100), 0x000000u) << "no ink on the line at x = " << x;
        EXPECT_EQ(pixel(x, 60), 0xFFFFFFu) << "ink away from the line at x = " << x;
    }
    // On the line's own row, but left of its start at x = 20.
    EXPECT_EQ(pixel(5, 100), 0xFFFFFFu) << "ink before the line starts";
    cairo_surface_destroy(image);
    EXPECT_EQ(DrawPicture(*doc, PictureFormat::kPdf, options).substr(0, 5), "%PDF-");
#else
    EXPECT_THROW(DrawPicture(*doc, PictureFormat::kPng, options), PictureError);
#endif
}

}  // namespace
}  // namespace velmo::render
