/*
 * Converts between drawing units and pixels from the viewport, the drawing point at its middle and
 * the visible height. One scale serves both axes, so ToScreen, its inverse ToDrawing and the
 * matrix of ToScreenTransform agree. Zooming, panning and fitting change just the centre and the
 * height, and a new height passes ClampHeight first.
 */
#include "ui/qt/ViewTransform.h"

#include <algorithm>
#include <cmath>

namespace velmo::qt {

namespace {

// The smallest and largest view heights: beyond them the transform loses its precision.
constexpr double kMinViewHeight = 1e-9;
constexpr double kMaxViewHeight = 1e15;

double ClampHeight(double height) {
    // std::clamp would let NaN through, and a height of 0 would make 1 / UnitsPerPixel infinite.
    if (!std::isfinite(height) || height <= 0.0) {
        return 1.0;
    }
    return std::clamp(height, kMinViewHeight, kMaxViewHeight);
}

}  // namespace

ViewTransform::ViewTransform(QSize viewport, embedded::PlanePoint center, double viewHeight)
    : viewport_(viewport), center_(center), viewHeight_(ClampHeight(viewHeight)) {}

double ViewTransform::UnitsPerPixel() const {
    // A viewport without height counts as one pixel high, which avoids a division by 0.
    return viewHeight_ / std::max(1, viewport_.height());
}

QPointF ViewTransform::ToScreen(embedded::PlanePoint p) const {
    const double scale = 1.0 / UnitsPerPixel();
    return {viewport_.width() / 2.0 + (p.x - center_.x) * scale,
            viewport_.height() / 2.0 - (p.y - center_.y) * scale};
}

embedded::PlanePoint ViewTransform::ToDrawing(QPointF pixel) const {
    const double unit = UnitsPerPixel();
    return {center_.x + (pixel.x() - viewport_.width() / 2.0) * unit,
            center_.y - (pixel.y() - viewport_.height() / 2.0) * unit};
}

QTransform ViewTransform::ToScreenTransform() const {
    const double scale = 1.0 / UnitsPerPixel();
    return QTransform(scale, 0.0, 0.0, -scale, viewport_.width() / 2.0 - center_.x * scale,
                      viewport_.height() / 2.0 + center_.y * scale);
}

embedded::PlaneBox ViewTransform::VisibleBox() const {
    return embedded::PlaneBox::Spanning(ToDrawing({0.0, 0.0}),
                                        ToDrawing(QPointF(viewport_.width(), viewport_.height())));
}

void ViewTransform::ZoomAbout(QPointF pixel, double factor) {
    if (!std::isfinite(factor) || factor <= 0.0) {
        return;
    }
    const embedded::PlanePoint fixed = ToDrawing(pixel);
    viewHeight_ = ClampHeight(viewHeight_ / factor);
    // The same pixel is read at the old and the new scale, and the centre takes up the difference.
    // At 100×100 pixels, height 100 and centre 0, factor 2 at pixel x 100 reads 50, then 25, so
    // the centre moves to 25.
    const embedded::PlanePoint moved = ToDrawing(pixel);
    center_.x += fixed.x - moved.x;
    center_.y += fixed.y - moved.y;
}

void ViewTransform::PanByPixels(QPointF pixels) {
    const double unit = UnitsPerPixel();
    center_.x -= pixels.x() * unit;
    center_.y += pixels.y() * unit;
}

void ViewTransform::ZoomToBox(const embedded::PlaneBox& box, double margin) {
    center_ = {(box.min.x + box.max.x) / 2.0, (box.min.y + box.max.y) / 2.0};
    const double grow = 1.0 + 2.0 * std::max(0.0, margin);
    const double aspect =
        static_cast<double>(std::max(1, viewport_.height())) / std::max(1, viewport_.width());
    // The width is turned into the height it needs: a 40×10 box in 200×100 pixels needs max(10, 40
    // × 0.5) = 20, or 22 with the margin 0.05.
    const double needed = std::max(box.Height(), box.Width() * aspect) * grow;
    if (needed > 0.0) {
        viewHeight_ = ClampHeight(needed);
    }
}

}  // namespace velmo::qt
