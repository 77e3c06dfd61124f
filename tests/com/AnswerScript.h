#pragma once

// The user's answers as a text file, one answer a line, for a process that plays the CAD:
//
//     point X,Y
//     window X1,Y1 X2,Y2
//     enter
//     escape
//
// Numbers are written so that they read back to the same doubles.

#include "host/embedded/InputSource.h"

#include <string>
#include <vector>

namespace velmo::comtest {

std::string FormatAnswers(const std::vector<embedded::InputAnswer>& answers);
// Throws std::runtime_error naming the line that is not an answer.
std::vector<embedded::InputAnswer> ParseAnswers(const std::string& text);

}  // namespace velmo::comtest
