#pragma once

// The checks the DXF fuzzer runs on each input, shared with the test that replays the inputs
// kept in fuzz/regressions.

#include "dxf/DxfEntities.h"
#include "dxf/DxfReader.h"
#include "dxf/DxfWriter.h"

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmo::dxf::fuzz {

inline std::vector<std::pair<int, std::string_view>> TagStream(const Document& doc) {
    std::vector<std::pair<int, std::string_view>> tags;
    for (const Object* o = doc.First(); o != nullptr; o = o->Next()) {
        for (const Tag& t : o->Tags()) {
            tags.emplace_back(t.code, t.Value());
        }
    }
    return tags;
}

// Reads every entity through its typed view; the results only have to exist.
inline void ReadEntities(const Document& doc) {
    double sink = 0;
    for (Object& e : doc.ModelSpace()) {
        const std::string_view type = e.Type();
        sink += static_cast<double>(ReadLayer(e).size());
        if (type == "LINE") {
            sink += Line(e).Start()[0] + Line(e).End()[1];
        } else if (type == "CIRCLE") {
            sink += Circle(e).Center()[0] + Circle(e).Radius();
        } else if (type == "TEXT") {
            Text t(e);
            sink += static_cast<double>(t.Value().size()) + t.Height() + t.RotationDegrees() +
                    t.AlignmentPoint()[0] + t.InsertionPoint()[1];
            sink += AutomationAlignment(t.Alignment()).value_or(-1);
        } else if (type == "MTEXT") {
            sink += static_cast<double>(MText(e).Value().size());
        } else if (type == "LWPOLYLINE" || type == "POLYLINE") {
            sink += static_cast<double>(Polyline(e).Vertices().size()) + Polyline(e).IsClosed();
        } else if (type == "INSERT") {
            sink += static_cast<double>(Insert(e).BlockName().size()) + Insert(e).Scale()[0];
        } else if (type == "LEADER") {
            sink += static_cast<double>(Leader(e).Vertices().size());
        }
        if (auto xdata = doc.ReadXData(e, "LT_VELMO")) {
            sink += static_cast<double>(xdata->size());
        }
    }
    for (const std::string& name : doc.HeaderVarNames()) {
        sink += doc.ReadHeaderVar(name).has_value();
    }
    for (Object* block : doc.BlockDefinitions()) {
        for (Object& e : doc.BlockEntities(*block)) {
            sink += static_cast<double>(e.Tags().size());
        }
    }
    volatile double keep = sink;
    (void)keep;
}

inline void AddVelmoContent(Document& doc) {
    doc.CreateLayer("H_TEXT");
    Text text(doc.CreateText(Space::Model(), "面積①", {1, 2, 0}, 3));
    text.SetAlignment(*DxfAlignment(10));
    text.SetAlignmentPoint({1, 2, 0});
    WriteLayer(text.Entity(), "H_TEXT");
    doc.WriteXData(text.Entity(), "LT_VELMO", {{1010, Point3{3, 4, 5}}});
    doc.CreateLwPolyline(Space::Model(), {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, true);
    Object& block = doc.CreateBlock("Velmo_1", {0, 0, 0});
    doc.CreateCircle(Space::Block(block), {0, 0, 0}, 1);
    doc.CreateInsert(Space::Model(), "Velmo_1", {5, 5, 0});
    doc.CreateLeader(Space::Model(), {{0, 0, 0}, {2, 0, 0}}, 0.5);
    doc.DeleteEntity(doc.CreateLine(Space::Model(), {0, 0, 0}, {1, 1, 0}));
    try {
        doc.WriteHeaderVar("$DIMASZ", 4.0);
    } catch (const std::invalid_argument&) {
        // The file's $DIMASZ has a group code of text: refused, as documented.
    }
}

// Any bytes either raise ReadError or give a drawing that is written back and read again to the
// same tags, whose entities read without failing, and to which the tool's entities can be added
// and saved. Gives what went wrong, empty when nothing did; other failures throw.
inline std::string CheckDxfBytes(std::string bytes) {
    std::unique_ptr<Document> doc;
    try {
        doc = ReadDxf(std::move(bytes));
    } catch (const ReadError&) {
        return {};
    }
    auto again = ReadDxf(WriteDxf(*doc));
    if (TagStream(*doc) != TagStream(*again)) {
        return "the tags read back differ from the tags written";
    }
    ReadEntities(*doc);
    AddVelmoContent(*doc);
    auto added = ReadDxf(WriteDxf(*doc));
    ReadEntities(*added);
    return {};
}

}  // namespace velmo::dxf::fuzz
