#include "ui/qt/PictureExport.h"

#include "dxf/AtomicFile.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QPainter>
#include <QSvgGenerator>

#include <algorithm>
#include <cctype>
#include <stdexcept>
#include <string>
#include <system_error>

namespace velmo::qt {

namespace {

std::string LowerExtension(const std::filesystem::path& file) {
    std::string extension = file.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

RenderOptions PictureOptions() {
    RenderOptions options;
    options.background = Qt::white;
    return options;
}

QByteArray Png(const DrawingRenderer& renderer, const ViewTransform& view) {
    QImage image(view.Viewport(), QImage::Format_RGB32);
    if (image.isNull()) {
        throw std::runtime_error("the picture is too large to make");
    }
    {
        QPainter painter(&image);
        renderer.Paint(painter, view, PictureOptions());
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG")) {
        throw std::runtime_error("the PNG picture could not be encoded");
    }
    return bytes;
}

QByteArray Svg(const DrawingRenderer& renderer, const ViewTransform& view) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QSvgGenerator generator;
    generator.setOutputDevice(&buffer);
    generator.setSize(view.Viewport());
    generator.setViewBox(QRect(QPoint(0, 0), view.Viewport()));
    generator.setTitle(QStringLiteral("Velmo"));
    {
        QPainter painter;
        if (!painter.begin(&generator)) {
            throw std::runtime_error("the SVG picture could not be started");
        }
        renderer.Paint(painter, view, PictureOptions());
        painter.end();
    }
    return bytes;
}

}  // namespace

void ExportPicture(const DrawingRenderer& renderer, const ViewTransform& view,
                   const std::filesystem::path& file) {
    const std::string extension = LowerExtension(file);
    if (extension != ".svg" && extension != ".png") {
        throw std::runtime_error("cannot export a picture to \"" + file.filename().string() +
                                 "\": the file name must end in .svg or .png");
    }
    if (view.Viewport().isEmpty()) {
        throw std::runtime_error("cannot export a picture of an empty view");
    }
    const QByteArray bytes = extension == ".svg" ? Svg(renderer, view) : Png(renderer, view);
    try {
        dxf::WriteFileAtomically(
            file, std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    } catch (const std::system_error& e) {
        throw std::runtime_error("the picture could not be written to " + file.string() + ": " +
                                 e.what());
    }
}

}  // namespace velmo::qt
