/*
 * Flattens model space into strokes and texts with resolved colours, placed in drawing units, and
 * gathers their bounds. SceneBuilder reads the layer table first, since Entity needs it to settle
 * visibility and colour before Shape picks a drawing method by type. Insert calls Entity again for
 * a block's contents, handing down a combined Affine, the reference's colour and layer, and a
 * greater depth. Geometry ends in Stroke or AddText, which apply the Affine, grow the bounds and
 * append the item, so the item order is the order of the walk.
 */
#include "render/Scene.h"

#include "dxf/DxfCodes.h"
#include "dxf/DxfEntities.h"
#include "dxf/DxfText.h"
#include "host/embedded/BoundaryTrace.h"
#include "host/embedded/EntityShapes.h"
#include "render/AciPalette.h"
#include "render/TextCodes.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <numbers>
#include <string_view>

namespace velmo::render {

namespace {

using dxf::Object;
using embedded::PlaneBox;
using embedded::PlanePoint;

constexpr double kDegree = std::numbers::pi / 180.0;
constexpr double kTwoPi = 2.0 * std::numbers::pi;
// A whole circle is drawn with this many chords; an arc with its share of them, at least 2.
constexpr int kChordsPerCircle = 96;
// References nested deeper than this are not drawn: a block that holds itself ends here.
constexpr int kMaxBlockDepth = 16;

// Read from layers and from entities alike; where present it wins over the indexed colour.
constexpr int kTrueColor = 420;
constexpr int kLayerFlags = 70;
// A bit within the kLayerFlags value, not a value of its own.
constexpr int kLayerFrozen = 1;
// Not colours but markers, lying outside the palette's 1 to 255: take the reference's colour, or
// (256) the layer's.
constexpr int kByBlock = 0;
constexpr int kByLayer = 256;
constexpr int kWhite = 7;
// A group code has a meaning only within its entity type: 41 is a width factor here and an
// ellipse's start below, and 11 serves both an MTEXT direction and an ellipse's major axis.
constexpr int kTextWidthFactor = 41;
constexpr int kMTextAttachment = 71;
constexpr int kMTextRotation = 50;
constexpr int kMTextDirection = 11;
constexpr int kEllipseCenter = 10;
constexpr int kEllipseMajor = 11;
constexpr int kEllipseRatio = 40;
constexpr int kEllipseStart = 41;
constexpr int kEllipseEnd = 42;
// MTEXT lines lie this many text heights apart.
constexpr double kMTextLineSpacing = 5.0 / 3.0;

// Makes layer names match whatever their case. Filling the layer map and looking into it must both
// go through this.
std::string Upper(std::string_view text) {
    std::string result(text);
    for (char& c : result) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return result;
}

// A plane affine map: x' = a·x + b·y + c, y' = d·x + e·y + f.
struct Affine {
    // The defaults are the identity, which Build uses for model space itself.
    double a = 1, b = 0, c = 0, d = 0, e = 1, f = 0;

    PlanePoint operator()(PlanePoint p) const {
        return {a * p.x + b * p.y + c, d * p.x + e * p.y + f};
    }
    // Applies this map first and `outer` second; the order matters. Doubling and then moving by 10
    // takes 3 to 16, while moving first and doubling after takes it to 26.
    Affine Then(const Affine& outer) const {
        return {outer.a * a + outer.b * d,           outer.a * b + outer.b * e,
                outer.a * c + outer.b * f + outer.c, outer.d * a + outer.e * d,
                outer.d * b + outer.e * e,           outer.d * c + outer.e * f + outer.f};
    }
    // The direction a counter-clockwise angle takes, and the factor lengths along it grow by.
    double Angle(double angle) const {
        // A direction has no position, so the shifts c and f are left out. The result follows
        // mirroring too: with x' = -x, the angle 0 becomes pi.
        return std::atan2(d * std::cos(angle) + e * std::sin(angle),
                          a * std::cos(angle) + b * std::sin(angle));
    }
    // The length a unit vector at this angle has after the map. With a = 2 and e = 3 it is 2 along
    // x and 3 along y.
    double Stretch(double angle) const {
        return std::hypot(a * std::cos(angle) + b * std::sin(angle),
                          d * std::cos(angle) + e * std::sin(angle));
    }
};

// The defaults, black and visible, also stand in for a layer missing from the table.
struct LayerLook {
    Rgb color = 0;
    bool visible = true;
};

// The ACI colour on a white picture: 7 (and 255's white) is black.
Rgb OnWhite(std::int64_t aci) {
    // The range test also guards the palette index below; numbers outside 1 to 255 come out black.
    if (aci <= 0 || aci > 255 || aci == kWhite) {
        return 0x000000;
    }
    const Rgb rgb = kAciPalette[static_cast<std::size_t>(aci)];
    return rgb == 0xFFFFFF ? 0x000000 : rgb;
}

// Angles are in radians, and a negative sweep runs clockwise. Both end points are included, so
// there is one point more than chords: a quarter circle has 24 chords and 25 points.
std::vector<PlanePoint> ArcPoints(PlanePoint center, double radius, double start, double sweep) {
    // The count is rounded up, and the minimum of 2 guarantees a point between the ends, which
    // Polyline relies on when it cuts both ends off.
    const int steps =
        std::max(2, static_cast<int>(std::ceil(std::abs(sweep) / kTwoPi * kChordsPerCircle)));
    std::vector<PlanePoint> points;
    points.reserve(static_cast<std::size_t>(steps) + 1);
    for (int i = 0; i <= steps; ++i) {
        const double t = start + sweep * i / steps;
        points.push_back({center.x + radius * std::cos(t), center.y + radius * std::sin(t)});
    }
    return points;
}

// Drops z: the picture shows the drawing from above.
PlanePoint Plane(const dxf::Point3& p) {
    return {p[0], p[1]};
}

// Good for one Build, which moves the scene out. It keeps a reference to the document, which must
// outlive it.
class SceneBuilder {
public:
    explicit SceneBuilder(const dxf::Document& doc) : doc_(doc) {
        for (Object* layer : doc.TableEntries("LAYER")) {
            LayerLook look;
            // A negative colour number means the layer is switched off and its magnitude is still
            // the colour: -3 is colour 3, not shown.
            const std::int64_t color = layer->ReadInteger(dxf::gc::kColor).value_or(kWhite);
            look.visible =
                color >= 0 && (layer->ReadInteger(kLayerFlags).value_or(0) & kLayerFrozen) == 0;
            look.color = OnWhite(std::abs(color));
            if (const auto rgb = layer->ReadInteger(kTrueColor)) {
                look.color = static_cast<Rgb>(*rgb & 0xFFFFFF);
            }
            // emplace keeps the first entry if two names differ only in case.
            layers_.emplace(Upper(dxf::Document::EntryName(*layer)), look);
        }
    }

    Scene Build() {
        for (const Object& entity : doc_.ModelSpace()) {
            // Model space has no reference around it, so an entity here that asks for its block's
            // colour gets black.
            Entity(entity, Affine{}, 0x000000, "0", 0);
        }
        return std::move(scene_);
    }

private:
    // Settles what an entity inherits, then draws it. `to` maps the entity's coordinates to model
    // space; `blockColor` and `blockLayer` are those of the reference it sits in, already
    // resolved.
    void Entity(const Object& entity, const Affine& to, Rgb blockColor, std::string_view blockLayer,
                int depth) {
        std::string layer = dxf::ReadLayer(entity);
        if (layer == "0" && depth > 0) {
            layer = std::string(blockLayer);  // layer 0 inside a block takes the reference's
        }
        const auto found = layers_.find(Upper(layer));
        const LayerLook look = found == layers_.end() ? LayerLook{} : found->second;
        // This comes before Shape, so a reference on a hidden layer takes its whole contents with
        // it.
        if (!look.visible) {
            return;
        }
        Rgb color = look.color;
        const std::int64_t aci = entity.ReadInteger(dxf::gc::kColor).value_or(kByLayer);
        if (aci < 0) {
            return;  // an entity switched off
        }
        // Order of precedence: true colour, then the block's colour, then an indexed colour; with
        // kByLayer the layer's colour set above stays.
        if (const auto rgb = entity.ReadInteger(kTrueColor)) {
            color = static_cast<Rgb>(*rgb & 0xFFFFFF);
        } else if (aci == kByBlock) {
            color = blockColor;
        } else if (aci != kByLayer) {
            color = OnWhite(aci);
        }
        // The entities inside a block pass through here one by one, so a malformed one costs only
        // itself and not the rest of its block.
        try {
            Shape(const_cast<Object&>(entity), to, color, layer, depth);
        } catch (const std::exception&) {
            // A malformed entity is left out; the rest of the drawing is still drawn.
        }
    }

    // Types not named here draw nothing.
    void Shape(Object& entity, const Affine& to, Rgb color, const std::string& layer, int depth) {
        const std::string_view type = dxf::TrimBlanks(entity.Type());
        if (type == "LINE") {
            const dxf::Line line(entity);
            Stroke({Plane(line.Start()), Plane(line.End())}, false, false, to, color);
        } else if (type == "LWPOLYLINE" || type == "POLYLINE") {
            Polyline(entity, to, color);
        } else if (type == "CIRCLE") {
            const dxf::Circle circle(entity);
            std::vector<PlanePoint> points =
                ArcPoints(Plane(circle.Center()), circle.Radius(), 0.0, kTwoPi);
            // After a full turn the last point repeats the first. The closed stroke draws that
            // last edge itself, so the repeat is dropped and 96 points remain.
            points.pop_back();
            Stroke(std::move(points), true, false, to, color);
        } else if (type == "ARC") {
            const dxf::Arc arc(entity);
            // Arcs run counter-clockwise. From 350 to 10 degrees the remainder is -340, which
            // becomes a sweep of 20; equal angles give 0, which becomes a full circle.
            double sweep = std::fmod(arc.EndDegrees() - arc.StartDegrees(), 360.0);
            if (sweep <= 0.0) {
                sweep += 360.0;
            }
            Stroke(ArcPoints(Plane(arc.Center()), arc.Radius(), arc.StartDegrees() * kDegree,
                             sweep * kDegree),
                   false, false, to, color);
        } else if (type == "ELLIPSE") {
            Ellipse(entity, to, color);
        } else if (type == "TEXT") {
            Text(entity, to, color);
        } else if (type == "MTEXT") {
            MText(entity, to, color);
        } else if (type == "LEADER") {
            std::vector<PlanePoint> points;
            for (const dxf::Point3& p : dxf::Leader(entity).Vertices()) {
                points.push_back(Plane(p));
            }
            Stroke(std::move(points), false, false, to, color);
        } else if (type == "SOLID" || type == "TRACE" || type == "3DFACE") {
            Solid(entity, type != "3DFACE", to, color);
        } else if (type == "INSERT") {
            Insert(entity, to, color, layer, depth);
        }
    }

    // Takes points in the entity's own coordinates and maps them here, so callers must not apply
    // `to` themselves. An unfilled stroke of fewer than two points has nothing to show and adds
    // nothing to the bounds.
    void Stroke(std::vector<PlanePoint> points, bool closed, bool filled, const Affine& to,
                Rgb color) {
        if (points.size() < 2 && !filled) {
            return;
        }
        for (PlanePoint& p : points) {
            p = to(p);
            Include(p);
        }
        scene_.items.emplace_back(SceneStroke{std::move(points), closed, filled, color});
    }

    void Polyline(Object& entity, const Affine& to, Rgb color) {
        const dxf::Polyline polyline(entity);
        const std::vector<dxf::Point3> vertices = polyline.Vertices();
        const std::vector<double> bulges = polyline.Bulges();
        const bool closed = polyline.IsClosed();
        std::vector<PlanePoint> points;
        const std::size_t n = vertices.size();
        // A closed polyline has one more edge, from the last vertex back to the first through the
        // modulo below. Zero vertices need their own case, as n - 1 would wrap round to a huge
        // number.
        const std::size_t edges = closed ? n : (n == 0 ? 0 : n - 1);
        for (std::size_t i = 0; i < edges; ++i) {
            const PlanePoint a = Plane(vertices[i]);
            const PlanePoint b = Plane(vertices[(i + 1) % n]);
            points.push_back(a);
            // A vertex without a bulge of its own starts a straight edge.
            const double bulge = i < bulges.size() ? bulges[i] : 0.0;
            if (const auto arc = embedded::ArcOfBulge(a, b, bulge)) {
                std::vector<PlanePoint> curve =
                    ArcPoints(arc->center, arc->radius, arc->start, arc->sweep);
                // Both ends of the curve are left out: `a` is already in the list, and `b` arrives
                // with the next edge, the closing line or the last vertex. A half circle of 49
                // points adds 47.
                points.insert(points.end(), curve.begin() + 1, curve.end() - 1);
            }
        }
        if (!closed && n > 0) {
            points.push_back(Plane(vertices.back()));
        }
        Stroke(std::move(points), closed, false, to, color);
    }

    // The point at parameter t is c + u·cos t + v·sin t, with u the major axis measured from the
    // centre and v the minor one. The start and end are such parameters in radians, not angles
    // seen from the centre.
    void Ellipse(Object& entity, const Affine& to, Rgb color) {
        const auto center = entity.ReadPoint(kEllipseCenter);
        const auto major = entity.ReadPoint(kEllipseMajor);
        if (!center || !major) {
            return;
        }
        const double ratio = entity.ReadDouble(kEllipseRatio).value_or(1.0);
        const double start = entity.ReadDouble(kEllipseStart).value_or(0.0);
        double end = entity.ReadDouble(kEllipseEnd).value_or(kTwoPi);
        // Keeps the run counter-clockwise: from 5 to 1 becomes from 5 to about 7.28.
        if (end <= start) {
            end += kTwoPi;
        }
        const PlanePoint c = Plane(*center);
        const PlanePoint u = Plane(*major);
        // The major axis turned a quarter counter-clockwise and shortened: (4,0) with a ratio of
        // 0.5 gives (0,2).
        const PlanePoint v{-u.y * ratio, u.x * ratio};
        const int steps =
            std::max(2, static_cast<int>(std::ceil((end - start) / kTwoPi * kChordsPerCircle)));
        std::vector<PlanePoint> points;
        for (int i = 0; i <= steps; ++i) {
            const double t = start + (end - start) * i / steps;
            points.push_back({c.x + u.x * std::cos(t) + v.x * std::sin(t),
                              c.y + u.y * std::cos(t) + v.y * std::sin(t)});
        }
        Stroke(std::move(points), false, false, to, color);
    }

    // With `solidOrder` four corners come in zigzag order: (0,0), (1,0), (0,1), (1,1) would fill a
    // bow tie, and swapping the last two goes round the square. Three corners make a triangle and
    // need no swap; fewer draw nothing.
    void Solid(Object& entity, bool solidOrder, const Affine& to, Rgb color) {
        std::vector<PlanePoint> corners;
        for (int code : {10, 11, 12, 13}) {
            if (const auto p = entity.ReadPoint(code)) {
                corners.push_back(Plane(*p));
            }
        }
        if (corners.size() == 4 && solidOrder) {
            std::swap(corners[2], corners[3]);  // a solid's third and fourth corners cross over
        }
        if (corners.size() >= 3) {
            Stroke(std::move(corners), true, true, to, color);
        }
    }

    // `text` and `box` come in the entity's own coordinates and are mapped here.
    void AddText(SceneText text, const Affine& to, const PlaneBox& box) {
        // The angle before mapping is kept because Stretch needs it after text.rotation has been
        // overwritten.
        const double rotation = text.rotation;
        text.rotation = to.Angle(rotation);
        // Height runs at a right angle to the writing, so it grows by the stretch in that
        // direction: level text in a block scaled 2 by 3 becomes three times as high.
        text.height *= to.Stretch(rotation + std::numbers::pi / 2);
        text.at = to(text.at);
        // Leaves before the bounds are touched, so an empty or unusable text does not widen the
        // picture.
        if (text.height <= 0.0 || !std::isfinite(text.height) || text.text.empty()) {
            return;
        }
        // After a turn another corner can be the outermost, so two opposite ones would not do.
        for (const PlanePoint& corner : {box.min, box.max, PlanePoint{box.min.x, box.max.y},
                                         PlanePoint{box.max.x, box.min.y}}) {
            Include(to(corner));
        }
        scene_.items.emplace_back(std::move(text));
    }

    void Text(Object& entity, const Affine& to, Rgb color) {
        const dxf::Text view(entity);
        SceneText text;
        text.text = ReadableText(view.Value());
        text.height = view.Height();
        text.rotation = view.RotationDegrees() * kDegree;
        text.widthFactor = entity.ReadDouble(kTextWidthFactor).value_or(1.0);
        text.color = color;
        const dxf::TextAlignment alignment = view.Alignment();
        const PlanePoint insertion = Plane(view.InsertionPoint());
        const PlanePoint aligned = Plane(view.AlignmentPoint());
        // Plain left text on the baseline stands at its insertion point; other alignments use the
        // second point, or, for 3 and 5, both.
        switch (alignment.horizontal) {
            case 1:
            case 2:
                text.at = aligned;
                text.across = alignment.horizontal;
                text.up = alignment.vertical;
                break;
            case 3:  // aligned and fit: between the two points, centred on the baseline
            case 5:
                text.at = {(insertion.x + aligned.x) / 2, (insertion.y + aligned.y) / 2};
                text.across = 1;
                // The direction between the two points replaces the stored rotation: from (0,0) to
                // (10,10) the text is centred on (5,5) and rises at 45 degrees.
                text.rotation = std::atan2(aligned.y - insertion.y, aligned.x - insertion.x);
                break;
            case 4:  // middle: the centre of the text
                text.at = aligned;
                text.across = 1;
                text.up = 2;
                break;
            default:
                text.at = alignment.vertical == 0 ? insertion : aligned;
                text.up = alignment.vertical;
                break;
        }
        AddText(std::move(text), to, embedded::BoundsOf(embedded::FrameOfText(entity).Box()));
    }

    void MText(Object& entity, const Affine& to, Rgb color) {
        const dxf::MText view(entity);
        const std::vector<std::string> lines = PlainMTextLines(view.Value());
        const double height = view.Height();
        // Attachments 1 to 9 count a grid of three rows from the top left. A missing value means
        // 1, and the clamp keeps `across` and `row` within 0 to 2; attachment 6 gives across 2 and
        // row 1.
        const int attachment = static_cast<int>(
            std::clamp<std::int64_t>(entity.ReadInteger(kMTextAttachment).value_or(1), 1, 9));
        double rotation = entity.ReadDouble(kMTextRotation).value_or(0.0) * kDegree;
        // A direction vector, where present, wins over the rotation angle.
        if (const auto direction = entity.ReadPoint(kMTextDirection)) {
            rotation = std::atan2((*direction)[1], (*direction)[0]);
        }
        const int across = (attachment - 1) % 3;
        const int row = (attachment - 1) / 3;  // 0 top, 1 middle, 2 bottom
        const double spacing = height * kMTextLineSpacing;
        // From the top of the first line to the baseline of the last. Two lines of height 3 lie 5
        // apart and make a block of 8.
        const double block = spacing * static_cast<double>(lines.size() - 1) + height;
        // The first line's top lies this far above the attachment point.
        const double top = row == 0 ? 0.0 : row == 1 ? block / 2 : block;
        const PlanePoint origin = Plane(view.InsertionPoint());
        for (std::size_t i = 0; i < lines.size(); ++i) {
            // How far this line's baseline lies below the attachment point. For that block of 8
            // attached at its middle, the baselines fall at -1 (just above the point) and 4.
            const double down = -top + height + spacing * static_cast<double>(i);
            SceneText text;
            text.text = lines[i];
            text.height = height;
            text.rotation = rotation;
            text.color = color;
            text.across = across;
            // Moves along the text's own downward direction, (sin, -cos): for text turned 90
            // degrees the next line lies to the right.
            text.at = {origin.x + down * std::sin(rotation), origin.y - down * std::cos(rotation)};
            const double width = embedded::EstimateTextWidth(lines[i], height, 1.0);
            // Generous on purpose: grown around the anchor by the larger of the estimated width
            // and the height, it needs no regard for alignment or rotation.
            const PlaneBox box = PlaneBox{text.at, text.at}.Grown(std::max(width, height));
            AddText(std::move(text), to, box);
        }
    }

    // Draws a block's entities in place of the reference. A name with no block behind it draws
    // nothing.
    void Insert(Object& entity, const Affine& to, Rgb color, const std::string& layer, int depth) {
        if (depth >= kMaxBlockDepth) {
            return;
        }
        const dxf::Insert insert(entity);
        const Object* block = doc_.FindBlock(insert.BlockName());
        if (block == nullptr) {
            return;
        }
        const dxf::Point3 scale = insert.Scale();
        const double angle = insert.RotationDegrees() * kDegree;
        const dxf::Point3 at = insert.InsertionPoint();
        // The base point is the spot in the block that lands on the insertion point. With base
        // (1,0), scale 2, a turn of 90 degrees and insertion at (10,0), the point (1,0) goes to
        // (10,0) and (2,0) to (10,2).
        const dxf::Point3 base = block->ReadPoint(dxf::gc::kBlockBasePoint).value_or(dxf::Point3{});
        const double cs = std::cos(angle);
        const double sn = std::sin(angle);
        // Block coordinates: moved by the base point, scaled, turned, moved to the insertion point.
        const Affine local{cs * scale[0],
                           -sn * scale[1],
                           at[0] - (cs * scale[0] * base[0] - sn * scale[1] * base[1]),
                           sn * scale[0],
                           cs * scale[1],
                           at[1] - (sn * scale[0] * base[0] + cs * scale[1] * base[1])};
        // The block's own placement comes first, then that of the references around it.
        const Affine placed = local.Then(to);
        for (const Object& inner : doc_.BlockEntities(*block)) {
            // `color` and `layer` are already resolved, so they carry through nested blocks: layer
            // 0 at the bottom ends up on the nearest outer layer that is not 0.
            Entity(inner, placed, color, layer, depth + 1);
        }
    }

    // Skips points that are not finite, so one of them cannot spoil the extents. The bounds stay
    // empty until a first usable point, and FrameOf takes empty bounds to mean an empty drawing.
    void Include(PlanePoint p) {
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) {
            return;
        }
        if (scene_.bounds) {
            scene_.bounds->Include(p);
        } else {
            scene_.bounds = PlaneBox{p, p};
        }
    }

    const dxf::Document& doc_;
    std::map<std::string, LayerLook> layers_;
    Scene scene_;
};

}  // namespace

// How far the baseline lies below the text's point, in text heights with down as positive. For
// text 20 pixels high, 3 (top) gives 20, 2 (middle) gives 10 and 1 (bottom) gives -6; any other
// value puts the baseline on the point.
double BaselineDrop(int up) {
    switch (up) {
        case 1:
            return -0.3;  // bottom: the descenders' foot, below the baseline
        case 2:
            return 0.5;
        case 3:
            return 1.0;
        default:
            return 0.0;
    }
}

Scene SceneOfModelSpace(const dxf::Document& drawing) {
    return SceneBuilder(drawing).Build();
}

}  // namespace velmo::render
