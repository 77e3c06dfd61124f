#include "host/embedded/SpatialIndex.h"

#include "dxf/DxfEntities.h"
#include "dxf/DxfText.h"

#include <algorithm>
#include <iterator>

namespace velmo::embedded {

namespace bg = boost::geometry;
namespace bgi = boost::geometry::index;

namespace {

// Nested references deeper than this count as empty (and so do reference cycles).
constexpr int kMaxBlockDepth = 16;

std::string UpperName(std::string_view name) {
    std::string upper(dxf::TrimBlanks(name));
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return upper;
}

bool IsInsert(const dxf::Object& o) {
    return dxf::TrimBlanks(o.Type()) == "INSERT";
}

}  // namespace

SpatialIndex::SpatialIndex(const dxf::Document& doc) : doc_(doc) {}

void SpatialIndex::Rebuild() {
    built_ = false;
    tree_.clear();
    entries_.clear();
    pending_.clear();
    stale_.clear();
}

void SpatialIndex::Build() const {
    if (built_) {
        return;
    }
    built_ = true;
    referencesByBlock_.clear();
    blockExtents_.clear();
    nextOrder_ = 0;
    // Counted first: growing the map entity by entity would rehash it some twenty times.
    const dxf::EntityRange model = doc_.ModelSpace();
    const auto count = static_cast<std::size_t>(std::distance(model.begin(), model.end()));
    entries_.reserve(count);
    std::vector<Value> values;
    values.reserve(count);
    for (dxf::Object& entity : model) {
        EntityShape shape = Measure(entity);
        const Box box = BoxOf(shape);
        entries_.emplace(&entity, Entry{box, nextOrder_, std::move(shape), true});
        values.emplace_back(box, &entity, nextOrder_);
        ++nextOrder_;
        Track(entity, true);
    }
    // Bulk loading packs the tree far better than one insertion at a time.
    tree_ = Tree(values.begin(), values.end());
    lastFlush_ = FlushPath::None;
}

std::optional<PlaneBox> SpatialIndex::BlockExtents(const dxf::Object& block, int depth) const {
    if (auto it = blockExtents_.find(&block); it != blockExtents_.end()) {
        return it->second;
    }
    if (depth > kMaxBlockDepth) {
        return std::nullopt;
    }
    // Counted as empty while it is being measured, so that a block holding a reference to
    // itself ends.
    blockExtents_[&block] = std::nullopt;
    std::optional<PlaneBox> extents;
    const BlockExtentsLookup nested = [this, depth](const dxf::Object& b) {
        return BlockExtents(b, depth + 1);
    };
    for (const dxf::Object& entity : doc_.BlockEntities(block)) {
        if (auto bounds = ShapeOfEntity(entity, nested).Bounds()) {
            if (extents) {
                extents->Include(*bounds);
            } else {
                extents = bounds;
            }
        }
    }
    blockExtents_[&block] = extents;
    return extents;
}

EntityShape SpatialIndex::Measure(const dxf::Object& entity) const {
    return ShapeOfEntity(entity,
                         [this](const dxf::Object& block) { return BlockExtents(block, 0); });
}

const EntityShape& SpatialIndex::ShapeOf(const dxf::Object& entity) const {
    Build();
    if (auto it = entries_.find(&entity); it != entries_.end()) {
        if (!it->second.inTree) {
            Flush();
        }
        return it->second.shape;
    }
    scratch_ = Measure(entity);
    return scratch_;
}

SpatialIndex::Box SpatialIndex::BoxOf(const EntityShape& shape) {
    const std::optional<PlaneBox> bounds = shape.Bounds();
    // An entity without geometry is kept at the origin, so that it still has a place.
    const PlaneBox b = bounds.value_or(PlaneBox{});
    return Box(BoxPoint(b.min.x, b.min.y), BoxPoint(b.max.x, b.max.y));
}

void SpatialIndex::Track(dxf::Object& entity, bool add) const {
    if (!IsInsert(entity)) {
        return;
    }
    const std::string name = UpperName(dxf::Insert(entity).BlockName());
    auto& list = referencesByBlock_[name];
    if (add) {
        list.push_back(&entity);
    } else {
        list.erase(std::remove(list.begin(), list.end(), &entity), list.end());
    }
}

void SpatialIndex::MarkPending(dxf::Object& entity, Entry& entry) {
    if (!entry.inTree) {
        return;  // waits already, and is measured when it is brought in
    }
    stale_.emplace_back(entry.box, &entity, entry.order);
    entry.inTree = false;
    pending_.push_back(&entity);
}

void SpatialIndex::Add(dxf::Object& entity) {
    if (!built_) {
        return;  // the build finds it in the model
    }
    if (auto it = entries_.find(&entity); it != entries_.end()) {
        MarkPending(entity, it->second);
        return;
    }
    entries_.emplace(&entity, Entry{Box{}, nextOrder_++, EntityShape{}, false});
    pending_.push_back(&entity);
    Track(entity, true);
}

void SpatialIndex::Remove(const dxf::Object& entity) {
    if (!built_) {
        return;
    }
    auto it = entries_.find(&entity);
    if (it == entries_.end()) {
        return;
    }
    dxf::Object* object = const_cast<dxf::Object*>(&entity);
    if (it->second.inTree) {
        stale_.emplace_back(it->second.box, object, it->second.order);
    }
    // A pending entity simply drops out: the flush passes over a pointer without an entry.
    entries_.erase(it);
    Track(*object, false);
}

void SpatialIndex::Update(dxf::Object& entity) {
    if (!built_) {
        return;
    }
    if (auto it = entries_.find(&entity); it != entries_.end()) {
        MarkPending(entity, it->second);
    }
}

void SpatialIndex::Flush() const {
    Build();
    if (pending_.empty() && stale_.empty()) {
        return;
    }
    std::vector<Value> fresh;
    fresh.reserve(pending_.size());
    for (dxf::Object* entity : pending_) {
        auto it = entries_.find(entity);
        if (it == entries_.end() || it->second.inTree) {
            continue;  // removed since, or a repeat that is in already
        }
        Entry& entry = it->second;
        entry.shape = Measure(*entity);
        entry.box = BoxOf(entry.shape);
        entry.inTree = true;
        fresh.emplace_back(entry.box, entity, entry.order);
    }
    pending_.clear();
    if ((fresh.size() + stale_.size()) * kRepackShare >= tree_.size()) {
        std::vector<Value> values;
        values.reserve(entries_.size());
        for (const auto& [entity, entry] : entries_) {
            // The index was handed every entity as a mutable object (Add, Rebuild).
            values.emplace_back(entry.box, const_cast<dxf::Object*>(entity), entry.order);
        }
        tree_ = Tree(values.begin(), values.end());
        lastFlush_ = FlushPath::Repack;
    } else {
        for (const Value& value : stale_) {
            tree_.remove(value);
        }
        for (const Value& value : fresh) {
            tree_.insert(value);
        }
        lastFlush_ = FlushPath::Insert;
    }
    stale_.clear();
}

void SpatialIndex::BlockChanged(const dxf::Object& block) {
    if (!built_) {
        return;  // no extents measured yet
    }
    // Every cached extent may hold this block nested in another: measure them all again.
    blockExtents_.clear();
    auto it = referencesByBlock_.find(UpperName(dxf::Document::EntryName(block)));
    if (it == referencesByBlock_.end()) {
        return;
    }
    const std::vector<dxf::Object*> references = it->second;
    for (dxf::Object* reference : references) {
        Update(*reference);
    }
}

std::vector<dxf::Object*> SpatialIndex::Candidates(const PlaneBox& box) const {
    std::vector<dxf::Object*> result;
    for (const LocatedEntity& found : Located(box)) {
        result.push_back(found.entity);
    }
    return result;
}

std::vector<LocatedEntity> SpatialIndex::Located(const PlaneBox& box) const {
    Flush();
    std::vector<Value> found;
    tree_.query(
        bgi::intersects(Box(BoxPoint(box.min.x, box.min.y), BoxPoint(box.max.x, box.max.y))),
        std::back_inserter(found));
    std::sort(found.begin(), found.end(),
              [](const Value& a, const Value& b) { return std::get<2>(a) < std::get<2>(b); });
    std::vector<LocatedEntity> result;
    result.reserve(found.size());
    for (const auto& [b, entity, order] : found) {
        result.push_back({entity,
                          {{bg::get<bg::min_corner, 0>(b), bg::get<bg::min_corner, 1>(b)},
                           {bg::get<bg::max_corner, 0>(b), bg::get<bg::max_corner, 1>(b)}}});
    }
    return result;
}

std::optional<PlaneBox> SpatialIndex::Extents() const {
    Flush();
    if (tree_.empty()) {
        return std::nullopt;
    }
    const Box b = tree_.bounds();
    return PlaneBox{{bg::get<bg::min_corner, 0>(b), bg::get<bg::min_corner, 1>(b)},
                    {bg::get<bg::max_corner, 0>(b), bg::get<bg::max_corner, 1>(b)}};
}

}  // namespace velmo::embedded
