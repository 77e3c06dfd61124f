#pragma once

#include "dxf/DxfDocument.h"
#include "dxf/DxfReader.h"
#include "dxf/DxfWriter.h"

#include <filesystem>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmo::dxf::test {

// A DXF text from alternating group codes and values, codes right-aligned as DXF writes them.
inline std::string Snippet(std::initializer_list<std::string_view> lines) {
    std::string out;
    bool code = true;
    for (std::string_view line : lines) {
        if (code && line.size() < 3) {
            out.append(3 - line.size(), ' ');
        }
        out.append(line);
        out += '\n';
        code = !code;
    }
    return out;
}

// The tags of the whole drawing in file order.
inline std::vector<std::pair<int, std::string>> TagStream(const Document& doc) {
    std::vector<std::pair<int, std::string>> tags;
    for (const Object* o = doc.First(); o != nullptr; o = o->Next()) {
        for (const Tag& t : o->Tags()) {
            tags.emplace_back(t.code, std::string(t.Value()));
        }
    }
    return tags;
}

// The first entity of model space of the given type, or nullptr.
inline Object* FirstOfType(const Document& doc, std::string_view type) {
    for (Object& e : doc.ModelSpace()) {
        if (e.Type() == type) {
            return &e;
        }
    }
    return nullptr;
}

// A fresh directory under the system's temporary directory, removed with the object.
class TempDir {
public:
    TempDir() {
        std::random_device random;
        path_ = std::filesystem::temp_directory_path() /
                ("velmo-dxf-" + std::to_string(random()) + std::to_string(random()));
        std::filesystem::create_directories(path_);
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& Path() const { return path_; }

private:
    std::filesystem::path path_;
};

// The smallest R12 drawing: a header naming the version, an empty ENTITIES section.
inline std::string MinimalR12(std::string_view entities = {}) {
    return Snippet({"0", "SECTION", "2", "HEADER", "9", "$ACADVER", "1", "AC1009", "0", "ENDSEC",
                    "0", "SECTION", "2", "ENTITIES"}) +
           std::string(entities) + Snippet({"0", "ENDSEC", "0", "EOF"});
}

// An R2000 drawing from its parts: the header variables after $ACADVER (as tags); the tables
// LAYER (layer "0"), APPID ("ACAD") and BLOCK_RECORD (the model-space and paper-space records)
// followed by `tables`; an empty BLOCKS section when asked; `entities` in ENTITIES.
struct R2000Parts {
    std::string_view version = "AC1015";
    std::string header;
    std::string tables;
    std::string entities;
    bool blocksSection = false;
};

inline std::string DrawingFromParts(const R2000Parts& parts) {
    return Snippet({"0", "SECTION", "2", "HEADER", "9", "$ACADVER", "1", parts.version}) +
           parts.header + Snippet({"0",   "ENDSEC",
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
           parts.tables + Snippet({"0", "ENDSEC"}) +
           (parts.blocksSection ? Snippet({"0", "SECTION", "2", "BLOCKS", "0", "ENDSEC"})
                                : std::string()) +
           Snippet({"0", "SECTION", "2", "ENTITIES"}) + parts.entities +
           Snippet({"0", "ENDSEC", "0", "EOF"});
}

// A small R2000 drawing: handles up to 1F, the model-space and paper-space block records, a
// layer "0", the APPID "ACAD" and an empty ENTITIES section.
inline std::string MinimalR2000(std::string_view entities = {},
                                std::string_view codepage = "ANSI_1252",
                                std::string_view version = "AC1015") {
    return DrawingFromParts(
        {version,
         Snippet({"9", "$DWGCODEPAGE", "3", codepage, "9", "$HANDSEED", "5", "20"}),
         {},
         std::string(entities),
         false});
}

}  // namespace velmo::dxf::test
