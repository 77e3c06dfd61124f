/*
 * Runs the fuzzer's own check over each file in the regression folder and expects no exception and
 * an empty failure text.
 */
#include "fuzz/DxfChecks.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace velmo::dxf {
namespace {

// Each input the fuzzer once failed on passes the fuzzer's checks now.
TEST(DxfFuzzRegressions, EveryKeptInputPasses) {
    const std::filesystem::path folder =
        std::filesystem::path(VELMO_SOURCE_DIR) / "fuzz" / "regressions";
    if (!std::filesystem::is_directory(folder)) {
        GTEST_SKIP() << "no regression inputs at " << folder;
    }
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        SCOPED_TRACE(entry.path().filename().string());
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        std::string failure;
        // Both checks are needed: a throw leaves failure empty, which the next line alone would
        // accept.
        EXPECT_NO_THROW(failure = fuzz::CheckDxfBytes(bytes.str()));
        EXPECT_EQ(failure, "");
    }
}

}  // namespace
}  // namespace velmo::dxf
