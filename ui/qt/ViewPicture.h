#pragma once

// The drawing window's one way to a picture file of its view.

#include "ui/qt/DrawingRenderer.h"
#include "ui/qt/ViewTransform.h"

#include <filesystem>

namespace velmo::qt {

// Writes what `view` shows as SVG or PNG, by the extension of `file`; throws
// std::runtime_error.
void WriteViewPicture(const DrawingRenderer& renderer, const ViewTransform& view,
                      const std::filesystem::path& file);

}  // namespace velmo::qt
