/*
 * Finds the model-space entities whose bounding boxes meet a box, and the extents of them all.
 * Each entity has a slot, numbered in drawing order, that indexes parallel arrays of objects,
 * boxes and states. The first query builds these arrays, reusing boxes measured at loading where
 * it can and measuring the others on several threads. Later edits only mark slots as waiting or
 * gone; the next query flushes them, measuring what waits before it searches. Queries scan the
 * arrays until enough scans have been made, then a packed tree takes over. Const queries change
 * this shared state too, so they must not run at the same time.
 */
#include "host/embedded/SpatialIndex.h"

#include "base/Cores.h"
#include "dxf/DxfEntities.h"
#include "dxf/DxfText.h"

#include <algorithm>
#include <exception>
#include <iterator>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace velmo::embedded {

namespace bg = boost::geometry;
namespace bgi = boost::geometry::index;

namespace {

// Nested references deeper than this count as empty (and so do reference cycles).
constexpr int kMaxBlockDepth = 16;

// Makes the key under which references are filed by block name, so that a lookup finds them
// whatever the case. Only a to z are changed; other bytes stay as they are.
std::string UpperName(std::string_view name) {
    std::string upper(dxf::TrimBlanks(name));
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return upper;
}

}  // namespace

SpatialIndex::SpatialIndex(const dxf::Document& doc) : doc_(doc) {}

// Boxes offered after the build are ignored, as the arrays already follow the drawing by then.
void SpatialIndex::UseLoaded(LoadedBoxes loaded) {
    if (!built_) {
        loaded_ = std::move(loaded);
    }
}

// Only empties the index; the next query measures everything again from the document. The block
// caches are not cleared here because the build does it.
void SpatialIndex::Rebuild() {
    answers_.clear();
    built_ = false;
    loaded_.reset();
    objects_.clear();
    boxes_.clear();
    states_.clear();
    live_ = 0;
    slotBySerial_.clear();
    shapes_.clear();
    tree_.clear();
    hasTree_ = false;
    scans_ = 0;
    extentsKnown_ = false;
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
    // With the drawing as it was read, only the slots of `rest` are measured (and tracked: block
    // references are among them).
    std::optional<std::vector<std::uint32_t>> rest;
    // An equal order lets the loaded list stand in for a walk through model space. Otherwise the
    // model is walked and the loaded boxes are matched to it entity by entity.
    if (loaded_ && loaded_->order == doc_.Order()) {
        rest = TakeLoaded();
    } else {
        // Room for every object the document holds, which model space cannot exceed: the
        // arrays of a large drawing are filled once, without moving into fresh memory at every
        // doubling (the first touch of fresh memory costs more than measuring the boxes on some
        // machines).
        const std::size_t most = doc_.Mark();
        objects_.reserve(most);
        boxes_.reserve(most);
        for (dxf::Object& entity : doc_.ModelSpace()) {
            objects_.push_back(&entity);
        }
        // Must come before the matching, which writes boxes by slot.
        boxes_.resize(objects_.size());
        if (loaded_) {
            rest = MatchLoaded();
        }
    }
    loaded_.reset();
    // The highest number is kept as the mark for "no slot", so slot numbers have to stay below it.
    if (objects_.size() >= kNoSlot) {
        throw std::length_error("the spatial index holds too many entities");
    }
    if (rest) {
        for (const std::uint32_t slot : *rest) {
            Track(*objects_[slot], true);
        }
        MeasureAllBoxes(&*rest);
    } else {
        for (dxf::Object* entity : objects_) {
            Track(*entity, true);
        }
        MeasureAllBoxes();
    }
    states_.assign(objects_.size(), State::Indexed);
    live_ = objects_.size();
    // Still empty unless the loaded table could be taken over whole. The table is indexed by an
    // object's serial number, so finding a slot takes one step; objects outside model space keep
    // the no-slot mark.
    if (slotBySerial_.empty()) {
        slotBySerial_.assign(doc_.Mark(), kNoSlot);
        for (std::uint32_t slot = 0; slot < objects_.size(); ++slot) {
            slotBySerial_[objects_[slot]->Serial()] = slot;
        }
    }
    lastFlush_ = FlushPath::None;
}

// True when the entity list can be had without walking model space: either it is built, or the
// build would take the loaded one by this same test.
bool SpatialIndex::ListAtHand() const {
    return built_ || (loaded_ && loaded_->order == doc_.Order());
}

// Takes over the loaded entities and boxes and returns the slots whose boxes are still to be
// measured. Without paper-space entities, places in the loaded list are the slots, and the arrays
// are moved, not copied.
std::vector<std::uint32_t> SpatialIndex::TakeLoaded() const {
    LoadedBoxes& loaded = *loaded_;
    std::vector<std::uint32_t> rest;
    if (!doc_.ReadPaperSpaceEntities()) {
        objects_ = std::move(loaded.entities);
        boxes_ = std::move(loaded.boxes);
        slotBySerial_ = std::move(loaded.places);
        for (std::uint32_t slot = 0; slot < objects_.size(); ++slot) {
            if (!loaded.measured[slot]) {
                rest.push_back(slot);
            }
        }
        return rest;
    }
    // Skipping paper space shifts the numbering: from model entity M, paper entity P and model
    // entity N, N moves from place 2 to slot 1. The loaded table of places no longer fits then, so
    // it is left alone and the build makes a new one.
    objects_.reserve(loaded.entities.size());
    boxes_.reserve(loaded.entities.size());
    for (std::size_t i = 0; i < loaded.entities.size(); ++i) {
        if (loaded.entities[i]->IsPaperSpace()) {
            continue;
        }
        if (!loaded.measured[i]) {
            // Noted before the entity is appended, when the size of the list is the slot it is
            // about to get.
            rest.push_back(static_cast<std::uint32_t>(objects_.size()));
        }
        objects_.push_back(loaded.entities[i]);
        boxes_.push_back(loaded.boxes[i]);
    }
    return rest;
}

std::vector<std::uint32_t> SpatialIndex::MatchLoaded() const {
    // Both lists are in drawing order; the loaded one also holds paper-space entities, and the
    // model may hold entities it lacks (new ones, at the end).
    const LoadedBoxes& loaded = *loaded_;
    std::vector<std::uint32_t> rest;
    std::size_t next = 0;
    for (std::uint32_t slot = 0; slot < objects_.size(); ++slot) {
        // Only paper-space entities are stepped over. With A, P, B loaded and A, B, N in the
        // model, A matches at once, B matches after P is passed, and N runs off the end and is
        // measured. A loaded model-space entity that does not match holds the cursor, and the
        // slots meanwhile are measured anew.
        while (next < loaded.entities.size() && loaded.entities[next] != objects_[slot] &&
               loaded.entities[next]->IsPaperSpace()) {
            ++next;
        }
        if (next < loaded.entities.size() && loaded.entities[next] == objects_[slot]) {
            if (loaded.measured[next]) {
                boxes_[slot] = loaded.boxes[next];
            } else {
                rest.push_back(slot);
            }
            ++next;
        } else {
            rest.push_back(slot);
        }
    }
    return rest;
}

// A removed entity still yields its old slot here, so callers have to check the state as well.
std::optional<std::uint32_t> SpatialIndex::SlotOf(const dxf::Object& entity) const {
    const std::uint32_t serial = entity.Serial();
    if (serial >= slotBySerial_.size()) {
        return std::nullopt;
    }
    const std::uint32_t slot = slotBySerial_[serial];
    // The check keeps out an object of another document that has the same number.
    if (slot == kNoSlot || objects_[slot] != &entity) {
        return std::nullopt;
    }
    return slot;
}

void SpatialIndex::RememberSlot(const dxf::Object& entity, std::uint32_t slot) const {
    const std::uint32_t serial = entity.Serial();
    if (serial >= slotBySerial_.size()) {
        // Grows to the document's mark at least, so a run of new entities does not resize the
        // table one by one: serial 120 with a mark of 150 makes 150 entries. An entity added again
        // after removal overwrites its old slot number here.
        slotBySerial_.resize(std::max<std::size_t>(serial + 1, doc_.Mark()), kNoSlot);
    }
    slotBySerial_[serial] = slot;
}

// Objects, boxes and states grow together, so one slot number fits all three. The limit is tested
// before the first of them grows, which keeps them in step when it raises.
std::uint32_t SpatialIndex::AppendSlot(dxf::Object& entity, const PlaneBox& box,
                                       State state) const {
    if (objects_.size() >= kNoSlot) {
        throw std::length_error("the spatial index holds too many entities");
    }
    const auto slot = static_cast<std::uint32_t>(objects_.size());
    objects_.push_back(&entity);
    boxes_.push_back(box);
    states_.push_back(state);
    ++live_;
    RememberSlot(entity, slot);
    return slot;
}

// The union of the bounds of the block's entities, with nested references resolved through the
// same function one level deeper. Results are kept per block, including the empty result of a
// block without geometry.
std::optional<PlaneBox> SpatialIndex::BlockExtents(const dxf::Object& block, int depth) const {
    if (auto it = blockExtents_.find(&block); it != blockExtents_.end()) {
        return it->second;
    }
    // Nothing is cached on this path: a block too deep in one chain may be reached at a lesser
    // depth later and measured properly. Depth 16 is still measured, 17 is not.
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
    // Looked up afresh because the nested calls may have added entries to the cache since the
    // placeholder was stored.
    blockExtents_[&block] = extents;
    return extents;
}

// Gives the full shape that exact tests need, where MeasureBox below gives only the bounds. Both
// resolve block references starting from depth 0.
EntityShape SpatialIndex::Measure(const dxf::Object& entity) const {
    return ShapeOfEntity(entity,
                         [this](const dxf::Object& block) { return BlockExtents(block, 0); });
}

PlaneBox SpatialIndex::MeasureBox(const dxf::Object& entity) const {
    // An entity without geometry is kept at the origin, so that it still has a place.
    return BoundsOfEntity(entity,
                          [this](const dxf::Object& block) { return BlockExtents(block, 0); })
        .value_or(PlaneBox{});
}

// Fills the boxes of the slots listed in `only`, or of all slots when it is null. The work runs in
// two passes: plain entities in parallel, then those drawn from blocks on this thread, since
// measuring them writes the shared cache of block extents.
void SpatialIndex::MeasureAllBoxes(const std::vector<std::uint32_t>* only) const {
    const std::size_t count = only != nullptr ? only->size() : objects_.size();
    const std::size_t threads = std::clamp<std::size_t>(
        count / kBoxesPerThread, 1, std::min(base::UsableCores(), kMostThreads));
    // An entity drawn from a block (a reference, a dimension) asks for the block's extents,
    // which are measured once and kept: the threads pass such an entity back, and it is
    // measured here afterwards. Everything else is read only.
    const auto measureRange = [this, only](std::size_t begin, std::size_t end,
                                           std::vector<std::uint32_t>& fromBlocks) {
        for (std::size_t i = begin; i < end; ++i) {
            const std::size_t slot = only != nullptr ? (*only)[i] : i;
            // The lookup answers "no extents" merely to let the call finish; the box that comes
            // out is thrown away once the flag is set.
            bool asksForBlock = false;
            const std::optional<PlaneBox> box =
                BoundsOfEntity(*objects_[slot], [&asksForBlock](const dxf::Object&) {
                    asksForBlock = true;
                    return std::optional<PlaneBox>();
                });
            if (asksForBlock) {
                fromBlocks.push_back(static_cast<std::uint32_t>(slot));
            } else {
                boxes_[slot] = box.value_or(PlaneBox{});
            }
        }
    };
    // One list and one failure slot for each part, and a separate range of boxes, so the threads
    // share nothing they write and need no lock.
    std::vector<std::vector<std::uint32_t>> fromBlocks(threads);
    std::vector<std::exception_ptr> failures(threads);
    // Splits the work without gaps or overlaps, each part ending where the next begins. For 10
    // entities and 4 parts the bounds are 0, 2, 5, 7 and 10.
    const auto rangeStart = [&](std::size_t part) { return count * part / threads; };
    const auto measurePart = [&](std::size_t part) {
        // An exception leaving a thread's function would end the program, so it is stored and
        // raised again after the join.
        try {
            measureRange(rangeStart(part), rangeStart(part + 1), fromBlocks[part]);
        } catch (...) {
            failures[part] = std::current_exception();
        }
    };
    {
        std::vector<std::jthread> workers;
        workers.reserve(threads - 1);
        // The parts from `here` on are measured on this thread: all but the first when no
        // further thread can be started.
        std::size_t here = 1;
        try {
            for (; here < threads; ++here) {
                workers.emplace_back(measurePart, here);
            }
        } catch (const std::system_error&) {
        }
        measurePart(0);
        // Picks up the parts that got no thread. If the third of three workers fails to start,
        // parts 1 and 2 run on workers, and parts 0 and 3 run here. With a single part the loop
        // does nothing.
        for (std::size_t part = here; part < threads; ++part) {
            measurePart(part);
        }
    }  // the workers are joined here
    // Read only after the join, when no worker can still be writing. The failure of the lowest
    // part is the one raised.
    for (const std::exception_ptr& failure : failures) {
        if (failure) {
            std::rethrow_exception(failure);
        }
    }
    for (const std::vector<std::uint32_t>& slots : fromBlocks) {
        for (const std::uint32_t slot : slots) {
            boxes_[slot] = MeasureBox(*objects_[slot]);
        }
    }
}

// Measured at the first request and kept until the entity changes or is removed. A waiting entity
// needs no flush, because its old shape was dropped when it was marked. The result for an entity
// outside the index lives in one shared buffer that the next such call overwrites, so callers must
// not hold on to the reference.
const EntityShape& SpatialIndex::ShapeOf(const dxf::Object& entity) const {
    Build();
    if (const auto slot = SlotOf(entity); slot && states_[*slot] != State::Gone) {
        auto [it, fresh] = shapes_.try_emplace(*slot);
        if (fresh) {
            it->second = Measure(entity);
        }
        return it->second;
    }
    scratch_ = Measure(entity);
    return scratch_;
}

// Pairs the slot with its box as stored now. The tree finds an entry to remove by comparing both,
// so the old value has to be taken before the box is measured again.
SpatialIndex::Value SpatialIndex::ValueOf(std::uint32_t slot) const {
    const PlaneBox& b = boxes_[slot];
    return {Box(BoxPoint(b.min.x, b.min.y), BoxPoint(b.max.x, b.max.y)), slot};
}

// Keeps the list of model-space references to each block, from which a change to the block finds
// what it must measure again. Other entities are ignored.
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

// Callers make sure the slot is not gone; marking a gone one would bring the entity back.
void SpatialIndex::MarkPending(std::uint32_t slot) {
    shapes_.erase(slot);
    if (states_[slot] == State::Waiting) {
        return;  // waits already, and is measured when it is brought in
    }
    // The stored box is still the one the tree holds, so this is the value to take out at the next
    // flush.
    if (hasTree_) {
        stale_.push_back(ValueOf(slot));
    }
    states_[slot] = State::Waiting;
    pending_.push_back(slot);
}

// An entity that is already in the index is treated as changed, not given a second slot.
void SpatialIndex::Add(dxf::Object& entity) {
    answers_.clear();
    if (!built_) {
        return;  // the build finds it in the model
    }
    if (const auto slot = SlotOf(entity); slot && states_[*slot] != State::Gone) {
        MarkPending(*slot);
        return;
    }
    // The empty box is only a placeholder: a waiting slot is passed over by searches and measured
    // by the next flush.
    pending_.push_back(AppendSlot(entity, PlaneBox{}, State::Waiting));
    Track(entity, true);
}

// The slot is marked and not reused, so the numbers of the other slots, and with them the drawing
// order, stay as they are.
void SpatialIndex::Remove(const dxf::Object& entity) {
    answers_.clear();
    if (!built_) {
        loaded_.reset();  // the entity may be one of them
        return;
    }
    const auto slot = SlotOf(entity);
    if (!slot || states_[*slot] == State::Gone) {
        return;
    }
    // Only an indexed entity can have a current entry in the tree. A waiting one either never had
    // one, or its old value is on the stale list already. The extents may shrink, so they have to
    // be worked out again.
    if (states_[*slot] == State::Indexed) {
        if (hasTree_) {
            stale_.push_back(ValueOf(*slot));
        }
        extentsKnown_ = false;
    }
    // A pending entity simply drops out: the flush passes over a slot that is gone.
    states_[*slot] = State::Gone;
    --live_;
    shapes_.erase(*slot);
    Track(*const_cast<dxf::Object*>(&entity), false);
}

// Entities without a live slot, such as those inside block definitions, are passed over.
void SpatialIndex::Update(dxf::Object& entity) {
    answers_.clear();
    if (!built_) {
        loaded_.reset();  // the entity may have been measured
        return;
    }
    if (const auto slot = SlotOf(entity); slot && states_[*slot] != State::Gone) {
        MarkPending(*slot);
    }
}

// Brings the index up to date before a search. Measuring waits until here, so an entity edited
// many times between two queries is measured once.
void SpatialIndex::Flush() const {
    Build();
    if (pending_.empty() && stale_.empty()) {
        return;
    }
    std::vector<Value> fresh;
    for (const std::uint32_t slot : pending_) {
        if (states_[slot] != State::Waiting) {
            continue;  // removed since, or a repeat that is in already
        }
        boxes_[slot] = MeasureBox(*objects_[slot]);
        states_[slot] = State::Indexed;
        extentsKnown_ = false;
        if (hasTree_) {
            fresh.push_back(ValueOf(slot));
        }
    }
    pending_.clear();
    if (!hasTree_) {
        lastFlush_ = FlushPath::Measure;
    } else if ((fresh.size() + stale_.size()) * kRepackShare >= tree_.size()) {
        // When the changes are a large enough share of the tree, packing it anew replaces single
        // edits. A changed entity counts twice, once for its old value and once for its new one.
        // The boxes and states were updated above, so the new tree already holds the changes.
        PackTree();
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

// Builds the tree from the indexed slots alone, so nothing may be waiting when it runs. Both
// callers see to that: the flush has measured the waiting slots by then, and a scan follows a
// flush.
void SpatialIndex::PackTree() const {
    std::vector<Value> values;
    values.reserve(live_);
    for (std::uint32_t slot = 0; slot < states_.size(); ++slot) {
        if (states_[slot] == State::Indexed) {
            values.push_back(ValueOf(slot));
        }
    }
    // Bulk loading packs the tree far better than one insertion at a time.
    tree_ = Tree(values.begin(), values.end());
    hasTree_ = true;
    // The new tree was made from current boxes, so no old value is left in it to remove.
    stale_.clear();
}

// Counts passes over all slots, from searches and extents alike, so that a drawing queried only a
// few times does not pay for a tree. Once made, the tree stays in use until Rebuild.
void SpatialIndex::Scanned() const {
    if (++scans_ >= kScansBeforeTree) {
        PackTree();
    }
}

void SpatialIndex::BlockChanged(const dxf::Object& block) {
    answers_.clear();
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

// Repeating a query with exactly the same box returns the kept result without a search. The edits
// above empty these answers, so a kept one cannot show an entity as it was before a change.
std::vector<LocatedEntity> SpatialIndex::Located(const PlaneBox& box) const {
    Flush();
    for (const Answer& answer : answers_) {
        if (answer.box.min == box.min && answer.box.max == box.max) {
            return answer.found;
        }
    }
    std::vector<LocatedEntity> result = Search(box);
    if (answers_.size() == kAnswersKept) {
        // The oldest answer makes room. A hit does not move an answer back, so age counts from its
        // search, not from its last use.
        answers_.erase(answers_.begin());
    }
    answers_.push_back({box, result});
    return result;
}

std::vector<LocatedEntity> SpatialIndex::Search(const PlaneBox& box) const {
    std::vector<LocatedEntity> result;
    if (hasTree_) {
        std::vector<Value> found;
        tree_.query(
            bgi::intersects(Box(BoxPoint(box.min.x, box.min.y), BoxPoint(box.max.x, box.max.y))),
            std::back_inserter(found));
        // The tree returns entries in its own order; sorting by slot restores the drawing order
        // that the scan below gives by itself.
        std::sort(found.begin(), found.end(),
                  [](const Value& a, const Value& b) { return a.second < b.second; });
        result.reserve(found.size());
        for (const auto& [b, slot] : found) {
            result.push_back({objects_[slot], boxes_[slot]});
        }
        return result;
    }
    // Slots run in drawing order.
    for (std::uint32_t slot = 0; slot < states_.size(); ++slot) {
        if (states_[slot] == State::Indexed && boxes_[slot].Intersects(box)) {
            result.push_back({objects_[slot], boxes_[slot]});
        }
    }
    // Comes after the loop, since it may pack the tree; the result is complete by then, and the
    // next search uses the tree.
    Scanned();
    return result;
}

// Returns nothing when no entity is indexed.
std::optional<PlaneBox> SpatialIndex::Extents() const {
    Flush();
    if (hasTree_) {
        if (tree_.empty()) {
            return std::nullopt;
        }
        const Box b = tree_.bounds();
        return PlaneBox{{bg::get<bg::min_corner, 0>(b), bg::get<bg::min_corner, 1>(b)},
                        {bg::get<bg::max_corner, 0>(b), bg::get<bg::max_corner, 1>(b)}};
    }
    // Worked out again only after a flush has measured something or an indexed entity was removed.
    // An empty drawing counts as known too, so it is not scanned at each call.
    if (!extentsKnown_) {
        extents_.reset();
        for (std::uint32_t slot = 0; slot < states_.size(); ++slot) {
            if (states_[slot] != State::Indexed) {
                continue;
            }
            if (extents_) {
                extents_->Include(boxes_[slot]);
            } else {
                extents_ = boxes_[slot];
            }
        }
        extentsKnown_ = true;
        const std::optional<PlaneBox> extents = extents_;
        Scanned();
        return extents;
    }
    return extents_;
}

}  // namespace velmo::embedded
