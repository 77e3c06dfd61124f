/*
 * Shows the drawing from a cached pixmap with the cross-hair, rubber band, pick box and snap
 * marker painted over it, and turns mouse and key events into answers for the prompt in input_.
 * Changes to the view end in ViewChanged, which tells the host the new view height and then drops
 * the pixmap through DrawingChanged. The next paintEvent renders it again, while a plain mouse
 * move repaints just the overlay. A left press is merely remembered: the release decides between a
 * click and a crossing window, depending on whether dragging_ was set in between.
 */
#include "ui/qt/DrawingCanvas.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace velmo::qt {

namespace {

using embedded::InputAnswer;
using embedded::InputKind;
using embedded::PlaneBox;
using embedded::PlanePoint;

// One notch of the wheel zooms by this factor.
constexpr double kWheelZoom = 1.25;
// A click this near an end point (in pixels) snaps to it when SNAPMODE is on.
constexpr double kSnapPixels = 10.0;
// The pick box is drawn at least this large (half side in pixels).
constexpr double kMinPickBoxPixels = 3.0;

const QColor kCrossHair(220, 220, 220);
const QColor kRubberBand(255, 255, 255);
const QColor kCrossingFrame(80, 200, 120);
const QColor kCrossingFill(80, 200, 120, 40);
const QColor kSnapMarker(255, 200, 0);

}  // namespace

DrawingCanvas::DrawingCanvas(embedded::EmbeddedHost& host, InteractiveInput& input, QWidget* parent)
    : QWidget(parent), host_(host), input_(input), renderer_(host) {
    // Without tracking, Qt sends move events just while a button is held, and the painted
    // cross-hair would stand still.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::BlankCursor);  // the cross-hair is painted
    setMinimumSize(200, 150);
    // Qt then skips erasing the background, which holds because paintEvent covers the whole widget
    // with the pixmap.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // A command may have drawn before it asks again: the drawing is painted afresh.
    connect(&input_, &InteractiveInput::WaitingChanged, this, [this] {
        // A press made under the old prompt is forgotten, so that its release cannot answer the
        // next one.
        dragging_ = false;
        pressAt_.reset();
        DrawingChanged();
    });
}

QPoint DrawingCanvas::PixelOf(PlanePoint p) const {
    return view_.ToScreen(p).toPoint();
}

std::optional<PlaneBox> DrawingCanvas::Extents() const {
    if (std::optional<PlaneBox> box = renderer_.Extents()) {
        return box;
    }
    if (!host_.HasDrawing()) {
        return std::nullopt;
    }
    const DocumentPtr doc = host_.ConnectApplication()->FetchActiveDrawing();
    const auto low = doc->ReadSysVar("EXTMIN").As<Variant::DoubleArray>();
    const auto high = doc->ReadSysVar("EXTMAX").As<Variant::DoubleArray>();
    // The negated comparisons also turn away NaN, and inverted corners as well. The isfinite tests
    // catch a width or height that overflows although its corners are finite.
    if (low.size() < 2 || high.size() < 2 || !(high[0] >= low[0]) || !(high[1] >= low[1]) ||
        !std::isfinite(high[0] - low[0]) || !std::isfinite(high[1] - low[1])) {
        return std::nullopt;
    }
    return PlaneBox{{low[0], low[1]}, {high[0], high[1]}};
}

void DrawingCanvas::ZoomExtents() {
    if (const std::optional<PlaneBox> box = Extents()) {
        view_.ZoomToBox(*box);
        // Set just when there was something to zoom to. Until then each resize tries to fit the
        // drawing again.
        viewSet_ = true;
    }
    ViewChanged();
}

void DrawingCanvas::ZoomBy(double factor) {
    view_.ZoomAbout(QPointF(width() / 2.0, height() / 2.0), factor);
    ViewChanged();
}

void DrawingCanvas::DrawingReplaced(bool keepView) {
    // The highlights are pointers to entities of the drawing that was replaced, so they go before
    // anything is painted.
    options_.highlighted.clear();
    if (keepView && viewSet_) {
        ViewChanged();
    } else {
        ZoomExtents();
    }
}

void DrawingCanvas::DrawingChanged() {
    // A null pixmap is the mark on which paintEvent renders anew. Calling update() alone would
    // show the old picture again.
    drawing_ = QPixmap();
    update();
}

void DrawingCanvas::ClearHighlight() {
    if (!options_.highlighted.empty()) {
        options_.highlighted.clear();
        DrawingChanged();
    }
}

void DrawingCanvas::ViewChanged() {
    if (host_.HasDrawing()) {
        host_.SetViewSize(view_.ViewHeight());
    }
    DrawingChanged();
}

double DrawingCanvas::PickBoxPixels() const {
    // A viewport 800 pixels high gives 4 pixels; one 400 high would give 2 and is raised to 3.
    return std::max(kMinPickBoxPixels, view_.Viewport().height() / 200.0);
}

PlanePoint DrawingCanvas::PointAt(QPointF pixel) const {
    const PlanePoint p = view_.ToDrawing(pixel);
    const auto& waiting = input_.Waiting();
    if (waiting && waiting->kind == InputKind::kPoint && host_.HasDrawing() && host_.SnapModeOn()) {
        // The snap distance is fixed on the screen, so it is turned into drawing units: at 0.5
        // units per pixel, 10 pixels reach 5 units.
        if (const auto end = host_.EndpointNear(ToHost(p), kSnapPixels * view_.UnitsPerPixel())) {
            return {(*end)[0], (*end)[1]};
        }
    }
    return p;
}

void DrawingCanvas::Answer(const InputAnswer& answer) {
    if (input_.Waiting()) {
        input_.Answer(answer);
    }
}

void DrawingCanvas::Click(QPointF pixel) {
    const auto& waiting = input_.Waiting();
    if (!waiting) {
        return;
    }
    const PlanePoint p = PointAt(pixel);
    if (waiting->kind != InputKind::kPoint) {
        // The entity the host will resolve the pick to is shown picked.
        if (const dxf::Object* picked = host_.EntityAt(ToHost(p))) {
            options_.highlighted.insert(picked);
            DrawingChanged();
        }
    }
    // Answering comes last: `waiting` refers to the state of input_, which the answer may change.
    Answer(InputAnswer::Point(ToHost(p)));
}

void DrawingCanvas::paintEvent(QPaintEvent*) {
    // The pixmap is kept in device pixels: a widget of 800 by 600 at ratio 1.5 needs 1200 by 900.
    // A new size or ratio thus renders it again.
    if (drawing_.isNull() || drawing_.size() != size() * devicePixelRatio()) {
        drawing_ = QPixmap(size() * devicePixelRatio());
        drawing_.setDevicePixelRatio(devicePixelRatio());
        QPainter painter(&drawing_);
        renderer_.Paint(painter, view_, options_);
    }
    QPainter painter(this);
    painter.drawPixmap(0, 0, drawing_);
    if (!cursor_) {
        return;
    }
    const QPointF at = *cursor_;
    const auto& waiting = input_.Waiting();
    if (waiting && waiting->base) {
        painter.setPen(QPen(kRubberBand, 0, Qt::DashLine));
        painter.drawLine(view_.ToScreen({(*waiting->base)[0], (*waiting->base)[1]}), at);
    }
    if (dragging_ && pressAt_) {
        painter.setPen(QPen(kCrossingFrame, 0, Qt::DashLine));
        painter.setBrush(kCrossingFill);
        painter.drawRect(QRectF(*pressAt_, at).normalized());
        painter.setBrush(Qt::NoBrush);
    }
    painter.setPen(QPen(kCrossHair, 0));
    painter.drawLine(QPointF(0, at.y()), QPointF(width(), at.y()));
    painter.drawLine(QPointF(at.x(), 0), QPointF(at.x(), height()));
    if (waiting && waiting->kind != InputKind::kPoint) {
        const double half = PickBoxPixels();
        painter.drawRect(QRectF(at.x() - half, at.y() - half, 2 * half, 2 * half));
    }
    if (waiting && waiting->kind == InputKind::kPoint && host_.HasDrawing() && host_.SnapModeOn()) {
        const PlanePoint snapped = PointAt(at);
        const PlanePoint plain = view_.ToDrawing(at);
        // PointAt returns the plain point when no end point is near, so a difference means that a
        // click here would snap.
        if (snapped.x != plain.x || snapped.y != plain.y) {
            painter.setPen(QPen(kSnapMarker, 2));
            const QPointF s = view_.ToScreen(snapped);
            painter.drawRect(QRectF(s.x() - 5, s.y() - 5, 10, 10));
        }
    }
}

void DrawingCanvas::resizeEvent(QResizeEvent*) {
    view_.SetViewport(size());
    if (!viewSet_) {
        ZoomExtents();
    } else {
        ViewChanged();
    }
}

void DrawingCanvas::wheelEvent(QWheelEvent* event) {
    // Qt reports 120 per wheel notch. Two notches forward zoom by 1.25 squared, 1.5625, and one
    // back by 0.8; finer wheels give fractions.
    const double notches = event->angleDelta().y() / 120.0;
    if (notches != 0.0) {
        view_.ZoomAbout(event->position(), std::pow(kWheelZoom, notches));
        ViewChanged();
    }
    event->accept();
}

void DrawingCanvas::mousePressEvent(QMouseEvent* event) {
    cursor_ = event->position();
    switch (event->button()) {
        case Qt::MiddleButton:
            panFrom_ = event->position();
            break;
        case Qt::LeftButton:
            pressAt_ = event->position();
            dragging_ = false;
            break;
        case Qt::RightButton:
            Answer(InputAnswer::Enter());
            break;
        default:
            break;
    }
    event->accept();
}

void DrawingCanvas::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::MiddleButton) {
        panFrom_.reset();
        ZoomExtents();
        event->accept();
        return;
    }
    // The second press of a quick double click is a press of its own.
    mousePressEvent(event);
}

void DrawingCanvas::mouseMoveEvent(QMouseEvent* event) {
    const QPointF at = event->position();
    if (panFrom_) {
        view_.PanByPixels(at - *panFrom_);
        // The anchor moves along, so each event pans by the step since the last one and not by the
        // whole way again.
        panFrom_ = at;
        ViewChanged();
    }
    // Only a selection prompt turns a press into a window. Under other prompts the release counts
    // as a click, however far the mouse went.
    if (pressAt_ && !dragging_ && input_.Waiting() &&
        input_.Waiting()->kind == InputKind::kSelection &&
        (at - *pressAt_).manhattanLength() >= QApplication::startDragDistance()) {
        dragging_ = true;
    }
    cursor_ = at;
    const PlanePoint p = view_.ToDrawing(at);
    emit CursorMoved(p.x, p.y);
    update();
}

void DrawingCanvas::mouseReleaseEvent(QMouseEvent* event) {
    const QPointF at = event->position();
    cursor_ = at;
    if (event->button() == Qt::MiddleButton) {
        panFrom_.reset();
    } else if (event->button() == Qt::LeftButton && pressAt_) {
        // The press is copied and cleared before the answer goes out, since the answer can bring
        // WaitingChanged, whose handler resets the same members.
        const QPointF from = *pressAt_;
        const bool window = dragging_;
        pressAt_.reset();
        dragging_ = false;
        if (window) {
            Answer(InputAnswer::Window(ToHost(view_.ToDrawing(from)), ToHost(view_.ToDrawing(at))));
        } else {
            Click(at);
        }
    }
    update();
    event->accept();
}

void DrawingCanvas::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Escape:
            Answer(InputAnswer::Escape());
            break;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            Answer(InputAnswer::Enter());
            break;
        default:
            if (!event->text().isEmpty() && event->text().at(0).isPrint()) {
                emit TextTyped(event->text());
            } else {
                QWidget::keyPressEvent(event);
            }
            return;
    }
    event->accept();
}

void DrawingCanvas::leaveEvent(QEvent*) {
    cursor_.reset();
    update();
}

}  // namespace velmo::qt
