#pragma once

// Work that needs nothing the calling thread changes, done on a thread of its own meanwhile.

#include "base/Cores.h"

#include <future>
#include <system_error>
#include <type_traits>
#include <utility>

namespace velmo::base {

// Starts `work` on a thread of its own when the process may use more than one core (and a
// thread is to be had); otherwise it runs when its result is asked for. Either way `get` gives
// its result or rethrows what it threw, and the future waits for the thread when it goes.
template <class Work>
std::future<std::invoke_result_t<Work>> StartBeside(Work work) {
    if (UsableCores() > 1) {
        try {
            return std::async(std::launch::async, work);
        } catch (const std::system_error&) {
        }
    }
    return std::async(std::launch::deferred, std::move(work));
}

}  // namespace velmo::base
