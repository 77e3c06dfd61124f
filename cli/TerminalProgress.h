#pragma once

#include "host/Progress.h"

#include <chrono>
#include <cstddef>
#include <string>

namespace velmo {

// Progress on a terminal's stderr, on one line that each report rewrites and Finish clears. A
// step with a known fraction shows only once it has run half a second, and at most ten times a
// second; a step without one (a large load or save) shows at once.
class TerminalProgress : public Progress {
public:
    void Report(const std::string& step, double fraction) override;
    void Finish() override;

private:
    using Clock = std::chrono::steady_clock;
    std::string step_;
    Clock::time_point started_;
    Clock::time_point shown_;
    std::size_t width_ = 0;  // of the line shown, 0 when none is
};

}  // namespace velmo
