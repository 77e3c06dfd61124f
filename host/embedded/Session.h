#pragma once

// The state of one loaded drawing that every handle of the embedded host shares: the DXF
// model, its spatial index, the named selection sets, the previous selection, the system
// variables the file does not hold, and the input source. Handles keep the session alive
// through a shared_ptr, so a handle never outlives the drawing it points into.

#include "dxf/DxfDocument.h"
#include "host/Automation.h"
#include "host/embedded/InputSource.h"
#include "host/embedded/SpatialIndex.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace velmo::embedded {

// The host calls made on a drawing's handles, and the one that is made to fail (fault
// injection for tests: EmbeddedHost::FailHostCall).
struct HostCallCounter {
    std::uint64_t calls = 0;
    std::uint64_t failAt = 0;  // the call, counted from 1, that raises HostError; 0 for none
};

struct SelectionSetState {
    std::string name;
    std::vector<dxf::Object*> items;  // in the order they were selected, without repeats
    // The same entities, for lookups; made when a selection is added to a set that already
    // has members (a set filled once, as most are, never needs it), empty until then.
    std::unordered_set<const dxf::Object*> members;
    // The drawing's deletion count when `items` were last cleared of deleted entities.
    std::uint64_t deletionsSeen = 0;
    bool dropped = false;

    void Clear() {
        items.clear();
        members.clear();
    }
};

struct Session {
    explicit Session(std::unique_ptr<dxf::Document> drawing);

    // The entity is new in `space`: a model-space entity joins the index; a new entity of a
    // block definition changes the block's extents.
    void EntityCreated(dxf::Object& entity, const dxf::Space& space);
    // Model-space entities the model created after `lastBefore` (the last entity of model
    // space before; nullptr when it was empty) join the index and go on the current layer.
    void ModelEntitiesCreatedAfter(dxf::Object* lastBefore);
    // Puts a new entity on the current layer when CLAYER is kept in memory (the model itself
    // uses $CLAYER).
    void PutOnCurrentLayer(dxf::Object& entity);
    // The entity's geometry changed.
    void EntityChanged(dxf::Object& entity);
    // Removes the entity (with its sub-entities) from the drawing and the index.
    void EraseEntity(dxf::Object& entity);
    // The block definition that holds `entity`, or nullptr for model space and paper space.
    dxf::Object* OwningBlock(const dxf::Object& entity) const;

    // Every operation of the host's handles begins here: the call is counted, and the call
    // chosen to fail raises HostError instead of running.
    void CountCall();

    // The next answer of the input source; an Escape raises HostCancelled.
    InputAnswer Ask(const InputRequest& request);

    // The selection that MOVE's "Previous" takes: set by every selection that found something.
    void RememberSelection(const std::vector<dxf::Object*>& entities);

    std::unique_ptr<dxf::Document> doc;
    SpatialIndex index;
    std::vector<std::shared_ptr<SelectionSetState>> sets;
    std::vector<dxf::Object*> previousSelection;
    // System variables the drawing's header does not hold, by upper-case name.
    std::map<std::string, Variant, std::less<>> variables;
    // Header variables as the file had them before the host first wrote them ($NAME → value
    // and its text), so that a value written back is written back byte for byte.
    struct HeaderOriginal {
        dxf::Value value;
        std::string text;
    };
    std::map<std::string, HeaderOriginal, std::less<>> headerOriginals;
    std::optional<double> viewSize;
    // VIEWSIZE is the height of the extents (EmbeddedHost::ViewWholeDrawing).
    bool wholeDrawingView = false;
    std::shared_ptr<InputSource> input;
    std::shared_ptr<HostCallCounter> calls = std::make_shared<HostCallCounter>();
    WindowHandle mainWindow = 1;
    // False while a command waits for input.
    bool idle = true;
};

using SessionPtr = std::shared_ptr<Session>;

}  // namespace velmo::embedded
