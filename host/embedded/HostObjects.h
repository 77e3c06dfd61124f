#pragma once

// The handles of the embedded host: light objects that pair the shared session with the DXF
// object they stand for. Made only through these functions.

#include "host/Automation.h"
#include "host/embedded/Session.h"

#include <stdexcept>
#include <string>
#include <string_view>

namespace velmo::embedded {

// The class name the CAD reports for the entity ("AcDbLine", "AcDbPolyline", …). Types
// without a name of their own in the table get "AcDb" and their DXF type word by word, each
// word capitalised ("ACAD_TABLE" gives "AcDbAcadTable").
std::string ClassNameOf(const dxf::Object& entity);

// A plain 2D POLYLINE (no arcs fitted, no splines, not 3D, not a mesh) of a drawing older than
// R14, which has no light-weight polylines: a CAD converts these to light-weight polylines when
// it opens the drawing, so the host reports them as "AcDbPolyline" (type LWPOLYLINE for
// filters) and gives them as LwPolyline. The boundary trace makes them in such drawings.
bool ActsAsLightweightPolyline(const dxf::Object& entity);

// A light-weight polyline, or a POLYLINE that is a plain 2D polyline (no 3D polyline, mesh or
// fitted curve): vertices joined by straight or bulged segments.
bool IsPlainPolyline(const dxf::Object& entity);

// A handle of the kind the entity is (a Line for a LINE, …; other types only as Entity).
EntityPtr WrapEntity(const SessionPtr& session, dxf::Object& entity);
// The same for a TEXT or a CIRCLE just made, whose kind is known.
TextPtr WrapText(const SessionPtr& session, dxf::Object& text);
CirclePtr WrapCircle(const SessionPtr& session, dxf::Object& circle);

ApplicationPtr MakeApplication(const SessionPtr& session);
DocumentPtr MakeDocument(const SessionPtr& session);
// Model space (space.block == nullptr) or a block definition.
BlockPtr MakeBlock(const SessionPtr& session, const dxf::Space& space);
LayerTablePtr MakeLayerTable(const SessionPtr& session);
BlockTablePtr MakeBlockTable(const SessionPtr& session);
SelectionSetsPtr MakeSelectionSets(const SessionPtr& session);
UserInputPtr MakeUserInput(const SessionPtr& session);

// Runs `f`, turning the DXF model's refusals (std::invalid_argument, std::out_of_range) into
// HostError, as a CAD's automation reports them.
template <typename F>
auto ModelCall(F&& f) -> decltype(f()) {
    try {
        return f();
    } catch (const std::invalid_argument& e) {
        throw HostError(e.what());
    } catch (const std::out_of_range& e) {
        throw HostError(e.what());
    }
}

}  // namespace velmo::embedded
