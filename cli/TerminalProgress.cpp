/*
 * Redraws one status line on stderr by returning to its start, with width_ remembering how much
 * text the next Report or Finish has to cover.
 */
#include "cli/TerminalProgress.h"

#include "cli/SafeText.h"

#include <cmath>
#include <cstdio>

namespace velmo {

using namespace std::chrono_literals;

void TerminalProgress::Report(const std::string& step, double fraction) {
    const Clock::time_point now = Clock::now();
    if (step != step_) {
        step_ = step;
        started_ = now;
    }
    const bool known = fraction >= 0;
    // The 100 ms pause applies only while a line is showing, so shown_ is not read before it is
    // set.
    if (known && (now - started_ < 500ms || (width_ > 0 && now - shown_ < 100ms))) {
        return;
    }
    std::string line = EscapeControls(step);
    if (known) {
        line += ": " +
                std::to_string(static_cast<int>(std::floor(std::fmin(fraction, 1.0) * 100))) + "%";
    } else {
        line += " ...";
    }
    const std::size_t width = line.size();
    // Blanks cover the tail of a longer line: 7 characters after 10 get 3 blanks, while width_
    // becomes 7.
    if (width < width_) {
        line.append(width_ - width, ' ');
    }
    std::fputs(("\r" + line).c_str(), stderr);
    std::fflush(stderr);
    width_ = width;
    shown_ = now;
}

void TerminalProgress::Finish() {
    if (width_ > 0) {
        std::fputs(("\r" + std::string(width_, ' ') + "\r").c_str(), stderr);
        std::fflush(stderr);
    }
    width_ = 0;
    // Forgetting the step makes the same name start its half second anew.
    step_.clear();
}

}  // namespace velmo
