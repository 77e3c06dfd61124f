/*
 * Counts a process's usable cores from its Linux affinity mask; elsewhere, or if that call fails,
 * from hardware_concurrency, whose 0 for unknown becomes 1.
 */
#include "base/Cores.h"

#include <algorithm>
#include <thread>

#if defined(__linux__)
#include <sched.h>
#endif

namespace velmo::base {

unsigned UsableCores() {
#if defined(__linux__)
    cpu_set_t cores;
    CPU_ZERO(&cores);
    if (sched_getaffinity(0, sizeof cores, &cores) == 0) {
        return static_cast<unsigned>(std::max(CPU_COUNT(&cores), 1));
    }
#endif
    return std::max(std::thread::hardware_concurrency(), 1u);
}

}  // namespace velmo::base
