#pragma once

#include <string>

namespace velmo::testing {

// The printed way of RoundToText for every value, kept as the reference of the direct path.
std::string PlainRoundToText(int digits, int mode, double value);

}  // namespace velmo::testing
