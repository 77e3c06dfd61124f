#pragma once

// Items worked out on a second thread, in order, while the calling thread uses the ones made
// before: the pure half of a long loop whose other half must stay on the calling thread.

#include <atomic>
#include <cstddef>
#include <exception>
#include <functional>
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
            stop_.store(true, std::memory_order_relaxed);
            taken_.store(count_, std::memory_order_release);
            taken_.notify_one();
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
                taken_.store(i, std::memory_order_release);
                taken_.notify_one();
            }
            std::size_t made = made_.load(std::memory_order_acquire);
            while (made <= i) {
                made_.wait(made, std::memory_order_acquire);
                made = made_.load(std::memory_order_acquire);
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
        std::size_t taken = 0;
        for (std::size_t i = 0; i < count_; ++i) {
            while (i >= taken + kRing - kBatch) {
                taken_.wait(taken, std::memory_order_acquire);
                taken = taken_.load(std::memory_order_acquire);
            }
            if (stop_.load(std::memory_order_relaxed)) {
                return;
            }
            Slot& slot = ring_[i % kRing];
            Make(i, slot);
            const bool failed = slot.failure != nullptr;
            if (failed || (i + 1) % kBatch == 0 || i + 1 == count_) {
                made_.store(i + 1, std::memory_order_release);
                made_.notify_one();
            }
            if (failed) {
                return;
            }
        }
    }

    const std::size_t count_;
    const std::function<void(std::size_t, Item&)> make_;
    std::vector<Slot> ring_;
    std::size_t next_ = 0;  // the calling thread's
    std::atomic<std::size_t> made_{0};
    std::atomic<std::size_t> taken_{0};
    std::atomic<bool> stop_{false};
    std::thread worker_;
};

}  // namespace velmo::base
