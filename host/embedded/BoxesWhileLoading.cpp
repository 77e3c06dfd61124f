#include "host/embedded/BoxesWhileLoading.h"

#include <system_error>
#include <utility>

namespace velmo::embedded {

BoxesWhileLoading::~BoxesWhileLoading() {
    Stop(true);
}

void BoxesWhileLoading::Read(const dxf::Document& doc, std::span<const dxf::ReadEntity> entities) {
    if (inert_ || entities.empty()) {
        return;
    }
    if (!thread_.joinable()) {
        if (doc_ != nullptr || entities.size() < kFirstRunForThread) {
            inert_ = true;
            return;
        }
        doc_ = &doc;
        // Room for the entities a file of this size holds, so that the lists are filled
        // without moving into fresh memory as they grow (which slowed the reading thread as
        // well): a reservation takes only address space until it is written.
        const std::size_t most = doc.ExpectedSize() / kLeastEntityBytes + entities.size();
        loaded_.entities.reserve(most);
        loaded_.boxes.reserve(most);
        loaded_.measured.reserve(most);
        loaded_.places.reserve(most);
        try {
            thread_ = std::thread(&BoxesWhileLoading::Work, this);
        } catch (const std::system_error&) {
            inert_ = true;
            return;
        }
    }
    if (&doc != doc_) {
        inert_ = true;
        Stop(true);
        return;
    }
    {
        const std::lock_guard lock(mutex_);
        runs_.emplace_back(entities.begin(), entities.end());
    }
    wake_.notify_one();
}

void BoxesWhileLoading::Ended(const dxf::Document& doc, bool complete) {
    Stop(!complete);
    complete_ = complete && !inert_ && doc_ == &doc;
    if (complete_) {
        loaded_.order = doc.Order();
    }
}

std::optional<LoadedBoxes> BoxesWhileLoading::Take(const dxf::Document& doc) {
    Stop(true);
    if (!complete_ || doc_ != &doc) {
        return std::nullopt;
    }
    complete_ = false;
    return std::move(loaded_);
}

void BoxesWhileLoading::Stop(bool abandon) {
    if (!thread_.joinable()) {
        return;
    }
    {
        const std::lock_guard lock(mutex_);
        ending_ = true;
        abandon_ = abandon;
    }
    wake_.notify_one();
    thread_.join();
    runs_.clear();
    if (abandon_) {
        inert_ = true;
    }
}

void BoxesWhileLoading::Work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return !runs_.empty() || ending_; });
        if (abandon_ || runs_.empty()) {
            return;
        }
        const std::vector<dxf::ReadEntity> run = std::move(runs_.front());
        runs_.pop_front();
        lock.unlock();
        try {
            Measure(run);
        } catch (...) {  // out of memory: the index measures everything itself
            lock.lock();
            abandon_ = true;
            return;
        }
        lock.lock();
    }
}

void BoxesWhileLoading::Measure(std::span<const dxf::ReadEntity> entities) {
    for (const dxf::ReadEntity& read : entities) {
        const dxf::Object& entity = *read.entity;
        // A block reference is tracked by the index and needs the block's extents, which the
        // index measures once and keeps; so does a dimension. An entity that cannot be measured
        // raises its fault when the index measures it. All these are left to the index.
        bool measured = read.settled && !IsInsert(entity);
        PlaneBox box;
        if (measured) {
            try {
                box = BoundsOfEntity(entity, [&measured](const dxf::Object&) {
                          measured = false;
                          return std::optional<PlaneBox>();
                      }).value_or(PlaneBox{});
            } catch (const std::exception&) {
                measured = false;
            }
        }
        const std::uint32_t serial = entity.Serial();
        if (serial >= loaded_.places.size()) {
            loaded_.places.resize(serial + std::size_t{1}, kNoSlot);
        }
        loaded_.places[serial] = static_cast<std::uint32_t>(loaded_.entities.size());
        loaded_.entities.push_back(const_cast<dxf::Object*>(&entity));
        loaded_.boxes.push_back(box);
        loaded_.measured.push_back(measured);
    }
}

}  // namespace velmo::embedded
