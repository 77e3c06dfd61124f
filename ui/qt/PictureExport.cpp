/*
 * Writes the part of the drawing the view shows to a picture file, and throws when the view is
 * empty or no drawing is loaded.
 */
#include "ui/qt/PictureExport.h"

#include "render/Picture.h"

#include <stdexcept>

namespace velmo::qt {

void ExportPicture(const embedded::EmbeddedHost& host, const ViewTransform& view,
                   const std::filesystem::path& file) {
    if (view.Viewport().isEmpty()) {
        throw std::runtime_error("cannot export a picture of an empty view");
    }
    if (!host.HasDrawing()) {
        throw std::runtime_error("cannot export a picture: no drawing is open");
    }
    const embedded::PlaneBox shown = view.VisibleBox();
    render::PictureOptions options;
    // The window is in drawing coordinates, the width in viewport pixels.
    options.window = render::PictureWindow{shown.min.x, shown.min.y, shown.max.x, shown.max.y};
    options.width = view.Viewport().width();
    render::WritePicture(host.Drawing(), file, options);
}

}  // namespace velmo::qt
