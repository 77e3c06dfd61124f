#include "ui/qt/ViewPicture.h"

#include <stdexcept>

namespace velmo::qt {

void WriteViewPicture(const DrawingRenderer&, const ViewTransform&, const std::filesystem::path&) {
    // PICTURE EXPORT CALL SITE: becomes ExportPicture(renderer, view, file) of PictureExport.h
    // once the picture export is part of the program.
    throw std::runtime_error("pictures cannot be exported by this build");
}

}  // namespace velmo::qt
