#include "ui/qt/DrawingRenderer.h"

#include <QPainter>

namespace velmo::qt {

DrawingRenderer::DrawingRenderer(const embedded::EmbeddedHost& host) : host_(host) {}

void DrawingRenderer::Paint(QPainter& painter, const ViewTransform& view,
                            const RenderOptions& options) const {
    painter.fillRect(QRect(QPoint(0, 0), view.Viewport()), options.background);
}

std::optional<embedded::PlaneBox> DrawingRenderer::Extents() const {
    return std::nullopt;
}

}  // namespace velmo::qt
