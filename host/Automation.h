#pragma once

// The operations the tool asks of a CAD, one interface per kind of object of the CAD's
// automation model. Two hosts implement them: the embedded host (a DXF drawing in this
// process) and the COM host (a running CAD). Nothing here assumes either: every call may fail
// with HostError, a cancelled pick with HostCancelled.

#include "host/HostError.h"
#include "host/Variant.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velmo {

using Point3 = std::array<double, 3>;
using ObjectId = std::int64_t;
using WindowHandle = std::intptr_t;

class Application;
class Document;
class Block;
class Entity;
class Line;
class LwPolyline;
class Text;
class Circle;
class Arc;
class BlockReference;
class Layer;
class LayerTable;
class BlockTable;
class SelectionSet;
class SelectionSets;
class UserInput;
class HostState;

using ApplicationPtr = std::shared_ptr<Application>;
using DocumentPtr = std::shared_ptr<Document>;
using BlockPtr = std::shared_ptr<Block>;
using EntityPtr = std::shared_ptr<Entity>;
using LinePtr = std::shared_ptr<Line>;
using LwPolylinePtr = std::shared_ptr<LwPolyline>;
using TextPtr = std::shared_ptr<Text>;
using CirclePtr = std::shared_ptr<Circle>;
using ArcPtr = std::shared_ptr<Arc>;
using BlockReferencePtr = std::shared_ptr<BlockReference>;
using LayerPtr = std::shared_ptr<Layer>;
using LayerTablePtr = std::shared_ptr<LayerTable>;
using BlockTablePtr = std::shared_ptr<BlockTable>;
using SelectionSetPtr = std::shared_ptr<SelectionSet>;
using SelectionSetsPtr = std::shared_ptr<SelectionSets>;
using UserInputPtr = std::shared_ptr<UserInput>;
using HostStatePtr = std::shared_ptr<HostState>;

class HostState {
public:
    virtual ~HostState() = default;
    // True when no command runs or waits for input.
    virtual bool ReadIdleFlag() = 0;
};

class Application {
public:
    virtual ~Application() = default;
    virtual DocumentPtr FetchActiveDrawing() = 0;
    virtual WindowHandle FetchMainWindow() = 0;
    virtual HostStatePtr FetchHostState() = 0;
};

class Document {
public:
    virtual ~Document() = default;
    virtual BlockPtr FetchModelSpace() = 0;
    virtual BlockTablePtr FetchBlockTable() = 0;
    virtual LayerTablePtr FetchLayerTable() = 0;
    virtual SelectionSetsPtr FetchSelectionSets() = 0;
    virtual UserInputPtr FetchUserInput() = 0;
    virtual EntityPtr FetchObjectById(ObjectId id) = 0;
    virtual Variant ReadSysVar(const std::string& name) = 0;
    virtual void WriteSysVar(const std::string& name, const Variant& value) = 0;
    // Hands the text to the command line as if typed; it runs when the host gets to it.
    virtual void RunCommandString(const std::string& text) = 0;
};

class UserInput {
public:
    virtual ~UserInput() = default;
    virtual Point3 AskPoint(const std::optional<Point3>& base, const std::string& prompt) = 0;
    // The picked entity; `pickPoint` receives the point the user picked it at.
    virtual EntityPtr AskEntity(const std::string& prompt, Point3& pickPoint) = 0;
    virtual void ShowCommandMessage(const std::string& text) = 0;
};

// Model space, or the definition of a block.
class Block {
public:
    virtual ~Block() = default;
    virtual LinePtr CreateLine(const Point3& start, const Point3& end) = 0;
    virtual TextPtr CreateText(const std::string& text, const Point3& point, double height) = 0;
    virtual CirclePtr CreateCircle(const Point3& center, double radius) = 0;
    virtual std::string ReadBlockName() = 0;

    // A single-line text turned to `rotation` (radians) and aligned by `alignment` at `point`,
    // on `layer`: CreateText(text, point, height), then WriteRotation, WriteAlignment,
    // WriteAlignmentPoint(point) and AssignLayer on it, one after the other. A host that can
    // make the same text at once does so; the drawing and the errors are the same.
    virtual TextPtr CreateAlignedText(const std::string& text, const Point3& point, double height,
                                      double rotation, int alignment, const std::string& layer);
    // A circle on `layer`: CreateCircle(center, radius), then AssignLayer(layer) on it. A host
    // that can make the same circle at once does so; the drawing and the errors are the same.
    virtual CirclePtr CreateCircleOnLayer(const Point3& center, double radius,
                                          const std::string& layer);
};

class Layer {
public:
    virtual ~Layer() = default;
    virtual std::string ReadLayerName() = 0;
};

class LayerTable {
public:
    virtual ~LayerTable() = default;
    virtual int CountItems() = 0;
    virtual LayerPtr ItemAt(int index) = 0;
    virtual LayerPtr CreateLayer(const std::string& name) = 0;
};

class BlockTable {
public:
    virtual ~BlockTable() = default;
    virtual int CountItems() = 0;
    virtual BlockPtr ItemAt(int index) = 0;
    virtual BlockPtr CreateBlock(const Point3& origin, const std::string& name) = 0;
};

// Selection modes of SelectByMode.
enum SelectMode : int {
    kSelectWindow = 0,
    kSelectCrossing = 1,
    kSelectFence = 2,
    kSelectPrevious = 3,
    kSelectLast = 4,
    kSelectAll = 5,
};

// A selection filter: an array of 16-bit group codes and an array of Variant values of the
// same length; both empty for no filter. Group 0 filters on the entity type, group 1001 on the
// application of the extended data an entity carries.
struct SelectionFilter {
    Variant types;
    Variant values;

    static SelectionFilter None() { return {}; }
    static SelectionFilter EntityType(const std::string& pattern) {
        return {Variant(Variant::Int16Array{0}), Variant(Variant::VariantArray{Variant(pattern)})};
    }
    // Entities of the type that carry extended data of `application`.
    static SelectionFilter EntityTypeWithData(const std::string& pattern,
                                              const std::string& application) {
        return {Variant(Variant::Int16Array{0, 1001}),
                Variant(Variant::VariantArray{Variant(pattern), Variant(application)})};
    }
};

class SelectionSet {
public:
    virtual ~SelectionSet() = default;
    virtual int CountItems() = 0;
    virtual EntityPtr ItemAt(int index) = 0;
    virtual std::string ReadSetName() = 0;
    virtual void ClearSet() = 0;
    virtual void SelectByMode(int mode, const Point3& corner1, const Point3& corner2,
                              const SelectionFilter& filter) = 0;
    virtual void PickAtPoint(const Point3& point, const SelectionFilter& filter) = 0;
    // Mode 2 (fence) through the flat list of points x0, y0, z0, x1, …
    virtual void PickByFence(const std::vector<double>& points, const SelectionFilter& filter) = 0;
    virtual void PickOnScreen(const SelectionFilter& filter) = 0;
    // Removes the set from the drawing's collection.
    virtual void DropSet() = 0;
};

class SelectionSets {
public:
    virtual ~SelectionSets() = default;
    virtual int CountSets() = 0;
    virtual SelectionSetPtr SetAt(int index) = 0;
    virtual SelectionSetPtr CreateSelectionSet(const std::string& name) = 0;
};

enum class EntityKind { Line, LwPolyline, Text, Circle, Arc, BlockReference };

class Entity : public std::enable_shared_from_this<Entity> {
public:
    virtual ~Entity() = default;
    // Extended data of one application: `types` receives an array of 16-bit group codes,
    // `values` an array of Variants (a point as an array of three doubles). Both are empty
    // when the entity has none.
    virtual void ReadTagData(const std::string& application, Variant& types, Variant& values) = 0;
    virtual void WriteTagData(const Variant& types, const Variant& values) = 0;
    virtual void DeleteObject() = 0;
    virtual void EraseEntity() = 0;
    virtual ObjectId ReadObjectId() = 0;
    virtual void AssignLayer(const std::string& layer) = 0;
    // The name of the entity's layer.
    virtual std::string ReadLayer() = 0;
    virtual void RotateEntity(const Point3& base, double radians) = 0;
    virtual void RefreshEntity() = 0;
    virtual std::string ReadClassName() = 0;
    // The same entity seen as `kind`, or nothing when it is not of that kind.
    virtual EntityPtr QueryKind(EntityKind kind) = 0;
};

class Line : public virtual Entity {
public:
    virtual Point3 ReadStartPoint() = 0;
    virtual Point3 ReadEndPoint() = 0;
};

class LwPolyline : public virtual Entity {
public:
    // The vertices as the flat list x0, y0, x1, y1, …
    virtual std::vector<double> ReadVertices() = 0;
    virtual bool ReadClosedFlag() = 0;
    // The bulge of the segment that starts at vertex `index` (the automation's GetBulge): the
    // tangent of a quarter of the arc's included angle, positive counter-clockwise, 0 when the
    // segment is straight.
    virtual double ReadBulge(int index) = 0;
    // The bulges of the segments that start at vertices 0 to `count` − 1: ReadBulge for each
    // in turn, unless the host can read them in one go.
    virtual std::vector<double> ReadBulges(int count);
};

// Text alignments of ReadAlignment and WriteAlignment.
enum TextAlignment : int {
    kAlignLeft = 0,
    kAlignCenter = 1,
    kAlignRight = 2,
    kAlignAligned = 3,
    kAlignMiddle = 4,
    kAlignFit = 5,
    kAlignTopLeft = 6,
    kAlignTopCenter = 7,
    kAlignTopRight = 8,
    kAlignMiddleLeft = 9,
    kAlignMiddleCenter = 10,
    kAlignMiddleRight = 11,
    kAlignBottomLeft = 12,
    kAlignBottomCenter = 13,
    kAlignBottomRight = 14,
};

class Text : public virtual Entity {
public:
    virtual std::string ReadTextString() = 0;
    virtual int ReadAlignment() = 0;
    // Changes the alignment and keeps the text where it stands.
    virtual void WriteAlignment(int alignment) = 0;
    virtual void WriteRotation(double radians) = 0;
    virtual double ReadRotation() = 0;
    virtual Point3 ReadAlignmentPoint() = 0;
    virtual void WriteAlignmentPoint(const Point3& point) = 0;
    virtual Point3 ReadInsertionPoint() = 0;
};

class Circle : public virtual Entity {
public:
    virtual Point3 ReadCenter() = 0;
    virtual double ReadRadius() = 0;
};

// An arc, counter-clockwise from its start point to its end point.
class Arc : public virtual Entity {
public:
    virtual Point3 ReadCenter() = 0;
    virtual double ReadRadius() = 0;
    virtual Point3 ReadStartPoint() = 0;
    virtual Point3 ReadEndPoint() = 0;
};

class BlockReference : public virtual Entity {
public:
    virtual Point3 ReadReferencePoint() = 0;
    virtual std::string ReadReferenceName() = 0;
    // Copies the block's entities into the reference's space at its place, scale and
    // rotation; the reference itself stays.
    virtual void ExplodeReference() = 0;
};

// The entity as one kind; throws HostError when it is not of that kind.
LinePtr AsLine(const EntityPtr& entity);
LwPolylinePtr AsLwPolyline(const EntityPtr& entity);
TextPtr AsText(const EntityPtr& entity);
CirclePtr AsCircle(const EntityPtr& entity);
ArcPtr AsArc(const EntityPtr& entity);
BlockReferencePtr AsBlockReference(const EntityPtr& entity);

// The ProgID of the CAD the tool attaches to unless the settings name another CAD with the
// same automation object model.
inline constexpr const char* kDefaultHostProgId = "BricscadApp.AcadApplication";

// Finds the running CAD.
class HostConnector {
public:
    virtual ~HostConnector() = default;
    // True when the CAD runs. Throws HostError when it is not even installed.
    virtual bool IsHostRunning() = 0;
    // The running application; throws HostError when there is none.
    virtual ApplicationPtr ConnectApplication() = 0;
};

}  // namespace velmo
