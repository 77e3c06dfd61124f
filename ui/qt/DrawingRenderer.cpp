/*
 * Paints the visible entities of model space with a QPainter, expanding block references and
 * turning curves into short chords. Paint fills the background, asks the host for the entities in
 * view and hands them to a Painting, which lives for that one call. There, Look settles layer and
 * colour, SetPen selects the pen and Shape branches by entity type; references and dimensions come
 * back to Entity through BlockContents with a composed transform. Lines and dots are clipped,
 * gathered in pixels and drawn when the pen changes, the batch fills or text or a filled shape
 * comes, so Finish must be called at the end.
 */
#include "ui/qt/DrawingRenderer.h"

#include "dxf/DxfEntities.h"
#include "dxf/DxfText.h"
#include "host/embedded/EntityShapes.h"
#include "render/AciPalette.h"
#include "render/TextCodes.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <numbers>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace velmo::qt {

namespace {

using dxf::Object;
using embedded::PlaneBox;
using embedded::PlanePoint;

constexpr double kDegree = std::numbers::pi / 180.0;
// References nested deeper than this are not drawn: a block that holds itself ends here.
constexpr int kMaxBlockDepth = 16;
// A reference with more columns × rows than this draws its first copy only.
constexpr std::int64_t kMaxArrayCopies = 4096;
// Texts lower than this many pixels are left out; up to kGlyphPixels they are a stroke along
// their middle, where nobody could read them anyway.
constexpr double kMinTextPixels = 1.0;
constexpr double kGlyphPixels = 3.0;
// Arcs are drawn as chords that stray at most this many pixels from the curve.
constexpr double kChordTolerancePixels = 0.25;
constexpr int kMaxArcSteps = 1024;
// Lines are clipped to the viewport grown by this many pixels before they are drawn.
constexpr double kClipMargin = 4.0;
// Lines of one pen are drawn together, this many at a time.
constexpr std::size_t kLineBatch = 4096;
// The font texts are laid out in, at this pixel size and then scaled to the text's height.
constexpr int kFontPixels = 100;
// MTEXT lines lie this many text heights apart (times the line spacing factor 44).
constexpr double kMTextLineSpacing = 5.0 / 3.0;

// Group codes the typed views do not cover.
constexpr int kTrueColor = 420;
// The same group code means different things by entity type: 70 is read as layer flags, attribute
// flags and insert columns. Hence one constant per use.
constexpr int kLayerFlags = 70;
constexpr int kLayerFrozen = 1;
constexpr int kTextWidthFactor = 41;
constexpr int kAttributeFlags = 70;
constexpr int kAttributeInvisible = 1;
constexpr int kAttributeVertical = 74;
constexpr int kInsertColumns = 70;
constexpr int kInsertRows = 71;
constexpr int kInsertColumnSpacing = 44;
constexpr int kInsertRowSpacing = 45;
constexpr int kMTextAttachment = 71;
constexpr int kMTextRotation = 50;
constexpr int kMTextDirection = 11;
constexpr int kMTextSpacingFactor = 44;
constexpr int kEllipseCenter = 10;
constexpr int kEllipseMajor = 11;
constexpr int kEllipseRatio = 40;
constexpr int kEllipseStart = 41;
constexpr int kEllipseEnd = 42;
constexpr int kDimensionBlock = 2;
constexpr int kLeaderVertex = 10;
constexpr int kSplineControlPoint = 10;
constexpr int kSplineFitPoint = 11;

std::string Upper(std::string_view text) {
    std::string result(text);
    for (char& c : result) {
        // The cast to unsigned char is needed because toupper is undefined for negative values,
        // which bytes of UTF-8 text can be where char is signed.
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return result;
}

QPointF Q(PlanePoint p) {
    return {p.x, p.y};
}

// How a layer shows its entities.
struct LayerLook {
    QRgb color = 0xFFFFFF;
    bool visible = true;
};

// What the entities of a block take from the reference that draws them.
struct Inherited {
    // A view, not a copy: it points at a literal or at text held elsewhere, so an Inherited must
    // not outlive the document it was read from.
    std::string_view layer = "0";
    QRgb color = 0xFFFFFF;  // for ByBlock
    bool highlighted = false;
};

// Clips the segment a-b to `box` (Liang-Barsky); false when nothing of it is inside.
bool ClipSegment(QPointF& a, QPointF& b, const QRectF& box) {
    // t0 and t1 bound the part of the segment still inside, as shares of its length. With a box
    // from -4 to 104 and a segment from (-104, 50) to (96, 50), the left edge gives t = -100 /
    // -200 = 0.5. The start moves to x = -4 and the end stays, since the right edge gives 1.04.
    double t0 = 0.0;
    double t1 = 1.0;
    const double dx = b.x() - a.x();
    const double dy = b.y() - a.y();
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {a.x() - box.left(), box.right() - a.x(), a.y() - box.top(),
                         box.bottom() - a.y()};
    for (int i = 0; i < 4; ++i) {
        // The segment runs parallel to this edge, so there is nothing to divide by: it is wholly
        // outside when q is negative and otherwise not cut here.
        if (p[i] == 0.0) {
            if (q[i] < 0.0) {
                return false;
            }
            continue;
        }
        const double t = q[i] / p[i];
        // A negative p means the segment enters across this edge, which can only raise the start;
        // a positive one means it leaves, which can only lower the end. Once they cross, nothing
        // is left inside.
        if (p[i] < 0.0) {
            t0 = std::max(t0, t);
        } else {
            t1 = std::min(t1, t);
        }
        if (t0 > t1) {
            return false;
        }
    }
    // Both ends are computed from the old start, so it is kept before `a` is overwritten.
    const QPointF start = a;
    a = QPointF(start.x() + t0 * dx, start.y() + t0 * dy);
    b = QPointF(start.x() + t1 * dx, start.y() + t1 * dy);
    return true;
}

// The largest factor by which `m` stretches a length.
double ScaleOf(const QTransform& m) {
    // The rows are the images of the unit x and y vectors. Turning and mirroring leave their
    // lengths alone, and a scaling by 2 and 5 gives 5.
    return std::max(std::hypot(m.m11(), m.m12()), std::hypot(m.m21(), m.m22()));
}

int ArcSteps(double radiusPixels, double sweep) {
    // Written as a negation so that NaN ends here too. A curve no larger than the tolerance is a
    // single chord.
    if (!(radiusPixels > kChordTolerancePixels)) {
        return 1;
    }
    // A chord over angle s strays r(1 - cos(s/2)) from the curve, solved here for s. At 100 pixels
    // radius that is 2 acos(0.9975), about 0.1414, so a full circle takes 45 chords.
    const double step = 2.0 * std::acos(1.0 - kChordTolerancePixels / radiusPixels);
    const double steps = std::ceil(std::abs(sweep) / step);
    // Clamping is done on the double, before the cast: a huge radius makes the step vanish and the
    // quotient too large for an int.
    return static_cast<int>(std::clamp(steps, 1.0, static_cast<double>(kMaxArcSteps)));
}

// The TEXT value as it reads, for Qt.
QString DisplayText(std::string_view utf8) {
    const std::string text = render::ReadableText(utf8);
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The MTEXT value without its formatting, for Qt: one entry per line.
QStringList PlainMText(std::string_view text) {
    QStringList lines;
    for (const std::string& line : render::PlainMTextLines(text)) {
        lines.append(QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size())));
    }
    return lines;
}

std::vector<PlanePoint> RepeatedPoints(const Object& entity, int code) {
    std::vector<PlanePoint> points;
    // When the code is absent the loop starts at the end of the tags and the result is empty.
    for (std::size_t i = entity.FindData(code).value_or(entity.Tags().size()); i < entity.DataEnd();
         ++i) {
        // An x counts just when the next tag is its y, whose code is 10 higher: 11 is paired with
        // 21. A pair with an unreadable number is dropped as a whole.
        if (entity.Tags()[i].code != code || i + 1 >= entity.Tags().size() ||
            entity.Tags()[i + 1].code != code + 10) {
            continue;
        }
        const auto x = dxf::ParseDouble(entity.ValueAt(i));
        const auto y = dxf::ParseDouble(entity.ValueAt(i + 1));
        if (x && y) {
            points.push_back({*x, *y});
        }
    }
    return points;
}

// Visits the tags of an entity's own data in one pass (application-defined groups passed
// over, extended data left out): painting reads tens of thousands of entities a frame.
template <typename Visit>
void EachDataTag(const Object& entity, Visit visit) {
    const std::span<const dxf::Tag> tags = entity.Tags();
    bool inGroup = false;
    for (std::size_t i = 1; i < tags.size(); ++i) {
        const int code = tags[i].code;
        // Extended data and embedded objects reuse codes with other meanings, so the visit ends at
        // the first of them.
        if (code == dxf::gc::kXDataApplication || code == dxf::gc::kEmbeddedObject) {
            return;
        }
        if (code == dxf::gc::kAppData) {
            const std::string_view value = tags[i].Value();
            // A value starting with a brace opens a group, as in "{NAME"; another value, normally
            // "}", closes it. The tags between are not passed to `visit`, as their codes do not
            // describe the entity.
            inGroup = !value.empty() && value.front() == '{';
            continue;
        }
        if (!inGroup) {
            visit(code, tags[i].Value());
        }
    }
}

double Number(std::string_view text) {
    return dxf::ParseDouble(text).value_or(0.0);
}

// What every entity is painted by: its layer and colour.
struct Common {
    std::string_view layer = "0";
    std::optional<std::int64_t> color;
    std::optional<std::int64_t> trueColor;
};

Common ReadCommon(const Object& entity) {
    Common common;
    EachDataTag(entity, [&](int code, std::string_view value) {
        // A later layer tag replaces an earlier one, while for the colours the first readable
        // value stays.
        if (code == dxf::gc::kLayer) {
            common.layer = dxf::TrimBlanks(value);
        } else if (code == dxf::gc::kColor && !common.color) {
            common.color = dxf::ParseInteger(value);
        } else if (code == kTrueColor && !common.trueColor) {
            common.trueColor = dxf::ParseInteger(value);
        }
    });
    return common;
}

// The vertices, bulges and closing of a light-weight polyline, read in one pass.
struct LwVertices {
    std::vector<PlanePoint> points;
    std::vector<double> bulges;
    bool closed = false;
};

LwVertices ReadLwPolyline(const Object& entity) {
    LwVertices v;
    EachDataTag(entity, [&](int code, std::string_view value) {
        if (code == dxf::gc::kLwPolylineFlags) {
            v.closed = (dxf::ParseInteger(value).value_or(0) & 1) != 0;
        } else if (code == dxf::gc::kLwPolylineVertex) {
            // An x opens a new vertex, with a bulge of 0 beside it, so both vectors keep the same
            // length. The y and bulge tags that follow fill in the last vertex; those before a
            // first vertex are ignored.
            v.points.push_back({Number(value), 0.0});
            v.bulges.push_back(0.0);
        } else if (code == dxf::gc::kLwPolylineVertex + dxf::kPointYOffset && !v.points.empty()) {
            v.points.back().y = Number(value);
        } else if (code == dxf::gc::kLwPolylineBulge && !v.bulges.empty()) {
            v.bulges.back() = Number(value);
        }
    });
    return v;
}

// The font every text is laid out in, and where its capitals' ink lies at kFontPixels: their
// height, and how far above the baseline they stand (IPAGothic lifts its Latin glyphs by about
// 5 % of the size). A text's height is its capitals' height, standing on its baseline, as in
// a CAD's own fonts.
struct TextFont {
    TextFont() {
        font.setFamilies({QStringLiteral("IPAGothic"), QStringLiteral("IPAPGothic")});
        font.setPixelSize(kFontPixels);
        font.setHintingPreference(QFont::PreferNoHinting);
        QPainterPath capital;
        capital.addText(0.0, 0.0, font, QStringLiteral("H"));
        const QRectF ink = capital.boundingRect();
        // The outline's y runs down, so ink above the baseline has a negative bottom. An H
        // reaching from -78 to -5 gives a height of 73 and a lift of 5. Without an outline the
        // defaults below stay.
        if (ink.height() > 0.0) {
            capHeight = ink.height();
            capLift = std::max(0.0, -ink.bottom());
        }
        descent = QFontMetricsF(font).descent();
    }
    QFont font;
    double capHeight = 0.7 * kFontPixels;
    double capLift = 0.0;
    double descent = 0.0;
};

const TextFont& Font() {
    // Built on the first call and not at program start, because fonts need the running Qt
    // application.
    static const TextFont font;
    return font;
}

// One Paint call: the layers and blocks looked up once, lines gathered by pen and drawn
// together.
class Painting {
public:
    Painting(QPainter& painter, const ViewTransform& view, const RenderOptions& options,
             const dxf::Document& doc)
        : painter_(painter),
          options_(options),
          doc_(doc),
          toScreen_(view.ToScreenTransform()),
          unitsPerPixel_(view.UnitsPerPixel()),
          clip_(QRectF(QPointF(0, 0), QSizeF(view.Viewport()))
                    .adjusted(-kClipMargin, -kClipMargin, kClipMargin, kClipMargin)) {
        // Black on a light background, white on a dark one. This colour also stands in for palette
        // index 7 and for layers that are not in the table.
        foreground_ = options.background.lightness() > 128 ? 0x000000 : 0xFFFFFF;
        for (Object* layer : doc.TableEntries("LAYER")) {
            LayerLook look;
            // A negative colour number marks a layer that is switched off; its absolute value is
            // the colour. So -3 is an invisible layer of colour 3.
            const std::int64_t color = layer->ReadInteger(dxf::gc::kColor).value_or(7);
            look.visible =
                color >= 0 && (layer->ReadInteger(kLayerFlags).value_or(0) & kLayerFrozen) == 0;
            look.color = AciColor(static_cast<int>(std::abs(color)));
            if (const auto rgb = layer->ReadInteger(kTrueColor)) {
                look.color = static_cast<QRgb>(*rgb & 0xFFFFFF);
            }
            // Both maps keep the first entry for a name. The upper-case one serves entities that
            // spell their layer differently from the table.
            const std::string name = dxf::Document::EntryName(*layer);
            layers_.emplace(name, look);
            layersUpper_.emplace(Upper(name), look);
        }
    }

    void ModelEntity(const embedded::LocatedEntity& located) {
        try {
            ModelEntityOrThrow(located);
        } catch (const std::exception&) {
            // A malformed entity is left out; the rest of the drawing is still painted.
        }
    }

    void Finish() { Flush(); }

private:
    void ModelEntityOrThrow(const embedded::LocatedEntity& located) {
        const Object& entity = *located.entity;
        const bool highlighted = options_.highlighted.count(&entity) != 0;
        const Inherited model{"0", foreground_, false};
        const double w = located.extents.Width() / unitsPerPixel_;
        const double h = located.extents.Height() / unitsPerPixel_;
        // At 10 units per pixel an entity of 8 by 6 units covers 0.8 by 0.6 pixels and becomes a
        // dot. A highlighted one takes the full path, so that it is still drawn with the highlight
        // pen.
        if (w < 1.0 && h < 1.0 && !highlighted) {
            // Under a pixel: one dot where it lies, or nothing for a text.
            const std::string_view type = dxf::TrimBlanks(entity.Type());
            if (type == "TEXT" || type == "MTEXT") {
                return;
            }
            // The layer is checked here as well, because this path does not pass through Entity: a
            // frozen layer must not leave dots.
            const auto look = Look(entity, model, 0);
            if (!look) {
                return;
            }
            SetPen(look->color, false);
            const PlanePoint middle{(located.extents.min.x + located.extents.max.x) / 2.0,
                                    (located.extents.min.y + located.extents.max.y) / 2.0};
            dots_.push_back(toScreen_.map(Q(middle)));
            return;
        }
        Entity(entity, toScreen_, model, 0, highlighted);
    }

    struct Resolved {
        QRgb color;
        std::string_view layer;
    };

    QRgb AciColor(int aci) const {
        // Index 7 is black or white depending on the background. Numbers outside 1 to 255 also get
        // the foreground, which keeps the table index below in range.
        if (aci == 7 || aci <= 0 || aci > 255) {
            return foreground_;
        }
        return render::kAciPalette[static_cast<std::size_t>(aci)] | 0xFF000000u;
    }

    const LayerLook* FindLayer(std::string_view name) const {
        // The exact spelling is tried first: std::less<> finds a string_view without building a
        // string, while the second lookup has to make an upper-case copy.
        if (const auto it = layers_.find(name); it != layers_.end()) {
            return &it->second;
        }
        if (const auto it = layersUpper_.find(Upper(name)); it != layersUpper_.end()) {
            return &it->second;
        }
        return nullptr;
    }

    // The entity's effective layer and colour; nothing when its layer is off or frozen.
    std::optional<Resolved> Look(const Object& entity, const Inherited& inherited,
                                 int depth) const {
        const Common common = ReadCommon(entity);
        std::string_view layer = common.layer;
        // Inside a block, layer "0" means the layer of the reference. An entity on "0" within a
        // reference on WALLS is hidden when WALLS is frozen, and takes its colour when coloured by
        // layer.
        if (depth > 0 && layer == "0") {
            layer = inherited.layer;
        }
        const LayerLook* look = FindLayer(layer);
        if (look != nullptr && !look->visible) {
            return std::nullopt;
        }
        const QRgb layerColor = look != nullptr ? look->color : foreground_;
        // The order decides: a true colour beats the index, 0 takes the reference's colour, and
        // 256, which is also the default, takes the layer's. Within a red reference on a green
        // layer, an entity on layer "0" is red with 0 and green with 256.
        if (common.trueColor) {
            return Resolved{static_cast<QRgb>(*common.trueColor & 0xFFFFFF), layer};
        }
        const std::int64_t aci = common.color.value_or(256);
        if (aci == 0) {
            return Resolved{depth > 0 ? inherited.color : foreground_, layer};
        }
        if (aci >= 256 || aci < 0) {
            return Resolved{layerColor, layer};
        }
        return Resolved{AciColor(static_cast<int>(aci)), layer};
    }

    // ---- Drawing primitives, in pixels ----

    void SetPen(QRgb color, bool highlighted) {
        // Some colours arrive without alpha and others with it, so it is set before the
        // comparison. It also means the initial penColor_ of 0 matches no colour, and the first
        // call takes effect.
        color |= 0xFF000000u;
        if (color == penColor_ && highlighted == penHighlighted_) {
            return;
        }
        // The gathered lines belong to the old pen, so they have to be drawn before it is
        // replaced.
        Flush();
        penColor_ = color;
        penHighlighted_ = highlighted;
    }

    QPen CurrentPen() const {
        QPen pen{QColor::fromRgb(penColor_), penHighlighted_ ? 2.0 : 0.0};
        // A cosmetic pen keeps its width in pixels whatever the painter's transform; width 0 draws
        // one pixel.
        pen.setCosmetic(true);
        if (penHighlighted_) {
            pen.setStyle(Qt::DashLine);
        }
        return pen;
    }

    void Flush() {
        if (lines_.empty() && dots_.empty()) {
            return;
        }
        // Lines and dots are already in pixels, so mapping them once more would misplace them.
        painter_.setTransform(QTransform());
        painter_.setPen(CurrentPen());
        if (!lines_.empty()) {
            painter_.drawLines(lines_.data(), static_cast<int>(lines_.size()));
            lines_.clear();
        }
        if (!dots_.empty()) {
            painter_.drawPoints(dots_.data(), static_cast<int>(dots_.size()));
            dots_.clear();
        }
    }

    void Segment(QPointF a, QPointF b) {
        if (lines_.size() >= kLineBatch) {
            Flush();
        }
        if (ClipSegment(a, b, clip_)) {
            // Points and segments without length are kept as dots, so that they show up as one
            // pixel.
            if (a == b) {
                dots_.push_back(a);
            } else {
                lines_.emplace_back(a, b);
            }
        }
    }

    // A chain of drawing points mapped by `m`.
    void Chain(const std::vector<PlanePoint>& points, const QTransform& m, bool closed) {
        if (points.empty()) {
            return;
        }
        QPointF previous = m.map(Q(points.front()));
        if (points.size() == 1) {
            Segment(previous, previous);
            return;
        }
        const QPointF first = previous;
        for (std::size_t i = 1; i < points.size(); ++i) {
            // `previous` stays the unclipped point: Segment clips its own copies, so the next
            // segment still starts at the true vertex.
            const QPointF next = m.map(Q(points[i]));
            Segment(previous, next);
            previous = next;
        }
        if (closed) {
            Segment(previous, first);
        }
    }

    // An elliptical arc c + u cos t + v sin t for t from t0 by `sweep`, mapped by `m`.
    void EllipseArc(PlanePoint c, PlanePoint u, PlanePoint v, double t0, double sweep,
                    const QTransform& m) {
        // The longer half axis in pixels sets the number of chords, so the flatter direction gets
        // at least the accuracy it needs.
        const double radius = std::max(std::hypot(u.x, u.y), std::hypot(v.x, v.y));
        const int steps = ArcSteps(radius * ScaleOf(m), sweep);
        std::vector<PlanePoint> points;
        points.reserve(static_cast<std::size_t>(steps) + 1);
        // Runs to `steps` inclusive, since n chords have n + 1 points. A negative sweep walks the
        // curve clockwise.
        for (int i = 0; i <= steps; ++i) {
            const double t = t0 + sweep * i / steps;
            points.push_back({c.x + u.x * std::cos(t) + v.x * std::sin(t),
                              c.y + u.y * std::cos(t) + v.y * std::sin(t)});
        }
        Chain(points, m, false);
    }

    void Arc(PlanePoint c, double r, double start, double sweep, const QTransform& m) {
        EllipseArc(c, {r, 0.0}, {0.0, r}, start, sweep, m);
    }

    // A polyline through `points` whose segment from point i bulges by bulges[i].
    void BulgedChain(const std::vector<PlanePoint>& points, const std::vector<double>& bulges,
                     bool closed, const QTransform& m) {
        const std::size_t n = points.size();
        if (n == 0) {
            return;
        }
        std::vector<PlanePoint> straight{points.front()};
        // A closed chain has one segment more, and the modulo below leads it from the last point
        // to the first. Missing bulges count as straight.
        const std::size_t segments = closed ? n : n - 1;
        for (std::size_t i = 0; i < segments; ++i) {
            const PlanePoint a = points[i];
            const PlanePoint b = points[(i + 1) % n];
            const double bulge = i < bulges.size() ? bulges[i] : 0.0;
            const double chord = std::hypot(b.x - a.x, b.y - a.y);
            if (bulge == 0.0 || !std::isfinite(bulge) || chord == 0.0) {
                straight.push_back(b);
                continue;
            }
            // The arc's centre lies off the chord's middle, to the left for a positive bulge.
            const double sweep = 4.0 * std::atan(bulge);
            const double offset = chord * (1.0 - bulge * bulge) / (4.0 * bulge);
            const PlanePoint normal{-(b.y - a.y) / chord, (b.x - a.x) / chord};
            const PlanePoint center{(a.x + b.x) / 2.0 + normal.x * offset,
                                    (a.y + b.y) / 2.0 + normal.y * offset};
            const double radius = std::hypot(a.x - center.x, a.y - center.y);
            const double start = std::atan2(a.y - center.y, a.x - center.x);
            const int steps = ArcSteps(radius * ScaleOf(m), sweep);
            for (int k = 1; k <= steps; ++k) {
                const double t = start + sweep * k / steps;
                // The last point is b itself and not its computed value, so rounding leaves no gap
                // before the next segment.
                straight.push_back(k == steps ? b
                                              : PlanePoint{center.x + radius * std::cos(t),
                                                           center.y + radius * std::sin(t)});
            }
        }
        // Passed as open because a closed polyline has already been led back to its first point
        // above.
        Chain(straight, m, false);
    }

    void Filled(const std::vector<PlanePoint>& corners, const QTransform& m) {
        QPolygonF polygon;
        for (const PlanePoint& p : corners) {
            polygon << m.map(Q(p));
        }
        if (!polygon.boundingRect().intersects(clip_)) {
            return;
        }
        // Lines gathered so far are drawn first, so that the filled shape lies over what came
        // before it in the drawing.
        Flush();
        painter_.setTransform(QTransform());
        painter_.setPen(CurrentPen());
        painter_.setBrush(QColor::fromRgb(penColor_));
        painter_.drawPolygon(polygon);
        painter_.setBrush(Qt::NoBrush);
    }

    // Glyphs of `text` laid out from (x, baseline) in text coordinates (y up), mapped to
    // pixels by `m`; `stretch` widens them (the width factor).
    void Glyphs(const QString& text, const QTransform& m, double x, double baseline, double height,
                double stretch) {
        // The font is taken at about the size the text shows at, so that the glyphs are drawn
        // from outlines of that size; the painter only turns, stretches and evens out the rest.
        const TextFont& font = Font();
        const double ratio = font.capHeight / kFontPixels;
        // The font size whose capitals reach the text's height on the screen: with capitals at 0.7
        // of the size, a text 14 pixels high asks for size 20.
        const double shown = height * std::hypot(m.m21(), m.m22()) / ratio;
        const int pixels = static_cast<int>(std::clamp(std::round(shown), 1.0, 4096.0));
        // Makes up for the rounding to whole pixels. A height of 14.28 at one pixel per unit asks
        // for 20.4, gets 20, and k becomes 14.28 / 14 = 1.02.
        const double k = height / (pixels * ratio);
        // Text coordinates to pixels, with the font's y down.
        const QTransform glyphs = QTransform(k * stretch, 0.0, 0.0, -k, x, baseline) * m;
        Flush();
        painter_.setTransform(glyphs);
        painter_.setFont(SizedFont(pixels));
        painter_.setPen(QColor::fromRgb(penColor_));
        // Moves the text down by the font's lift, at the chosen size, so that the capitals stand
        // on the baseline.
        painter_.drawText(QPointF(0.0, font.capLift * pixels / kFontPixels), text);
        painter_.setTransform(QTransform());
    }

    const QFont& SizedFont(int pixels) {
        // Fonts are kept by pixel size for the whole Paint call. The returned reference stays
        // valid, since a std::map does not move its elements when others are added.
        auto it = fonts_.find(pixels);
        if (it == fonts_.end()) {
            QFont font = Font().font;
            font.setPixelSize(pixels);
            it = fonts_.emplace(pixels, font).first;
        }
        return it->second;
    }

    double Advance(const QString& text, double height, double stretch) const {
        const TextFont& font = Font();
        // Measured once at kFontPixels and scaled: with capitals 70 high, an advance of 140
        // becomes 10 units for a text 5 units high.
        return QFontMetricsF(font.font).horizontalAdvance(text) * height / font.capHeight * stretch;
    }

    // ---- Entities ----

    void Entity(const Object& entity, const QTransform& m, const Inherited& inherited, int depth,
                bool highlighted) {
        // Caught at this level too, so that one bad entity within a block costs just itself and
        // not the rest of the block.
        try {
            const auto look = Look(entity, inherited, depth);
            if (!look) {
                return;
            }
            SetPen(look->color, highlighted);
            // The resolved layer and colour become what the contents inherit, so ByBlock and layer
            // "0" carry through nested references.
            Shape(entity, m, Inherited{look->layer, look->color, highlighted}, depth);
        } catch (const std::exception&) {
            // A malformed entity is left out; the rest of the drawing is still painted.
        }
    }

    PlanePoint Point(const Object& entity, int code) const {
        const auto p = entity.ReadPoint(code);
        return p ? PlanePoint{(*p)[0], (*p)[1]} : PlanePoint{};
    }

    void Shape(const Object& entity, const QTransform& m, const Inherited& self, int depth) {
        // The typed views are built on a non-const Object, hence the cast. Here they are used for
        // reading.
        Object& object = const_cast<Object&>(entity);
        const std::string_view type = dxf::TrimBlanks(entity.Type());
        if (type == "LINE") {
            PlanePoint a;
            PlanePoint b;
            EachDataTag(entity, [&](int code, std::string_view value) {
                switch (code) {
                    case dxf::gc::kLineStart:
                        a.x = Number(value);
                        break;
                    case dxf::gc::kLineStart + dxf::kPointYOffset:
                        a.y = Number(value);
                        break;
                    case dxf::gc::kLineEnd:
                        b.x = Number(value);
                        break;
                    case dxf::gc::kLineEnd + dxf::kPointYOffset:
                        b.y = Number(value);
                        break;
                    default:
                        break;
                }
            });
            Segment(m.map(Q(a)), m.map(Q(b)));
        } else if (type == "LWPOLYLINE") {
            const LwVertices v = ReadLwPolyline(entity);
            BulgedChain(v.points, v.bulges, v.closed, m);
        } else if (type == "POLYLINE") {
            const dxf::Polyline polyline(object);
            std::vector<PlanePoint> points;
            for (const dxf::Point3& p : polyline.Vertices()) {
                points.push_back({p[0], p[1]});
            }
            BulgedChain(points, polyline.Bulges(), polyline.IsClosed(), m);
        } else if (type == "CIRCLE") {
            const dxf::Circle circle(object);
            Arc({circle.Center()[0], circle.Center()[1]}, circle.Radius(), 0.0,
                2.0 * std::numbers::pi, m);
        } else if (type == "ARC") {
            const dxf::Arc arc(object);
            const double start = arc.StartDegrees() * kDegree;
            // From 350 to 10 degrees fmod leaves -340, and a full turn added gives the sweep of
            // 20. Equal angles give 0 and so become a whole circle.
            double sweep = std::fmod(arc.EndDegrees() * kDegree - start, 2.0 * std::numbers::pi);
            if (sweep <= 0.0) {
                sweep += 2.0 * std::numbers::pi;
            }
            Arc({arc.Center()[0], arc.Center()[1]}, arc.Radius(), start, sweep, m);
        } else if (type == "ELLIPSE") {
            const PlanePoint c = Point(entity, kEllipseCenter);
            const PlanePoint u = Point(entity, kEllipseMajor);
            const double ratio = entity.ReadDouble(kEllipseRatio).value_or(1.0);
            // The minor half axis is the major one turned by 90 degrees and shortened by the
            // ratio: (4, 0) with 0.5 gives (0, 2).
            const PlanePoint v{-u.y * ratio, u.x * ratio};
            // These are parameters in radians, unlike the degrees of an ARC or of a hatch edge, so
            // they are not converted.
            const double t0 = entity.ReadDouble(kEllipseStart).value_or(0.0);
            double sweep = entity.ReadDouble(kEllipseEnd).value_or(2.0 * std::numbers::pi) - t0;
            if (sweep <= 0.0) {
                sweep += 2.0 * std::numbers::pi;
            }
            EllipseArc(c, u, v, t0, std::min(sweep, 2.0 * std::numbers::pi), m);
        } else if (type == "SOLID" || type == "TRACE") {
            // Corners 1, 2, 4, 3 go around it; a triangle repeats its third corner.
            Filled({Point(entity, 10), Point(entity, 11), Point(entity, 13), Point(entity, 12)}, m);
        } else if (type == "3DFACE") {
            Chain({Point(entity, 10), Point(entity, 11), Point(entity, 12), Point(entity, 13)}, m,
                  true);
        } else if (type == "POINT") {
            const QPointF p = m.map(Q(Point(entity, 10)));
            Segment(p, p);
        } else if (type == "LEADER") {
            Chain(RepeatedPoints(entity, kLeaderVertex), m, false);
        } else if (type == "SPLINE") {
            std::vector<PlanePoint> points = RepeatedPoints(entity, kSplineFitPoint);
            // The curve is drawn as straight lines through its fit points. With fewer than two of
            // those the control points serve, which the true curve need not touch.
            if (points.size() < 2) {
                points = RepeatedPoints(entity, kSplineControlPoint);
            }
            Chain(points, m, false);
        } else if (type == "HATCH") {
            HatchOutline(entity, m);
        } else if (type == "TEXT" || type == "ATTRIB") {
            Text(entity, m, self.highlighted);
        } else if (type == "MTEXT") {
            MText(entity, m, self.highlighted);
        } else if (type == "INSERT") {
            Reference(entity, m, self, depth);
        } else if (type == "DIMENSION") {
            if (const auto name = entity.ReadRaw(kDimensionBlock)) {
                // A dimension is shown by the block that holds its ready-made lines and texts.
                // That block is drawn with `m` unchanged, as it has no insertion point or scale
                // applied here.
                if (const Object* block = doc_.FindBlock(dxf::TrimBlanks(*name))) {
                    BlockContents(*block, m, self, depth + 1);
                }
            }
        }
    }

    void Text(const Object& entity, const QTransform& m, bool highlighted) {
        // Most texts of a drawing seen whole are under a pixel: they cost one read.
        const double pixels = entity.ReadDouble(dxf::gc::kTextHeight).value_or(0.0) * ScaleOf(m);
        if (!(pixels >= kMinTextPixels) || !std::isfinite(pixels)) {
            return;
        }
        const embedded::TextFrame frame = embedded::FrameOfText(entity);
        // Maps text coordinates, with the reference point as origin and x along the text, first to
        // the drawing and then on through `m`.
        const QTransform place = QTransform(std::cos(frame.rotation), std::sin(frame.rotation),
                                            -std::sin(frame.rotation), std::cos(frame.rotation),
                                            frame.reference.x, frame.reference.y) *
                                 m;
        // The frame is based on an estimated width, so it is grown by a text height on each side
        // before the text is given up as out of view.
        if (!place.mapRect(QRectF(frame.x0, frame.y0, frame.x1 - frame.x0, frame.y1 - frame.y0))
                 .adjusted(-pixels, -pixels, pixels, pixels)
                 .intersects(clip_)) {
            return;
        }
        if (pixels < kGlyphPixels) {
            const double middle = (frame.y0 + frame.y1) / 2.0;
            Segment(place.map(QPointF(frame.x0, middle)), place.map(QPointF(frame.x1, middle)));
            return;
        }
        const auto raw = entity.ReadRaw(dxf::gc::kTextValue);
        const QString text = DisplayText(raw ? dxf::DecodeDxfEscapes(*raw) : std::string());
        if (text.isEmpty()) {
            return;
        }
        double stretch = entity.ReadDouble(kTextWidthFactor).value_or(1.0);
        if (!(stretch > 0.0)) {
            stretch = 1.0;
        }
        double x = 0.0;
        double baseline = frame.y0;
        const std::int64_t horizontal = entity.ReadInteger(dxf::gc::kTextHorizontal).value_or(0);
        // Codes 3 and 5 are aligned and fit. Without the second point there is nothing to stretch
        // to, and the text is placed like the others.
        const bool byTwoPoints =
            (horizontal == 3 || horizontal == 5) && entity.ReadPoint(dxf::gc::kTextAlignmentPoint);
        // Bottom alignment puts the lowest point of the glyphs, not the baseline, on the point.
        const bool attribute = dxf::TrimBlanks(entity.Type()) == "ATTRIB";
        if (horizontal <= 2 &&
            entity.ReadInteger(attribute ? kAttributeVertical : dxf::gc::kTextVertical) == 1 &&
            entity.ReadPoint(dxf::gc::kTextAlignmentPoint)) {
            // Raises the baseline by the font's descent, scaled from font pixels to the text's
            // height.
            baseline += Font().descent / Font().capHeight * frame.height;
        }
        // The frame places the text by an estimated width: the measured width takes its place,
        // at the same share of it left of the reference point (aligned and fit texts are
        // stretched between their two points). Left-aligned texts need no measuring.
        const bool measure = byTwoPoints || frame.x0 != 0.0 || highlighted;
        double advance = measure ? Advance(text, frame.height, stretch) : 0.0;
        if (byTwoPoints && advance > 0.0) {
            // Here frame.x1 is the distance to fill: 30 units with a measured advance of 20 widen
            // the glyphs by 1.5. The advance is updated as well, for the highlight's outline.
            stretch *= frame.x1 / advance;
            advance = frame.x1;
        } else if (frame.width > 0.0) {
            // A centred text estimated 10 wide has x0 = -5. If it measures 12, x becomes -5 / 10 *
            // 12 = -6 and the text stays centred.
            x = frame.x0 / frame.width * advance;
        }
        Glyphs(text, place, x, baseline, frame.height, stretch);
        if (highlighted) {
            SetPen(penColor_, true);
            const double top = baseline + frame.height;
            Chain({{x, baseline}, {x + advance, baseline}, {x + advance, top}, {x, top}}, place,
                  true);
        }
    }

    void MText(const Object& entity, const QTransform& m, bool highlighted) {
        const dxf::MText mtext(const_cast<Object&>(entity));
        const double height = mtext.Height();
        const double pixels = height * ScaleOf(m);
        if (!(pixels >= kMinTextPixels) || !std::isfinite(pixels)) {
            return;
        }
        double rotation = entity.ReadDouble(kMTextRotation).value_or(0.0) * kDegree;
        // An explicit rotation wins. Without one the direction vector is used, so (0, 1) turns the
        // text by 90 degrees; with neither it stays level.
        if (!entity.ReadDouble(kMTextRotation)) {
            const PlanePoint d = Point(entity, kMTextDirection);
            if (d.x != 0.0 || d.y != 0.0) {
                rotation = std::atan2(d.y, d.x);
            }
        }
        const dxf::Point3 at = mtext.InsertionPoint();
        const QTransform place = QTransform(std::cos(rotation), std::sin(rotation),
                                            -std::sin(rotation), std::cos(rotation), at[0], at[1]) *
                                 m;
        const QStringList lines = PlainMText(mtext.Value());
        const double factor = entity.ReadDouble(kMTextSpacingFactor).value_or(1.0);
        const double spacing = height * kMTextLineSpacing * (factor > 0.0 ? factor : 1.0);
        // With height 3 and factor 1 the spacing is 5, and three lines come to 3 + 2 * 5 = 13.
        // Without lines the value is negative, but then the loop below does not run.
        const double total = height + spacing * static_cast<double>(lines.size() - 1);
        // Attachment 1 to 9: top, middle, bottom rows of left, centre, right.
        const int attachment = static_cast<int>(
            std::clamp<std::int64_t>(entity.ReadInteger(kMTextAttachment).value_or(1), 1, 9));
        // Attachment 6 gives column 2 and row 1, the right end of the middle row. The column then
        // shifts a line left by 0, half or all of its width.
        const int column = (attachment - 1) % 3;
        const int row = (attachment - 1) / 3;
        // How far the block's top lies above the insertion point. Three lines with a total of 13,
        // middle row, start at 6.5, with baselines at 3.5, -1.5 and -6.5: the block spans 6.5
        // either way.
        const double top = row == 0 ? 0.0 : (row == 1 ? total / 2.0 : total);
        for (qsizetype i = 0; i < lines.size(); ++i) {
            const double baseline = top - height - spacing * static_cast<double>(i);
            if (pixels < kGlyphPixels) {
                const double width =
                    embedded::EstimateTextWidth(lines[i].toStdString(), height, 1.0);
                const double x = -width * column / 2.0;
                Segment(place.map(QPointF(x, baseline + height / 2.0)),
                        place.map(QPointF(x + width, baseline + height / 2.0)));
                continue;
            }
            // An empty line draws nothing but still takes its room, since the baseline follows
            // from the line's index.
            if (lines[i].isEmpty()) {
                continue;
            }
            const double advance = Advance(lines[i], height, 1.0);
            const double x = -advance * column / 2.0;
            Glyphs(lines[i], place, x, baseline, height, 1.0);
            if (highlighted) {
                SetPen(penColor_, true);
                Chain({{x, baseline},
                       {x + advance, baseline},
                       {x + advance, baseline + height},
                       {x, baseline + height}},
                      place, true);
            }
        }
    }

    const Object* Block(std::string_view name) {
        const auto it = blocks_.find(name);
        if (it != blocks_.end()) {
            return it->second;
        }
        const Object* block = doc_.FindBlock(name);
        // A name without a block is stored as null, so repeated references to it do not search the
        // document again.
        blocks_.emplace(std::string(name), block);
        return block;
    }

    void Reference(const Object& entity, const QTransform& m, const Inherited& self, int depth) {
        const dxf::Insert insert(const_cast<Object&>(entity));
        if (depth < kMaxBlockDepth) {
            if (const Object* block = Block(dxf::TrimBlanks(insert.BlockName()))) {
                const PlanePoint base = Point(*block, dxf::gc::kBlockBasePoint);
                const dxf::Point3 at = insert.InsertionPoint();
                const dxf::Point3 scale = insert.Scale();
                const double rotation = insert.RotationDegrees() * kDegree;
                const QTransform turn(std::cos(rotation), std::sin(rotation), -std::sin(rotation),
                                      std::cos(rotation), at[0], at[1]);
                std::int64_t columns =
                    std::max<std::int64_t>(1, entity.ReadInteger(kInsertColumns).value_or(1));
                std::int64_t rows =
                    std::max<std::int64_t>(1, entity.ReadInteger(kInsertRows).value_or(1));
                // Dividing avoids the overflow that columns * rows could have. 64 by 64 passes, as
                // 64 is not above 4096 / 64; 100 by 50 exceeds 81 and is cut to one copy.
                if (columns > kMaxArrayCopies / rows) {
                    columns = 1;
                    rows = 1;
                }
                const double columnSpacing = entity.ReadDouble(kInsertColumnSpacing).value_or(0.0);
                const double rowSpacing = entity.ReadDouble(kInsertRowSpacing).value_or(0.0);
                for (std::int64_t row = 0; row < rows; ++row) {
                    for (std::int64_t column = 0; column < columns; ++column) {
                        // Applied left to right. The array offset comes after the scale, so
                        // spacing is not scaled, and before the turn, so the grid turns along.
                        // With base (1, 0), scale 2, column 1 at spacing 10, 90 degrees and
                        // insertion at (100, 50), the point (2, 0) goes to (1, 0), (2, 0), (12,
                        // 0), (0, 12) and (100, 62).
                        const QTransform local =
                            QTransform::fromTranslate(-base.x, -base.y) *
                            QTransform::fromScale(scale[0], scale[1]) *
                            QTransform::fromTranslate(columnSpacing * static_cast<double>(column),
                                                      rowSpacing * static_cast<double>(row)) *
                            turn * m;
                        BlockContents(*block, local, self, depth + 1);
                    }
                }
            }
        }
        // The attributes follow the reference and stand where they are.
        for (const Object* next = entity.Next();
             next != nullptr && next->IsSubEntity() && dxf::TrimBlanks(next->Type()) == "ATTRIB";
             next = next->Next()) {
            if ((next->ReadInteger(kAttributeFlags).value_or(0) & kAttributeInvisible) == 0) {
                // Uses `m` and the unchanged depth, since attributes are not block contents: at
                // depth 0, one on layer "0" really is on that layer.
                Entity(*next, m, self, depth, self.highlighted);
            }
        }
    }

    void BlockContents(const Object& block, const QTransform& m, const Inherited& reference,
                       int depth) {
        // Dimensions come here without a depth check of their own, so this test ends a dimension
        // block that leads back to itself.
        if (depth > kMaxBlockDepth) {
            return;
        }
        for (const Object& entity : doc_.BlockEntities(block)) {
            // An ATTDEF is the template of an attribute. The values shown are those of the ATTRIB
            // entities behind each reference.
            if (dxf::TrimBlanks(entity.Type()) == "ATTDEF") {
                continue;
            }
            Entity(entity, m, reference, depth, reference.highlighted);
        }
    }

    // The boundary paths of a hatch: polyline paths with their bulges, and edge paths of
    // lines, arcs, elliptic arcs and splines (through their control points).
    void HatchOutline(const Object& entity, const QTransform& m) {
        const std::span<const dxf::Tag> tags = entity.Tags();
        const std::size_t end = entity.DataEnd();
        // `i` stays on the last tag consumed. The two lambdas below and Edge share it, so the
        // boundary data has to be asked for in the order in which it is stored.
        std::size_t i = entity.FindData(91).value_or(end);
        auto next = [&](int code) -> std::optional<double> {
            // The value of the next tag when it has `code`.
            if (i + 1 < end && tags[i + 1].code == code) {
                ++i;
                return dxf::ParseDouble(tags[i].Value());
            }
            return std::nullopt;
        };
        auto point = [&](int code) -> std::optional<PlanePoint> {
            const auto x = next(code);
            const auto y = x ? next(code + 10) : std::nullopt;
            if (!x || !y) {
                return std::nullopt;
            }
            return PlanePoint{*x, *y};
        };
        if (i >= end) {
            return;
        }
        const auto paths = dxf::ParseInteger(tags[i].Value()).value_or(0);
        for (std::int64_t path = 0; path < paths; ++path) {
            const auto flags = next(92);
            // Without the path's flags the reading is out of step with the data, so it stops. The
            // paths drawn until then remain.
            if (!flags) {
                return;
            }
            // Bit 2 marks a polyline path: flags 3 and 7 have it, while 1 and 5 announce a list of
            // edges.
            if ((static_cast<std::int64_t>(*flags) & 2) != 0) {
                const bool hasBulge = next(72).value_or(0.0) != 0.0;
                const bool closed = next(73).value_or(0.0) != 0.0;
                // The count comes from the file and is not used to reserve memory; the loop also
                // ends at the first missing point.
                const auto count = static_cast<std::int64_t>(next(93).value_or(0.0));
                std::vector<PlanePoint> points;
                std::vector<double> bulges;
                for (std::int64_t k = 0; k < count; ++k) {
                    const auto p = point(10);
                    if (!p) {
                        return;
                    }
                    points.push_back(*p);
                    bulges.push_back(hasBulge ? next(42).value_or(0.0) : 0.0);
                }
                BulgedChain(points, bulges, closed, m);
            } else {
                const auto edges = static_cast<std::int64_t>(next(93).value_or(0.0));
                for (std::int64_t k = 0; k < edges; ++k) {
                    const auto kind = next(72);
                    if (!kind) {
                        return;
                    }
                    // An unknown kind or a missing value leaves no way to tell where the next edge
                    // begins, so the rest of the hatch is left out.
                    if (!Edge(static_cast<int>(*kind), next, point, m)) {
                        return;
                    }
                }
            }
            // Source boundary objects.
            const auto sources = static_cast<std::int64_t>(next(97).value_or(0.0));
            // Passes over the handles listed here to reach the next path's flags. The test of the
            // code keeps a count that is too high from swallowing other tags.
            for (std::int64_t k = 0; k < sources && i + 1 < end && tags[i + 1].code == 330; ++k) {
                ++i;
            }
        }
    }

    // Reads one edge and draws it, returning false when it cannot be read. `next` and `point`
    // advance the caller's position, so reordering these calls would make them miss their tags.
    template <typename Next, typename PointOf>
    bool Edge(int kind, Next& next, PointOf& point, const QTransform& m) {
        switch (kind) {
            case 1: {
                const auto a = point(10);
                const auto b = a ? point(11) : std::nullopt;
                if (!b) {
                    return false;
                }
                Segment(m.map(Q(*a)), m.map(Q(*b)));
                return true;
            }
            case 2: {
                const auto c = point(10);
                const auto r = next(40);
                const auto start = next(50);
                const auto stop = next(51);
                const bool ccw = next(73).value_or(1.0) != 0.0;
                if (!c || !r || !start || !stop) {
                    return false;
                }
                double sweep = std::fmod((*stop - *start) * kDegree, 2.0 * std::numbers::pi);
                if (sweep <= 0.0) {
                    sweep += 2.0 * std::numbers::pi;
                }
                // A clockwise edge keeps its angles counter-clockwise, mirrored in x.
                const double t0 = ccw ? *start * kDegree : -*start * kDegree;
                Arc(*c, *r, t0, ccw ? sweep : -sweep, m);
                return true;
            }
            case 3: {
                const auto c = point(10);
                const auto u = c ? point(11) : std::nullopt;
                const auto ratio = next(40);
                const auto start = next(50);
                const auto stop = next(51);
                const bool ccw = next(73).value_or(1.0) != 0.0;
                if (!u || !ratio || !start || !stop) {
                    return false;
                }
                double sweep = std::fmod((*stop - *start) * kDegree, 2.0 * std::numbers::pi);
                if (sweep <= 0.0) {
                    sweep += 2.0 * std::numbers::pi;
                }
                // The minor half axis as for an ELLIPSE entity; the converted angles then serve
                // directly as the curve's parameter.
                const PlanePoint v{-u->y * *ratio, u->x * *ratio};
                const double t0 = ccw ? *start * kDegree : -*start * kDegree;
                EllipseArc(*c, *u, v, t0, ccw ? sweep : -sweep, m);
                return true;
            }
            case 4: {
                // The values are not needed, but the calls are: they step past these tags to the
                // counts behind them. The knots are passed over in the same way.
                next(94);
                next(73);
                next(74);
                const auto knots = static_cast<std::int64_t>(next(95).value_or(0.0));
                const auto controls = static_cast<std::int64_t>(next(96).value_or(0.0));
                for (std::int64_t k = 0; k < knots; ++k) {
                    next(40);
                }
                std::vector<PlanePoint> points;
                for (std::int64_t k = 0; k < controls; ++k) {
                    const auto p = point(10);
                    if (!p) {
                        return false;
                    }
                    points.push_back(*p);
                    // Steps past a weight if the point has one. It does not affect the lines
                    // drawn.
                    next(42);
                }
                const auto fits = static_cast<std::int64_t>(next(97).value_or(0.0));
                std::vector<PlanePoint> fitPoints;
                for (std::int64_t k = 0; k < fits; ++k) {
                    if (const auto p = point(11)) {
                        fitPoints.push_back(*p);
                    }
                }
                // Consumes the start and end tangents when present, so that the following edge or
                // path is read from its first tag.
                point(12);
                point(13);
                Chain(fitPoints.size() >= 2 ? fitPoints : points, m, false);
                return true;
            }
            default:
                return false;
        }
    }

    QPainter& painter_;
    // Held by reference, like the painter and the document, so a Painting must not outlast the
    // Paint call that made it.
    const RenderOptions& options_;
    const dxf::Document& doc_;
    const QTransform toScreen_;
    const double unitsPerPixel_;
    const QRectF clip_;
    QRgb foreground_ = 0xFFFFFFFF;
    std::map<std::string, LayerLook, std::less<>> layers_;
    std::map<std::string, LayerLook, std::less<>> layersUpper_;
    std::map<std::string, const Object*, std::less<>> blocks_;
    QRgb penColor_ = 0;
    bool penHighlighted_ = false;
    std::vector<QLineF> lines_;
    std::vector<QPointF> dots_;
    std::map<int, QFont> fonts_;
};

}  // namespace

DrawingRenderer::DrawingRenderer(const embedded::EmbeddedHost& host) : host_(host) {}

void DrawingRenderer::Paint(QPainter& painter, const ViewTransform& view,
                            const RenderOptions& options) const {
    painter.save();
    // The background is filled in pixels, whatever transform the caller had set; save and restore
    // give the caller's state back afterwards.
    painter.setTransform(QTransform());
    painter.fillRect(QRect(QPoint(0, 0), view.Viewport()), options.background);
    if (host_.HasDrawing()) {
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setRenderHint(QPainter::TextAntialiasing, true);
        painter.setBrush(Qt::NoBrush);
        Painting painting(painter, view, options, host_.Drawing());
        // Grown by the width of one pixel, so that entities lying right on the edge of the view
        // are still asked for.
        const PlaneBox visible = view.VisibleBox().Grown(view.UnitsPerPixel());
        for (const embedded::LocatedEntity& located : host_.ModelEntitiesIn(visible)) {
            painting.ModelEntity(located);
        }
        // Draws the lines still gathered for the last pen. It has to come before the restore,
        // while the painter has the settings made above.
        painting.Finish();
    }
    painter.restore();
}

std::optional<embedded::PlaneBox> DrawingRenderer::Extents() const {
    return host_.ModelExtents();
}

}  // namespace velmo::qt
