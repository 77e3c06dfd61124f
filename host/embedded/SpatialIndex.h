#pragma once

// The spatial index of model space: the extents of every model-space entity, so that window,
// fence and point selections look only at the entities near them. The host keeps it current:
// every entity it creates, moves, turns or erases passes through here.
//
// The index is built when it is first asked something, so that a command that never looks at
// the model by place (reading numbers, saving) does not pay for it. The build measures only the
// box of each entity, into arrays by slot (an entity's slot is its place in drawing order); an
// entity's shape is measured when a selection first asks for it. A query looks through every box
// until the passes over all of them (queries, and the extents after a change) reach
// kScansBeforeTree; then the boxes are packed into an R-tree in bulk, which later queries ask.
// A command that asks a few questions (a region at a point) so never pays for the tree, and one
// that asks many pays for the passes before it on top of the packing. In a large drawing the
// build measures the boxes on several threads at once: reading an entity's tags changes nothing,
// and an entity drawn from a block (whose extents are measured once and kept) is measured
// afterwards on the calling thread.
//
// The boxes may also come measured already, with the list of entities as the drawing was read
// (BoxesWhileLoading): while the drawing's order is still the same the build takes that list
// for model space instead of walking the drawing, and otherwise the boxes of the entities the
// model still holds; it measures only the others. A change before the build drops them.
//
// Changes after the build are brought in lazily as well: an entity added or changed waits in a
// pending list (and is measured only then), and the next query brings the waiting ones in. While
// there is no tree their boxes are simply measured; with a tree they are inserted one by one when
// they are few beside it, or else the tree is packed afresh, which is far cheaper than as many
// insertions. A command that writes thousands of labels before it queries again so pays for one
// packing instead of thousands of insertions.

#include "base/Pages.h"
#include "dxf/DxfDocument.h"
#include "host/embedded/BoxesWhileLoading.h"
#include "host/embedded/EntityShapes.h"

#include <boost/geometry.hpp>
#include <boost/geometry/index/rtree.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace velmo::embedded {

class SpatialIndex {
public:
    // Indexes model space of `doc` (when first asked).
    explicit SpatialIndex(const dxf::Document& doc);
    SpatialIndex(const SpatialIndex&) = delete;
    SpatialIndex& operator=(const SpatialIndex&) = delete;

    // Indexes model space afresh (when next asked), after changes made to the model behind the
    // index's back.
    void Rebuild();
    // The entities and boxes of the drawing as it was read, for the build.
    void UseLoaded(LoadedBoxes loaded);

    // A model-space entity created after the index was built: it comes last in drawing order.
    // It is measured when it is next asked for.
    void Add(dxf::Object& entity);
    // The entity leaves the index; it must still be alive (it is not looked at).
    void Remove(const dxf::Object& entity);
    // The entity's geometry changed: it is measured again when it is next asked for.
    void Update(dxf::Object& entity);
    // The contents of a block definition changed: its extents are measured again and the
    // references to it re-indexed.
    void BlockChanged(const dxf::Object& block);

    // Entities whose extents meet `box`, in drawing order.
    std::vector<dxf::Object*> Candidates(const PlaneBox& box) const;
    // The same with the extents of each.
    std::vector<LocatedEntity> Located(const PlaneBox& box) const;
    // Calls `visit` with every entity of model space in drawing order from the index's own
    // list, when the index has it at hand: built already, or able to build without a walk over
    // the drawing (the list as read). False, calling nothing, when it has not: a walk over the
    // drawing then costs less than the build.
    template <typename Visit>
    bool VisitEntitiesAtHand(Visit&& visit) const {
        if (!ListAtHand()) {
            return false;
        }
        Flush();
        for (std::uint32_t slot = 0; slot < objects_.size(); ++slot) {
            if (states_[slot] != State::Gone) {
                visit(*objects_[slot]);
            }
        }
        return true;
    }
    // The extents of everything indexed; nothing for an empty model space.
    std::optional<PlaneBox> Extents() const;
    std::size_t Size() const {
        Build();
        return live_;
    }
    bool Contains(const dxf::Object& entity) const {
        Build();
        const std::optional<std::uint32_t> slot = SlotOf(entity);
        return slot && states_[*slot] != State::Gone;
    }

    // The shape by which an entity is tested: for an indexed entity measured when first asked
    // and kept until the entity changes; for any other one measured now (and then valid until
    // the next such call).
    const EntityShape& ShapeOf(const dxf::Object& entity) const;

    // The way the last query that found changes waiting brought them in (for tests): None when
    // the build found them, Measure when there is no tree yet, else by insertion or by packing
    // the tree afresh.
    enum class FlushPath { None, Measure, Insert, Repack };
    FlushPath LastFlush() const { return lastFlush_; }
    // Whether the queries ask an R-tree by now (for tests).
    bool HasTree() const { return hasTree_; }
    // Answers of Located kept while nothing changes: a search around a point asks about the
    // same windows again (the view's zoom, then the command's boundary).
    static constexpr std::size_t kAnswersKept = 8;
    // Passes over every box before the tree is packed. A pass over 200 000 boxes takes some
    // 0.4 ms, packing them some 60 ms (Release build): the tree pays only after some 150 passes,
    // and the passes made before it are at most half the packing's cost. A command that asks
    // about one region (`auto` inside a lot: 11 queries) never packs it.
    static constexpr std::size_t kScansBeforeTree = 64;
    // Pending changes (additions and changes, plus the removals they cause) at or above this
    // share of the tree are brought in by packing the tree afresh, fewer by insertion. An R*
    // insertion costs some 15 µs, packing some 0.2–1 µs a value (200 000 boxes, Release build):
    // packing wins from about 2–6 % of the tree.
    static constexpr std::size_t kRepackShare = 32;  // 1/32 of the tree
    // The build measures the boxes on a thread for every so many entities, up to kMostThreads
    // and the cores the process may use: starting a thread costs some 50 µs, measuring this
    // many boxes some 3 ms.
    static constexpr std::size_t kBoxesPerThread = 16384;
    static constexpr unsigned kMostThreads = 8;

private:
    using BoxPoint = boost::geometry::model::point<double, 2, boost::geometry::cs::cartesian>;
    using Box = boost::geometry::model::box<BoxPoint>;
    // The box and the entity's slot.
    using Value = std::pair<Box, std::uint32_t>;
    using Tree = boost::geometry::index::rtree<Value, boost::geometry::index::rstar<16>>;

    enum class State : std::uint8_t {
        Indexed,  // its box is measured (and in the tree, when there is one)
        Waiting,  // added or changed: its box is measured with the next query
        Gone,     // removed
    };

    std::optional<PlaneBox> BlockExtents(const dxf::Object& block, int depth) const;
    EntityShape Measure(const dxf::Object& entity) const;
    PlaneBox MeasureBox(const dxf::Object& entity) const;
    // Measures the box of every slot, or of the slots `only` lists, on several threads when
    // there are many.
    void MeasureAllBoxes(const std::vector<std::uint32_t>* only = nullptr) const;
    // Fills the slots from loaded_, which lists model space as it is; the slots left to measure.
    std::vector<std::uint32_t> TakeLoaded() const;
    // Takes the boxes of loaded_ for the slots (model space, walked) whose entities it measured;
    // the slots left to measure.
    std::vector<std::uint32_t> MatchLoaded() const;
    Value ValueOf(std::uint32_t slot) const;
    void Track(dxf::Object& entity, bool add) const;
    // Takes the entity out of the tree (later, with the next flush) and puts it in the pending
    // list, unless it waits there already.
    void MarkPending(std::uint32_t slot);
    // A new slot for `entity`, last in drawing order.
    std::uint32_t AppendSlot(dxf::Object& entity, const PlaneBox& box, State state) const;
    // The latest slot given to `entity`, if any.
    std::optional<std::uint32_t> SlotOf(const dxf::Object& entity) const;
    void RememberSlot(const dxf::Object& entity, std::uint32_t slot) const;
    // Built, or able to build from the list as read.
    bool ListAtHand() const;
    // Indexes model space unless it is indexed already; every question calls it first.
    void Build() const;
    // Builds the index, then brings the pending changes in; every query calls it.
    void Flush() const;
    // Counts a pass over every box and packs the tree when the passes have come to
    // kScansBeforeTree.
    void Scanned() const;
    // The entities whose extents meet `box` (Located without the answers kept).
    std::vector<LocatedEntity> Search(const PlaneBox& box) const;
    void PackTree() const;

    const dxf::Document& doc_;
    // The arrays, the tree, the shapes and the pending lists change inside const queries, when
    // a query brings the pending changes in. That is safe because the host is used by one thread
    // only (a drawing belongs to one thread; the desktop program runs its commands on the
    // window's thread, and the batch runs drawings in child processes), and no query hands out a
    // reference that a flush could move: a flush only runs at the start of a query, and shapes
    // live in nodes of their own.
    //
    // By slot: the entity, its box and its state. A slot is never reused: an entity removed and
    // added again gets a new one, last in drawing order.
    template <typename T>
    using Array = std::vector<T, base::HugePageAllocator<T>>;
    mutable Array<dxf::Object*> objects_;
    mutable Array<PlaneBox> boxes_;
    mutable Array<State> states_;
    mutable std::size_t live_ = 0;  // slots not Gone
    // By the serial number of an object of the document (dxf::Object::Serial): the latest slot
    // of that entity, kNoSlot for none. An entity is never taken out: its slot says whether it
    // is gone.
    mutable Array<std::uint32_t> slotBySerial_;
    mutable std::unordered_map<std::uint32_t, EntityShape> shapes_;
    mutable Tree tree_;
    mutable bool hasTree_ = false;
    mutable std::size_t scans_ = 0;
    // The union of the boxes, while there is no tree; measured again after a change.
    mutable std::optional<PlaneBox> extents_;
    mutable bool extentsKnown_ = false;
    // Slots added or changed since the last flush, repeats and slots removed since included:
    // a flush passes over every one that is not Waiting.
    mutable std::vector<std::uint32_t> pending_;
    // Values the tree holds for entities removed or changed since the last flush.
    mutable std::vector<Value> stale_;
    mutable FlushPath lastFlush_ = FlushPath::None;
    // False until the first question after construction or Rebuild: until then every change is
    // passed over, as the build reads the model as it is then.
    mutable bool built_ = false;
    // References by the upper-cased name of their block.
    mutable std::unordered_map<std::string, std::vector<dxf::Object*>> referencesByBlock_;
    mutable std::unordered_map<const dxf::Object*, std::optional<PlaneBox>> blockExtents_;
    mutable EntityShape scratch_;
    // The latest answers of Located, cleared by every change.
    struct Answer {
        PlaneBox box;
        std::vector<LocatedEntity> found;
    };
    mutable std::vector<Answer> answers_;
    // The drawing as it was read (UseLoaded), until the build.
    mutable std::optional<LoadedBoxes> loaded_;
};

}  // namespace velmo::embedded
