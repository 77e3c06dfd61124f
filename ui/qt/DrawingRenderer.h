#pragma once

// Paints model space of the embedded host's drawing as a CAD shows it: layer colours (ACI),
// layers that are off or frozen left out, only what the view shows (through the spatial index),
// texts smaller than a pixel skipped. The drawing window, its picture export and the benchmarks
// all paint through here.

#include "host/embedded/EmbeddedHost.h"
#include "ui/qt/ViewTransform.h"

#include <QColor>

#include <optional>
#include <unordered_set>

class QPainter;

namespace velmo::qt {

struct RenderOptions {
    // Dark like a CAD's screen; a picture for others uses white.
    QColor background = QColor(33, 40, 48);
    // Entities drawn in the highlight style (picked, selected).
    std::unordered_set<const dxf::Object*> highlighted;
};

class DrawingRenderer {
public:
    explicit DrawingRenderer(const embedded::EmbeddedHost& host);

    // Fills the viewport with the background and paints what `view` shows.
    void Paint(QPainter& painter, const ViewTransform& view, const RenderOptions& options) const;
    // The extents of model space; nothing for an empty drawing or none loaded.
    std::optional<embedded::PlaneBox> Extents() const;

private:
    const embedded::EmbeddedHost& host_;
};

}  // namespace velmo::qt
