/*
 * Works out the path of the settings file from the program's folder, then the user's configuration
 * folder; it only builds the path and creates neither folder nor file.
 */
#include "ui/qt/SettingsPlace.h"

#include <QCoreApplication>

#include <cstdlib>
#include <system_error>

#include <unistd.h>

namespace velmo::qt {

namespace {

constexpr char kFileName[] = "velmo.ini";

bool IsWritableFolder(const std::filesystem::path& folder) {
    std::error_code error;
    // With the error code, a folder that is missing or cannot be examined counts as not writable
    // instead of throwing. An empty path is ruled out first.
    return !folder.empty() && std::filesystem::is_directory(folder, error) &&
           ::access(folder.c_str(), W_OK) == 0;
}

bool IsSet(const char* value) {
    return value != nullptr && *value != '\0';
}

}  // namespace

std::filesystem::path SettingsPlace(const std::filesystem::path& programFolder,
                                    const char* xdgConfigHome, const char* home) {
    if (IsWritableFolder(programFolder)) {
        return programFolder / kFileName;
    }
    std::filesystem::path config;
    if (IsSet(xdgConfigHome) && std::filesystem::path(xdgConfigHome).is_absolute()) {
        config = xdgConfigHome;
    } else if (IsSet(home)) {
        config = std::filesystem::path(home) / ".config";
    } else {
        return programFolder / kFileName;
    }
    return config / "velmo" / kFileName;
}

std::filesystem::path SettingsPlace() {
    // The application object must exist before this call, because applicationDirPath depends on
    // it.
    return SettingsPlace(QCoreApplication::applicationDirPath().toStdString(),
                         std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"));
}

}  // namespace velmo::qt
