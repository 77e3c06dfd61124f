#pragma once

// Where velmo-window.exe keeps its settings file: beside the program, under the program's name
// with the extension ".ini"; when the program's folder takes no new files (Program Files), in
// %APPDATA%\Velmo\ under the same name.

#include <filesystem>

namespace velmo::win32 {

// True when a file can be created in `folder` (tried with a file that is removed again).
bool IsWritableFolder(const std::filesystem::path& folder);

// The settings file of `program`: beside it when `besideWritable`, else in `appData`\Velmo.
std::filesystem::path ChooseSettingsPath(const std::filesystem::path& program,
                                         const std::filesystem::path& appData, bool besideWritable);

// The settings file of the running program; creates %APPDATA%\Velmo when it is used.
std::filesystem::path SettingsPathOf(const std::filesystem::path& program);

}  // namespace velmo::win32
