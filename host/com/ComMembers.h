#pragma once

// The member names of the CAD's automation object model (the AutoCAD-compatible ActiveX model),
// one table per kind of object. Every call of the COM host names its member from here.

#include "host/com/ComDispatch.h"

namespace velmo::com::members {

struct Application {
    static constexpr Member ActiveDocument{L"ActiveDocument"};
    static constexpr Member Hwnd{L"HWND"};
    static constexpr Member GetAcadState{L"GetAcadState"};
};

struct AcadState {
    static constexpr Member IsQuiescent{L"IsQuiescent"};
};

struct Document {
    static constexpr Member ModelSpace{L"ModelSpace"};
    static constexpr Member Blocks{L"Blocks"};
    static constexpr Member Layers{L"Layers"};
    static constexpr Member SelectionSets{L"SelectionSets"};
    static constexpr Member Utility{L"Utility"};
    static constexpr Member ObjectIdToObject{L"ObjectIdToObject"};
    static constexpr Member GetVariable{L"GetVariable"};
    static constexpr Member SetVariable{L"SetVariable"};
    static constexpr Member SendCommand{L"SendCommand"};
};

struct Utility {
    static constexpr Member GetPoint{L"GetPoint"};
    static constexpr Member GetEntity{L"GetEntity"};
    static constexpr Member Prompt{L"Prompt"};
};

// Model space and block definitions.
struct Block {
    static constexpr Member AddLine{L"AddLine"};
    static constexpr Member AddText{L"AddText"};
    static constexpr Member AddCircle{L"AddCircle"};
    static constexpr Member Name{L"Name"};
    // Removes a block definition from the drawing (every object of the model has Delete).
    static constexpr Member Delete{L"Delete"};
};

// The layer, block and selection-set collections.
struct Collection {
    static constexpr Member Count{L"Count"};
    static constexpr Member Item{L"Item"};
    static constexpr Member Add{L"Add"};
};

struct Layer {
    static constexpr Member Name{L"Name"};
};

struct SelectionSet {
    static constexpr Member Count{L"Count"};
    static constexpr Member Item{L"Item"};
    static constexpr Member Name{L"Name"};
    static constexpr Member Clear{L"Clear"};
    static constexpr Member Select{L"Select"};
    static constexpr Member SelectAtPoint{L"SelectAtPoint"};
    static constexpr Member SelectByPolygon{L"SelectByPolygon"};
    static constexpr Member SelectOnScreen{L"SelectOnScreen"};
    static constexpr Member Delete{L"Delete"};
};

struct Entity {
    static constexpr Member GetXData{L"GetXData"};
    static constexpr Member SetXData{L"SetXData"};
    static constexpr Member Delete{L"Delete"};
    static constexpr Member Erase{L"Erase"};
    static constexpr Member ObjectID{L"ObjectID"};
    static constexpr Member ObjectName{L"ObjectName"};
    static constexpr Member Layer{L"Layer"};
    static constexpr Member Rotate{L"Rotate"};
    static constexpr Member Update{L"Update"};
};

struct Line {
    static constexpr Member StartPoint{L"StartPoint"};
    static constexpr Member EndPoint{L"EndPoint"};
};

struct LwPolyline {
    static constexpr Member Coordinates{L"Coordinates"};
    static constexpr Member Closed{L"Closed"};
    static constexpr Member GetBulge{L"GetBulge"};
};

struct Text {
    static constexpr Member TextString{L"TextString"};
    static constexpr Member Alignment{L"Alignment"};
    static constexpr Member Rotation{L"Rotation"};
    static constexpr Member TextAlignmentPoint{L"TextAlignmentPoint"};
    static constexpr Member InsertionPoint{L"InsertionPoint"};
};

struct Circle {
    static constexpr Member Center{L"Center"};
    static constexpr Member Radius{L"Radius"};
};

// An arc answers to the names of Line (StartPoint, EndPoint) and Circle (Center, Radius).

struct BlockReference {
    static constexpr Member InsertionPoint{L"InsertionPoint"};
    static constexpr Member Name{L"Name"};
    static constexpr Member Explode{L"Explode"};
};

// The class names that ObjectName gives for the kinds the tool works with.
struct ClassNames {
    static constexpr const char* Line = "AcDbLine";
    static constexpr const char* LwPolyline = "AcDbPolyline";
    static constexpr const char* Text = "AcDbText";
    static constexpr const char* Circle = "AcDbCircle";
    static constexpr const char* Arc = "AcDbArc";
    static constexpr const char* BlockReference = "AcDbBlockReference";
};

// The system variable that tells why a pick failed: NoEntity when the point hit no entity,
// Cancelled when the user pressed Escape or Enter.
struct PickErrors {
    static constexpr const char* Variable = "ERRNO";
    static constexpr int NoEntity = 7;
    static constexpr int Cancelled = 52;
};

}  // namespace velmo::com::members
