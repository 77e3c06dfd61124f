/*
 * Checks where ReadSysVar finds a value and where WriteSysVar puts it, using hosts built on small
 * in-memory drawings. Depending on the variable, a value comes from the header, the active
 * viewport entry, the extents of the model or a default. Writes are checked on two sides: by
 * reading the variable back through the document, and by looking at the drawing itself, either one
 * stored value or its whole DXF text. Refused names and values have to throw HostError. Tests
 * share no host, so a value kept in memory by one cannot reach another.
 */
#include "HostTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace velmo::embedded::test {
namespace {

constexpr double kPi = std::numbers::pi;

Variant Point(double x, double y, double z) {
    return Variant(Variant::DoubleArray{x, y, z});
}

// The result belongs in the `tables` argument of DrawingR2000, which places it inside the TABLES
// section. Its handles 8 and 29 are free there and lie below that drawing's $HANDSEED of 100.
// Group 40 is read back as VIEWSIZE and group 75 as SNAPMODE.
std::string ActiveViewport(std::string_view height, std::string_view snap) {
    return Tags({"0",   "TABLE",
                 "2",   "VPORT",
                 "5",   "8",
                 "330", "0",
                 "100", "AcDbSymbolTable",
                 "70",  "1",
                 "0",   "VPORT",
                 "5",   "29",
                 "330", "8",
                 "100", "AcDbSymbolTableRecord",
                 "100", "AcDbViewportTableRecord",
                 "2",   "*ACTIVE",
                 "70",  "0",
                 "40",  height,
                 "75",  snap,
                 "0",   "ENDTAB"});
}

TEST(SystemVariables, DefaultsForADrawingThatHoldsNone) {
    TestHost t;
    // The lower-case "viewsize" shows that names are matched without regard to case. With nothing
    // drawn, EXTMIN lies above EXTMAX (1e20 against -1e20), an inverted box that marks empty
    // extents.
    const struct {
        const char* name;
        Variant expected;
    } cases[] = {
        {"SNAPMODE", Variant(std::int16_t{0})},
        {"AUNITS", Variant(std::int16_t{0})},
        {"ANGBASE", Variant(0.0)},
        {"ANGDIR", Variant(std::int16_t{0})},
        {"CLAYER", Variant("0")},
        {"LASTPOINT", Point(0, 0, 0)},
        {"DIMASZ", Variant(0.18)},
        {"DIMSCALE", Variant(1.0)},
        {"DIMLDRBLK", Variant("")},
        {"viewsize", Variant(1.0)},
        {"EXTMIN", Point(1e20, 1e20, 1e20)},
        {"EXTMAX", Point(-1e20, -1e20, -1e20)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(t.doc->ReadSysVar(c.name), c.expected) << c.name;
    }
}

TEST(SystemVariables, AngleBaseIsGivenInTheCurrentAngleUnits) {
    // The header holds a quarter turn in radians, and AUNITS selects the unit in which it is read:
    // 2 gives 100 grads, 3 gives the radians unchanged, and 0, 1 and 4 give 90 degrees.
    const struct {
        int aunits;
        double expected;
    } cases[] = {{0, 90.0}, {1, 90.0}, {2, 100.0}, {3, kPi / 2}, {4, 90.0}};
    for (const auto& c : cases) {
        TestHost t(ReadDrawing(DrawingR2000(Tags({"9", "$AUNITS", "70", std::to_string(c.aunits),
                                                  "9", "$ANGBASE", "50", "1.5707963267948966"}))));
        EXPECT_NEAR(t.doc->ReadSysVar("ANGBASE").ToDouble(), c.expected, 1e-12)
            << "AUNITS " << c.aunits;
    }
    TestHost t(
        ReadDrawing(DrawingR2000(Tags({"9", "$AUNITS", "70", "2", "9", "$ANGBASE", "50", "0.0"}))));
    // A full turn is 400 grads, so 50 grads are 50 · π / 200 = π / 4 radians, the value expected
    // in the header below.
    t.doc->WriteSysVar("ANGBASE", Variant(50.0));  // grads
    const auto stored = t.host.Drawing().ReadHeaderVar("$ANGBASE");
    // Stops the test here when the header has no value, because the next line dereferences the
    // optional.
    ASSERT_TRUE(stored.has_value());
    EXPECT_NEAR(std::get<double>(*stored), kPi / 4, 1e-12) << "the file keeps radians";
}

TEST(SystemVariables, WritesGoToTheHeaderOnlyWhereItHoldsTheVariable) {
    TestHost t(ReadDrawing(DrawingR2000(Tags({"9", "$DIMASZ", "40", "2.5"}))));
    t.doc->WriteSysVar("DIMASZ", Variant(4.0));
    EXPECT_EQ(t.host.Drawing().ReadHeaderVar("$DIMASZ"), std::optional<dxf::Value>(4.0));
    EXPECT_EQ(t.doc->ReadSysVar("DIMASZ"), Variant(4.0));

    // Taken after the DIMASZ write, which has already changed the header, so that the comparison
    // covers just the four writes that follow.
    const std::string before = t.Dxf();
    t.doc->WriteSysVar("DIMSCALE", Variant(100.0));
    t.doc->WriteSysVar("SNAPMODE", Variant(std::int16_t{1}));
    t.doc->WriteSysVar("LASTPOINT", Point(1, 2, 3));
    t.doc->WriteSysVar("DIMLDRBLK", Variant("."));
    EXPECT_EQ(t.Dxf(), before) << "variables the file does not hold stay in memory";
    EXPECT_EQ(t.doc->ReadSysVar("DIMSCALE"), Variant(100.0));
    EXPECT_EQ(t.doc->ReadSysVar("SNAPMODE"), Variant(std::int16_t{1}));
    EXPECT_EQ(t.doc->ReadSysVar("LASTPOINT"), Point(1, 2, 3));
    EXPECT_EQ(t.doc->ReadSysVar("DIMLDRBLK"), Variant("")) << "\".\" is the closed filled arrow";
}

TEST(SystemVariables, SnapAndViewSizeComeFromTheActiveViewport) {
    // The header argument stays empty, so both values can come only from the viewport entry in the
    // tables.
    TestHost t(ReadDrawing(DrawingR2000({}, ActiveViewport("750.0", "1"))));
    EXPECT_EQ(t.doc->ReadSysVar("SNAPMODE"), Variant(std::int16_t{1}));
    EXPECT_EQ(t.doc->ReadSysVar("VIEWSIZE"), Variant(750.0));
    t.doc->WriteSysVar("SNAPMODE", Variant(std::int16_t{0}));
    // Reads group 75 from the table entry itself, which proves that the write reached the drawing
    // and not just the document's memory.
    EXPECT_EQ(*t.host.Drawing().FindTableEntry("VPORT", "*ACTIVE")->ReadInteger(75), 0);
    t.host.SetViewSize(5000.0);
    EXPECT_EQ(t.doc->ReadSysVar("VIEWSIZE"), Variant(5000.0)) << "the front end's view wins";
}

TEST(SystemVariables, ExtentsAndViewSizeFollowTheDrawing) {
    TestHost t;
    // The line spans 40 in x and 20 in y. The expected VIEWSIZE of 20 is therefore the height of
    // the extents, 25 - 5, and not their width.
    t.Model()->CreateLine(P(-10, 5), P(30, 25));
    EXPECT_EQ(t.doc->ReadSysVar("EXTMIN"), Point(-10, 5, 0));
    EXPECT_EQ(t.doc->ReadSysVar("EXTMAX"), Point(30, 25, 0));
    EXPECT_EQ(t.doc->ReadSysVar("VIEWSIZE"), Variant(20.0));
}

TEST(SystemVariables, CurrentLayerMustExist) {
    TestHost t;
    EXPECT_THROW(t.doc->WriteSysVar("CLAYER", Variant("H_TEXT")), HostError);
    t.doc->FetchLayerTable()->CreateLayer("H_TEXT");
    // Written in lower case but read back as "H_TEXT": the layer is found without regard to case,
    // and the spelling of the layer table is the one reported.
    t.doc->WriteSysVar("CLAYER", Variant("h_text"));
    EXPECT_EQ(t.doc->ReadSysVar("CLAYER"), Variant("H_TEXT"));
    t.Model()->CreateLine(P(0, 0), P(1, 1));
    EXPECT_EQ(*t.host.Drawing().LastModelSpaceEntity()->ReadRaw(8), "H_TEXT")
        << "new entities go on the current layer";
}

TEST(SystemVariables, RefusesUnknownNamesWrongKindsAndReadOnlyWrites) {
    // The rows cover an unknown name, values of the wrong kind, values out of range and variables
    // that cannot be written. Kind is strict: AUNITS refuses the double 1.0 although 1 is a valid
    // unit. LASTPOINT refuses an array that has one coordinate instead of three.
    const struct {
        const char* name;
        Variant value;
    } writes[] = {
        {"NOSUCHVAR", Variant(std::int16_t{0})},
        {"AUNITS", Variant(1.0)},
        {"AUNITS", Variant(std::int16_t{5})},
        {"SNAPMODE", Variant("1")},
        {"ANGDIR", Variant(std::int16_t{2})},
        {"ANGBASE", Variant("90")},
        {"CLAYER", Variant(std::int16_t{0})},
        {"CLAYER", Variant("a\rb")},
        {"DIMASZ", Variant("4")},
        {"DIMASZ", Variant(-1.0)},
        {"DIMSCALE", Variant(std::nan(""))},
        {"DIMLDRBLK", Variant(1.0)},
        {"LASTPOINT", Variant(Variant::DoubleArray{1.0})},
        {"LASTPOINT", Variant(1.0)},
        {"VIEWSIZE", Variant(10.0)},
        {"EXTMIN", Point(0, 0, 0)},
    };
    for (const auto& w : writes) {
        // A new host for each row keeps the rows independent. $AUNITS and $DIMASZ are in the
        // header so that a write that stored its value before throwing would show up in the DXF
        // text.
        TestHost t(ReadDrawing(
            DrawingR2000(Tags({"9", "$AUNITS", "70", "0", "9", "$DIMASZ", "40", "2.5"}))));
        const std::string before = t.Dxf();
        EXPECT_THROW(t.doc->WriteSysVar(w.name, w.value), HostError) << w.name;
        EXPECT_EQ(t.Dxf(), before) << w.name;
    }
    TestHost t;
    EXPECT_THROW(t.doc->ReadSysVar("NOSUCHVAR"), HostError);
    EXPECT_THROW(t.doc->ReadSysVar(""), HostError);
}

}  // namespace
}  // namespace velmo::embedded::test
