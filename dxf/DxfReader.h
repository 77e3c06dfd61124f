#pragma once

// Reading a drawing from DXF: ASCII (R12 to R2018, LF or CRLF line ends) and binary DXF.
//
// The reader is strict: a malformed file raises ReadError naming the line, never a crash. It
// checks that every group code is a number from 0 to 1071, that every value of a numeric group
// code is a finite number, that sections, tables and block definitions are closed, and that the
// file ends with EOF (bytes after EOF are kept as they are).
//
// Text: files of R2007 and later are UTF-8; earlier files are in the code page their header
// names ($DWGCODEPAGE), or, when it names none, LoadOptions::assumedCodepage — unless some line
// does not decode in that code page while every line decodes in CP932 (drawings of Japanese
// programs that omit the variable), then CP932. A line that does not decode keeps its
// undecodable bytes as U+F780..U+F7FF (byte b as U+F700+b; the tag carries
// tagflag::kByteEscapes) and is written back byte for byte.

#include "dxf/DxfDocument.h"

#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace velmo::dxf {

// An entity as the reader hands it over (EntityObserver::Read). `settled`: the load no longer
// changes its tags and no sub-entities follow it; else (every POLYLINE, an INSERT with
// attributes, an entity holding text that is decoded when the load ends) it must not be looked
// at before the load has ended.
struct ReadEntity {
    const Object* entity = nullptr;
    bool settled = false;
};

// Sees the entities of a drawing's ENTITIES section while the drawing is read, so that work on
// them can start before the load ends.
class EntityObserver {
public:
    virtual ~EntityObserver() = default;
    // The next run of the section's entities (sub-entities left out), in file order, on the
    // reading thread.
    virtual void Read(const Document& doc, std::span<const ReadEntity> entities) = 0;
    // The load has ended: `complete`, every entity of the section was handed over and the
    // document is about to be returned, its objects linked as they will be (Document::Order);
    // else the load failed and the document is about to be destroyed. Nothing may look at the
    // document from another thread once this returns.
    virtual void Ended(const Document& doc, bool complete) = 0;
};

struct LoadOptions {
    // $DWGCODEPAGE to assume for files before R2007 whose header names none.
    std::string assumedCodepage = "ANSI_1252";
    // Sees the entities as they are read; none when null.
    EntityObserver* observer = nullptr;
};

// Files and strings larger than this are refused.
inline constexpr std::size_t kMaxDxfSize = std::size_t{1} << 31;

std::unique_ptr<Document> ReadDxf(std::string bytes, const LoadOptions& options = {});
// Throws ReadError for a malformed file and std::system_error when the file cannot be read.
std::unique_ptr<Document> LoadDxfFile(const std::filesystem::path& path,
                                      const LoadOptions& options = {});

}  // namespace velmo::dxf
