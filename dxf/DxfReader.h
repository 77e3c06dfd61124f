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
#include <string>
#include <string_view>

namespace velmo::dxf {

struct LoadOptions {
    // $DWGCODEPAGE to assume for files before R2007 whose header names none.
    std::string assumedCodepage = "ANSI_1252";
};

// Files and strings larger than this are refused.
inline constexpr std::size_t kMaxDxfSize = std::size_t{1} << 31;

std::unique_ptr<Document> ReadDxf(std::string bytes, const LoadOptions& options = {});
// Throws ReadError for a malformed file and std::system_error when the file cannot be read.
std::unique_ptr<Document> LoadDxfFile(const std::filesystem::path& path,
                                      const LoadOptions& options = {});

}  // namespace velmo::dxf
