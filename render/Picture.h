#pragma once

// Pictures of a drawing for people without a CAD: model space (or a window of it) on a white
// background, in the layer colours, as SVG (written here, on every platform), PNG or PDF (drawn
// by Cairo, in the Linux build). The command line's render and the desktop program's "Export
// picture…" both make their pictures here.

#include "dxf/DxfDocument.h"

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

namespace velmo::render {

enum class PictureFormat { kSvg, kPng, kPdf };

// The format a file name asks for by its extension (.svg, .png, .pdf, in any case); nothing for
// another one.
std::optional<PictureFormat> PictureFormatOf(const std::filesystem::path& file);

// False for PNG and PDF in a build without Cairo (the Windows build).
bool CanDraw(PictureFormat format);

// A picture that cannot be made or written; the message is for the user.
class PictureError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The part of model space the picture shows, in drawing units.
struct PictureWindow {
    double minX = 0.0;
    double minY = 0.0;
    double maxX = 0.0;
    double maxY = 0.0;
};

inline constexpr int kDefaultPictureWidth = 1600;
inline constexpr int kLargestPictureSide = 20000;

struct PictureOptions {
    // Nothing: the extents of model space with a small margin.
    std::optional<PictureWindow> window;
    // Pixels across (points for PDF); the height follows the window's proportions.
    int width = kDefaultPictureWidth;
};

// The picture's bytes. Throws PictureError for an empty drawing without a window, an empty or
// inverted window, a size out of range, or a format this build cannot draw.
std::string DrawPicture(const dxf::Document& drawing, PictureFormat format,
                        const PictureOptions& options);

// Writes the picture whose format the file's extension names, atomically: the file is either
// the old one or the whole new picture. Throws PictureError (the target is then left as it was).
void WritePicture(const dxf::Document& drawing, const std::filesystem::path& file,
                  const PictureOptions& options);

}  // namespace velmo::render
