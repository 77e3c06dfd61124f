// The automation double: a stand-in for the CAD that serves the embedded host, over a drawing it
// loads, through IDispatch in a process of its own, with the member names and argument shapes
// of the CAD's object model (host/com/ComMembers.h). A client in another process reaches it
// through the running object table, so every call crosses real COM marshalling.
//
//     automation_double {CLSID} DRAWING ANSWERS [SECONDS]
//
// It registers its class object and its application as running under CLSID (the test maps the
// CAD's ProgID to it in the registry), answers the prompts (GetPoint, GetEntity, SelectOnScreen
// and the points of the commands of SendCommand) from the ANSWERS file (tests/com/
// AnswerScript.h), says "ready" on its output once a client can find it, and runs until
// Application.Quit, or for SECONDS (60 unless given) so that a broken test cannot hang.
// Document.SaveAs writes the drawing.
//
// Exit status: 0 after Quit with every answer taken; 3 when answers were left over (the client
// asked less than the case expects); 4 when the time ran out; 1 for any other failure.
//
// What it answers as the CAD does: out parameters must be VARIANT* by reference
// (VT_BYREF|VT_VARIANT), an optional argument left out is VT_ERROR with DISP_E_PARAMNOTFOUND, and
// a call that fails returns DISP_E_EXCEPTION with an EXCEPINFO that says why. A failed GetEntity
// sets ERRNO: 7 when the point hit no entity, 52 when the pick was cancelled. Windows only.

#include "host/BlockDeletion.h"
#include "host/com/ComMembers.h"
#include "host/com/ComVariant.h"
#include "host/embedded/EmbeddedHost.h"
#include "tests/com/AnswerScript.h"
#include "tests/com/TestMembers.h"

#include <oleauto.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <fstream>
#include <memory>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <vector>

namespace velmo::comtest {

namespace {

using com::ComVariant;
using com::Member;
namespace m = com::members;
namespace extra = comtest::members;

// What the objects of one double share: the host and its drawing, and ERRNO.
struct Server {
    embedded::EmbeddedHost host;
    // Shared with the host, which takes answers from it, so that Serve can still count what is
    // left after the message loop.
    std::shared_ptr<embedded::ScriptedInput> input;
    // Set when GetEntity fails and reached by the client through GetVariable and SetVariable. A
    // successful pick leaves it as it was.
    std::int16_t errorNumber = 0;
    bool quit = false;
};

// A call that fails with an HRESULT of its own instead of DISP_E_EXCEPTION.
struct DispatchFault {
    // Invoke returns this code as it is and leaves EXCEPINFO alone. The type does not derive from
    // std::exception, so it needs the handler of its own there.
    HRESULT code;
};

// The arguments of one Invoke in their natural order (DISPPARAMS holds them reversed), and the
// value of a property put.
class Arguments {
public:
    // A property put must carry exactly one named argument, DISPID_PROPERTYPUT, which is the new
    // value. Any other call must carry none, since names of arguments are not supported.
    Arguments(const DISPPARAMS& params, WORD flags) : params_(params) {
        named_ = params.cNamedArgs;
        if ((flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0) {
            if (named_ != 1 || params.rgdispidNamedArgs[0] != DISPID_PROPERTYPUT) {
                throw DispatchFault{DISP_E_PARAMNOTFOUND};
            }
        } else if (named_ != 0) {
            throw DispatchFault{DISP_E_NONAMEDARGS};
        }
    }

    // Leaves out the value of a put. A plain put has cArgs 1 and one named argument, so it counts
    // 0, which is why the Put methods expect 0 arguments although they receive a value.
    std::size_t Count() const { return params_.cArgs - named_; }
    // Argument `i`; DISP_E_PARAMNOTOPTIONAL when it is not there.
    const VARIANT& operator[](std::size_t i) const {
        if (!Has(i)) {
            throw DispatchFault{DISP_E_PARAMNOTOPTIONAL};
        }
        return At(i);
    }
    // False for an argument not given, or left out as VT_ERROR / DISP_E_PARAMNOTFOUND.
    bool Has(std::size_t i) const {
        if (i >= Count()) {
            return false;
        }
        const VARIANT& v = At(i);
        return !(V_VT(&v) == VT_ERROR && V_ERROR(&v) == DISP_E_PARAMNOTFOUND);
    }
    // The variable of an out parameter, which must come by reference.
    VARIANT& Out(std::size_t i) const {
        // Going through operator[] means that a left-out argument is reported as
        // DISP_E_PARAMNOTOPTIONAL before its type is looked at. The reference returned is the
        // caller's own variable.
        const VARIANT& v = (*this)[i];
        if (V_VT(&v) != (VT_BYREF | VT_VARIANT) || V_VARIANTREF(&v) == nullptr) {
            throw DispatchFault{DISP_E_TYPEMISMATCH};
        }
        return *V_VARIANTREF(&v);
    }
    // Named arguments come first in rgvarg, so the value of a put is at 0. Call this for puts
    // alone: the constructor has then made sure that the value is there.
    const VARIANT& PutValue() const { return params_.rgvarg[0]; }
    // Checks the upper bound alone. An argument too few shows up when the member reads it through
    // operator[], which lets optional ones at the end be missing.
    void Expect(std::size_t most) const {
        if (Count() > most) {
            throw DispatchFault{DISP_E_BADPARAMCOUNT};
        }
    }

private:
    // With three arguments, argument 0 is rgvarg[2] and argument 2 is rgvarg[0]. Counting from the
    // end also keeps the places right in a put, where the named value sits at the front. The index
    // must be below Count(); Has checks that.
    const VARIANT& At(std::size_t i) const { return params_.rgvarg[params_.cArgs - 1 - i]; }

    const DISPPARAMS& params_;
    UINT named_ = 0;
};

void SetOut(VARIANT& target, ComVariant value) {
    // The caller's variable may already hold a string or an object, which would leak if it were
    // overwritten without being cleared first.
    VariantClear(&target);
    target = value.Release();
}

std::string ReadString(const VARIANT& v, const char* what) {
    return com::ReadText(v, what);
}

std::optional<std::string> OptionalText(const Arguments& a, std::size_t i, const char* what) {
    return a.Has(i) ? std::optional(ReadString(a[i], what)) : std::nullopt;
}

// The filter is a pair of neighbouring arguments, types and then data, with `types` the place of
// the first. Without types the data is ignored; types without data are passed on with an empty
// Variant.
SelectionFilter FilterAt(const Arguments& a, std::size_t types) {
    if (!a.Has(types)) {
        return SelectionFilter::None();
    }
    return {com::FromComVariant(a[types]),
            a.Has(types + 1) ? com::FromComVariant(a[types + 1]) : Variant()};
}

// Object ids go out as 64-bit integers. A client can hand one back to Document.ObjectIdToObject,
// which reads it with ReadInteger.
ComVariant Id(ObjectId id) {
    ComVariant value;
    V_VT(&value.Get()) = VT_I8;
    V_I8(&value.Get()) = id;
    return value;
}

ComVariant Nothing() {
    return ComVariant();
}

// An object of the double with its table of members: each member's DISPID is its place in the
// table, from 1. A member is read (property get or method) through `get`, written (property
// put) through `put`, when it has one.
template <typename Self>
struct Entry {
    Member member;
    ComVariant (Self::*get)(const Arguments&);
    // Null marks a member that cannot be written; InvokeMember then answers a put with
    // DISP_E_MEMBERNOTFOUND.
    void (Self::*put)(const Arguments&, const VARIANT&) = nullptr;
};

// The COM side that the objects share: identity, reference count, name lookup and the turning of
// C++ exceptions into HRESULTs. A client first asks GetIDsOfNames for a member's DISPID and then
// passes it to Invoke; the two virtual functions below connect both steps to the table of the
// concrete class.
class DispatchBase : public IDispatch {
public:
    virtual ~DispatchBase() = default;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (object == nullptr) {
            return E_POINTER;
        }
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch)) {
            *object = static_cast<IDispatch*>(this);
            // The pointer handed out is a reference of the caller's, who gives it back with
            // Release.
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // A plain counter is enough because Serve enters a single-threaded apartment, where COM
    // delivers the clients' calls on that one thread. Another threading model would need an atomic
    // count.
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override {
        // Kept in a local because references_ is gone once the object has deleted itself.
        const ULONG left = --references_;
        if (left == 0) {
            delete this;
        }
        return left;
    }
    // Zero tells the client that there is no type information, so it has to find members by name
    // through GetIDsOfNames.
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
        *count = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID,
                                            DISPID* ids) override {
        HRESULT result = S_OK;
        for (UINT i = 0; i < count; ++i) {
            // Only the member's name is looked up; names of arguments are not known.
            const int index = i == 0 ? FindMember(names[i]) : -1;
            // DISPIDs start at 1 because 0 is DISPID_VALUE, the default member, which these
            // objects do not have. The member at index 3 gets DISPID 4, and Invoke takes the 1 off
            // again.
            ids[i] = index < 0 ? DISPID_UNKNOWN : index + 1;
            if (index < 0) {
                // One unknown name fails the whole call, though the ids already found stay filled
                // in.
                result = DISP_E_UNKNOWNNAME;
            }
        }
        return result;
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params,
                                     VARIANT* result, EXCEPINFO* info, UINT*) override {
        // A C++ exception must not cross the COM boundary, so the two kinds that members throw end
        // here: a DispatchFault as its own code, a std::exception as DISP_E_EXCEPTION with its
        // text.
        try {
            // Used when the client passes no parameters. Arguments keeps a reference to what it is
            // given, so this must live at least as long as `args`.
            const DISPPARAMS none{nullptr, nullptr, 0, 0};
            const Arguments args(params != nullptr ? *params : none, flags);
            // DISPID 0 becomes -1 and DISPID_UNKNOWN becomes -2; InvokeMember rejects both as out
            // of range.
            ComVariant value = InvokeMember(static_cast<int>(id) - 1, flags, args);
            if (result != nullptr) {
                // The result is storage that the caller need not have initialized, so it is set up
                // here and not cleared: clearing could free garbage. It stays untouched when the
                // call fails.
                VariantInit(result);
                *result = value.Release();
            }
            return S_OK;
        } catch (const DispatchFault& fault) {
            return fault.code;
        } catch (const std::exception& e) {
            // A client may pass no EXCEPINFO and then learns only that the call failed. The error
            // goes in scode with wCode left 0, since just one of the two may be set. The caller
            // frees the strings.
            if (info != nullptr) {
                *info = EXCEPINFO{};
                info->scode = E_FAIL;
                info->bstrSource = com::Bstr("Velmo automation double").Release();
                info->bstrDescription = com::Bstr(e.what()).Release();
            }
            return DISP_E_EXCEPTION;
        }
    }

protected:
    // The member's place in the table, or -1.
    virtual int FindMember(const wchar_t* name) const = 0;
    // `index` counts from 0 and comes straight from the client's DISPID, so an implementation must
    // check its range before using it.
    virtual ComVariant InvokeMember(int index, WORD flags, const Arguments& args) = 0;

private:
    // Starts at 1 for whoever called new. Object passes that reference on in its VARIANT; Serve
    // keeps the application's and gives it up at the end.
    ULONG references_ = 1;
};

// Each concrete class names itself as Self and supplies a static Members() table; lookup and
// dispatch are then written once here. Self must derive from DispatchObject<Self>, or the cast in
// InvokeMember would be invalid.
template <typename Self>
class DispatchObject : public DispatchBase {
protected:
    int FindMember(const wchar_t* name) const override {
        const auto table = Self::Members();
        for (std::size_t i = 0; i < table.size(); ++i) {
            // Automation names are not case-sensitive, so "layer" finds "Layer". The first match
            // wins, so a name repeated later in a table would never be reached.
            if (_wcsicmp(table[i].member.name, name) == 0) {
                return static_cast<int>(i);
            }
        }
        return -1;
    }
    ComVariant InvokeMember(int index, WORD flags, const Arguments& args) override {
        const auto table = Self::Members();
        if (index < 0 || static_cast<std::size_t>(index) >= table.size()) {
            throw DispatchFault{DISP_E_MEMBERNOTFOUND};
        }
        const Entry<Self>& entry = table[index];
        Self& self = static_cast<Self&>(*this);
        if ((flags & DISPATCH_PROPERTYPUT) != 0) {
            if (entry.put == nullptr) {
                throw DispatchFault{DISP_E_MEMBERNOTFOUND};
            }
            (self.*entry.put)(args, args.PutValue());
            return Nothing();
        }
        // Property gets and method calls share this path: a late-bound client often sets both
        // flags at once, because it cannot tell from the syntax which of them the member is.
        return (self.*entry.get)(args);
    }
};

// A new object of the double as the VARIANT a member gives (VT_DISPATCH).
template <typename T, typename... A>
ComVariant Object(A&&... arguments) {
    ComVariant value;
    V_VT(&value.Get()) = VT_DISPATCH;
    // The new object's count is already 1, and the VARIANT takes over that reference. An AddRef
    // here would keep the object alive for good.
    V_DISPATCH(&value.Get()) = new T(std::forward<A>(arguments)...);
    return value;
}

// One class serves every kind of entity, so its table holds the members of all of them. A name
// such as Radius is therefore found on a text too; what kind the entity is matters only in the
// call, where an As function narrows entity_ to the kind that has the member.
class EntityObject : public DispatchObject<EntityObject> {
public:
    explicit EntityObject(EntityPtr entity) : entity_(std::move(entity)) {}

    static std::span<const Entry<EntityObject>> Members() {
        using E = EntityObject;
        // Static because the span returned merely points at the table. The order of the rows sets
        // the DISPIDs, and FindMember and InvokeMember must see the same one.
        static const Entry<E> table[] = {
            {m::Entity::GetXData, &E::GetXData},
            {m::Entity::SetXData, &E::SetXData},
            {m::Entity::Delete, &E::Delete},
            {m::Entity::Erase, &E::Erase},
            {m::Entity::ObjectID, &E::ObjectIdentity},
            {m::Entity::ObjectName, &E::ObjectName},
            {m::Entity::Layer, &E::Layer, &E::PutLayer},
            {m::Entity::Rotate, &E::Rotate},
            {m::Entity::Update, &E::Update},
            {m::Line::StartPoint, &E::StartPoint},
            {m::Line::EndPoint, &E::EndPoint},
            {m::LwPolyline::Coordinates, &E::Coordinates},
            {m::LwPolyline::Closed, &E::Closed},
            {m::LwPolyline::GetBulge, &E::GetBulge},
            {m::Text::TextString, &E::TextString},
            {m::Text::Alignment, &E::Alignment, &E::PutAlignment},
            {m::Text::Rotation, &E::Rotation, &E::PutRotation},
            {m::Text::TextAlignmentPoint, &E::AlignmentPoint, &E::PutAlignmentPoint},
            {m::Text::InsertionPoint, &E::InsertionPoint},  // texts and block references
            {m::Circle::Center, &E::Center},                // circles and arcs
            {m::Circle::Radius, &E::Radius},
            {m::BlockReference::Name, &E::Name},
            {m::BlockReference::Explode, &E::Explode},
        };
        return table;
    }

private:
    // Arcs share StartPoint and EndPoint with lines, and Center and Radius with circles. Those
    // members ask this first and treat whatever is not an arc as the other kind.
    bool IsArc() { return entity_->ReadClassName() == m::ClassNames::Arc; }

    ComVariant GetXData(const Arguments& a) {
        a.Expect(3);
        // Both values are read from the entity before either out parameter is touched, so a failed
        // read leaves the caller's variables as they were.
        Variant types, values;
        entity_->ReadTagData(ReadString(a[0], "AppName"), types, values);
        SetOut(a.Out(1), com::ToComVariant(types));
        SetOut(a.Out(2), com::ToComVariant(values));
        return Nothing();
    }
    ComVariant SetXData(const Arguments& a) {
        a.Expect(2);
        // The order is types and then values, the same in which GetXData gives them back.
        entity_->WriteTagData(com::FromComVariant(a[0]), com::FromComVariant(a[1]));
        return Nothing();
    }
    ComVariant Delete(const Arguments& a) {
        a.Expect(0);
        entity_->DeleteObject();
        return Nothing();
    }
    ComVariant Erase(const Arguments& a) {
        a.Expect(0);
        entity_->EraseEntity();
        return Nothing();
    }
    ComVariant ObjectIdentity(const Arguments& a) {
        a.Expect(0);
        return Id(entity_->ReadObjectId());
    }
    ComVariant ObjectName(const Arguments& a) {
        a.Expect(0);
        return com::MakeText(entity_->ReadClassName());
    }
    ComVariant Layer(const Arguments& a) {
        a.Expect(0);
        return com::MakeText(entity_->ReadLayer());
    }
    void PutLayer(const Arguments& a, const VARIANT& value) {
        a.Expect(0);
        entity_->AssignLayer(ReadString(value, "Layer"));
    }
    ComVariant Rotate(const Arguments& a) {
        a.Expect(2);
        // The new angle and base point go straight to the host; the entity is changed in place and
        // no new object comes back.
        entity_->RotateEntity(com::ReadPoint(a[0], "BasePoint"),
                              com::ReadDouble(a[1], "RotationAngle"));
        return Nothing();
    }
    ComVariant Update(const Arguments& a) {
        a.Expect(0);
        entity_->RefreshEntity();
        return Nothing();
    }
    ComVariant StartPoint(const Arguments& a) {
        a.Expect(0);
        return com::MakePoint(IsArc() ? AsArc(entity_)->ReadStartPoint()
                                      : AsLine(entity_)->ReadStartPoint());
    }
    ComVariant EndPoint(const Arguments& a) {
        a.Expect(0);
        return com::MakePoint(IsArc() ? AsArc(entity_)->ReadEndPoint()
                                      : AsLine(entity_)->ReadEndPoint());
    }
    ComVariant Coordinates(const Arguments& a) {
        a.Expect(0);
        return com::MakeDoubles(AsLwPolyline(entity_)->ReadVertices());
    }
    ComVariant Closed(const Arguments& a) {
        a.Expect(0);
        return com::MakeBool(AsLwPolyline(entity_)->ReadClosedFlag());
    }
    ComVariant GetBulge(const Arguments& a) {
        a.Expect(1);
        const auto index = com::ReadInteger(a[0], "Index");
        return com::MakeDouble(AsLwPolyline(entity_)->ReadBulge(static_cast<int>(index)));
    }
    ComVariant TextString(const Arguments& a) {
        a.Expect(0);
        return com::MakeText(AsText(entity_)->ReadTextString());
    }
    ComVariant Alignment(const Arguments& a) {
        a.Expect(0);
        return com::MakeInt(AsText(entity_)->ReadAlignment());
    }
    void PutAlignment(const Arguments& a, const VARIANT& value) {
        a.Expect(0);
        AsText(entity_)->WriteAlignment(static_cast<int>(com::ReadInteger(value, "Alignment")));
    }
    ComVariant Rotation(const Arguments& a) {
        a.Expect(0);
        return com::MakeDouble(AsText(entity_)->ReadRotation());
    }
    void PutRotation(const Arguments& a, const VARIANT& value) {
        a.Expect(0);
        AsText(entity_)->WriteRotation(com::ReadDouble(value, "Rotation"));
    }
    ComVariant AlignmentPoint(const Arguments& a) {
        a.Expect(0);
        return com::MakePoint(AsText(entity_)->ReadAlignmentPoint());
    }
    void PutAlignmentPoint(const Arguments& a, const VARIANT& value) {
        a.Expect(0);
        AsText(entity_)->WriteAlignmentPoint(com::ReadPoint(value, "TextAlignmentPoint"));
    }
    ComVariant InsertionPoint(const Arguments& a) {
        a.Expect(0);
        // Block references and texts both have an InsertionPoint but keep it behind different host
        // calls. Anything that is not a block reference is taken for a text.
        if (entity_->ReadClassName() == m::ClassNames::BlockReference) {
            return com::MakePoint(AsBlockReference(entity_)->ReadReferencePoint());
        }
        return com::MakePoint(AsText(entity_)->ReadInsertionPoint());
    }
    ComVariant Center(const Arguments& a) {
        a.Expect(0);
        return com::MakePoint(IsArc() ? AsArc(entity_)->ReadCenter()
                                      : AsCircle(entity_)->ReadCenter());
    }
    ComVariant Radius(const Arguments& a) {
        a.Expect(0);
        return com::MakeDouble(IsArc() ? AsArc(entity_)->ReadRadius()
                                       : AsCircle(entity_)->ReadRadius());
    }
    ComVariant Name(const Arguments& a) {
        a.Expect(0);
        return com::MakeText(AsBlockReference(entity_)->ReadReferenceName());
    }
    ComVariant Explode(const Arguments& a) {
        a.Expect(0);
        // The result is empty: a client that wants the resulting entities has to look for them in
        // the drawing.
        AsBlockReference(entity_)->ExplodeReference();
        return Nothing();
    }

    EntityPtr entity_;
};

// Makes a new COM object at each call, so the same entity fetched twice gives two objects with
// different identities. Clients have to compare ObjectID, not the interface pointers.
ComVariant EntityValue(EntityPtr entity) {
    return Object<EntityObject>(std::move(entity));
}

// Serves model space as well as the block definitions: Document.ModelSpace and the Blocks
// collection both wrap their block in it. The Add members return the new entity as an object,
// ready for further calls.
class BlockObject : public DispatchObject<BlockObject> {
public:
    explicit BlockObject(BlockPtr block) : block_(std::move(block)) {}

    static std::span<const Entry<BlockObject>> Members() {
        using B = BlockObject;
        static const Entry<B> table[] = {
            {m::Block::AddLine, &B::AddLine},     {m::Block::AddText, &B::AddText},
            {m::Block::AddCircle, &B::AddCircle}, {m::Block::Name, &B::Name},
            {m::Block::Delete, &B::Delete},
        };
        return table;
    }

private:
    ComVariant AddLine(const Arguments& a) {
        a.Expect(2);
        return EntityValue(block_->CreateLine(com::ReadPoint(a[0], "StartPoint"),
                                              com::ReadPoint(a[1], "EndPoint")));
    }
    ComVariant AddText(const Arguments& a) {
        a.Expect(3);
        return EntityValue(block_->CreateText(ReadString(a[0], "TextString"),
                                              com::ReadPoint(a[1], "InsertionPoint"),
                                              com::ReadDouble(a[2], "Height")));
    }
    ComVariant AddCircle(const Arguments& a) {
        a.Expect(2);
        return EntityValue(
            block_->CreateCircle(com::ReadPoint(a[0], "Center"), com::ReadDouble(a[1], "Radius")));
    }
    ComVariant Name(const Arguments& a) {
        a.Expect(0);
        return com::MakeText(block_->ReadBlockName());
    }
    ComVariant Delete(const Arguments& a) {
        a.Expect(0);
        // Goes through the shared helper of host/BlockDeletion.h and not through a member of the
        // block. This object still holds its pointer to the block afterwards.
        DeleteBlockDefinition(*block_);
        return Nothing();
    }

    BlockPtr block_;
};

// Reads the single, required argument of the Item members of the collections and of SelectionSet.
// The range is not checked here; the number goes on to the host's ItemAt or SetAt.
int IndexOf(const Arguments& a) {
    a.Expect(1);
    return static_cast<int>(com::ReadInteger(a[0], "Index"));
}

class LayerObject : public DispatchObject<LayerObject> {
public:
    explicit LayerObject(LayerPtr layer) : layer_(std::move(layer)) {}

    static std::span<const Entry<LayerObject>> Members() {
        static const Entry<LayerObject> table[] = {{m::Layer::Name, &LayerObject::Name}};
        return table;
    }

private:
    ComVariant Name(const Arguments& a) {
        a.Expect(0);
        return com::MakeText(layer_->ReadLayerName());
    }

    LayerPtr layer_;
};

// Wraps the layer table itself, not a copy of its rows: Count, Item and Add ask the host at each
// call, so layers added meanwhile are seen.
class LayersObject : public DispatchObject<LayersObject> {
public:
    explicit LayersObject(LayerTablePtr layers) : layers_(std::move(layers)) {}

    static std::span<const Entry<LayersObject>> Members() {
        using L = LayersObject;
        static const Entry<L> table[] = {
            {m::Collection::Count, &L::Count},
            {m::Collection::Item, &L::Item},
            {m::Collection::Add, &L::Add},
        };
        return table;
    }

private:
    ComVariant Count(const Arguments& a) {
        a.Expect(0);
        return com::MakeInt(layers_->CountItems());
    }
    ComVariant Item(const Arguments& a) { return Object<LayerObject>(layers_->ItemAt(IndexOf(a))); }
    ComVariant Add(const Arguments& a) {
        a.Expect(1);
        return Object<LayerObject>(layers_->CreateLayer(ReadString(a[0], "Name")));
    }

    LayerTablePtr layers_;
};

// Works as the layers collection does, except that Add takes the insertion point ahead of the
// name.
class BlocksObject : public DispatchObject<BlocksObject> {
public:
    explicit BlocksObject(BlockTablePtr blocks) : blocks_(std::move(blocks)) {}

    static std::span<const Entry<BlocksObject>> Members() {
        using B = BlocksObject;
        static const Entry<B> table[] = {
            {m::Collection::Count, &B::Count},
            {m::Collection::Item, &B::Item},
            {m::Collection::Add, &B::Add},
        };
        return table;
    }

private:
    ComVariant Count(const Arguments& a) {
        a.Expect(0);
        return com::MakeInt(blocks_->CountItems());
    }
    ComVariant Item(const Arguments& a) { return Object<BlockObject>(blocks_->ItemAt(IndexOf(a))); }
    ComVariant Add(const Arguments& a) {
        a.Expect(2);
        return Object<BlockObject>(
            blocks_->CreateBlock(com::ReadPoint(a[0], "InsertionPoint"), ReadString(a[1], "Name")));
    }

    BlockTablePtr blocks_;
};

// Passes the selection members on to the host's set. Their optional filter comes last, so FilterAt
// gets the place where it starts: 3 for Select, 1 for SelectAtPoint, 2 for SelectByPolygon and 0
// for SelectOnScreen.
class SelectionSetObject : public DispatchObject<SelectionSetObject> {
public:
    explicit SelectionSetObject(SelectionSetPtr set) : set_(std::move(set)) {}

    static std::span<const Entry<SelectionSetObject>> Members() {
        using S = SelectionSetObject;
        static const Entry<S> table[] = {
            {m::SelectionSet::Count, &S::Count},
            {m::SelectionSet::Item, &S::Item},
            {m::SelectionSet::Name, &S::Name},
            {m::SelectionSet::Clear, &S::Clear},
            {m::SelectionSet::Select, &S::Select},
            {m::SelectionSet::SelectAtPoint, &S::SelectAtPoint},
            {m::SelectionSet::SelectByPolygon, &S::SelectByPolygon},
            {m::SelectionSet::SelectOnScreen, &S::SelectOnScreen},
            {m::SelectionSet::Delete, &S::Delete},
        };
        return table;
    }

private:
    ComVariant Count(const Arguments& a) {
        a.Expect(0);
        return com::MakeInt(set_->CountItems());
    }
    ComVariant Item(const Arguments& a) { return EntityValue(set_->ItemAt(IndexOf(a))); }
    ComVariant Name(const Arguments& a) {
        a.Expect(0);
        return com::MakeText(set_->ReadSetName());
    }
    ComVariant Clear(const Arguments& a) {
        a.Expect(0);
        set_->ClearSet();
        return Nothing();
    }
    // Select(Mode, [Point1], [Point2], [FilterType], [FilterData])
    ComVariant Select(const Arguments& a) {
        a.Expect(5);
        // SelectByMode takes two points whatever the mode, so a point that the client left out is
        // passed as the origin.
        const Point3 origin{0.0, 0.0, 0.0};
        set_->SelectByMode(static_cast<int>(com::ReadInteger(a[0], "Mode")),
                           a.Has(1) ? com::ReadPoint(a[1], "Point1") : origin,
                           a.Has(2) ? com::ReadPoint(a[2], "Point2") : origin, FilterAt(a, 3));
        return Nothing();
    }
    // SelectAtPoint(Point, [FilterType], [FilterData])
    ComVariant SelectAtPoint(const Arguments& a) {
        a.Expect(3);
        set_->PickAtPoint(com::ReadPoint(a[0], "Point"), FilterAt(a, 1));
        return Nothing();
    }
    // SelectByPolygon(Mode, PointsList, [FilterType], [FilterData]); the host selects by fence.
    ComVariant SelectByPolygon(const Arguments& a) {
        a.Expect(4);
        // Other modes are refused before the points are read, so that a client asking for one gets
        // an error and not the result of a fence selection.
        if (com::ReadInteger(a[0], "Mode") != kSelectFence) {
            throw HostError("SelectByPolygon: only the fence mode (2) is served");
        }
        set_->PickByFence(com::ReadDoubles(a[1], "PointsList"), FilterAt(a, 2));
        return Nothing();
    }
    // SelectOnScreen([FilterType], [FilterData])
    ComVariant SelectOnScreen(const Arguments& a) {
        a.Expect(2);
        set_->PickOnScreen(FilterAt(a, 0));
        return Nothing();
    }
    ComVariant Delete(const Arguments& a) {
        a.Expect(0);
        set_->DropSet();
        return Nothing();
    }

    SelectionSetPtr set_;
};

class SelectionSetsObject : public DispatchObject<SelectionSetsObject> {
public:
    explicit SelectionSetsObject(SelectionSetsPtr sets) : sets_(std::move(sets)) {}

    static std::span<const Entry<SelectionSetsObject>> Members() {
        using S = SelectionSetsObject;
        static const Entry<S> table[] = {
            {m::Collection::Count, &S::Count},
            {m::Collection::Item, &S::Item},
            {m::Collection::Add, &S::Add},
        };
        return table;
    }

private:
    ComVariant Count(const Arguments& a) {
        a.Expect(0);
        return com::MakeInt(sets_->CountSets());
    }
    ComVariant Item(const Arguments& a) {
        // The wrapper is new at each call while the set behind it is the host's, so two objects
        // for one set see the same contents.
        return Object<SelectionSetObject>(sets_->SetAt(IndexOf(a)));
    }
    ComVariant Add(const Arguments& a) {
        a.Expect(1);
        return Object<SelectionSetObject>(sets_->CreateSelectionSet(ReadString(a[0], "Name")));
    }

    SelectionSetsPtr sets_;
};

// Asks the user's questions, which the host answers from the script. It needs the Server beside
// the host's input because a failed GetEntity has to leave its ERRNO where a later
// Document.GetVariable finds it.
class UtilityObject : public DispatchObject<UtilityObject> {
public:
    UtilityObject(UserInputPtr input, Server& server) : input_(std::move(input)), server_(server) {}

    static std::span<const Entry<UtilityObject>> Members() {
        using U = UtilityObject;
        static const Entry<U> table[] = {
            {m::Utility::GetPoint, &U::GetPoint},
            {m::Utility::GetEntity, &U::GetEntity},
            {m::Utility::Prompt, &U::Prompt},
        };
        return table;
    }

private:
    // GetPoint([Point], [Prompt])
    ComVariant GetPoint(const Arguments& a) {
        a.Expect(2);
        // Stays empty when the client gives no point, so the host can tell "no base point" from a
        // base at the origin. A left-out prompt becomes an empty text.
        std::optional<Point3> base;
        if (a.Has(0)) {
            base = com::ReadPoint(a[0], "Point");
        }
        return com::MakePoint(input_->AskPoint(base, OptionalText(a, 1, "Prompt").value_or("")));
    }
    // GetEntity(Object, PickedPoint, [Prompt]): the entity and the pick point as out parameters.
    ComVariant GetEntity(const Arguments& a) {
        a.Expect(3);
        // Both out parameters are checked before the question is put, so a call with wrong
        // arguments uses up no answer from the script.
        VARIANT& object = a.Out(0);
        VARIANT& picked = a.Out(1);
        const std::string prompt = OptionalText(a, 2, "Prompt").value_or("");
        Point3 point{};
        EntityPtr entity;
        try {
            entity = input_->AskEntity(prompt, point);
        } catch (const HostCancelled&) {
            // The cancel is handled first to keep its own number, 52; the more general handler
            // below records 7. The exception is then thrown on so that the call itself fails too,
            // and the client reads ERRNO in a separate call.
            server_.errorNumber = m::PickErrors::Cancelled;
            throw;
        } catch (const HostError&) {
            server_.errorNumber = m::PickErrors::NoEntity;
            throw;
        }
        // Reached only after a successful pick; a failed one leaves the caller's variables alone.
        SetOut(object, EntityValue(std::move(entity)));
        SetOut(picked, com::MakePoint(point));
        return Nothing();
    }
    ComVariant Prompt(const Arguments& a) {
        a.Expect(1);
        input_->ShowCommandMessage(ReadString(a[0], "Message"));
        return Nothing();
    }

    UserInputPtr input_;
    Server& server_;
};

bool IsErrorNumber(const std::string& name) {
    // Names of system variables are compared without regard to case, so "errno" reaches the
    // double's own number as well.
    return _stricmp(name.c_str(), m::PickErrors::Variable) == 0;
}

// The way from the application to everything in the drawing: it wraps what the host fetches in new
// objects at each call. GetVariable and SetVariable divide the names between the double and the
// host with the same test, so a value set is read back from the same place.
class DocumentObject : public DispatchObject<DocumentObject> {
public:
    DocumentObject(DocumentPtr document, Server& server)
        : document_(std::move(document)), server_(server) {}

    static std::span<const Entry<DocumentObject>> Members() {
        using D = DocumentObject;
        static const Entry<D> table[] = {
            {m::Document::ModelSpace, &D::ModelSpace},
            {m::Document::Blocks, &D::Blocks},
            {m::Document::Layers, &D::Layers},
            {m::Document::SelectionSets, &D::SelectionSets},
            {m::Document::Utility, &D::Utility},
            {m::Document::ObjectIdToObject, &D::ObjectIdToObject},
            {m::Document::GetVariable, &D::GetVariable},
            {m::Document::SetVariable, &D::SetVariable},
            {m::Document::SendCommand, &D::SendCommand},
            {extra::Document::SaveAs, &D::SaveAs},
        };
        return table;
    }

private:
    ComVariant ModelSpace(const Arguments& a) {
        a.Expect(0);
        return Object<BlockObject>(document_->FetchModelSpace());
    }
    ComVariant Blocks(const Arguments& a) {
        a.Expect(0);
        return Object<BlocksObject>(document_->FetchBlockTable());
    }
    ComVariant Layers(const Arguments& a) {
        a.Expect(0);
        return Object<LayersObject>(document_->FetchLayerTable());
    }
    ComVariant SelectionSets(const Arguments& a) {
        a.Expect(0);
        return Object<SelectionSetsObject>(document_->FetchSelectionSets());
    }
    ComVariant Utility(const Arguments& a) {
        a.Expect(0);
        // The Server goes along so that the utility object and this one share a single ERRNO.
        return Object<UtilityObject>(document_->FetchUserInput(), server_);
    }
    ComVariant ObjectIdToObject(const Arguments& a) {
        a.Expect(1);
        return EntityValue(document_->FetchObjectById(com::ReadInteger(a[0], "ObjectID")));
    }
    // ERRNO is the double's own; every other variable is the host's.
    ComVariant GetVariable(const Arguments& a) {
        a.Expect(1);
        const std::string name = ReadString(a[0], "Name");
        if (IsErrorNumber(name)) {
            return com::ToComVariant(Variant(server_.errorNumber));
        }
        return com::ToComVariant(document_->ReadSysVar(name));
    }
    ComVariant SetVariable(const Arguments& a) {
        a.Expect(2);
        const std::string name = ReadString(a[0], "Name");
        if (IsErrorNumber(name)) {
            // Lets a client put the number back to 0 before a pick; without that, an old 7 or 52
            // would still be there after a successful one.
            server_.errorNumber = static_cast<std::int16_t>(com::ReadInteger(a[1], "Value"));
        } else {
            document_->WriteSysVar(name, com::FromComVariant(a[1]));
        }
        return Nothing();
    }
    // The embedded host runs the command to its end, its points from the answers, so the CAD
    // is quiescent again when the call returns.
    ComVariant SendCommand(const Arguments& a) {
        a.Expect(1);
        document_->RunCommandString(ReadString(a[0], "Command"));
        return Nothing();
    }
    ComVariant SaveAs(const Arguments& a) {
        a.Expect(1);
        const std::string path = ReadString(a[0], "FullFileName");
        try {
            // Saving is done by the embedded host, not by the document interface, which is why the
            // Server is needed here. The path is widened from UTF-8 so that names outside the ANSI
            // code page survive.
            server_.host.SaveFile(std::filesystem::path(WideFromUtf8(path)));
        } catch (const std::exception& e) {
            // Puts the path in front of the reason, since this text is what the client is given as
            // the description of the failure.
            throw HostError("SaveAs " + path + ": " + e.what());
        }
        return Nothing();
    }

    DocumentPtr document_;
    Server& server_;
};

class StateObject : public DispatchObject<StateObject> {
public:
    explicit StateObject(HostStatePtr state) : state_(std::move(state)) {}

    static std::span<const Entry<StateObject>> Members() {
        static const Entry<StateObject> table[] = {
            {m::AcadState::IsQuiescent, &StateObject::IsQuiescent}};
        return table;
    }

private:
    ComVariant IsQuiescent(const Arguments& a) {
        a.Expect(0);
        return com::MakeBool(state_->ReadIdleFlag());
    }

    HostStatePtr state_;
};

// The root object that clients get from the running object table or the class factory. It connects
// to the host once, when it is made, and fetches the active drawing anew at each request. It
// refers to the Server, as the document and utility objects do, so the Server must outlive them.
class ApplicationObject : public DispatchObject<ApplicationObject> {
public:
    explicit ApplicationObject(Server& server)
        : server_(server), application_(server.host.ConnectApplication()) {}

    static std::span<const Entry<ApplicationObject>> Members() {
        using A = ApplicationObject;
        static const Entry<A> table[] = {
            {m::Application::ActiveDocument, &A::ActiveDocument},
            {m::Application::Hwnd, &A::Hwnd},
            {m::Application::GetAcadState, &A::GetAcadState},
            {extra::Application::Quit, &A::Quit},
        };
        return table;
    }

private:
    ComVariant ActiveDocument(const Arguments& a) {
        a.Expect(0);
        return Object<DocumentObject>(application_->FetchActiveDrawing(), server_);
    }
    ComVariant Hwnd(const Arguments& a) {
        a.Expect(0);
        // Window handles have 32 significant bits even in a 64-bit process, so the narrowing loses
        // nothing.
        return com::MakeInt(static_cast<std::int32_t>(application_->FetchMainWindow()));
    }
    ComVariant GetAcadState(const Arguments& a) {
        a.Expect(0);
        return Object<StateObject>(application_->FetchHostState());
    }
    // Ends the message loop once this call has returned.
    ComVariant Quit(const Arguments& a) {
        a.Expect(0);
        server_.quit = true;
        // Posts WM_QUIT, for which GetMessageW returns 0. Serve's loop then ends with timedOut
        // still false, which sets this end apart from the timeout.
        PostQuitMessage(0);
        return Nothing();
    }

    Server& server_;
    ApplicationPtr application_;
};

// Hands out the one application to a client that asks for the class.
class ClassFactory final : public IClassFactory {
public:
    // The pointer is kept without an AddRef. Serve holds the application's reference and revokes
    // the class object before giving it up, so the factory does not outlive what it points to.
    explicit ClassFactory(IDispatch* application) : application_(application) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        // No AddRef is needed for the pointer handed out, because the count below is fixed.
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IClassFactory)) {
            *object = static_cast<IClassFactory*>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // The factory is a local variable of Serve, so its lifetime does not depend on references. The
    // constant answers keep callers content, and Release must not delete.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
        if (outer != nullptr) {
            return CLASS_E_NOAGGREGATION;
        }
        // Creates nothing: every client gets the one application, and with it the same drawing and
        // answers. QueryInterface adds the client's reference.
        return application_->QueryInterface(iid, object);
    }
    // Locks are accepted but have no effect; the process lives until Quit or the timeout, whatever
    // clients hold.
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }

private:
    IDispatch* application_;
};

std::string ReadWholeFile(const char* path) {
    // Binary mode keeps line ends as they are in the file; ParseAnswers removes the carriage
    // returns itself.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error(std::string("cannot read ") + path);
    }
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Turns a failed COM call into an exception that main reports with status 1, with a text such as
// "CoInitializeEx failed: 0x80010106". Success codes other than S_OK, such as S_FALSE, pass.
void Check(HRESULT code, const char* what) {
    if (FAILED(code)) {
        char text[160];
        std::snprintf(text, sizeof text, "%s failed: 0x%08lX", what,
                      static_cast<unsigned long>(code));
        throw std::runtime_error(text);
    }
}

int Serve(int argc, char** argv) {
    // argc counts the program's name, so it is 4 without SECONDS and 5 with it.
    if (argc < 4 || argc > 5) {
        std::fprintf(stderr, "usage: automation_double {CLSID} DRAWING ANSWERS [SECONDS]\n");
        return 1;
    }
    CLSID clsid;
    Check(CLSIDFromString(WideFromUtf8(argv[1]).c_str(), &clsid), "CLSIDFromString");
    const int seconds = argc == 5 ? std::atoi(argv[4]) : 60;

    // Declared ahead of the COM objects because they keep references to it. Drawing and answers
    // are loaded before anything is registered, so a file that cannot be read ends the process
    // before a client can find it.
    Server server;
    server.host.LoadFile(std::filesystem::path(WideFromUtf8(argv[2])));
    server.input = std::make_shared<embedded::ScriptedInput>(ParseAnswers(ReadWholeFile(argv[3])));
    server.host.SetInputSource(server.input);

    // In a single-threaded apartment COM delivers calls from other processes through the thread's
    // message queue, so they are served only while the loop below runs.
    Check(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), "CoInitializeEx");
    // This pointer owns the object's first reference, which is given up after the loop.
    auto* application = new ApplicationObject(server);
    ClassFactory factory(application);
    DWORD classCookie = 0;
    DWORD runningCookie = 0;
    // With REGCLS_MULTIPLEUSE one registration serves any number of clients; CLSCTX_LOCAL_SERVER
    // makes the class available to other processes.
    Check(CoRegisterClassObject(clsid, &factory, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE,
                                &classCookie),
          "CoRegisterClassObject");
    // A strong registration holds a reference of its own, so the application stays in the running
    // object table until it is revoked, even with no client connected.
    Check(RegisterActiveObject(application, clsid, ACTIVEOBJECT_STRONG, &runningCookie),
          "RegisterActiveObject");

    // The test starts its client once this line is out.
    std::printf("ready\n");
    // Output to a pipe is buffered, so without the flush the test could wait for "ready" until the
    // process ends.
    std::fflush(stdout);

    // With no window, the system picks the timer's id and posts WM_TIMER to this thread's queue,
    // so the loop must compare against the id returned. The time is in milliseconds: the default
    // of 60 gives 60000.
    const UINT_PTR timer = SetTimer(nullptr, 0, static_cast<UINT>(seconds) * 1000u, nullptr);
    bool timedOut = false;
    MSG message;
    // GetMessageW returns 0 for WM_QUIT and -1 for an error; the comparison ends the loop on both.
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (message.message == WM_TIMER && message.wParam == timer) {
            timedOut = true;
            break;
        }
        TranslateMessage(&message);
        // Runs the window procedure of COM's hidden window, which is where a client's Invoke is
        // carried out. Without it no call would be answered.
        DispatchMessageW(&message);
    }
    KillTimer(nullptr, timer);
    // The order matters: both registrations go first so that no new client can connect, then the
    // existing connections are cut, then the last own reference is given up. COM is closed after
    // that, since the steps before it still need it.
    RevokeActiveObject(runningCookie, nullptr);
    CoRevokeClassObject(classCookie);
    CoDisconnectObject(application, 0);
    application->Release();
    CoUninitialize();

    // The timeout is tested first, so a run that hung with answers left reports 4 and not 3.
    if (timedOut) {
        std::fprintf(stderr, "automation_double: no Quit within %d s\n", seconds);
        return 4;
    }
    // Answers left over mean that the client asked fewer questions than the script foresaw, which
    // fails the test even though Quit arrived.
    if (server.input->Remaining() != 0) {
        std::fprintf(stderr, "automation_double: %zu answers were not asked for\n",
                     server.input->Remaining());
        return 3;
    }
    return 0;
}

}  // namespace

}  // namespace velmo::comtest

// Failures of the setup, such as an unreadable file, a bad answer line or a refused registration,
// arrive here as exceptions and become status 1 with the reason on stderr. Failures inside a
// client's call are answered by Invoke and do not end the process.
int main(int argc, char** argv) {
    try {
        return velmo::comtest::Serve(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "automation_double: %s\n", e.what());
        return 1;
    }
}
