#pragma once

// Where the desktop program keeps its settings file.

#include <filesystem>

namespace velmo::qt {

// "velmo.ini" in `programFolder` when that folder is writable; otherwise
// $XDG_CONFIG_HOME/velmo/velmo.ini, with `xdgConfigHome` unset, empty or relative (which the XDG
// base directories ignore) meaning `home`/.config. Without either the program's folder stays.
std::filesystem::path SettingsPlace(const std::filesystem::path& programFolder,
                                    const char* xdgConfigHome, const char* home);

// The place for the running program, from its folder and the environment.
std::filesystem::path SettingsPlace();

}  // namespace velmo::qt
