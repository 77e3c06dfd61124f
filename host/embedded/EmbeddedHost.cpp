/*
 * Keeps one loaded drawing in a shared session and serves the automation interface, plain queries
 * by place and saving from it. Loading builds a fresh session, hands it any entity boxes measured
 * during the read, then copies the host's settings into it. Those settings live in the host, so
 * they can be set before a drawing is loaded and carry over to the next one. Handles share
 * ownership of the session, so replacing or closing the drawing only drops the host's own
 * reference.
 */
#include "host/embedded/EmbeddedHost.h"

#include "base/Cores.h"
#include "dxf/DxfText.h"
#include "host/embedded/BoundaryTrace.h"
#include "host/embedded/BoxesWhileLoading.h"
#include "host/embedded/HostObjects.h"
#include "host/embedded/Selection.h"
#include "host/embedded/Session.h"

#include <algorithm>
#include <stdexcept>

namespace velmo::embedded {

namespace {

// The search for the work around a point starts with a box this part of the drawing's size and
// grows it by this factor until it finds something or holds the whole drawing.
constexpr double kFirstSearchFraction = 1.0 / 64.0;
constexpr double kSearchGrowth = 4.0;

std::array<Point3, 2> Corners(const PlaneBox& box) {
    return {Point3{box.min.x, box.min.y, 0.0}, Point3{box.max.x, box.max.y, 0.0}};
}

// The segments of the lines and polylines whose extents meet `window`: what bounds a region.
std::vector<PlaneSegment> BoundingSegments(const Session& session, const PlaneBox& window) {
    std::vector<PlaneSegment> segments;
    for (dxf::Object* entity : session.index.Candidates(window)) {
        const std::string_view type = dxf::TrimBlanks(entity->Type());
        if (type == "LINE" || type == "LWPOLYLINE" || type == "POLYLINE") {
            // An entity gives all its segments, including those outside the window, so a traced
            // outline can reach beyond the window's edge.
            const EntityShape& shape = session.index.ShapeOf(*entity);
            segments.insert(segments.end(), shape.segments.begin(), shape.segments.end());
        }
    }
    return segments;
}

}  // namespace

// The one counter made here is shared with each session that gets the settings, so calls on
// handles of an earlier drawing count too.
EmbeddedHost::EmbeddedHost() : calls_(std::make_shared<HostCallCounter>()) {}
// Defined here because the header only forward-declares BoxesWhileLoading, and destroying the
// unique_ptr needs the complete type.
EmbeddedHost::~EmbeddedHost() = default;

void EmbeddedHost::LoadDrawing(std::unique_ptr<dxf::Document> drawing) {
    if (!drawing) {
        throw std::invalid_argument("no drawing to load");
    }
    session_ = std::make_shared<Session>(std::move(drawing));
    if (loading_) {
        if (std::optional<LoadedBoxes> loaded = loading_->Take(*session_->doc)) {
            session_->index.UseLoaded(std::move(*loaded));
        }
        // An observer serves one load, whether or not its boxes matched this drawing.
        loading_.reset();
    }
    ApplySettings();
}

void EmbeddedHost::LoadFile(const std::filesystem::path& path, const dxf::LoadOptions& options) {
    // The observer is set up before the read starts. If the read throws, LoadDrawing is not
    // reached and the earlier drawing stays loaded.
    LoadDrawing(dxf::LoadDxfFile(path, MeasureWhileLoading(options)));
}

dxf::LoadOptions EmbeddedHost::MeasureWhileLoading(dxf::LoadOptions options) {
    loading_.reset();
    if (base::UsableCores() > 1) {
        loading_ = std::make_unique<BoxesWhileLoading>();
        // The options hold a plain pointer into loading_, so this host must outlive the read, and
        // a second call before the read ends would destroy the observer in use. An observer the
        // caller had set is replaced here, but kept on a single core.
        options.observer = loading_.get();
    }
    return options;
}

dxf::AtomicWriteResult EmbeddedHost::SaveFile(const std::filesystem::path& path,
                                              const dxf::SaveOptions& options) const {
    if (Drawing().RanOutOfHandles()) {
        throw dxf::HandlesUsedUp(
            "not saved: the drawing has no handles left for the objects the tool was adding "
            "(its $HANDSEED is too close to the largest handle, FFFFFFFFFFFFFFFF)");
    }
    return dxf::SaveDxfFile(Drawing(), path, options);
}

void EmbeddedHost::CloseDrawing() {
    session_.reset();
}

dxf::Document& EmbeddedHost::Drawing() const {
    if (!session_) {
        throw std::logic_error("no drawing is loaded");
    }
    return *session_->doc;
}

void EmbeddedHost::DrawingChanged() {
    // Called only for its exception when no drawing is loaded; the next line would otherwise
    // dereference a null session.
    Drawing();
    session_->index.Rebuild();
}

void EmbeddedHost::SetInputSource(std::shared_ptr<InputSource> input) {
    input_ = std::move(input);
    ApplySettings();
}

void EmbeddedHost::SetViewSize(std::optional<double> height) {
    // Written as a negated comparison so that NaN is refused along with zero and negative heights.
    if (height && !(*height > 0.0)) {
        throw std::invalid_argument("a view height must be positive");
    }
    viewSize_ = height;
    wholeDrawingView_ = false;
    ApplySettings();
}

void EmbeddedHost::ViewWholeDrawing() {
    viewSize_.reset();
    wholeDrawingView_ = true;
    ApplySettings();
}

std::vector<LocatedEntity> EmbeddedHost::ModelEntitiesIn(const PlaneBox& box) const {
    if (!session_) {
        return {};
    }
    return session_->index.Located(box);
}

std::optional<PlaneBox> EmbeddedHost::ModelExtents() const {
    if (!session_) {
        return std::nullopt;
    }
    return session_->index.Extents();
}

std::optional<std::array<Point3, 2>> EmbeddedHost::WorkExtentsAt(const Point3& point) const {
    Drawing();
    const Session& session = *session_;
    const std::optional<PlaneBox> extents = session.index.Extents();
    if (!extents) {
        return std::nullopt;
    }
    const PlanePoint at{point[0], point[1]};
    // The floor keeps the size above zero for a drawing that is a single point; a half size of
    // zero would never grow when multiplied.
    const double size = std::max({extents->Width(), extents->Height(), 1e-9});
    // The region: traced in a growing window until its outline stays clear of the window's edge
    // (unless a ray leaves the drawing from the point, which then lies in no region). When the
    // first window finds no region, a way out of the drawing between the linework answers "no
    // region" before the window grows to the whole drawing (a region in the first window rules
    // such a way out out).
    const bool inSomeRegion = !OutsideEveryRegion(session, at, *extents, kBoundaryJoinTolerance);
    // For a drawing 6400 across, the half sizes tried are 100, 400, 1600, 6400 and so on.
    const double firstHalf = size * kFirstSearchFraction;
    for (double half = firstHalf; inSomeRegion; half *= kSearchGrowth) {
        const PlaneBox window = PlaneBox{at, at}.Grown(half);
        const bool whole = window.Contains(*extents);
        if (const auto traced = TraceBoundary(BoundingSegments(session, window), at)) {
            const PlaneBox box{traced->min, traced->max};
            // Linework wholly outside the window was not traced, so an outline touching or
            // crossing the edge may change once more is collected. It is accepted only strictly
            // inside, or when the window already holds the whole drawing.
            if (whole || (box.min.x > window.min.x && box.min.y > window.min.y &&
                          box.max.x < window.max.x && box.max.y < window.max.y)) {
                return Corners(box);
            }
        } else if (whole ||
                   (half == firstHalf && ClearPathOut(session, at, kBoundaryJoinTolerance))) {
            break;
        }
    }
    // Else the nearest entity.
    for (double half = firstHalf;; half *= kSearchGrowth) {
        const PlaneBox window = PlaneBox{at, at}.Grown(half);
        const dxf::Object* nearest = nullptr;
        double nearestDistance = 0.0;
        for (dxf::Object* entity : session.index.Candidates(window)) {
            const EntityShape& shape = session.index.ShapeOf(*entity);
            // Candidates are chosen by extents, so a diagonal line can be among them although the
            // line itself misses the window.
            if (shape.Empty() || !shape.MeetsBox(window)) {
                continue;
            }
            const double d = shape.DistanceTo(at);
            // The strict comparison keeps the earlier candidate when two are equally near.
            if (nearest == nullptr || d < nearestDistance) {
                nearest = entity;
                nearestDistance = d;
            }
        }
        if (nearest != nullptr) {
            if (const auto bounds = session.index.ShapeOf(*nearest).Bounds()) {
                return Corners(*bounds);
            }
        }
        // Ends the search when even a window over the whole drawing gave no usable entity; the
        // extents are then the answer.
        if (window.Contains(*extents)) {
            return Corners(*extents);
        }
    }
}

void EmbeddedHost::SetMainWindow(WindowHandle window) {
    mainWindow_ = window != 0 ? window : 1;
    ApplySettings();
}

// Assigns through the pointer rather than replacing it, so sessions already sharing the counter
// see the reset. With `call` 3, two calls run and the third fails.
void EmbeddedHost::FailHostCall(std::uint64_t call) {
    *calls_ = HostCallCounter{0, call};
}

std::uint64_t EmbeddedHost::HostCalls() const {
    return calls_->calls;
}

// Copies into the current session only, so every setter must end with this call, and handles on an
// earlier drawing keep the settings they had.
void EmbeddedHost::ApplySettings() {
    if (session_) {
        session_->calls = calls_;
        session_->input = input_;
        session_->viewSize = viewSize_;
        session_->wholeDrawingView = wholeDrawingView_;
        session_->mainWindow = mainWindow_;
    }
}

bool EmbeddedHost::IsHostRunning() {
    return session_ != nullptr;
}

ApplicationPtr EmbeddedHost::ConnectApplication() {
    if (!session_) {
        throw HostError("no drawing is loaded");
    }
    // Counted before the application is made, so an injected failure can strike the connection
    // itself.
    session_->CountCall();
    return MakeApplication(session_);
}

}  // namespace velmo::embedded
