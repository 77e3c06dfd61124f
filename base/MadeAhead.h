#pragma once

// Items worked out on a second thread, in order, while the calling thread uses the ones made
// before: the pure half of a long loop whose other half must stay on the calling thread.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace velmo::base {

// Items 0 to count − 1, each made by `make(i, item)` into a slot of a ring and taken with Next
// in the same order. With `threaded` (and a thread to be had) they are made on a thread of their
// own, at most kRing ahead of the one taken last; otherwise each is made when it is taken. What
// make throws for an item comes out of Next for that item, and no later item is made (so Next
// is not called again). `make` must touch nothing that the calling thread uses meanwhile; it
// may reuse what the slot held.
//
// The threads meet on a mutex and a condition variable, not on std::atomic's wait: MinGW's
// libstdc++ 12 can miss a notification there, and both threads then wait for ever.
template <class Item>
class MadeAhead {
public:
    MadeAhead(std::size_t count, std::function<void(std::size_t, Item&)> make, bool threaded)
        : count_(count), make_(std::move(make)), ring_(threaded ? kRing : 1) {
        if (threaded && count > 0) {
            try {
                worker_ = std::thread([this] { MakeAll(); });
            } catch (const std::system_error&) {
                ring_.resize(1);
            }
        }
    }

    ~MadeAhead() {
        if (worker_.joinable()) {
            {
                const std::lock_guard<std::mutex> lock(mutex_);
                stop_.store(true, std::memory_order_relaxed);
            }
            changed_.notify_all();
            worker_.join();
        }
    }

    MadeAhead(const MadeAhead&) = delete;
    MadeAhead& operator=(const MadeAhead&) = delete;

    // The next item, waiting until it is made; valid until the next call.
    Item& Next() {
        const std::size_t i = next_++;
        Slot& slot = ring_[i % ring_.size()];
        if (!worker_.joinable()) {
            Make(i, slot);
        } else {
            if (i % kBatch == 0) {
                // The slots before i are free again.
                {
                    const std::lock_guard<std::mutex> lock(mutex_);
                    taken_ = i;
                }
                changed_.notify_all();
            }
            if (i >= madeSeen_) {
                std::unique_lock<std::mutex> lock(mutex_);
                changed_.wait(lock, [&] { return made_ > i; });
                madeSeen_ = made_;
            }
        }
        if (slot.failure) {
            std::rethrow_exception(slot.failure);
        }
        return slot.item;
    }

private:
    // Items are handed over in batches, so that the threads wake each other rarely.
    static constexpr std::size_t kBatch = 64;
    static constexpr std::size_t kRing = 16 * kBatch;

    struct Slot {
        Item item{};
        std::exception_ptr failure;
    };

    void Make(std::size_t i, Slot& slot) {
        slot.failure = nullptr;
        try {
            make_(i, slot.item);
        } catch (...) {
            slot.failure = std::current_exception();
        }
    }

    void MakeAll() {
        std::size_t room = kRing - kBatch;  // the items before it may be made
        for (std::size_t i = 0; i < count_; ++i) {
            if (i >= room) {
                std::unique_lock<std::mutex> lock(mutex_);
                changed_.wait(lock, [&] {
                    return stop_.load(std::memory_order_relaxed) || i < taken_ + kRing - kBatch;
                });
                room = taken_ + kRing - kBatch;
            }
            if (stop_.load(std::memory_order_relaxed)) {
                return;
            }
            Slot& slot = ring_[i % kRing];
            Make(i, slot);
            const bool failed = slot.failure != nullptr;
            if (failed || (i + 1) % kBatch == 0 || i + 1 == count_) {
                {
                    const std::lock_guard<std::mutex> lock(mutex_);
                    made_ = i + 1;
                }
                changed_.notify_all();
            }
            if (failed) {
                return;
            }
        }
    }

    const std::size_t count_;
    const std::function<void(std::size_t, Item&)> make_;
    std::vector<Slot> ring_;
    std::size_t next_ = 0;      // the calling thread's
    std::size_t madeSeen_ = 0;  // the calling thread's: made_ as it last read it
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t made_ = 0;   // under mutex_: the items before it are made
    std::size_t taken_ = 0;  // under mutex_: the slots of the items before it are free
    // Set under mutex_ when the caller leaves; read by the worker between items too.
    std::atomic<bool> stop_{false};
    std::thread worker_;
};

}  // namespace velmo::base
