#pragma once

// The embedded host: the automation interface over a DXF drawing held in this process.
//
// A front end loads a drawing, gives the host an input source for the user's answers, and
// hands the host to the tool as its HostConnector:
//
//     embedded::EmbeddedHost host;
//     host.LoadFile("plan.dxf");                       // or LoadDrawing(std::move(doc))
//     auto input = std::make_shared<embedded::ScriptedInput>();
//     input->PushPoint({1200.0, 800.0, 0.0});          // answers to the prompts, in order
//     host.SetInputSource(input);
//     host.SetViewSize(5000.0);                        // optional: the height of the view
//     ... run a command of the tool with `host` ...
//     host.SaveFile("plan-out.dxf");
//
// IsHostRunning is true while a drawing is loaded, and ConnectApplication gives its
// application. Handles given out by the host keep the drawing they came from alive: loading
// another drawing does not invalidate them, they go on working on the old one.
//
// Prompts take their answers from the input source (InputSource.h): AskPoint a point (Enter or
// Escape cancel it with HostCancelled); AskEntity a point, resolved as a CAD resolves a pick to
// the nearest entity through a pick box of half side VIEWSIZE / 200, and a pick that finds
// nothing fails with HostError as a CAD's GetEntity does; PickOnScreen windows (as crossing
// windows) and points until Enter or the end of a scripted queue, HostCancelled when there is
// no answer at all or on Escape. The commands of RunCommandString are in CommandLine.h, the
// system variables in SystemVariables.h, the selection rules in Selection.h.
//
// AssignLayer refuses a layer the drawing does not have (HostError naming it), as a CAD's
// automation does; the commands ensure their layers before they put entities on them.
//
// Every change made through the host keeps the spatial index current. A front end that edits
// the DXF model directly (Drawing()) calls DrawingChanged afterwards.

#include "dxf/DxfDocument.h"
#include "dxf/DxfReader.h"
#include "dxf/DxfWriter.h"
#include "host/Automation.h"
#include "host/embedded/EntityShapes.h"
#include "host/embedded/InputSource.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

namespace velmo::embedded {

struct Session;
struct HostCallCounter;
class BoxesWhileLoading;

class EmbeddedHost : public HostConnector {
public:
    EmbeddedHost();
    ~EmbeddedHost() override;
    EmbeddedHost(const EmbeddedHost&) = delete;
    EmbeddedHost& operator=(const EmbeddedHost&) = delete;

    // Makes `drawing` the loaded drawing; selection sets and in-memory system variables of an
    // earlier drawing are gone.
    void LoadDrawing(std::unique_ptr<dxf::Document> drawing);
    // Reads and loads a DXF file; throws dxf::ReadError and std::system_error as LoadDxfFile.
    // The boxes of its entities are measured while it is read (MeasureWhileLoading).
    void LoadFile(const std::filesystem::path& path, const dxf::LoadOptions& options = {});
    // `options` with an observer that measures the boxes of the entities on another thread
    // while the drawing is read, when the process may use more than one core: for a drawing
    // that is to be asked about by place. The next LoadDrawing takes the boxes of the drawing
    // so read, and drops them for any other.
    dxf::LoadOptions MeasureWhileLoading(dxf::LoadOptions options = {});
    // Saves the loaded drawing atomically (see SaveDxfFile, also for what the result says);
    // throws std::logic_error when none is loaded, and dxf::HandlesUsedUp, writing nothing, when
    // the drawing ran out of handles for what the tool added: the command that needed them did
    // not finish.
    dxf::AtomicWriteResult SaveFile(const std::filesystem::path& path,
                                    const dxf::SaveOptions& options = {}) const;
    void CloseDrawing();
    bool HasDrawing() const { return session_ != nullptr; }
    // The loaded drawing; throws std::logic_error when none is loaded.
    dxf::Document& Drawing() const;
    // The drawing was changed through Drawing(), not through the host: the spatial index is
    // built again.
    void DrawingChanged();

    // Where the answers to prompts come from; without one every prompt is cancelled.
    void SetInputSource(std::shared_ptr<InputSource> input);
    // The height of the view that VIEWSIZE reports (and the pick box follows); nothing for the
    // drawing's own (its active viewport, else its extents).
    void SetViewSize(std::optional<double> height);
    // The view shows the whole drawing: VIEWSIZE is the height of model space's extents,
    // measured when first asked (so that a command that never asks does not index the model),
    // or the drawing's own when the extents have no height. SetViewSize ends it.
    void ViewWholeDrawing();
    // What a user works on at `point`, as the two corners of its bounding box: the closed
    // region around the point that the lines and polylines enclose, else the entity nearest to
    // it; nothing for an empty drawing. A front end without a view of its own zooms to it.
    std::optional<std::array<Point3, 2>> WorkExtentsAt(const Point3& point) const;
    // Model-space entities whose extents meet `box`, in drawing order, with their extents,
    // through the spatial index: what a view of that part of the drawing paints. Empty when no
    // drawing is loaded.
    std::vector<LocatedEntity> ModelEntitiesIn(const PlaneBox& box) const;
    // The extents of model space from the spatial index; nothing for an empty model space or
    // when no drawing is loaded.
    std::optional<PlaneBox> ModelExtents() const;

    // For a drawing view (ViewQueries.cpp). The entity a pick at `point` resolves to, as
    // AskEntity resolves it (the nearest through the pick box of VIEWSIZE / 200); nullptr when
    // none is there or no drawing is loaded.
    const dxf::Object* EntityAt(const Point3& point) const;
    // The end point of a line or polyline segment nearest to `point` within `reach`.
    std::optional<Point3> EndpointNear(const Point3& point, double reach) const;
    // SNAPMODE of the loaded drawing is on; false without a drawing.
    bool SnapModeOn() const;

    // The handle FetchMainWindow gives (any non-zero value when there is no window).
    void SetMainWindow(WindowHandle window);

    // Fault injection for tests: from now on the host calls are counted afresh (every operation
    // of a handle given out by this host, and ConnectApplication), and call number `call`
    // (from 1) raises HostError instead of running; 0 lets every call run.
    void FailHostCall(std::uint64_t call);
    // The host calls counted since the last FailHostCall, or since the host was made.
    std::uint64_t HostCalls() const;

    bool IsHostRunning() override;
    // The application of the loaded drawing; HostError when none is loaded.
    ApplicationPtr ConnectApplication() override;

private:
    void ApplySettings();

    std::shared_ptr<Session> session_;
    std::unique_ptr<BoxesWhileLoading> loading_;
    std::shared_ptr<HostCallCounter> calls_;
    std::shared_ptr<InputSource> input_;
    std::optional<double> viewSize_;
    bool wholeDrawingView_ = false;
    WindowHandle mainWindow_ = 1;
};

}  // namespace velmo::embedded
