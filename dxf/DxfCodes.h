#pragma once

// DXF group codes by meaning, and the one table that gives each group code its value type.
// Every place that needs a group code names it here; a code whose meaning depends on the
// object it sits in is named once per object kind.

#include <cstdint>

namespace velmo::dxf {

// Value type of a group code, as the DXF reference assigns it.
enum class ValueType : std::uint8_t {
    kString,  // text (also codes the reference leaves unassigned)
    kDouble,
    kInt16,
    kInt32,
    kInt64,
    kBool,    // 0 or 1; one byte in binary DXF
    kHandle,  // hexadecimal handle text
    kBinary,  // hexadecimal bytes in ASCII DXF, a length-prefixed chunk in binary DXF
};

inline constexpr int kMinGroupCode = 0;
inline constexpr int kMaxGroupCode = 1071;

// True for codes 0 to 1071, the range a DXF file may hold.
constexpr bool IsValidGroupCode(int code) {
    return code >= kMinGroupCode && code <= kMaxGroupCode;
}

// The value type of a valid group code.
ValueType TypeOfCode(int code);

// True for the integer types (int16, int32, int64, bool).
constexpr bool IsIntegerType(ValueType t) {
    return t == ValueType::kInt16 || t == ValueType::kInt32 || t == ValueType::kInt64 ||
           t == ValueType::kBool;
}

// True for the x code of a point whose y and z follow with codes +10 and +20
// (10-18, 110-112, 210-213, 1010-1013).
constexpr bool IsPointCode(int code) {
    return (code >= 10 && code <= 18) || (code >= 110 && code <= 112) ||
           (code >= 210 && code <= 213) || (code >= 1010 && code <= 1013);
}
inline constexpr int kPointYOffset = 10;
inline constexpr int kPointZOffset = 20;

namespace gc {

// Structure and markers shared by every object.
inline constexpr int kStructure = 0;         // object type, SECTION, ENDSEC, TABLE, EOF, …
inline constexpr int kName = 2;              // section, table, entry and block names
inline constexpr int kHandle = 5;            // handle of an object
inline constexpr int kLayer = 8;             // layer name of an entity
inline constexpr int kHeaderVariable = 9;    // $NAME of a header variable
inline constexpr int kLinetype = 6;          // linetype name
inline constexpr int kColor = 62;            // color number
inline constexpr int kFlags = 70;            // standard flags / entry count of a table head
inline constexpr int kPaperSpace = 67;       // 1 for an entity in paper space
inline constexpr int kSubclass = 100;        // subclass marker (R13 and later)
inline constexpr int kEmbeddedObject = 101;  // start of an embedded object
inline constexpr int kAppData = 102;         // "{APP" … "}" application-defined group
inline constexpr int kDimStyleHandle = 105;  // handle of a DIMSTYLE table entry
inline constexpr int kOwner = 330;           // soft pointer to the owner
inline constexpr int kLayoutPointer = 340;   // BLOCK_RECORD: its layout
inline constexpr int kHardOwner = 360;       // hard owner (the extension dictionary in 102 groups)
inline constexpr int kPlotStyle = 390;       // LAYER: plot style name object
inline constexpr int kMaterial = 347;        // LAYER: material object
inline constexpr int kLineweight = 370;      // LAYER: lineweight
inline constexpr int kComment = 999;

// Extended data.
inline constexpr int kXDataString = 1000;
inline constexpr int kXDataApplication = 1001;
inline constexpr int kXDataControl = 1002;  // "{" or "}"
inline constexpr int kXDataLayer = 1003;
inline constexpr int kXDataBinary = 1004;
inline constexpr int kXDataHandle = 1005;
inline constexpr int kXDataPoint = 1010;
inline constexpr int kXDataWorldPosition = 1011;
inline constexpr int kXDataWorldDisplacement = 1012;
inline constexpr int kXDataWorldDirection = 1013;
inline constexpr int kXDataReal = 1040;
inline constexpr int kXDataDistance = 1041;
inline constexpr int kXDataScale = 1042;
inline constexpr int kXDataInt16 = 1070;
inline constexpr int kXDataInt32 = 1071;

// True for the codes an extended-data item may have (after its 1001 application name).
constexpr bool IsXDataItemCode(int code) {
    return (code >= kXDataString && code <= kXDataHandle && code != kXDataApplication) ||
           (code >= kXDataPoint && code <= kXDataWorldDirection) ||
           (code >= kXDataReal && code <= kXDataScale) || code == kXDataInt16 ||
           code == kXDataInt32;
}

// BLOCK (begin of a block definition).
inline constexpr int kBlockName = 2;
inline constexpr int kBlockFlags = 70;
inline constexpr int kBlockBasePoint = 10;
inline constexpr int kBlockName2 = 3;
inline constexpr int kBlockXrefPath = 1;

// BLOCK_RECORD (R2007 and later).
inline constexpr int kBlockRecordUnits = 70;
inline constexpr int kBlockRecordExplodable = 280;
inline constexpr int kBlockRecordScalable = 281;

// LINE.
inline constexpr int kLineStart = 10;
inline constexpr int kLineEnd = 11;

// CIRCLE.
inline constexpr int kCircleCenter = 10;
inline constexpr int kCircleRadius = 40;
inline constexpr int kArcStartAngle = 50;  // degrees
inline constexpr int kArcEndAngle = 51;

// TEXT.
inline constexpr int kTextValue = 1;
inline constexpr int kTextStyle = 7;
inline constexpr int kTextInsertion = 10;
inline constexpr int kTextAlignmentPoint = 11;
inline constexpr int kTextHeight = 40;
inline constexpr int kTextRotation = 50;
inline constexpr int kTextHorizontal = 72;
inline constexpr int kTextVertical = 73;

// MTEXT.
inline constexpr int kMTextValue = 1;      // last chunk of the text
inline constexpr int kMTextValueMore = 3;  // leading 250-character chunks
inline constexpr int kMTextInsertion = 10;
inline constexpr int kMTextHeight = 40;

// LWPOLYLINE.
inline constexpr int kLwPolylineCount = 90;
inline constexpr int kLwPolylineFlags = 70;  // bit 1: closed
inline constexpr int kLwPolylineElevation = 38;
inline constexpr int kLwPolylineVertex = 10;
inline constexpr int kLwPolylineStartWidth = 40;
inline constexpr int kLwPolylineEndWidth = 41;
inline constexpr int kLwPolylineBulge = 42;
inline constexpr int kLwPolylineVertexId = 91;

// POLYLINE, VERTEX, SEQEND.
inline constexpr int kPolylineFollows = 66;  // 1: VERTEX entities follow
inline constexpr int kPolylineDummyPoint = 10;
inline constexpr int kPolylineFlags = 70;  // bit 1: closed
inline constexpr int kVertexLocation = 10;
inline constexpr int kVertexFlags = 70;
inline constexpr int kVertexBulge = 42;

// INSERT.
inline constexpr int kInsertBlockName = 2;
inline constexpr int kInsertPoint = 10;
inline constexpr int kInsertScaleX = 41;
inline constexpr int kInsertScaleY = 42;
inline constexpr int kInsertScaleZ = 43;
inline constexpr int kInsertRotation = 50;
inline constexpr int kInsertAttributesFollow = 66;

// LEADER.
inline constexpr int kLeaderDimStyle = 3;
inline constexpr int kLeaderArrowhead = 71;  // 1: arrowhead shown
inline constexpr int kLeaderPathType = 72;
inline constexpr int kLeaderAnnotationType = 73;
inline constexpr int kLeaderHooklineDirection = 74;
inline constexpr int kLeaderHasHookline = 75;
inline constexpr int kLeaderVertexCount = 76;
inline constexpr int kLeaderTextHeight = 40;
inline constexpr int kLeaderTextWidth = 41;
inline constexpr int kLeaderVertex = 10;

// SOLID.
inline constexpr int kSolidFirst = 10;
inline constexpr int kSolidSecond = 11;
inline constexpr int kSolidThird = 12;
inline constexpr int kSolidFourth = 13;

// Dimension-style overrides inside "ACAD" extended data ("DSTYLE" { code, value … }).
inline constexpr int kDimArrowSize = 41;  // DIMASZ

}  // namespace gc

}  // namespace velmo::dxf
