#pragma once

// A temporary folder with the example parcel in it, and velmo run in the same process.

#include "cli/Velmo.h"
#include "tests/app/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace velmo::testing {

class CliFixture : public ::testing::Test {
protected:
    void SetUp() override {
        drawing_ = folder_ / "parcel.dxf";
        std::filesystem::copy_file(
            std::filesystem::path(VELMO_SOURCE_DIR) / "examples" / "parcel.dxf", drawing_);
    }

    std::string In(const std::string& name) const { return (folder_ / name).string(); }

    int Run(const std::vector<std::string>& args) {
        out_.str("");
        err_.str("");
        return RunVelmo(args, out_, err_);
    }

    // Every file of `folder` with its bytes ("<folder>" for a folder, "<link>" for a link),
    // to see that nothing changed.
    static std::map<std::string, std::string> Snapshot(const std::filesystem::path& folder) {
        std::map<std::string, std::string> files;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            const std::string name = entry.path().filename().string();
            files[name] = entry.is_symlink()     ? "<link>"
                          : entry.is_directory() ? "<folder>"
                                                 : ReadBytes(entry.path());
        }
        return files;
    }

    TempFolder folder_;
    std::filesystem::path drawing_;
    std::ostringstream out_;
    std::ostringstream err_;
};

}  // namespace velmo::testing
