#pragma once

#include <stdexcept>
#include <string>

namespace velmo {

// A call into the CAD that failed.
class HostError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The user cancelled a pick (Escape, or no more scripted answers).
class HostCancelled : public HostError {
public:
    HostCancelled() : HostError("cancelled by the user") {}
    using HostError::HostError;
};

}  // namespace velmo
