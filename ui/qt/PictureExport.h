#pragma once

// "Export picture…": what the view shows, on a white background, as an SVG, PNG or PDF picture
// chosen by the file's extension (in any case), drawn by the same code as velmo render.

#include "host/embedded/EmbeddedHost.h"
#include "ui/qt/ViewTransform.h"

#include <filesystem>

namespace velmo::qt {

// Writes the picture of what `view` shows of the host's drawing to `file` atomically: the file
// is either the old one or the whole new picture. Throws std::runtime_error with a message for
// the user for another extension, an empty view, no drawing, or a failed write (the target is
// then left as it was).
void ExportPicture(const embedded::EmbeddedHost& host, const ViewTransform& view,
                   const std::filesystem::path& file);

}  // namespace velmo::qt
