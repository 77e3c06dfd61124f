/*
 * Checks the conversions between VARIANT and the program's own Variant, in both directions, and
 * the readers that pull one typed value out of a VARIANT. Values go through ToComVariant and back,
 * or are built by hand where the shape is one the host would produce: references, foreign number
 * types, arrays with other bounds. Unfit shapes must throw HostError, and the readers must put the
 * member name they were given into its text. The last tests cover UTF-8 and UTF-16 text and the
 * passing on of ownership.
 */
#include "host/com/ComVariant.h"

#include "host/HostError.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmo::com {
namespace {

using ::testing::HasSubstr;

// Every shape the triangle tag, the selection filters and the system variables travel in.
TEST(ComVariant, EveryShapeMakesTheRoundTripWithItsAutomationType) {
    struct Case {
        const char* name;
        Variant value;
        VARTYPE type;
    };
    // Some values sit where a wrong type would show: 70000 does not fit 16 bits, the empty text
    // must stay a BSTR, and the empty double array must still come back as a double array.
    const std::vector<Case> cases = {
        {"empty", Variant(), VT_EMPTY},
        {"int16", Variant(std::int16_t{-1001}), VT_I2},
        {"int32", Variant(std::int32_t{70000}), VT_I4},
        {"double", Variant(2.718281828459045), VT_R8},
        {"text", Variant("LT_VELMO"), VT_BSTR},
        {"Japanese text", Variant("求積①"), VT_BSTR},
        {"empty text", Variant(""), VT_BSTR},
        {"int16 array", Variant(Variant::Int16Array{1001, 1010, 1040}), VT_ARRAY | VT_I2},
        {"double array", Variant(Variant::DoubleArray{1.5, -2.25, 1e300}), VT_ARRAY | VT_R8},
        {"empty double array", Variant(Variant::DoubleArray{}), VT_ARRAY | VT_R8},
        {"tag values",
         Variant(Variant::VariantArray{Variant("LT_VELMO"),
                                       Variant(Variant::DoubleArray{3.0, 4.0, 5.0}),
                                       Variant(std::int16_t{7}), Variant(12.5)}),
         VT_ARRAY | VT_VARIANT},
        {"filter values", Variant(Variant::VariantArray{Variant("TEXT,LINE")}),
         VT_ARRAY | VT_VARIANT},
        {"nested arrays",
         Variant(Variant::VariantArray{Variant(Variant::VariantArray{Variant(1.0), Variant()})}),
         VT_ARRAY | VT_VARIANT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ComVariant com = ToComVariant(c.value);
        // The round trip alone would not notice a wrong automation type that happens to convert
        // back, so the type is checked as well.
        EXPECT_EQ(com.Get().vt, c.type);
        EXPECT_EQ(FromComVariant(com.Get()), c.value);
    }
}

TEST(ComVariant, ArraysHaveOneDimensionFromZero) {
    const ComVariant com = ToComVariant(Variant(Variant::Int16Array{0, 8}));
    EXPECT_EQ(SafeArrayGetDim(com.Get().parray), 1u);
    LONG lower = -1;
    LONG upper = -1;
    SafeArrayGetLBound(com.Get().parray, 1, &lower);
    SafeArrayGetUBound(com.Get().parray, 1, &upper);
    EXPECT_EQ(lower, 0);
    // The upper bound is the last index, not the count: two elements give 0 and 1.
    EXPECT_EQ(upper, 1);
}

// Out parameters come back by reference, sometimes through a reference to a reference.
TEST(ComVariant, ByReferenceValuesAreReadThroughTheirReference) {
    ComVariant points = MakeDoubles({1.0, 2.0, 3.0});
    ComVariant outer;
    // A by-reference variant does not own what it points at, so clearing it leaves the array with
    // its owner.
    outer.Get().vt = VT_BYREF | VT_VARIANT;
    outer.Get().pvarVal = &points.Get();
    EXPECT_EQ(FromComVariant(outer.Get()), Variant(Variant::DoubleArray{1.0, 2.0, 3.0}));
    EXPECT_EQ(ReadPoint(outer.Get(), "PickedPoint"), (Point3{1.0, 2.0, 3.0}));

    ComVariant twice;
    twice.Get().vt = VT_BYREF | VT_VARIANT;
    // Two steps have to be followed here: from this one to outer, and from there to the array.
    twice.Get().pvarVal = &outer.Get();
    EXPECT_EQ(FromComVariant(twice.Get()), Variant(Variant::DoubleArray{1.0, 2.0, 3.0}));

    SHORT code = 1001;
    // A bare VARIANT is enough, because a reference to a local holds nothing that needs clearing.
    VARIANT shortRef;
    VariantInit(&shortRef);
    shortRef.vt = VT_BYREF | VT_I2;
    shortRef.piVal = &code;
    EXPECT_EQ(FromComVariant(shortRef), Variant(std::int16_t{1001}));

    Bstr text("画層");
    // The reference needs the address of a BSTR, so the pointer is copied into a local; text still
    // owns the string.
    BSTR raw = text.Get();
    VARIANT textRef;
    VariantInit(&textRef);
    textRef.vt = VT_BYREF | VT_BSTR;
    textRef.pbstrVal = &raw;
    EXPECT_EQ(ReadText(textRef, "Name"), "画層");

    ComVariant codes = ToComVariant(Variant(Variant::Int16Array{1001, 1010}));
    VARIANT arrayRef;
    VariantInit(&arrayRef);
    arrayRef.vt = VT_BYREF | VT_ARRAY | VT_I2;
    // Points at the array pointer inside codes, which keeps ownership and has to outlive the read.
    arrayRef.pparray = &codes.Get().parray;
    EXPECT_EQ(FromComVariant(arrayRef), Variant(Variant::Int16Array{1001, 1010}));

    VARIANT nowhere;
    VariantInit(&nowhere);
    nowhere.vt = VT_BYREF | VT_R8;
    // A reference to nothing has to end in an error instead of being followed.
    nowhere.pdblVal = nullptr;
    EXPECT_THROW(FromComVariant(nowhere), HostError);
}

// Shapes a CAD may answer with that have no Variant of their own.
TEST(ComVariant, OtherAutomationNumbersBecomeTheNearestVariant) {
    struct Case {
        const char* name;
        VARIANT value;
        Variant expected;
    };
    // Initializes the variant, sets its type and leaves the matching union member to the callable,
    // which keeps each row to one expression.
    const auto make = [](VARTYPE type, auto set) {
        VARIANT v;
        VariantInit(&v);
        v.vt = type;
        set(v);
        return v;
    };
    // VARIANT_TRUE is -1 but has to become 1. The I8 value is the lowest that fits 32 bits, 200
    // would turn negative in a signed byte, and 0.5 is exact in both float and double.
    const std::vector<Case> cases = {
        {"true", make(VT_BOOL, [](VARIANT& v) { v.boolVal = VARIANT_TRUE; }),
         Variant(std::int16_t{1})},
        {"false", make(VT_BOOL, [](VARIANT& v) { v.boolVal = VARIANT_FALSE; }),
         Variant(std::int16_t{0})},
        {"I8", make(VT_I8, [](VARIANT& v) { v.llVal = -2147483648LL; }),
         Variant(std::int32_t{-2147483647 - 1})},
        {"UI1", make(VT_UI1, [](VARIANT& v) { v.bVal = 200; }), Variant(std::int16_t{200})},
        {"R4", make(VT_R4, [](VARIANT& v) { v.fltVal = 0.5f; }), Variant(0.5)},
        {"null", make(VT_NULL, [](VARIANT&) {}), Variant()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FromComVariant(c.value), c.expected);
    }
}

TEST(ComVariant, ShapesWithoutAVariantAreRefused) {
    VARIANT big;
    VariantInit(&big);
    big.vt = VT_I8;
    // Two to the 40th does not fit 32 bits, so the general conversion refuses it, while
    // ReadInteger returns it whole.
    big.llVal = 1LL << 40;
    EXPECT_THROW(FromComVariant(big), HostError);
    EXPECT_EQ(ReadInteger(big, "ObjectID"), 1LL << 40);

    VARIANT date;
    VariantInit(&date);
    date.vt = VT_DATE;
    try {
        FromComVariant(date);
        FAIL() << "a date was accepted";
    } catch (const HostError& e) {
        // VT_DATE is type 7, and the message has to show that number.
        EXPECT_THAT(e.what(), HasSubstr("0x0007"));
    }

    SAFEARRAY* longs = SafeArrayCreateVector(VT_I4, 0, 2);
    ComVariant longArray;
    longArray.Get().vt = VT_ARRAY | VT_I4;
    // From here longArray owns the array and frees it; longs must not be destroyed separately.
    longArray.Get().parray = longs;
    EXPECT_THROW(FromComVariant(longArray.Get()), HostError);

    // Each bound is a count followed by a lower bound, so this is a grid of 2 by 3, both counted
    // from 0. The element type is accepted elsewhere; the second dimension is what must be
    // refused.
    SAFEARRAYBOUND bounds[2] = {{2, 0}, {3, 0}};
    ComVariant grid;
    grid.Get().vt = VT_ARRAY | VT_R8;
    grid.Get().parray = SafeArrayCreate(VT_R8, 2, bounds);
    EXPECT_THROW(FromComVariant(grid.Get()), HostError);
}

TEST(ComVariant, ArraysFromOtherLowerBoundsAreReadWhole) {
    // Three elements with the first at index 1, so the valid indexes are 1 to 3. A reader that
    // started at 0 would miss the last value or fail.
    SAFEARRAYBOUND bound{3, 1};
    ComVariant array;
    array.Get().vt = VT_ARRAY | VT_R8;
    array.Get().parray = SafeArrayCreate(VT_R8, 1, &bound);
    for (LONG i = 1; i <= 3; ++i) {
        double value = i * 10.0;
        // The element is copied from the address given, so the local can be reused in the next
        // round.
        SafeArrayPutElement(array.Get().parray, &i, &value);
    }
    EXPECT_EQ(ReadDoubles(array.Get(), "Coordinates"), (std::vector<double>{10.0, 20.0, 30.0}));
}

TEST(ComVariant, ReadersNameTheMemberWhenTheShapeIsWrong) {
    const ComVariant number = MakeInt(3);
    const ComVariant text = MakeText("abc");
    // Two numbers are one short of a point, which makes this the wrong shape for ReadPoint
    // although its type is right.
    const ComVariant line = MakeDoubles({1.0, 2.0});
    // Returns the error's text, or a fallback that contains no member name, so a reader that
    // accepts the wrong shape fails its line.
    const auto message = [](auto read) {
        try {
            read();
        } catch (const HostError& e) {
            return std::string(e.what());
        }
        return std::string("no error");
    };
    EXPECT_THAT(message([&] { ReadText(number.Get(), "TextString"); }), HasSubstr("TextString"));
    EXPECT_THAT(message([&] { ReadDouble(text.Get(), "Radius"); }), HasSubstr("Radius"));
    EXPECT_THAT(message([&] { ReadInteger(text.Get(), "Count"); }), HasSubstr("Count"));
    EXPECT_THAT(message([&] { ReadBool(text.Get(), "Closed"); }), HasSubstr("Closed"));
    EXPECT_THAT(message([&] { ReadPoint(line.Get(), "Center"); }), HasSubstr("Center"));
    EXPECT_THAT(message([&] { ReadObject(number.Get(), "ModelSpace"); }), HasSubstr("ModelSpace"));
}

TEST(ComVariant, ReadersTakeEveryNumberTheModelUses) {
    // The temporary variant lives until the end of the full expression, long enough for the
    // reader.
    EXPECT_EQ(ReadDouble(MakeInt(4).Get(), "Radius"), 4.0);
    EXPECT_EQ(ReadInteger(ToComVariant(Variant(std::int16_t{-3})).Get(), "Alignment"), -3);
    EXPECT_TRUE(ReadBool(MakeBool(true).Get(), "Closed"));
    EXPECT_FALSE(ReadBool(MakeBool(false).Get(), "Closed"));
    // A whole number is accepted as a flag too, with 1 read as true.
    EXPECT_TRUE(ReadBool(MakeInt(1).Get(), "IsQuiescent"));
    // Coordinates as an array of VARIANTs, as some servers hand them.
    const ComVariant items =
        ToComVariant(Variant(Variant::VariantArray{Variant(1.0), Variant(std::int32_t{2})}));
    // The elements differ in type, a double and an int32, and both come out as doubles.
    EXPECT_EQ(ReadDoubles(items.Get(), "Coordinates"), (std::vector<double>{1.0, 2.0}));
}

TEST(ComVariant, AMissingArgumentIsAParamNotFoundError) {
    const ComVariant missing = MakeMissing();
    EXPECT_EQ(missing.Get().vt, VT_ERROR);
    // This pair of type and code is how automation marks an optional argument that was left out.
    EXPECT_EQ(missing.Get().scode, DISP_E_PARAMNOTFOUND);
}

TEST(ComVariant, TextCrossesAsUtf16) {
    const Bstr text("面積 ①\tx");
    // Counted in UTF-16 units: two characters, a space, the circled digit, a tab and x make 6,
    // against 12 bytes in UTF-8.
    EXPECT_EQ(SysStringLen(text.Get()), 6u);
    EXPECT_EQ(std::wstring(text.Get()), L"面積 ①\tx");
    EXPECT_EQ(text.ToUtf8(), "面積 ①\tx");
    // A null BSTR stands for an empty string in automation, so it must not be read as a pointer to
    // text.
    EXPECT_EQ(Utf8FromBstr(nullptr), "");
    EXPECT_EQ(WideFromUtf8("求積"), L"求積");
    EXPECT_EQ(Utf8FromWide(L"求積"), "求積");
}

// The owner clears its value: a moved-from owner holds nothing, a received slot starts empty.
TEST(ComVariant, OwnersHandTheirValueOn) {
    ComVariant first = MakeText("a");
    ComVariant second = std::move(first);
    EXPECT_EQ(first.Get().vt, VT_EMPTY);  // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(ReadText(second.Get(), "text"), "a");
    // The slot is handed out for a callee to fill, so the text held until now has to be cleared
    // first or it would leak.
    VARIANT* slot = second.Receive();
    EXPECT_EQ(slot->vt, VT_EMPTY);
    // Release gives up ownership, so the temporary's destructor leaves the value alone and the
    // test clears it itself below.
    VARIANT taken = MakeDouble(1.0).Release();
    EXPECT_EQ(taken.vt, VT_R8);
    VariantClear(&taken);
}

}  // namespace
}  // namespace velmo::com
