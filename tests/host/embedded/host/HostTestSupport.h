/*
 * Builds small DXF drawings as text and puts them into a running embedded host for the tests. Tags
 * turns lists of codes and values into lines, DrawingR2000 and DrawingR12 wrap those lines in a
 * complete file, and ReadDrawing parses the text. TestHost takes the parsed document, loads it and
 * fetches the active drawing. Tests then act through `doc` and check the result through `host` or
 * the text from Dxf.
 */
#pragma once

#include "host/embedded/DxfReader.h"
#include "host/embedded/DxfWriter.h"
#include "host/embedded/EmbeddedHost.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace velmo::embedded::test {

// A DXF text from alternating group codes and values.
inline std::string Tags(std::initializer_list<std::string_view> lines) {
    // The list has to start with a group code and hold an even number of entries, because the role
    // of an entry follows from its position alone.
    std::string out;
    bool code = true;
    for (std::string_view line : lines) {
        // Codes are right-aligned to three characters: "5" becomes "  5", "70" becomes " 70", and
        // "330" stays as it is. Values are left alone, since padding would change a string such as
        // the layer name "0".
        if (code && line.size() < 3) {
            out.append(3 - line.size(), ' ');
        }
        out.append(line);
        // The last line ends with a newline too, so results can be joined directly, as the drawing
        // builders do.
        out += '\n';
        code = !code;
    }
    return out;
}

// A small R2000 drawing: layer "0", the APPID "ACAD", the two space block records, an empty
// ENTITIES section; `header` adds header variables (as tags), `tables` more tables.
inline std::string DrawingR2000(std::string_view header = {}, std::string_view tables = {}) {
    // `header` goes before the end of the HEADER section and `tables` before the end of TABLES, so
    // both must be complete output of Tags. Handles are hexadecimal, and the seed 100 lies above
    // the highest one used here, 1F. Added tables need handles that are not already taken: 1, 2,
    // 9, 10, 12, 1E and 1F.
    return Tags({"0", "SECTION", "2", "HEADER", "9", "$ACADVER", "1", "AC1015", "9", "$HANDSEED",
                 "5", "100"}) +
           std::string(header) + Tags({"0",   "ENDSEC",
                                       "0",   "SECTION",
                                       "2",   "TABLES",
                                       "0",   "TABLE",
                                       "2",   "LAYER",
                                       "5",   "2",
                                       "330", "0",
                                       "100", "AcDbSymbolTable",
                                       "70",  "1",
                                       "0",   "LAYER",
                                       "5",   "10",
                                       "330", "2",
                                       "100", "AcDbSymbolTableRecord",
                                       "100", "AcDbLayerTableRecord",
                                       "2",   "0",
                                       "70",  "0",
                                       "62",  "7",
                                       "6",   "Continuous",
                                       "0",   "ENDTAB",
                                       "0",   "TABLE",
                                       "2",   "APPID",
                                       "5",   "9",
                                       "330", "0",
                                       "100", "AcDbSymbolTable",
                                       "70",  "1",
                                       "0",   "APPID",
                                       "5",   "12",
                                       "330", "9",
                                       "100", "AcDbSymbolTableRecord",
                                       "100", "AcDbRegAppTableRecord",
                                       "2",   "ACAD",
                                       "70",  "0",
                                       "0",   "ENDTAB",
                                       "0",   "TABLE",
                                       "2",   "BLOCK_RECORD",
                                       "5",   "1",
                                       "330", "0",
                                       "100", "AcDbSymbolTable",
                                       "70",  "2",
                                       "0",   "BLOCK_RECORD",
                                       "5",   "1F",
                                       "330", "1",
                                       "100", "AcDbSymbolTableRecord",
                                       "100", "AcDbBlockTableRecord",
                                       "2",   "*Model_Space",
                                       "0",   "BLOCK_RECORD",
                                       "5",   "1E",
                                       "330", "1",
                                       "100", "AcDbSymbolTableRecord",
                                       "100", "AcDbBlockTableRecord",
                                       "2",   "*Paper_Space",
                                       "0",   "ENDTAB"}) +
           std::string(tables) +
           Tags({"0", "ENDSEC", "0", "SECTION", "2", "BLOCKS", "0", "ENDSEC", "0", "SECTION", "2",
                 "ENTITIES", "0", "ENDSEC", "0", "EOF"});
}

// An R12 drawing without handles: a header naming the version, `entities` in ENTITIES.
inline std::string DrawingR12(std::string_view entities = {}) {
    // There is no TABLES section and no $HANDSEED, so entities from this drawing can name layers
    // that no table defines.
    return Tags({"0", "SECTION", "2", "HEADER", "9", "$ACADVER", "1", "AC1009", "0", "ENDSEC", "0",
                 "SECTION", "2", "ENTITIES"}) +
           std::string(entities) + Tags({"0", "ENDSEC", "0", "EOF"});
}

// The default text is built and parsed anew on each call, so callers do not share a document, and
// the caller owns the result.
inline std::unique_ptr<dxf::Document> ReadDrawing(const std::string& text = DrawingR2000()) {
    return dxf::ReadDxf(text);
}

// A drawing loaded into an embedded host with a scripted input source.
struct TestHost {
    // A default drawing is read for each host constructed without one. The constructor takes
    // ownership of the document and passes it on to the host, so a test reaches it afterwards
    // through host.Drawing().
    explicit TestHost(std::unique_ptr<dxf::Document> drawing = ReadDrawing())
        : input(std::make_shared<ScriptedInput>()) {
        host.LoadDrawing(std::move(drawing));
        // The host gets the same object that `input` points to, which leaves the test a handle on
        // the source after construction.
        host.SetInputSource(input);
        // Comes after LoadDrawing so that the active drawing fetched here is the one just loaded.
        doc = host.ConnectApplication()->FetchActiveDrawing();
    }

    BlockPtr Model() const { return doc->FetchModelSpace(); }
    // Writes the drawing out again on each call, so a text saved before an operation can be
    // compared with a later one to show that nothing changed.
    std::string Dxf() const { return dxf::WriteDxf(host.Drawing()); }
    int CountModelEntities() const {
        int n = 0;
        // Counts by walking the range. The loop variable is needed only for the syntax, hence the
        // attribute against an unused-variable warning.
        for ([[maybe_unused]] const dxf::Object& e : host.Drawing().ModelSpace()) {
            ++n;
        }
        return n;
    }

    // Members are destroyed in reverse order, so `doc` and `input` are released before the host
    // they were used with.
    EmbeddedHost host;
    std::shared_ptr<ScriptedInput> input;
    DocumentPtr doc;
};

inline Point3 P(double x, double y) {
    return {x, y, 0.0};
}

// Keeps the points in the given order at z = 0 and does not repeat the first one at the end. A
// caller that needs an explicit closing point has to list it.
inline std::vector<dxf::Point3> Ring(std::initializer_list<std::pair<double, double>> points) {
    std::vector<dxf::Point3> ring;
    for (const auto& [x, y] : points) {
        ring.push_back({x, y, 0.0});
    }
    return ring;
}

}  // namespace velmo::embedded::test
