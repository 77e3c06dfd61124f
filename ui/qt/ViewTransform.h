#pragma once

// How the drawing window looks at the drawing: the drawing point at the middle of the view and
// the height of the view in drawing units (VIEWSIZE), over a viewport of pixels. Drawing
// coordinates have y up, pixels y down.

#include "host/embedded/PlaneGeometry.h"

#include <QPointF>
#include <QSize>
#include <QTransform>

namespace velmo::qt {

class ViewTransform {
public:
    ViewTransform() = default;
    ViewTransform(QSize viewport, embedded::PlanePoint center, double viewHeight);

    QSize Viewport() const { return viewport_; }
    void SetViewport(QSize viewport) { viewport_ = viewport; }
    embedded::PlanePoint Center() const { return center_; }
    // The visible height in drawing units (VIEWSIZE); always above 0.
    double ViewHeight() const { return viewHeight_; }
    // Drawing units per pixel.
    double UnitsPerPixel() const;

    QPointF ToScreen(embedded::PlanePoint p) const;
    embedded::PlanePoint ToDrawing(QPointF pixel) const;
    // Drawing coordinates to pixels, for a QPainter.
    QTransform ToScreenTransform() const;
    // The part of the drawing the viewport shows.
    embedded::PlaneBox VisibleBox() const;

    // Zooms by `factor` (above 1 closer) keeping the drawing point under `pixel` where it is.
    void ZoomAbout(QPointF pixel, double factor);
    // Moves the view so that the drawing follows the cursor by `pixels`.
    void PanByPixels(QPointF pixels);
    // Shows all of `box` with a margin of `margin` × its size on every side; a box without
    // width or height is shown at the current scale around its middle.
    void ZoomToBox(const embedded::PlaneBox& box, double margin = 0.05);

private:
    QSize viewport_{1, 1};
    embedded::PlanePoint center_{};
    double viewHeight_ = 1.0;
};

}  // namespace velmo::qt
