#pragma once

// Steps every command shares: the check that the CAD runs, attaching to it, layers,
// throw-away selection sets, the drawing's angle settings, the snap guard, and waiting for a
// command handed to the CAD's command line.

#include "host/Automation.h"
#include "host/Desktop.h"

#include <string>

namespace velmo {

// Runs `step`, which gives the drawing back what a command changed for a while (a system
// variable, a temporary selection set, the work block), on the way out of the command. A host
// that refuses the step once gets it a second time: a busy CAD rejects a call now and then, and
// what is not given back outlives the command. An error of the second try is swallowed, as the
// way out may already carry the error that ends the command. True when the step was done.
template <typename Step>
bool RunRestoringStep(Step&& step) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            step();
            return true;
        } catch (const HostError&) {
        }
    }
    return false;
}

// The one process-wide reference to the host application, replaced by every AttachHost.
ApplicationPtr& SharedApplication();

bool IsHostRunning(HostConnector& connector);

// Connects to the running CAD, keeps it as the shared application, brings its window to the
// front and gives the active drawing.
DocumentPtr AttachHost(HostConnector& connector, Desktop& desktop);

// After the call a layer of that name exists (names compare without regard to case).
void EnsureLayer(Document& drawing, const std::string& name);

// A new, empty selection set named SSTEMP_ and one more than the highest number in use.
SelectionSetPtr NewTempSelectionSet(Document& drawing);

// A temporary selection set (NewTempSelectionSet) that is dropped when the scope ends, on every
// path (RunRestoringStep).
class TempSelectionSet {
public:
    explicit TempSelectionSet(Document& drawing);
    ~TempSelectionSet();
    TempSelectionSet(const TempSelectionSet&) = delete;
    TempSelectionSet& operator=(const TempSelectionSet&) = delete;

    SelectionSet* operator->() const { return set_.get(); }
    SelectionSet& operator*() const { return *set_; }

private:
    SelectionSetPtr set_;
};

// The id of the drawing's most recently created entity, or 0 when there is none.
ObjectId LastEntityId(Document& drawing);

// When the drawing's last entity is a reference to `blockName` (case counts), gives its
// insertion point in `point`, explodes it and deletes the reference.
bool ExplodeLastInsert(Document& drawing, const std::string& blockName, Point3& point);

struct AngleSettings {
    double base = 0.0;  // ANGBASE in radians
    int direction = 0;  // ANGDIR: 0 counter-clockwise, 1 clockwise
};

// Reads ANGBASE in degrees (AUNITS set to 0 meanwhile) and ANGDIR. AUNITS is given back its
// value on every path (RunRestoringStep), also when a read fails.
AngleSettings ReadAngleSettings(Document& drawing);

// Hands `text` to the command line and returns when the host is idle again, polling every
// `pauseMs` milliseconds.
void RunCommandAndWait(Document& drawing, const std::string& text, int pauseMs, Desktop& desktop);

// Switches object snap (SNAPMODE) off for the user's picks and writes the saved value back when
// the guarded section ends, on every path (RunRestoringStep).
class SnapGuard {
public:
    explicit SnapGuard(Document& drawing);
    ~SnapGuard();
    SnapGuard(const SnapGuard&) = delete;
    SnapGuard& operator=(const SnapGuard&) = delete;

private:
    Document& drawing_;
    Variant saved_;
};

}  // namespace velmo
