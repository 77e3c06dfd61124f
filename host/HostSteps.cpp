/*
 * Connects to the running CAD and carries out the small steps a command does in its drawing,
 * through the interfaces of the host. AttachHost fills the shared application reference that
 * RunCommandAndWait reads, so attaching has to come first. The selection helpers pick the
 * drawing's last entity into a temporary set that lives for one call. What is changed for a while
 * (that set, AUNITS, SNAPMODE) is given back through RunRestoringStep, from a destructor or before
 * the function is left.
 */
#include "host/HostSteps.h"

#include <algorithm>
#include <charconv>

namespace velmo {

namespace {

constexpr std::string_view kTempSetPrefix = "SSTEMP_";

// Only a to z change. Bytes of other letters in a UTF-8 name stay as they are, so those letters
// still compare with regard to case.
std::string UpperAscii(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; });
    return text;
}

// The drawing's last entity, or nothing; `set` is cleared first.
EntityPtr SelectLastEntity(SelectionSet& set) {
    set.ClearSet();
    set.SelectByMode(kSelectLast, Point3{}, Point3{}, SelectionFilter::None());
    return set.CountItems() > 0 ? set.ItemAt(0) : nullptr;
}

}  // namespace

ApplicationPtr& SharedApplication() {
    static ApplicationPtr application;
    return application;
}

bool IsHostRunning(HostConnector& connector) {
    return connector.IsHostRunning();
}

DocumentPtr AttachHost(HostConnector& connector, Desktop& desktop) {
    // When the connection throws, the assignment does not happen and the earlier shared reference
    // stays in place.
    SharedApplication() = connector.ConnectApplication();
    desktop.BringToFront(SharedApplication()->FetchMainWindow());
    return SharedApplication()->FetchActiveDrawing();
}

void EnsureLayer(Document& drawing, const std::string& name) {
    const LayerTablePtr layers = drawing.FetchLayerTable();
    const std::string wanted = UpperAscii(name);
    const int count = layers->CountItems();
    for (int i = 0; i < count; ++i) {
        if (UpperAscii(layers->ItemAt(i)->ReadLayerName()) == wanted) {
            return;
        }
    }
    layers->CreateLayer(name);
}

SelectionSetPtr NewTempSelectionSet(Document& drawing) {
    const SelectionSetsPtr sets = drawing.FetchSelectionSets();
    // Starting at 0 makes the first set SSTEMP_1. With SSTEMP_2 and sstemp_7 present the next is
    // SSTEMP_8: gaps are not filled.
    long long largest = 0;
    const int count = sets->CountSets();
    for (int i = 0; i < count; ++i) {
        const std::string name = UpperAscii(sets->SetAt(i)->ReadSetName());
        if (!name.starts_with(kTempSetPrefix)) {
            continue;
        }
        long long number = 0;
        const char* first = name.data() + kTempSetPrefix.size();
        const char* last = name.data() + name.size();
        const auto [end, ec] = std::from_chars(first, last, number);
        // The whole rest of the name must be a number that fits. "SSTEMP_12A" stops at the A and
        // counts as 0, as does a bare "SSTEMP_".
        if (ec != std::errc{} || end != last) {
            number = 0;
        }
        largest = std::max(largest, number);
    }
    return sets->CreateSelectionSet(std::string(kTempSetPrefix) + std::to_string(largest + 1));
}

TempSelectionSet::TempSelectionSet(Document& drawing) : set_(NewTempSelectionSet(drawing)) {}

TempSelectionSet::~TempSelectionSet() {
    RunRestoringStep([&] { set_->DropSet(); });
}

ObjectId LastEntityId(Document& drawing) {
    // The set is made outside the try block, so a failure to create it reaches the caller, while a
    // failed selection or id read gives 0.
    TempSelectionSet set(drawing);
    try {
        const EntityPtr entity = SelectLastEntity(*set);
        return entity ? entity->ReadObjectId() : 0;
    } catch (const HostError&) {
        return 0;
    }
}

bool ExplodeLastInsert(Document& drawing, const std::string& blockName, Point3& point) {
    bool deleted = false;
    try {
        TempSelectionSet set(drawing);
        const EntityPtr entity = SelectLastEntity(*set);
        if (entity && entity->ReadClassName() == "AcDbBlockReference") {
            const BlockReferencePtr reference = AsBlockReference(entity);
            if (reference->ReadReferenceName() == blockName) {
                // The point is read while the reference still exists. It is written before the
                // explode, so it may have changed even when the result is false; the result turns
                // true only after the delete has gone through.
                point = reference->ReadReferencePoint();
                reference->ExplodeReference();
                reference->DeleteObject();
                deleted = true;
            }
        }
    } catch (const HostError&) {
    }
    return deleted;
}

AngleSettings ReadAngleSettings(Document& drawing) {
    constexpr double kRadiansPerDegree = 0.017453292519943295769;
    // The old value is read before the write below, as the restoring step needs it.
    const Variant savedUnits = drawing.ReadSysVar("AUNITS");
    AngleSettings settings;
    drawing.WriteSysVar("AUNITS", Variant(std::int16_t{0}));
    const auto restore = [&] { drawing.WriteSysVar("AUNITS", savedUnits); };
    try {
        // An ANGBASE of 90 gives about 1.5708.
        settings.base = drawing.ReadSysVar("ANGBASE").ToDouble() * kRadiansPerDegree;
        settings.direction = drawing.ReadSysVar("ANGDIR").ToInt();
    } catch (...) {
        // A HostError from the restoring step is swallowed there, so the rethrow passes on the
        // error of the failed read.
        RunRestoringStep(restore);
        throw;
    }
    RunRestoringStep(restore);
    return settings;
}

void RunCommandAndWait(Document& drawing, const std::string& text, int pauseMs, Desktop& desktop) {
    // Checked before the text is sent, so that no command starts which could not be waited for.
    const ApplicationPtr application = SharedApplication();
    if (!application) {
        throw HostError("not attached to a host: run AttachHost first");
    }
    drawing.RunCommandString(text);
    // This pause comes before the first idle check because a host that has not yet taken up the
    // command could still report itself idle.
    desktop.Sleep(pauseMs);
    const HostStatePtr state = application->FetchHostState();
    while (!state->ReadIdleFlag()) {
        desktop.Sleep(pauseMs);
    }
}

// The value is saved in the initializer list, before the body overwrites it. The guard keeps only
// a reference, so the drawing must outlive it.
SnapGuard::SnapGuard(Document& drawing)
    : drawing_(drawing), saved_(drawing.ReadSysVar("SNAPMODE")) {
    drawing_.WriteSysVar("SNAPMODE", Variant(std::int16_t{0}));
}

SnapGuard::~SnapGuard() {
    RunRestoringStep([&] { drawing_.WriteSysVar("SNAPMODE", saved_); });
}

}  // namespace velmo
