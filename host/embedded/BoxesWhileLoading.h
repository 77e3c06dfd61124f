#pragma once

// The boxes of a drawing's entities, measured on a thread of their own while the drawing is
// read. Reading a large drawing keeps one core busy for the whole load; the boxes that the
// spatial index needs for its first question by place are measured meanwhile on another, and
// the index takes the list of entities as it was read instead of walking the drawing for it.
//
// The reader hands over every entity of the ENTITIES section; the thread measures those whose
// tags the reader no longer changes and that need no block's extents, and leaves the others to
// the index. It has stopped when the load ends (EntityObserver::Ended), so nothing reads the
// document from two threads once it is loaded.

#include "base/Pages.h"
#include "dxf/DxfReader.h"
#include "host/embedded/EntityShapes.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <vector>

namespace velmo::embedded {

// No slot of the spatial index.
inline constexpr std::uint32_t kNoSlot = 0xFFFFFFFF;

// The entities of a drawing's ENTITIES section as it was read, and their boxes.
struct LoadedBoxes {
    template <typename T>
    using Array = std::vector<T, base::HugePageAllocator<T>>;

    // The document's order when its load ended: the list holds while it stays the same.
    dxf::Document::OrderStamp order;
    // In file order, paper-space entities included.
    Array<dxf::Object*> entities;
    // By entity: its box, where `measured` says so.
    Array<PlaneBox> boxes;
    std::vector<bool> measured;
    // By an object's serial number (dxf::Object::Serial): its place in `entities`, kNoSlot for
    // an object that is not there.
    Array<std::uint32_t> places;
};

class BoxesWhileLoading final : public dxf::EntityObserver {
public:
    BoxesWhileLoading() = default;
    BoxesWhileLoading(const BoxesWhileLoading&) = delete;
    BoxesWhileLoading& operator=(const BoxesWhileLoading&) = delete;
    ~BoxesWhileLoading() override;

    void Read(const dxf::Document& doc, std::span<const dxf::ReadEntity> entities) override;
    void Ended(const dxf::Document& doc, bool complete) override;

    // The entities and boxes of `doc`; nothing when this read another document, the load
    // failed or the drawing was too small for a thread.
    std::optional<LoadedBoxes> Take(const dxf::Document& doc);

    // A first run shorter than this (a small drawing, whose entities the reader hands over in
    // one run at the end of the section) starts no thread: the index measures them in about the
    // time a thread takes to start.
    static constexpr std::size_t kFirstRunForThread = 1024;
    // An entity of a real drawing takes more than this many bytes of its DXF file (a line with
    // its handle and layer some 100): the lists are reserved for the file's size over this,
    // and grow past it for a file of even smaller entities.
    static constexpr std::size_t kLeastEntityBytes = 24;

private:
    void Work();
    void Measure(std::span<const dxf::ReadEntity> entities);
    // Stops the thread (after the runs waiting, unless `abandon`) and waits for it.
    void Stop(bool abandon);

    const dxf::Document* doc_ = nullptr;
    bool complete_ = false;
    bool inert_ = false;  // no thread: nothing is kept
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::vector<dxf::ReadEntity>> runs_;
    bool ending_ = false;
    bool abandon_ = false;
    // Written by the thread only, read after it has stopped.
    LoadedBoxes loaded_;
    std::thread thread_;
};

}  // namespace velmo::embedded
