/*
 * Implements the host interfaces by passing their methods on to the CAD's automation objects.
 * ComConnector finds the running application and wraps it in ComApplication; from there each
 * object the CAD returns is wrapped in an adapter of its own, down to documents, tables, blocks
 * and entities. An adapter holds one or two Dispatch objects and no copy of drawing data, so a
 * property is read afresh on each call. Arguments are converted to ComVariant on the way out and
 * results converted back by the Read helpers. Failed calls surface as ComCallError, except that a
 * cancelled prompt becomes HostCancelled.
 */
#include "host/com/ComHost.h"

#include "host/BlockDeletion.h"

#include "host/com/ComDispatch.h"
#include "host/com/ComMembers.h"
#include "host/com/ComVariant.h"

#include <windows.h>

namespace velmo::com {

namespace {

namespace m = members;

// This and the next three helpers read a property and convert it, passing the member's name along
// for the error message. The ComVariant that Get returns is a temporary, but it lives until the
// whole expression ends, so the converter reads it while it still exists.
std::string TextOf(Dispatch& object, Member member) {
    return ReadText(object.Get(member).Get(), NameOf(member));
}
double DoubleOf(Dispatch& object, Member member) {
    return ReadDouble(object.Get(member).Get(), NameOf(member));
}
Point3 PointOf(Dispatch& object, Member member) {
    return ReadPoint(object.Get(member).Get(), NameOf(member));
}
int CountOf(Dispatch& object, Member member) {
    // The integer is narrowed to int, so this suits counts and small codes such as a text
    // alignment; object ids go through ReadInteger directly.
    return static_cast<int>(ReadInteger(object.Get(member).Get(), NameOf(member)));
}

// A filter's two arrays, or two missing arguments when it filters nothing.
struct FilterArguments {
    // Arguments are matched by position, so an absent filter still needs a placeholder in each
    // slot. The struct owns both variants and must stay alive until the call that borrows them has
    // returned, which is why callers keep it in a local.
    explicit FilterArguments(const SelectionFilter& filter)
        : types(filter.types.IsEmpty() ? MakeMissing() : ToComVariant(filter.types)),
          values(filter.values.IsEmpty() ? MakeMissing() : ToComVariant(filter.values)) {}
    ComVariant types;
    ComVariant values;
};

EntityPtr MakeEntity(Dispatch object);

// One class serves every kind of entity: QueryKind answers by the CAD's class name.
class ComEntity final : public Line,
                        public LwPolyline,
                        public Text,
                        public Circle,
                        public Arc,
                        public BlockReference {
public:
    explicit ComEntity(Dispatch object) : object_(std::move(object)) {}

    // The CAD writes through the two references into typesOut and valuesOut, so the results are
    // read from those targets, not from the references. If the call fails, it throws before the
    // caller's types and values are touched.
    void ReadTagData(const std::string& application, Variant& types, Variant& values) override {
        const ComVariant name = MakeText(application);
        ComVariant typesOut;
        ComVariant valuesOut;
        const ComVariant typesRef = MakeOutRef(typesOut);
        const ComVariant valuesRef = MakeOutRef(valuesOut);
        object_.Call(m::Entity::GetXData, {&name, &typesRef, &valuesRef});
        types = FromComVariant(typesOut.Get());
        values = FromComVariant(valuesOut.Get());
    }
    // The two arrays run in parallel: the type code at an index describes the value at the same
    // index. They go over as given, without a check that their lengths match.
    void WriteTagData(const Variant& types, const Variant& values) override {
        const ComVariant typesIn = ToComVariant(types);
        const ComVariant valuesIn = ToComVariant(values);
        object_.Call(m::Entity::SetXData, {&typesIn, &valuesIn});
    }
    void DeleteObject() override { object_.Call(m::Entity::Delete); }
    void EraseEntity() override { object_.Call(m::Entity::Erase); }
    ObjectId ReadObjectId() override {
        return ReadInteger(object_.Get(m::Entity::ObjectID).Get(), "ObjectID");
    }
    void AssignLayer(const std::string& layer) override {
        object_.Put(m::Entity::Layer, MakeText(layer));
    }
    std::string ReadLayer() override { return TextOf(object_, m::Entity::Layer); }
    void RotateEntity(const Point3& base, double radians) override {
        const ComVariant point = MakePoint(base);
        const ComVariant angle = MakeDouble(radians);
        object_.Call(m::Entity::Rotate, {&point, &angle});
    }
    void RefreshEntity() override { object_.Call(m::Entity::Update); }
    std::string ReadClassName() override { return TextOf(object_, m::Entity::ObjectName); }
    // Since ComEntity derives from the interface of each kind, a C++ cast would succeed whatever
    // the CAD object really is; this comparison is the actual test. An object named "AcDbArc"
    // asked for Circle gives null, and asked for Arc gives this same object, not a new wrapper.
    // shared_from_this needs the entity to be owned by a shared_ptr, as MakeEntity and
    // MakeEntityAs ensure.
    EntityPtr QueryKind(EntityKind kind) override {
        const std::string name = ReadClassName();
        return name == ClassNameOf(kind) ? shared_from_this() : nullptr;
    }

    // Line (and Arc, through the same names)
    Point3 ReadStartPoint() override { return PointOf(object_, m::Line::StartPoint); }
    Point3 ReadEndPoint() override { return PointOf(object_, m::Line::EndPoint); }

    // LwPolyline
    std::vector<double> ReadVertices() override {
        return ReadDoubles(object_.Get(m::LwPolyline::Coordinates).Get(), "Coordinates");
    }
    bool ReadClosedFlag() override {
        return ReadBool(object_.Get(m::LwPolyline::Closed).Get(), "Closed");
    }
    // The index is that of the vertex where the segment starts. A bulge is the tangent of a
    // quarter of the arc's angle: 0 is a straight segment, 1 a half circle, and the sign gives the
    // direction.
    double ReadBulge(int index) override {
        const ComVariant at = MakeInt(index);
        return ReadDouble(object_.Call(m::LwPolyline::GetBulge, {&at}).Get(), "GetBulge");
    }

    // Text
    std::string ReadTextString() override { return TextOf(object_, m::Text::TextString); }
    int ReadAlignment() override { return CountOf(object_, m::Text::Alignment); }
    void WriteAlignment(int alignment) override {
        object_.Put(m::Text::Alignment, MakeInt(alignment));
    }
    void WriteRotation(double radians) override {
        object_.Put(m::Text::Rotation, MakeDouble(radians));
    }
    double ReadRotation() override { return DoubleOf(object_, m::Text::Rotation); }
    Point3 ReadAlignmentPoint() override { return PointOf(object_, m::Text::TextAlignmentPoint); }
    // In AutoCAD this point applies to text that is not left-aligned, so set the alignment first
    // and the point after it; left-aligned text is placed by its insertion point.
    void WriteAlignmentPoint(const Point3& point) override {
        object_.Put(m::Text::TextAlignmentPoint, MakePoint(point));
    }
    Point3 ReadInsertionPoint() override { return PointOf(object_, m::Text::InsertionPoint); }

    // Circle and Arc
    Point3 ReadCenter() override { return PointOf(object_, m::Circle::Center); }
    double ReadRadius() override { return DoubleOf(object_, m::Circle::Radius); }

    // BlockReference
    Point3 ReadReferencePoint() override {
        return PointOf(object_, m::BlockReference::InsertionPoint);
    }
    std::string ReadReferenceName() override { return TextOf(object_, m::BlockReference::Name); }
    // The value returned by the call is dropped, so a caller that needs the resulting entities has
    // to find them in the drawing.
    void ExplodeReference() override { object_.Call(m::BlockReference::Explode); }

private:
    // The match is exact, so related classes do not count: "AcDbMText" is not Text, and
    // "AcDb2dPolyline" is not LwPolyline. The switch has no default, which lets a compiler warn
    // when an EntityKind is added without a name here.
    static const char* ClassNameOf(EntityKind kind) {
        switch (kind) {
            case EntityKind::Line:
                return m::ClassNames::Line;
            case EntityKind::LwPolyline:
                return m::ClassNames::LwPolyline;
            case EntityKind::Text:
                return m::ClassNames::Text;
            case EntityKind::Circle:
                return m::ClassNames::Circle;
            case EntityKind::Arc:
                return m::ClassNames::Arc;
            case EntityKind::BlockReference:
                return m::ClassNames::BlockReference;
        }
        return "";
    }

    Dispatch object_;
};

EntityPtr MakeEntity(Dispatch object) {
    return std::make_shared<ComEntity>(std::move(object));
}

// Gives the new wrapper the static type of the kind without asking the CAD for its class name. Use
// it just where the call itself settles the kind, as AddLine does; for an entity of unknown kind
// use MakeEntity and then QueryKind.
template <typename Kind>
std::shared_ptr<Kind> MakeEntityAs(Dispatch object) {
    return std::make_shared<ComEntity>(std::move(object));
}

// A block of the drawing; the area table deletes its work block through DeletableBlock.
class ComBlock final : public Block, public DeletableBlock {
public:
    explicit ComBlock(Dispatch object) : object_(std::move(object)) {}
    LinePtr CreateLine(const Point3& start, const Point3& end) override {
        // Dispatch borrows arguments by address, so each one is a named local that outlives the
        // call. The same pattern recurs in the adapters below.
        const ComVariant from = MakePoint(start);
        const ComVariant to = MakePoint(end);
        return MakeEntityAs<Line>(object_.CallDispatch(m::Block::AddLine, {&from, &to}));
    }
    TextPtr CreateText(const std::string& text, const Point3& point, double height) override {
        const ComVariant string = MakeText(text);
        const ComVariant at = MakePoint(point);
        const ComVariant size = MakeDouble(height);
        return MakeEntityAs<Text>(object_.CallDispatch(m::Block::AddText, {&string, &at, &size}));
    }
    CirclePtr CreateCircle(const Point3& center, double radius) override {
        const ComVariant at = MakePoint(center);
        const ComVariant size = MakeDouble(radius);
        return MakeEntityAs<Circle>(object_.CallDispatch(m::Block::AddCircle, {&at, &size}));
    }
    std::string ReadBlockName() override { return TextOf(object_, m::Block::Name); }
    // The wrapper keeps its reference after the deletion, so it should not be used for further
    // calls.
    void DeleteObject() override { object_.Call(m::Block::Delete); }

private:
    Dispatch object_;
};

class ComLayer final : public Layer {
public:
    explicit ComLayer(Dispatch object) : object_(std::move(object)) {}
    std::string ReadLayerName() override { return TextOf(object_, m::Layer::Name); }

private:
    Dispatch object_;
};

class ComLayerTable final : public LayerTable {
public:
    explicit ComLayerTable(Dispatch object) : object_(std::move(object)) {}
    int CountItems() override { return CountOf(object_, m::Collection::Count); }
    // AutoCAD collections count from 0, so valid indexes run to CountItems() - 1. Each call makes
    // a new wrapper: two calls with the same index return different pointers for one layer, so
    // compare layers by name, not by pointer.
    LayerPtr ItemAt(int index) override {
        const ComVariant at = MakeInt(index);
        return std::make_shared<ComLayer>(object_.CallDispatch(m::Collection::Item, {&at}));
    }
    LayerPtr CreateLayer(const std::string& name) override {
        const ComVariant text = MakeText(name);
        return std::make_shared<ComLayer>(object_.CallDispatch(m::Collection::Add, {&text}));
    }

private:
    Dispatch object_;
};

class ComBlockTable final : public BlockTable {
public:
    explicit ComBlockTable(Dispatch object) : object_(std::move(object)) {}
    int CountItems() override { return CountOf(object_, m::Collection::Count); }
    BlockPtr ItemAt(int index) override {
        const ComVariant at = MakeInt(index);
        return std::make_shared<ComBlock>(object_.CallDispatch(m::Collection::Item, {&at}));
    }
    // The origin comes before the name here, while the Add of the layer and selection-set
    // collections takes a name alone.
    BlockPtr CreateBlock(const Point3& origin, const std::string& name) override {
        const ComVariant at = MakePoint(origin);
        const ComVariant text = MakeText(name);
        return std::make_shared<ComBlock>(object_.CallDispatch(m::Collection::Add, {&at, &text}));
    }

private:
    Dispatch object_;
};

// Runs a call that waits for the user; a raised error there is the user cancelling.
template <typename Call>
auto Interactive(Call call) {
    // Just DISP_E_EXCEPTION is translated. A CAD that is busy or gone fails with another code,
    // such as RPC_E_CALL_REJECTED, and that ComCallError passes on unchanged, so a lost connection
    // is not mistaken for Escape.
    try {
        return call();
    } catch (const ComCallError& e) {
        if (e.Code() == DISP_E_EXCEPTION) {
            throw HostCancelled();
        }
        throw;
    }
}

class ComSelectionSet final : public SelectionSet {
public:
    explicit ComSelectionSet(Dispatch object) : object_(std::move(object)) {}
    int CountItems() override { return CountOf(object_, m::SelectionSet::Count); }
    EntityPtr ItemAt(int index) override {
        const ComVariant at = MakeInt(index);
        return MakeEntity(object_.CallDispatch(m::SelectionSet::Item, {&at}));
    }
    std::string ReadSetName() override { return TextOf(object_, m::SelectionSet::Name); }
    // Clearing empties the set but leaves it in the document under its name; DropSet below removes
    // the set itself. Neither one erases the entities it held.
    void ClearSet() override { object_.Call(m::SelectionSet::Clear); }
    void SelectByMode(int mode, const Point3& corner1, const Point3& corner2,
                      const SelectionFilter& filter) override {
        const ComVariant how = MakeInt(mode);
        // The corners belong to the window modes only.
        const bool window = mode == kSelectWindow || mode == kSelectCrossing;
        // In the other modes the corners are sent as missing arguments, which keeps the filter
        // arrays in the fourth and fifth places where Select looks for them.
        const ComVariant first = window ? MakePoint(corner1) : MakeMissing();
        const ComVariant second = window ? MakePoint(corner2) : MakeMissing();
        const FilterArguments f(filter);
        object_.Call(m::SelectionSet::Select, {&how, &first, &second, &f.types, &f.values});
    }
    void PickAtPoint(const Point3& point, const SelectionFilter& filter) override {
        const ComVariant at = MakePoint(point);
        const FilterArguments f(filter);
        object_.Call(m::SelectionSet::SelectAtPoint, {&at, &f.types, &f.values});
    }
    // The points go over as the flat list they came in. AutoCAD expects x, y, z triples here, so a
    // fence of two points needs six numbers; the x, y pairs from ReadVertices would not fit.
    void PickByFence(const std::vector<double>& points, const SelectionFilter& filter) override {
        const ComVariant how = MakeInt(kSelectFence);
        const ComVariant list = MakeDoubles(points);
        const FilterArguments f(filter);
        object_.Call(m::SelectionSet::SelectByPolygon, {&how, &list, &f.types, &f.values});
    }
    // Blocks until the user has finished selecting. The picked entities stay in the CAD's set, to
    // be read afterwards with CountItems and ItemAt.
    void PickOnScreen(const SelectionFilter& filter) override {
        const FilterArguments f(filter);
        Interactive([&] {
            return object_.Call(m::SelectionSet::SelectOnScreen, {&f.types, &f.values});
        });
    }
    void DropSet() override { object_.Call(m::SelectionSet::Delete); }

private:
    Dispatch object_;
};

class ComSelectionSets final : public SelectionSets {
public:
    explicit ComSelectionSets(Dispatch object) : object_(std::move(object)) {}
    int CountSets() override { return CountOf(object_, m::Collection::Count); }
    SelectionSetPtr SetAt(int index) override {
        const ComVariant at = MakeInt(index);
        return std::make_shared<ComSelectionSet>(object_.CallDispatch(m::Collection::Item, {&at}));
    }
    // AutoCAD refuses a name that the collection already holds. To reuse one, look for the old set
    // with SetAt and ReadSetName and drop it first.
    SelectionSetPtr CreateSelectionSet(const std::string& name) override {
        const ComVariant text = MakeText(name);
        return std::make_shared<ComSelectionSet>(object_.CallDispatch(m::Collection::Add, {&text}));
    }

private:
    Dispatch object_;
};

// Prompts go through the utility object; the document is kept as well because the reason for a
// failed pick is read from one of its system variables.
class ComUserInput final : public UserInput {
public:
    ComUserInput(Dispatch utility, Dispatch document)
        : utility_(std::move(utility)), document_(std::move(document)) {}

    Point3 AskPoint(const std::optional<Point3>& base, const std::string& prompt) override {
        // The base point is optional but comes first, so without one a missing argument holds its
        // place before the prompt.
        const ComVariant from = base ? MakePoint(*base) : MakeMissing();
        const ComVariant text = MakeText(prompt);
        return Interactive([&] {
            return ReadPoint(utility_.Call(m::Utility::GetPoint, {&from, &text}).Get(), "GetPoint");
        });
    }

    // Unlike AskPoint this cannot use Interactive, because the CAD raises an error both when the
    // user cancels and when the pick hits nothing. With ERRNO at 52 the caller gets HostCancelled;
    // with 7 it gets the original ComCallError and can ask again.
    EntityPtr AskEntity(const std::string& prompt, Point3& pickPoint) override {
        ComVariant object;
        ComVariant point;
        const ComVariant objectRef = MakeOutRef(object);
        const ComVariant pointRef = MakeOutRef(point);
        const ComVariant text = MakeText(prompt);
        try {
            utility_.Call(m::Utility::GetEntity, {&objectRef, &pointRef, &text});
        } catch (const ComCallError& e) {
            // The order of the tests matters: ERRNO is asked for only after an error the CAD
            // raised, so an unreachable CAD does not get a second call. It must be read before
            // another command can change it.
            if (e.Code() == DISP_E_EXCEPTION && PickWasCancelled()) {
                throw HostCancelled();
            }
            throw;
        }
        // Reached only after a successful pick, so a miss or a cancel leaves the caller's
        // pickPoint as it was.
        pickPoint = ReadPoint(point.Get(), "GetEntity");
        return MakeEntity(Dispatch::FromResult(object, m::Utility::GetEntity));
    }

    void ShowCommandMessage(const std::string& text) override {
        const ComVariant message = MakeText(text);
        utility_.Call(m::Utility::Prompt, {&message});
    }

private:
    // The CAD tells through ERRNO whether a failed pick hit nothing or was cancelled.
    bool PickWasCancelled() {
        const ComVariant name = MakeText(m::PickErrors::Variable);
        const ComVariant errno_ = document_.Call(m::Document::GetVariable, {&name});
        return ReadInteger(errno_.Get(), m::PickErrors::Variable) == m::PickErrors::Cancelled;
    }

    Dispatch utility_;
    Dispatch document_;
};

class ComDocument final : public Document {
public:
    explicit ComDocument(Dispatch object) : object_(std::move(object)) {}
    BlockPtr FetchModelSpace() override {
        return std::make_shared<ComBlock>(object_.GetDispatch(m::Document::ModelSpace));
    }
    BlockTablePtr FetchBlockTable() override {
        return std::make_shared<ComBlockTable>(object_.GetDispatch(m::Document::Blocks));
    }
    LayerTablePtr FetchLayerTable() override {
        return std::make_shared<ComLayerTable>(object_.GetDispatch(m::Document::Layers));
    }
    SelectionSetsPtr FetchSelectionSets() override {
        return std::make_shared<ComSelectionSets>(object_.GetDispatch(m::Document::SelectionSets));
    }
    UserInputPtr FetchUserInput() override {
        // Passes a copy of the document's Dispatch. The copy refers to the same CAD object but
        // keeps its own list of member ids from then on.
        return std::make_shared<ComUserInput>(object_.GetDispatch(m::Document::Utility), object_);
    }
    // The variant is filled by hand as a 64-bit integer because MakeInt is used for int values,
    // and object ids in a 64-bit CAD can exceed 32 bits. The kind of the result is not known here;
    // use QueryKind to find it.
    EntityPtr FetchObjectById(ObjectId id) override {
        ComVariant value;
        value.Get().vt = VT_I8;
        value.Get().llVal = id;
        return MakeEntity(object_.CallDispatch(m::Document::ObjectIdToObject, {&value}));
    }
    Variant ReadSysVar(const std::string& name) override {
        const ComVariant text = MakeText(name);
        return FromComVariant(object_.Call(m::Document::GetVariable, {&text}).Get());
    }
    // The value is sent with the type it has in the Variant. Nothing here adapts it to the type
    // the system variable wants, so a caller does best to keep the type that ReadSysVar returned.
    void WriteSysVar(const std::string& name, const Variant& value) override {
        const ComVariant text = MakeText(name);
        const ComVariant v = ToComVariant(value);
        object_.Call(m::Document::SetVariable, {&text, &v});
    }
    // The text is sent unchanged. AutoCAD runs a command once it meets the space or return that
    // ends it, so the text must carry that ending itself.
    void RunCommandString(const std::string& text) override {
        const ComVariant command = MakeText(text);
        object_.Call(m::Document::SendCommand, {&command});
    }

private:
    Dispatch object_;
};

// Asks the application each time: the state object is a snapshot of the moment it was made.
class ComHostState final : public HostState {
public:
    // Holds the application, not a state object, so that a caller can keep one ComHostState and
    // poll it for the current answer.
    explicit ComHostState(Dispatch application) : application_(std::move(application)) {}
    bool ReadIdleFlag() override {
        Dispatch state = application_.CallDispatch(m::Application::GetAcadState);
        return ReadBool(state.Get(m::AcadState::IsQuiescent).Get(), "IsQuiescent");
    }

private:
    Dispatch application_;
};

class ComApplication final : public Application {
public:
    explicit ComApplication(Dispatch object) : object_(std::move(object)) {}
    DocumentPtr FetchActiveDrawing() override {
        return std::make_shared<ComDocument>(object_.GetDispatch(m::Application::ActiveDocument));
    }
    WindowHandle FetchMainWindow() override {
        return static_cast<WindowHandle>(
            ReadInteger(object_.Get(m::Application::Hwnd).Get(), "HWND"));
    }
    HostStatePtr FetchHostState() override { return std::make_shared<ComHostState>(object_); }

private:
    Dispatch object_;
};

// The class registered under the ProgID; throws HostError when there is none.
CLSID ClassOf(const std::string& progId) {
    CLSID id{};
    const std::wstring name = WideFromUtf8(progId);
    const HRESULT code = CLSIDFromProgID(name.c_str(), &id);
    if (FAILED(code)) {
        throw HostError("no program is registered as \"" + progId + "\" (HRESULT " +
                        HresultText(code) + "): is the CAD installed?");
    }
    return id;
}

// The running object of the class, or nothing.
ComRef<IUnknown> RunningObject(const CLSID& id) {
    ComRef<IUnknown> object;
    if (FAILED(GetActiveObject(id, nullptr, object.Receive()))) {
        object.Reset();
    }
    return object;
}

}  // namespace

// The answer holds for this moment only. The reference found is released at once, and
// ConnectApplication looks again for itself, so it can still throw after a true here.
bool ComConnector::IsHostRunning() {
    return static_cast<bool>(RunningObject(ClassOf(progId_)));
}

ApplicationPtr ComConnector::ConnectApplication() {
    const ComRef<IUnknown> running = RunningObject(ClassOf(progId_));
    if (!running) {
        throw HostError("\"" + progId_ + "\" is not running");
    }
    ComRef<IDispatch> application;
    // GetActiveObject yields a plain IUnknown, while late-bound calls need IDispatch. The new
    // reference lands in `application` and is moved into the wrapper; `running` releases its own
    // on return.
    const HRESULT code =
        running->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(application.Receive()));
    if (FAILED(code)) {
        throw HostError("\"" + progId_ + "\" offers no automation interface (HRESULT " +
                        HresultText(code) + ")");
    }
    return MakeComApplication(std::move(application));
}

// Entry point for a caller that already holds an application object; it takes over the reference
// passed in and makes no call to the CAD.
ApplicationPtr MakeComApplication(ComRef<IDispatch> application) {
    return std::make_shared<ComApplication>(Dispatch(std::move(application)));
}

}  // namespace velmo::com
