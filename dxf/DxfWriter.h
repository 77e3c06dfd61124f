#pragma once

// Writing a drawing as DXF, the way it was read: the same format (ASCII or binary), version,
// line ends and group-code layout; text in UTF-8 for R2007 and later, else in the file's code
// page with each character the code page lacks written as \U+XXXX. A drawing loaded and saved
// without changes is written back byte for byte, except where the file mixed line ends or
// group-code layouts, or held a character that its code page maps from two byte sequences.

#include "dxf/AtomicFile.h"
#include "dxf/DxfDocument.h"

#include <filesystem>
#include <string>

namespace velmo::dxf {

std::string WriteDxf(const Document& doc);

struct SaveOptions {
    // When the target exists, keep it as <target stem>.bak (replacing an older one); a failed
    // save leaves the old backup.
    bool keepBackup = true;
};

// Saves atomically (WriteFileAtomically: a temporary file beside `path`, flushed to disk, then
// renamed over it, the old file kept as the backup first); on failure `path` is untouched.
// Throws std::system_error for file-system failures and std::out_of_range for a value a binary
// file cannot hold. A backup that could not be kept does not stop the save: the result says so.
AtomicWriteResult SaveDxfFile(const Document& doc, const std::filesystem::path& path,
                              const SaveOptions& options = {});

}  // namespace velmo::dxf
