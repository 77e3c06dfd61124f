#pragma once

// The spatial index of model space: an R-tree over the extents of every model-space entity, so
// that window, fence and point selections look only at the entities near them. The host keeps
// it current: every entity it creates, moves, turns or erases passes through here.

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
    // Indexes model space of `doc`.
    explicit SpatialIndex(const dxf::Document& doc);
    SpatialIndex(const SpatialIndex&) = delete;
    SpatialIndex& operator=(const SpatialIndex&) = delete;

    // Indexes model space afresh, after changes made to the model behind the index's back.
    void Rebuild();

    // A model-space entity created after the index was built: it comes last in drawing order.
    void Add(dxf::Object& entity);
    void Remove(const dxf::Object& entity);
    // The entity's geometry changed.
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
    std::size_t Size() const { return entries_.size(); }
    bool Contains(const dxf::Object& entity) const { return entries_.count(&entity) != 0; }

    // The shape by which an entity is tested: kept from indexing for an indexed entity,
    // otherwise measured now (and then valid until the next such call).
    const EntityShape& ShapeOf(const dxf::Object& entity) const;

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
    };

    std::optional<PlaneBox> BlockExtents(const dxf::Object& block, int depth) const;
    EntityShape Measure(const dxf::Object& entity) const;
    static Box BoxOf(const EntityShape& shape);
    void Insert(dxf::Object& entity, std::uint64_t order);
    void Track(dxf::Object& entity, bool add);

    const dxf::Document& doc_;
    Tree tree_;
    std::unordered_map<const dxf::Object*, Entry> entries_;
    std::uint64_t nextOrder_ = 0;
    // References by the upper-cased name of their block.
    std::unordered_map<std::string, std::vector<dxf::Object*>> referencesByBlock_;
    mutable std::unordered_map<const dxf::Object*, std::optional<PlaneBox>> blockExtents_;
    mutable EntityShape scratch_;
};

}  // namespace velmo::embedded
