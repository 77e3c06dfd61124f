#pragma once

// The processor cores a process may run on, for the work it spreads over threads or child
// processes.

namespace velmo::base {

// The cores this process may run on: on Linux those of its affinity (a container's or taskset's
// limit included), elsewhere the machine's; at least 1.
unsigned UsableCores();

}  // namespace velmo::base
