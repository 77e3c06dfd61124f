/*
 * Finds the settings file's path for a program. SettingsPathOf tries the program's folder by
 * creating a file in it and turns to the roaming application data folder when that fails;
 * ChooseSettingsPath puts the path together without touching the disk.
 */
#include "ui/win32/SettingsLocation.h"

#include <windows.h>

#include <shlobj.h>

#include <system_error>

namespace velmo::win32 {

namespace fs = std::filesystem;

bool IsWritableFolder(const fs::path& folder) {
    for (int attempt = 0; attempt < 10; ++attempt) {
        const fs::path probe =
            folder / (L"velmo-write-test-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                      std::to_wstring(attempt) + L".tmp");
        // CREATE_NEW fails on an existing name, so the probe cannot overwrite a file; closing the
        // handle deletes it.
        const HANDLE file =
            CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                        FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            CloseHandle(file);
            return true;
        }
        // Another number helps just against a name that is taken; any other error is the folder's
        // refusal.
        if (GetLastError() != ERROR_FILE_EXISTS) {
            return false;
        }
    }
    return false;
}

fs::path ChooseSettingsPath(const fs::path& program, const fs::path& appData, bool besideWritable) {
    fs::path name = program.filename();
    name.replace_extension(L".ini");
    if (besideWritable || appData.empty()) {
        return program.parent_path() / name;
    }
    return appData / L"Velmo" / name;
}

fs::path SettingsPathOf(const fs::path& program) {
    fs::path folder = program.parent_path();
    // A bare file name has no parent path; the probe then uses the current directory.
    if (folder.empty()) {
        folder = L".";
    }
    if (IsWritableFolder(folder)) {
        return ChooseSettingsPath(program, {}, true);
    }
    fs::path appData;
    PWSTR known = nullptr;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &known))) {
        appData = known;
    }
    // Needed after a failed call too; CoTaskMemFree accepts null.
    CoTaskMemFree(known);
    const fs::path path = ChooseSettingsPath(program, appData, false);
    // A failure to create the folder is not reported; the path is returned all the same.
    std::error_code ignored;
    fs::create_directories(path.parent_path(), ignored);
    return path;
}

}  // namespace velmo::win32
