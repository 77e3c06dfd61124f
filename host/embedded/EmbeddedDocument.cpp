/*
 * Gives the tool its way into the embedded host: an application handle leads to the document, and
 * the document to its tables, selection sets, entities, system variables, user input and command
 * line. The handles hold little beyond a shared pointer to the session, so handles made at
 * different times work on the same drawing and the same input source. Each interface method counts
 * its call on the session first and then passes the work on. What cannot be done reaches the
 * caller as HostError, and an Enter where a point or pick was asked for as HostCancelled.
 */
#include "host/embedded/CommandLine.h"
#include "host/embedded/HostObjects.h"
#include "host/embedded/Selection.h"
#include "host/embedded/SystemVariables.h"

#include <cmath>

namespace velmo::embedded {

namespace {

class HostStateHandle : public HostState {
public:
    explicit HostStateHandle(SessionPtr session) : session_(std::move(session)) {}
    bool ReadIdleFlag() override {
        session_->CountCall();
        // Read from the session at the time of the call, so a handle that is kept follows later
        // changes of the flag.
        return session_->idle;
    }

private:
    SessionPtr session_;
};

class UserInputHandle : public UserInput {
public:
    explicit UserInputHandle(SessionPtr session) : session_(std::move(session)) {}

    Point3 AskPoint(const std::optional<Point3>& base, const std::string& prompt) override {
        session_->CountCall();
        const InputAnswer answer = session_->Ask({InputKind::kPoint, prompt, base});
        // Enter is kept apart from a wrong kind of answer: HostCancelled means that the question
        // was ended, HostError that a window came where a point was needed.
        if (answer.kind == InputAnswer::Kind::kEnter) {
            throw HostCancelled("no point given");
        }
        if (answer.kind != InputAnswer::Kind::kPoint) {
            throw HostError("a point was expected, not a window");
        }
        // Written only after both checks, so a cancelled or refused answer leaves LASTPOINT as it
        // was.
        WriteSystemVariable(
            *session_, "LASTPOINT",
            Variant(Variant::DoubleArray{answer.first[0], answer.first[1], answer.first[2]}));
        return answer.first;
    }

    // The pick resolves to the nearest entity through the pick box around the point; a pick
    // that finds nothing fails, as a CAD's GetEntity does.
    EntityPtr AskEntity(const std::string& prompt, Point3& pickPoint) override {
        session_->CountCall();
        const InputAnswer answer = session_->Ask({InputKind::kEntity, prompt, {}});
        if (answer.kind == InputAnswer::Kind::kEnter) {
            throw HostCancelled("nothing picked");
        }
        if (answer.kind != InputAnswer::Kind::kPoint) {
            throw HostError("an entity is picked by a point, not a window");
        }
        const Point3& p = answer.first;
        // The pick is made in the plane, so only x and y have to be finite; z goes back to the
        // caller as it came.
        if (!std::isfinite(p[0]) || !std::isfinite(p[1])) {
            throw HostError("a point must have finite coordinates");
        }
        dxf::Object* picked = PickNearest(*session_, {p[0], p[1]}, EntityFilter({}));
        if (picked == nullptr) {
            throw HostError("nothing found at the picked point");
        }
        // Set only once an entity was found: a pick that throws leaves the caller's variable
        // alone.
        pickPoint = p;
        return WrapEntity(session_, *picked);
    }

    void ShowCommandMessage(const std::string& text) override {
        session_->CountCall();
        // A session without an input source drops the message and raises no error.
        if (session_->input) {
            session_->input->ShowMessage(text);
        }
    }

private:
    SessionPtr session_;
};

class DocumentHandle : public Document {
public:
    explicit DocumentHandle(SessionPtr session) : session_(std::move(session)) {}

    // Model space's handle holds nothing but the session, so one serves every fetch (the
    // commands fetch it for each entity they make).
    BlockPtr FetchModelSpace() override {
        session_->CountCall();
        if (!modelSpace_) {
            modelSpace_ = MakeBlock(session_, dxf::Space::Model());
        }
        return modelSpace_;
    }
    BlockTablePtr FetchBlockTable() override {
        session_->CountCall();
        return MakeBlockTable(session_);
    }
    LayerTablePtr FetchLayerTable() override {
        session_->CountCall();
        return MakeLayerTable(session_);
    }
    SelectionSetsPtr FetchSelectionSets() override {
        session_->CountCall();
        return MakeSelectionSets(session_);
    }
    UserInputPtr FetchUserInput() override {
        session_->CountCall();
        return MakeUserInput(session_);
    }

    EntityPtr FetchObjectById(ObjectId id) override {
        session_->CountCall();
        // Ids are handles read as unsigned 64-bit numbers; 0 is no object.
        dxf::Object* o =
            id != 0 ? session_->doc->FindById(static_cast<std::uint64_t>(id)) : nullptr;
        // An object that is no entity, is part of another entity or was erased is refused just
        // like an unknown id, so only live entities that stand by themselves are wrapped here.
        if (o == nullptr || !o->IsEntity() || o->IsSubEntity() || o->IsDeleted()) {
            throw HostError("no entity with id " + std::to_string(id));
        }
        return WrapEntity(session_, *o);
    }

    Variant ReadSysVar(const std::string& name) override {
        session_->CountCall();
        return ReadSystemVariable(*session_, name);
    }

    void WriteSysVar(const std::string& name, const Variant& value) override {
        session_->CountCall();
        WriteSystemVariable(*session_, name, value);
    }

    void RunCommandString(const std::string& text) override {
        session_->CountCall();
        RunCommandLine(session_, text);
    }

private:
    SessionPtr session_;
    BlockPtr modelSpace_;
};

class ApplicationHandle : public Application {
public:
    explicit ApplicationHandle(SessionPtr session) : session_(std::move(session)) {}
    DocumentPtr FetchActiveDrawing() override {
        session_->CountCall();
        // Each fetch makes a new document handle. The drawing is shared through the session, but
        // the model-space handle is kept per document handle.
        return MakeDocument(session_);
    }
    WindowHandle FetchMainWindow() override {
        session_->CountCall();
        return session_->mainWindow;
    }
    HostStatePtr FetchHostState() override {
        session_->CountCall();
        return std::make_shared<HostStateHandle>(session_);
    }

private:
    SessionPtr session_;
};

}  // namespace

// The Make functions count no call; the interface methods that use them have already done so.
ApplicationPtr MakeApplication(const SessionPtr& session) {
    return std::make_shared<ApplicationHandle>(session);
}

DocumentPtr MakeDocument(const SessionPtr& session) {
    return std::make_shared<DocumentHandle>(session);
}

UserInputPtr MakeUserInput(const SessionPtr& session) {
    return std::make_shared<UserInputHandle>(session);
}

}  // namespace velmo::embedded
