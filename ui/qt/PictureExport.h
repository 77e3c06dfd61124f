#pragma once

// "Export picture…": the drawing as the view shows it, on a white background, as an SVG or a
// PNG picture chosen by the file's extension (.svg, .png, in any case).

#include "ui/qt/DrawingRenderer.h"
#include "ui/qt/ViewTransform.h"

#include <filesystem>

namespace velmo::qt {

// Writes the picture of what `view` shows to `file` atomically: the file is either the old one
// or the whole new picture. Throws std::runtime_error with a message for the user for another
// extension, an empty view, or a failed write (the target is then left as it was).
void ExportPicture(const DrawingRenderer& renderer, const ViewTransform& view,
                   const std::filesystem::path& file);

}  // namespace velmo::qt
