#pragma once

#include "host/embedded/EmbeddedHost.h"
#include "tests/dxf/DxfTestSupport.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace velmo::embedded::test {

// A DXF text from alternating group codes and values.
inline std::string Tags(std::initializer_list<std::string_view> lines) {
    return dxf::test::Snippet(lines);
}

// A small R2000 drawing: layer "0", the APPID "ACAD", the two space block records, an empty
// ENTITIES section; `header` adds header variables (as tags), `tables` more tables.
inline std::string DrawingR2000(std::string_view header = {}, std::string_view tables = {}) {
    return dxf::test::DrawingFromParts({"AC1015",
                                        Tags({"9", "$HANDSEED", "5", "100"}) + std::string(header),
                                        std::string(tables),
                                        {},
                                        true});
}

// An R12 drawing without handles: a header naming the version, `entities` in ENTITIES.
inline std::string DrawingR12(std::string_view entities = {}) {
    return dxf::test::MinimalR12(entities);
}

inline std::unique_ptr<dxf::Document> ReadDrawing(const std::string& text = DrawingR2000()) {
    return dxf::ReadDxf(text);
}

// A drawing loaded into an embedded host with a scripted input source.
struct TestHost {
    explicit TestHost(std::unique_ptr<dxf::Document> drawing = ReadDrawing())
        : input(std::make_shared<ScriptedInput>()) {
        host.LoadDrawing(std::move(drawing));
        host.SetInputSource(input);
        doc = host.ConnectApplication()->FetchActiveDrawing();
    }

    BlockPtr Model() const { return doc->FetchModelSpace(); }
    std::string Dxf() const { return dxf::WriteDxf(host.Drawing()); }
    int CountModelEntities() const {
        int n = 0;
        for ([[maybe_unused]] const dxf::Object& e : host.Drawing().ModelSpace()) {
            ++n;
        }
        return n;
    }

    EmbeddedHost host;
    std::shared_ptr<ScriptedInput> input;
    DocumentPtr doc;
};

inline Point3 P(double x, double y) {
    return {x, y, 0.0};
}

inline std::vector<dxf::Point3> Ring(std::initializer_list<std::pair<double, double>> points) {
    std::vector<dxf::Point3> ring;
    for (const auto& [x, y] : points) {
        ring.push_back({x, y, 0.0});
    }
    return ring;
}

}  // namespace velmo::embedded::test
