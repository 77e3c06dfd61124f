#pragma once

// The drawing window's view of the drawing: paints model space through DrawingRenderer, moves
// the view (wheel, middle drag, double middle click) and answers the prompt that waits in the
// interactive input: a click gives a point (snapped to an end point when SNAPMODE is on) or
// picks the entity under the pick box, a drag gives a crossing window, Enter or a right click
// ends, Esc cancels. The host's VIEWSIZE follows the view, so that its pick box is the one the
// canvas shows.

#include "host/embedded/EmbeddedHost.h"
#include "ui/qt/DrawingRenderer.h"
#include "ui/qt/InteractiveInput.h"
#include "ui/qt/ViewTransform.h"

#include <QPixmap>
#include <QPoint>
#include <QWidget>

#include <optional>

namespace velmo::qt {

class DrawingCanvas : public QWidget {
    Q_OBJECT
public:
    DrawingCanvas(embedded::EmbeddedHost& host, InteractiveInput& input, QWidget* parent = nullptr);

    const ViewTransform& View() const { return view_; }
    const DrawingRenderer& Renderer() const { return renderer_; }
    const RenderOptions& Options() const { return options_; }
    // The pixel at which the canvas shows a drawing point.
    QPoint PixelOf(embedded::PlanePoint p) const;

    // The whole of model space in view; the view stays for an empty drawing.
    void ZoomExtents();
    // Zooms about the middle of the view (above 1 closer).
    void ZoomBy(double factor);

    // The drawing was replaced: highlights are gone; the view shows the new drawing whole,
    // unless `keepView`.
    void DrawingReplaced(bool keepView);
    // The drawing changed where it is: painted again.
    void DrawingChanged();
    void ClearHighlight();

signals:
    void CursorMoved(double x, double y);
    // Text typed over the canvas, for the command strip.
    void TextTyped(const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    // The extents of model space: the renderer's, else the host's EXTMIN/EXTMAX.
    std::optional<embedded::PlaneBox> Extents() const;
    // The view moved: VIEWSIZE follows, the drawing is painted again.
    void ViewChanged();
    // The point a click at `pixel` gives: the end point near it when SNAPMODE asks for one.
    embedded::PlanePoint PointAt(QPointF pixel) const;
    Point3 ToHost(embedded::PlanePoint p) const { return {p.x, p.y, 0.0}; }
    // Half the side of the pick box in pixels, as the host's VIEWSIZE / 200 comes to.
    double PickBoxPixels() const;
    void Click(QPointF pixel);
    void Answer(const embedded::InputAnswer& answer);

    embedded::EmbeddedHost& host_;
    InteractiveInput& input_;
    DrawingRenderer renderer_;
    ViewTransform view_;
    RenderOptions options_;
    QPixmap drawing_;  // the drawing as painted for the view; null when it must be painted again
    bool viewSet_ = false;
    std::optional<QPointF> cursor_;
    std::optional<QPointF> panFrom_;
    std::optional<QPointF> pressAt_;  // left button held since there
    bool dragging_ = false;
};

}  // namespace velmo::qt
