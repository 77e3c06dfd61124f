/*
 * Gives callers handles on the named selection sets of a drawing. A handle holds only pointers to
 * the session and to a shared state, so whatever one handle does to a set shows through the
 * others. Each operation first counts the call, then raises if the set was dropped. The selecting
 * operations next build the filter, collect entities through the selection functions or the
 * previous selection, and pass them to one private step that merges them. That step also drops
 * members deleted meanwhile and makes the set the new previous selection.
 */
#include "dxf/DxfText.h"
#include "host/embedded/HostObjects.h"
#include "host/embedded/Selection.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

namespace velmo::embedded {

namespace {

// The third coordinate is dropped, so only the first two have to be finite; NaN and infinity raise
// here, before they can reach a box or fence test.
PlanePoint Flat(const Point3& p) {
    if (!std::isfinite(p[0]) || !std::isfinite(p[1])) {
        throw HostError("a point must have finite coordinates");
    }
    return {p[0], p[1]};
}

// The state is shared with the session's list and with other handles on the same set. It outlives
// its removal from that list as long as a handle holds it, which is why a flag, and not a null
// pointer, marks a dropped set.
class SelectionSetHandle : public SelectionSet {
public:
    SelectionSetHandle(SessionPtr session, std::shared_ptr<SelectionSetState> state)
        : session_(std::move(session)), state_(std::move(state)) {}

    int CountItems() override {
        session_->CountCall();
        return static_cast<int>(Items().size());
    }

    // The index counts from 0 over the members still in the drawing, so it can shift between
    // calls: with A, B, C selected and B erased, index 1 gives C and index 2 raises.
    EntityPtr ItemAt(int index) override {
        session_->CountCall();
        const auto& items = Items();
        if (index < 0 || static_cast<std::size_t>(index) >= items.size()) {
            throw HostError("selection set index " + std::to_string(index) + " is out of range (" +
                            std::to_string(items.size()) + " items)");
        }
        return WrapEntity(session_, *items[static_cast<std::size_t>(index)]);
    }

    std::string ReadSetName() override {
        session_->CountCall();
        // Called for its check alone: the state keeps its name after a drop, but a dropped set
        // must raise.
        Live();
        return state_->name;
    }

    void ClearSet() override {
        session_->CountCall();
        Live().Clear();
    }

    // Adds to what the set already holds. The filter is built before the mode is looked at, so a
    // malformed filter raises whatever the mode. The corners are read only by the window, crossing
    // and fence modes.
    void SelectByMode(int mode, const Point3& corner1, const Point3& corner2,
                      const SelectionFilter& filter) override {
        session_->CountCall();
        Live();
        const EntityFilter f(filter);
        Session& s = *session_;
        switch (mode) {
            case kSelectWindow:
            case kSelectCrossing:
                Add(SelectInBox(s, PlaneBox::Spanning(Flat(corner1), Flat(corner2)),
                                mode == kSelectCrossing, f));
                return;
            case kSelectFence:
                // The two corners make a fence of a single leg; a longer one goes through
                // PickByFence.
                Add(SelectByFence(s, {Flat(corner1), Flat(corner2)}, f));
                return;
            // The previous selection holds bare pointers and is not cleared when entities are
            // deleted, so deleted ones are passed over before the filter reads them. The matches
            // go into a list of their own because adding them replaces the previous selection.
            case kSelectPrevious: {
                std::vector<dxf::Object*> previous;
                for (dxf::Object* e : s.previousSelection) {
                    if (!e->IsDeleted() && f.Matches(*e)) {
                        previous.push_back(e);
                    }
                }
                Add(previous);
                return;
            }
            case kSelectLast:
                if (dxf::Object* last = LastEntity(s, f)) {
                    Add({last});
                }
                return;
            case kSelectAll:
                Add(AllEntities(s, f));
                return;
            default:
                throw HostError("selection mode " + std::to_string(mode) + " is not supported");
        }
    }

    void PickAtPoint(const Point3& point, const SelectionFilter& filter) override {
        session_->CountCall();
        Live();
        const EntityFilter f(filter);
        if (dxf::Object* picked = PickNearest(*session_, Flat(point), f)) {
            Add({picked});
        }
    }

    void PickByFence(const std::vector<double>& points, const SelectionFilter& filter) override {
        session_->CountCall();
        Live();
        // The numbers come as x, y, z in turn: 6 make two points, 7 are no whole number of points,
        // and 3 make one point, which has no leg.
        if (points.size() % 3 != 0 || points.size() < 6) {
            throw HostError("a fence needs at least two points of three coordinates each");
        }
        const EntityFilter f(filter);
        std::vector<PlanePoint> fence;
        for (std::size_t i = 0; i < points.size(); i += 3) {
            fence.push_back(Flat({points[i], points[i + 1], points[i + 2]}));
        }
        Add(SelectByFence(*session_, fence, f));
    }

    // Windows select as crossing windows and points as single picks, until Enter; an Escape
    // cancels the whole selection, and so does an input source that has no answer at all.
    void PickOnScreen(const SelectionFilter& filter) override {
        session_->CountCall();
        Live();
        const EntityFilter f(filter);
        Session& s = *session_;
        std::vector<dxf::Object*> picked;
        std::unordered_set<const dxf::Object*> seen;
        bool answered = false;
        for (;;) {
            // Running out of answers after at least one ends the selection as Enter does. The
            // first request is made regardless, so a source that is empty from the start is still
            // asked.
            if (s.input && !s.input->HasAnswer() && answered) {
                break;
            }
            const InputAnswer answer = s.Ask({InputKind::kSelection, "Select objects: ", {}});
            answered = true;
            if (answer.kind == InputAnswer::Kind::kEnter) {
                break;
            }
            std::vector<dxf::Object*> found;
            if (answer.kind == InputAnswer::Kind::kWindow) {
                found = SelectInBox(s, PlaneBox::Spanning(Flat(answer.first), Flat(answer.second)),
                                    true, f);
            } else if (dxf::Object* one = PickNearest(s, Flat(answer.first), f)) {
                found.push_back(one);
            }
            // Each selection gives an entity once, so the entities picked so far are looked up
            // only from the second selection that finds any on.
            if (picked.empty()) {
                picked = std::move(found);
                continue;
            }
            // Filled once from the entities picked so far; from then on it grows together with the
            // list. After a window finding A and B, a second one finding B and C adds only C,
            // giving A, B, C.
            if (seen.empty()) {
                seen.insert(picked.begin(), picked.end());
            }
            for (dxf::Object* e : found) {
                if (seen.insert(e).second) {
                    picked.push_back(e);
                }
            }
        }
        // The set is touched only here, after the loop, so an exception while asking leaves it as
        // it was.
        Add(picked);
    }

    void DropSet() override {
        session_->CountCall();
        Live();
        auto& sets = session_->sets;
        // Compares pointers, not names, so exactly this set leaves the list, and its name can be
        // given to a new one. Setting the flag then makes other handles on it raise, as does a
        // second drop.
        sets.erase(std::remove(sets.begin(), sets.end(), state_), sets.end());
        state_->dropped = true;
        state_->Clear();
    }

private:
    SelectionSetState& Live() const {
        if (state_->dropped) {
            throw HostError("the selection set \"" + state_->name + "\" was dropped");
        }
        return *state_;
    }

    // The members, without the entities erased since they were selected. The members are
    // looked over only when the drawing has deleted something since the last look, so that a
    // loop over the items costs one step per item.
    const std::vector<dxf::Object*>& Items() const {
        // The lookup set must lose the same entities as the list, since the merge below compares
        // their sizes to tell whether the lookup set has been made. The order of the remaining
        // members is kept.
        SelectionSetState& state = Live();
        const std::uint64_t deletions = session_->doc->Deletions();
        if (state.deletionsSeen != deletions) {
            std::erase_if(state.items, [&state](const dxf::Object* e) {
                if (!e->IsDeleted()) {
                    return false;
                }
                state.members.erase(e);
                return true;
            });
            state.deletionsSeen = deletions;
        }
        return state.items;
    }

    // `found` holds each entity once (every selection above gives it so).
    void Add(const std::vector<dxf::Object*>& found) {
        Items();  // members deleted meanwhile leave first, so that they can never come back
        SelectionSetState& state = *state_;
        if (state.items.empty()) {
            state.members.clear();
            state.items = found;
        } else {
            // Differing sizes mean the lookup set was not made yet. With items A, B, C and no
            // lookup entries, adding C and D finds 0 against 3 and fills it; C is then refused and
            // D appended, leaving 4 and 4.
            if (state.members.size() != state.items.size()) {
                state.members.clear();
                state.members.insert(state.items.begin(), state.items.end());
            }
            for (dxf::Object* e : found) {
                if (state.members.insert(e).second) {
                    state.items.push_back(e);
                }
            }
        }
        // The whole set is remembered, not just the new finds: adding B to a set holding A makes A
        // and B the previous selection. A selection that finds nothing leaves the earlier one in
        // place.
        if (!found.empty()) {
            session_->RememberSelection(Items());
        }
    }

    SessionPtr session_;
    std::shared_ptr<SelectionSetState> state_;
};

class SelectionSetsHandle : public SelectionSets {
public:
    explicit SelectionSetsHandle(SessionPtr session) : session_(std::move(session)) {}

    int CountSets() override {
        session_->CountCall();
        return static_cast<int>(session_->sets.size());
    }

    // Makes a new handle on each call, on the same shared state. Dropping a set moves the later
    // ones down by one index.
    SelectionSetPtr SetAt(int index) override {
        session_->CountCall();
        const auto& sets = session_->sets;
        if (index < 0 || static_cast<std::size_t>(index) >= sets.size()) {
            throw HostError("selection set index " + std::to_string(index) + " is out of range (" +
                            std::to_string(sets.size()) + " sets)");
        }
        return std::make_shared<SelectionSetHandle>(session_,
                                                    sets[static_cast<std::size_t>(index)]);
    }

    SelectionSetPtr CreateSelectionSet(const std::string& name) override {
        session_->CountCall();
        if (name.empty()) {
            throw HostError("a selection set needs a name");
        }
        // Names must differ by more than case: with "Walls" present, "WALLS" is refused. The new
        // set goes to the end of the list, so the indexes of the others stay.
        for (const auto& set : session_->sets) {
            if (dxf::EqualsIgnoreCase(set->name, name)) {
                throw HostError("a selection set named \"" + name + "\" already exists");
            }
        }
        auto state = std::make_shared<SelectionSetState>();
        state->name = name;
        session_->sets.push_back(state);
        return std::make_shared<SelectionSetHandle>(session_, state);
    }

private:
    SessionPtr session_;
};

}  // namespace

// The handle classes are local to this file, so callers get the collection here and reach the sets
// through it.
SelectionSetsPtr MakeSelectionSets(const SessionPtr& session) {
    return std::make_shared<SelectionSetsHandle>(session);
}

}  // namespace velmo::embedded
