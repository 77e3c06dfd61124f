#pragma once

// The spatial index of model space: an R-tree over the extents of every model-space entity, so
// that window, fence and point selections look only at the entities near them. The host keeps
// it current: every entity it creates, moves, turns or erases passes through here.
//
// The index is built when it is first asked something, so that a command that never looks
// at the model by place (reading numbers, saving) does not pay for it; the build packs the tree
// in bulk. Changes after the build are brought into the tree lazily as well: an entity added or
// changed waits in a pending list (and is measured only then), and the next query brings the
// waiting ones in, by inserting them one by one when they are few beside the tree, or else by
// packing the tree afresh over every entity, which is far cheaper than as many insertions. A
// command that writes thousands of labels before it queries again so pays for one packing instead
// of thousands of insertions.

#include "dxf/DxfDocument.h"
#include "host/embedded/EntityShapes.h"

#include <boost/geometry.hpp>
#include <boost/geometry/index/rtree.hpp>

#include <cstdint>
#include <optional>
#include <tuple>
#include <unordered_map>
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

    // A model-space entity created after the index was built: it comes last in drawing order.
    // It is measured and put into the tree when it is next asked for.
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
    // The extents of everything indexed; nothing for an empty model space.
    std::optional<PlaneBox> Extents() const;
    std::size_t Size() const {
        Build();
        return entries_.size();
    }
    bool Contains(const dxf::Object& entity) const {
        Build();
        return entries_.count(&entity) != 0;
    }

    // The shape by which an entity is tested: kept from indexing for an indexed entity,
    // otherwise measured now (and then valid until the next such call).
    const EntityShape& ShapeOf(const dxf::Object& entity) const;

    // The way the last query brought waiting changes into the tree (for tests).
    enum class FlushPath { None, Insert, Repack };
    FlushPath LastFlush() const { return lastFlush_; }
    // Pending changes (additions and changes, plus the removals they cause) at or above this
    // share of the tree are brought in by packing the tree afresh, fewer by insertion. An R*
    // insertion costs some 15 µs, packing some 0.2–1 µs a value (200 000 boxes, Release build):
    // packing wins from about 2–6 % of the tree.
    static constexpr std::size_t kRepackShare = 32;  // 1/32 of the tree

private:
    using BoxPoint = boost::geometry::model::point<double, 2, boost::geometry::cs::cartesian>;
    using Box = boost::geometry::model::box<BoxPoint>;
    // The box, the entity and its place in drawing order.
    using Value = std::tuple<Box, dxf::Object*, std::uint64_t>;
    using Tree = boost::geometry::index::rtree<Value, boost::geometry::index::rstar<16>>;

    struct Entry {
        Box box;
        std::uint64_t order = 0;
        EntityShape shape;
        // False while the entity waits in `pending_`: its box and shape are not yet measured
        // and the tree does not hold it.
        bool inTree = false;
    };

    std::optional<PlaneBox> BlockExtents(const dxf::Object& block, int depth) const;
    EntityShape Measure(const dxf::Object& entity) const;
    static Box BoxOf(const EntityShape& shape);
    void Track(dxf::Object& entity, bool add) const;
    // Takes the entity out of the tree (later, with the next flush) and puts it in the pending
    // list, unless it waits there already.
    void MarkPending(dxf::Object& entity, Entry& entry);
    // Indexes model space unless it is indexed already; every question calls it first.
    void Build() const;
    // Builds the index, then brings the pending changes into the tree; every query calls it.
    void Flush() const;

    const dxf::Document& doc_;
    // The tree, the entries' boxes and shapes and the pending lists change inside const queries,
    // when a query brings the pending changes in. That is safe because the host is used by one
    // thread only (a drawing belongs to one thread; the desktop program runs its commands on
    // the window's thread, and the batch runs drawings in child processes), and no query hands
    // out a reference that a flush could move: a flush only runs at the start of a query.
    mutable Tree tree_;
    mutable std::unordered_map<const dxf::Object*, Entry> entries_;
    // Entities added or changed since the last flush. May still hold entities removed since
    // (their entries are gone) and repeats (an entity removed and added again): a flush passes
    // over every one that has no entry waiting.
    mutable std::vector<dxf::Object*> pending_;
    // Values the tree holds for entities removed or changed since the last flush.
    mutable std::vector<Value> stale_;
    mutable FlushPath lastFlush_ = FlushPath::None;
    // False until the first question after construction or Rebuild: until then every change is
    // passed over, as the build reads the model as it is then.
    mutable bool built_ = false;
    mutable std::uint64_t nextOrder_ = 0;
    // References by the upper-cased name of their block.
    mutable std::unordered_map<std::string, std::vector<dxf::Object*>> referencesByBlock_;
    mutable std::unordered_map<const dxf::Object*, std::optional<PlaneBox>> blockExtents_;
    mutable EntityShape scratch_;
};

}  // namespace velmo::embedded
