// The inputs kept for the commands' fuzzer pass its checks, and each reaches what it was kept
// for: a measured triangle.

#include "fuzz/CommandChecks.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace velmo::fuzz {
namespace {

TEST(CommandFuzzSeeds, EachKeptInputMeasuresATriangleAndSavesCleanly) {
    const std::filesystem::path folder = std::filesystem::path(VELMO_SOURCE_DIR) / "fuzz" / "seeds";
    if (!std::filesystem::is_directory(folder)) {
        GTEST_SKIP() << "no fuzzer seeds at " << folder;
    }
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        SCOPED_TRACE(entry.path().filename().string());
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in),
                                std::istreambuf_iterator<char>()};
        int numbers = 0;
        EXPECT_EQ(CheckCommandBytes(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                    bytes.size(), &numbers),
                  "");
        EXPECT_GT(numbers, 0);
    }
}

}  // namespace
}  // namespace velmo::fuzz
