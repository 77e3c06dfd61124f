/*
 * Checks where the settings file goes: beside the program if that folder is writable, otherwise
 * under the user's application data.
 */
#include "ui/win32/SettingsLocation.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <string>

namespace velmo::win32 {
namespace {

namespace fs = std::filesystem;

TEST(SettingsLocation, BesideTheProgramOrInTheUsersApplicationData) {
    const fs::path program = L"C:\\Program Files\\Velmo\\velmo-window.exe";
    const fs::path appData = L"C:\\Users\\u\\AppData\\Roaming";
    // The flag says whether the program's folder is writable; the file takes the program's name
    // with the extension ini.
    EXPECT_EQ(ChooseSettingsPath(program, appData, true),
              fs::path(L"C:\\Program Files\\Velmo\\velmo-window.ini"));
    EXPECT_EQ(ChooseSettingsPath(program, appData, false),
              fs::path(L"C:\\Users\\u\\AppData\\Roaming\\Velmo\\velmo-window.ini"));
    // Without an application data folder the file stays beside the program.
    EXPECT_EQ(ChooseSettingsPath(program, {}, false),
              fs::path(L"C:\\Program Files\\Velmo\\velmo-window.ini"));
}

TEST(SettingsLocation, TellsAWritableFolderAndLeavesNothingBehind) {
    // The process id keeps test runs at the same time out of each other's folder.
    const fs::path folder = fs::temp_directory_path() /
                            ("velmo-settings-test-" + std::to_string(GetCurrentProcessId()));
    fs::create_directories(folder);
    EXPECT_TRUE(IsWritableFolder(folder));
    // Trying out the folder must not leave a file in it.
    EXPECT_TRUE(fs::is_empty(folder));
    EXPECT_FALSE(IsWritableFolder(folder / "missing"));
    EXPECT_EQ(SettingsPathOf(folder / "velmo-window.exe"), folder / "velmo-window.ini");
    fs::remove_all(folder);
}

}  // namespace
}  // namespace velmo::win32
